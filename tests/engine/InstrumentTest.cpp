// The instrument object around the engine: prepare on activation, the mix
// buffer that only grows, the render walk over the queued events, and the
// extension answers.
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "AudioPluginFinal.h"
#include "EngineFixture.h"
#include "PluginInstrument.h"

namespace {

// Exposes the engine pointer and the mix buffer capacity so the tests can check them directly.
class Instrument : public AudioPluginFinal<PluginInstrument> {
public:
    VoiceEngine* voiceEngine() { return engine; }
    int capacity() const { return mixCapacity; }
};

struct InstrumentTest : ::testing::Test {
    Instrument plugin;
    // The descriptor built in fill points into this vector, so the vector must outlive every
    // render.
    std::vector<int16_t> frames = noiseFrames(256, 2000, 21);

    // A module stand-in: descriptor 0 is a looped noise record on every key.
    void fill() {
        VoiceEngine* engine = plugin.voiceEngine();
        SampleDescriptor& d = engine->descriptors[0];
        // The descriptor points into the fixture's frames. With kNoDecay as the held decay, a held
        // note keeps a constant level, so a later zero in the output means the voice stopped.
        d = SampleDescriptor{frames.data(), 256, 128, 0x1000000, 0x80000000u, kNoDecay, 0xFFF5BC3Fu};
        for (KeyLayer& layer : engine->layers)
            for (int k = 0; k < 128; ++k) {
                layer.sampleIndex[k] = 0;
                // 0x40000000 is the unity pitch ratio. In the note arithmetic, 0x1000000 times 8,
                // scaled by a quarter and halved, gives back 0x1000000.
                layer.pitchRatio[k] = 0x40000000;
                // -1 ends every chain after its first layer, so one note on starts exactly one
                // voice.
                layer.nextLayer[k] = -1;
            }
    }
    std::vector<float> render(int frames, const std::vector<MidiEvent>& events = {}) {
        // Events are queued before process, which picks them up during the render.
        if (!events.empty()) plugin.sendMidiEvents(events.data(), int(events.size()));
        // Prefilled with -7.0f, so any frame process leaves unwritten is detected.
        std::vector<float> left(frames, -7.0f), right(frames, -7.0f);
        float* outputs[2] = {left.data(), right.data()};
        plugin.process(-1, nullptr, outputs, 1, frames);
        return left;
    }
};

TEST_F(InstrumentTest, InitStartsChainsAtTheFirstLayer) {
    ASSERT_NE(plugin.voiceEngine(), nullptr);
    // Before any load, the chain table already points at the engine's own layers, and no mix
    // buffer exists until activation.
    EXPECT_EQ(plugin.voiceEngine()->layerTable, plugin.voiceEngine()->layers);
    EXPECT_EQ(plugin.capacity(), 0);
}

TEST_F(InstrumentTest, ActivatePreparesForTheRateAndGrowsTheMixBuffer) {
    // The capacity follows the largest block size declared so far and never shrinks: 128 after 256
    // keeps 256, 512 after 1024 keeps 1024, and a declared INT_MAX is capped at kMaxBlockFrames.
    // The coefficient depends only on the current rate.
    struct Step {
        float rate;
        int blockSize;
        int capacity;
        uint32_t coefficient;
    } steps[] = {{44100.0f, 256, 256, 0xFD70A3D7u},
                 {48000.0f, 128, 256, 0xFDA7298Fu},
                 {96000.0f, 1024, 1024, 0xFED2E3B1u},
                 {44100.0f, 512, 1024, 0xFD70A3D7u},
                 // A declared block beyond the longest slice costs no more than that slice.
                 {48000.0f, std::numeric_limits<int>::max(), kMaxBlockFrames, 0xFDA7298Fu}};
    for (const Step& s : steps) {
        plugin.setRate(s.rate);
        plugin.setBlockSize(s.blockSize);
        plugin.activate();
        EXPECT_EQ(plugin.capacity(), s.capacity);
        EXPECT_EQ(plugin.voiceEngine()->coefficient, s.coefficient);
        EXPECT_EQ(plugin.voiceEngine()->sampleRate, s.rate);
        // Each activate is paired with a deactivate before the next rate and size are set.
        plugin.deactivate();
    }
}

TEST_F(InstrumentTest, QueuedNotesSoundAndCarryOverActivation) {
    fill();
    plugin.setBlockSize(64);
    plugin.activate();
    auto silent = render(64);
    for (float v : silent) EXPECT_EQ(v, 0.0f);

    auto sounding = render(64, {midi(10, 0x90, 60, 100)});
    // The note at offset 10 leaves frames 0 to 9 silent and sounds from frame 10.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sounding[i], 0.0f);
    EXPECT_NE(sounding[10], 0.0f);

    plugin.deactivate();
    plugin.activate();  // voices carry over
    // The voice started before the deactivate is still held and sounds from frame 0 of the next
    // render.
    EXPECT_EQ(plugin.voiceEngine()->voices[0].state, kVoiceHeld);
    auto later = render(64);
    EXPECT_NE(later[0], 0.0f);
}

TEST_F(InstrumentTest, OversizedRenderStaysInsideTheMixBuffer) {
    fill();
    plugin.setBlockSize(32);
    plugin.activate();
    // 500 frames against a declared 32: every frame must be written, none left at -7.0f.
    auto out = render(500, {midi(0, 0x90, 60, 127), midi(3, 0x90, 64, 127)});
    for (float v : out) EXPECT_NE(v, -7.0f);
}

TEST_F(InstrumentTest, ExtensionAnswers) {
    uint32_t id = 0;
    // A known key answers 1 and writes the four-byte identifier into the buffer.
    EXPECT_EQ(plugin.extension("vstuid", &id, 4, EXT_WRITE), 1);
    EXPECT_EQ(std::memcmp(&id, "ZQ7K", 4), 0);
    char vendor[16] = {};
    EXPECT_EQ(plugin.extension("vendor", vendor, sizeof vendor, EXT_WRITE), 1);
    EXPECT_STREQ(vendor, "Zelvane");
    // An unknown key answers 0.
    EXPECT_EQ(plugin.extension("meter", nullptr, 0, 0), 0);
}

}  // namespace
