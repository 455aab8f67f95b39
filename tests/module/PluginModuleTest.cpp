// The module the build embeds in the plug-in library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>
#include <memory>
#include <string>

#include "toolkit/PluginInterface.h"
#include "toolkit/SampleModule.h"
#include "toolkit/VoiceEngine.h"

namespace {

using EnginePtr = std::unique_ptr<VoiceEngine, void (*)(VoiceEngine*)>;

// Loads the module at path into a fresh engine, which destroyVoiceEngine frees when the helper
// returns, then checks the layer tables the load fills. An ASSERT failure here ends only this
// helper, not the calling test.
void expectPlayableModule(const char* path)
{
    EnginePtr engine(createVoiceEngine(), destroyVoiceEngine);
    ASSERT_EQ(loadModule(engine.get(), path), 1) << path;
    const KeyLayer* layers = engine->layers;
    // Notes 21 to 108, the 88 piano keys, get the detailed checks.
    for (int note = 21; note <= 108; ++note) {
        // Layer 0: a looped 16-bit tone close to its recorded pitch.
        const SampleDescriptor& tone = engine->descriptors[layers[0].sampleIndex[note]];
        EXPECT_GT(tone.frameCount, 10000u) << note;
        EXPECT_GT(tone.loopLength, 0u) << note;
        EXPECT_LE(tone.loopLength, tone.frameCount) << note;
        // The comparison runs in double, so the bounds are about 891205714 and 1213328261.
        EXPECT_GE(layers[0].pitchRatio[note], 0x40000000u * 0.83) << note;
        EXPECT_LE(layers[0].pitchRatio[note], 0x40000000u * 1.13) << note;
        // Then at most one more layer: the unlooped strike.
        const int next = layers[0].nextLayer[note];
        if (next < 0) continue;
        // Any second layer must be layer 1, and the check below requires it to end the chain, so
        // no note has more than two layers.
        ASSERT_EQ(next, 1) << note;
        const SampleDescriptor& strike = engine->descriptors[layers[1].sampleIndex[note]];
        EXPECT_GT(strike.frameCount, 0u) << note;
        EXPECT_EQ(strike.loopLength, 0u) << note;
        EXPECT_EQ(layers[1].nextLayer[note], -1) << note;
    }
    // Every note of the MIDI range can be played.
    for (int layer = 0; layer < 2; ++layer)
        for (int note = 0; note < 128; ++note) {
            // Both layers are checked for all 128 notes, so layer 1 needs a usable entry even for
            // notes whose chain stops at layer 0.
            ASSERT_GE(layers[layer].sampleIndex[note], 0);
            ASSERT_LT(layers[layer].sampleIndex[note], 30);
            ASSERT_GT(layers[layer].pitchRatio[note], 0u);
        }
}

TEST(PluginModule, LoadsFromTheBuiltLibrary) { expectPlayableModule(ZELVANE_PLUGIN_PATH); }

TEST(PluginModule, SurvivesStrip)
{
    // The stripped copy is written to the test directory and removed at the end. The helper's
    // ASSERTs return only from the helper, so the removal still runs after a load failure.
    const std::string stripped = std::string(ZELVANE_TEST_DIR) + "/ZelvaneEPiano-stripped.so";
    const std::string command = "strip -o '" + stripped + "' '" + ZELVANE_PLUGIN_PATH + "'";
    // Needs the strip tool: a nonzero status fails the test before anything is loaded.
    ASSERT_EQ(std::system(command.c_str()), 0);
    expectPlayableModule(stripped.c_str());
    std::remove(stripped.c_str());
}

// Linked into this test program, the instrument has no module in its file.
TEST(PluginModule, InstrumentWithoutItsModuleSaysSoAndStaysSilent)
{
    testing::internal::CaptureStderr();
    PluginInterface* plugin = createToolkitPlugin();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(said.rfind("Zelvane: The module is broken: ", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.size() - 2), ".\n");

    plugin->setRate(44100);
    plugin->setBlockSize(256);
    ASSERT_TRUE(plugin->activate());
    MidiEvent on{};
    on.status = 0x90;
    on.data1 = 60;
    on.data2 = 100;
    plugin->sendMidiEvents(&on, 1);
    // The buffers start at 1.0, so a zero sum afterwards shows that process wrote silence rather
    // than leaving them untouched.
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    plugin->process(0, nullptr, outputs, 1, 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(left[i] + right[i], 0.0f);
    plugin->deactivate();
    plugin->destroy();
}

}  // namespace
