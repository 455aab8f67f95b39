// The editor object running the toolkit units under a test panel of the
// test's own, over an instrument with real parameters whose changes and
// automation gestures are recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AudioPluginFinal.h"
#include "editor/AudioPluginEditor.h"
#include "editor/EditorScript.h"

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

class PanelTest : public ::testing::Test {
protected:
    PanelPlugin instrument;
    PanelView view;
    std::unique_ptr<AudioPluginEditor> editor;
    // What the instrument reported, in order: "start I", "end I", "change I V".
    std::vector<std::string> reports;
    std::string out;  // standard output of the last captured call

    void SetUp() override;
    void TearDown() override { close(); }

    // Closes the editor, so that a test can open another.
    void close();

    // Opens the editor on the toolkit units followed by panel (named "panel").
    AudioPluginEditor& open(const std::string& panel);
    // Opens it on the probe panel (panels/probe.nut).
    AudioPluginEditor& openProbe();

    // Runs statements in the editor's interpreter; answers what they printed.
    std::string run(const std::string& statements);
    // The value of a script expression as text ("error: ..." when it fails).
    std::string eval(const std::string& expression);
    // The probe panel's events since the last call.
    std::string events() { return eval("drain()"); }
    // Answers the reports so far, "; "-separated, and forgets them.
    std::string takeReports();

    void ticks(int count);
    // A press and a release of button at one point.
    void click(int x, int y, int button = 1);

    template <typename Action>
    void capture(Action action) {
        testing::internal::CaptureStdout();
        action();
        out = testing::internal::GetCapturedStdout();
    }

    // Makes initScript load bytes (source or a stream) as it loads the built-in image.
    void useScript(const std::string& bytes);

private:
    std::vector<unsigned char> script;
    EditorScriptImage image{};
};

// The toolkit's source units, each after the line directive the build gives it.
std::string toolkitSource();
std::string readText(const std::string& path);
