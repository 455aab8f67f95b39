// The editor object running the toolkit units under a test panel of the
// test's own, over an instrument with real parameters whose changes and
// automation gestures are recorded.
#pragma once

#include <string>
#include <vector>

#include "../editor/ScriptedEditor.h"
#include "AudioPluginFinal.h"

// Four parameters, 0..1 each: volume (default 0.5), tone (0.25), mode (0)
// and drive (1).
class PanelInstrument : public AudioPluginBase {
public:
    float volume = 0.5f;
    float tone = 0.25f;
    float mode = 0.0f;
    float drive = 1.0f;

    void init() override;
};
using PanelPlugin = AudioPluginFinal<PanelInstrument>;

class PanelView : public OSInterface {
public:
    std::vector<bool> modal;  // every setModal the script asked for
    int setModal(bool on) override {
        modal.push_back(on);
        return 1;
    }
};

class PanelTest : public ScriptedEditorTest {
protected:
    PanelPlugin instrument;
    PanelView view;
    // What the instrument reported, in order: "start I", "end I", "change I V".
    std::vector<std::string> reports;

    void SetUp() override;

    // Opens the editor on the toolkit units followed by panel (named "panel").
    AudioPluginEditor& open(const std::string& panel);
    // Opens it on the probe panel (panels/probe.nut).
    AudioPluginEditor& openProbe();

    // The value of a script expression as text ("error: ..." when it fails).
    std::string eval(const std::string& expression);
    // The probe panel's events since the last call.
    std::string events() { return eval("drain()"); }
    // Answers the reports so far, "; "-separated, and forgets them.
    std::string takeReports();

    void ticks(int count);
    // A press and a release of button at one point.
    void click(int x, int y, int button = 1);
};

// The toolkit's source units, each after the line directive the build gives it.
std::string toolkitSource();
std::string readText(const std::string& path);
