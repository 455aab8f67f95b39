// The instrument of the editor event fuzzer's every-widget panel: the four
// parameters it binds, and nothing else.
#include "AudioPluginFinal.h"

namespace {

class PanelPiano : public AudioPluginBase {
public:
    float volume = 0.5f, tone = 0.25f, mode = 0.0f, drive = 1.0f;
    void init() override {
        synth = 1;
        addParameter(&volume, "volume", "Volume", nullptr, 0.0f, 1.0f, 1.0f);
        addParameter(&tone, "tone", "Tone", nullptr, -12.0f, 12.0f, 1.0f);
        addParameter(&mode, "mode", "Mode", nullptr, 0.0f, 3.0f, 1.0f);
        addParameter(&drive, "drive", "Drive", nullptr, 1.0f, 100.0f, 2.0f);
    }
};

}  // namespace

PluginInterface* makePanelPiano() { return new AudioPluginFinal<PanelPiano>(); }
