// Prepare values, note handling (velocity curve, stealing, layer chains,
// pedal, all notes off), voice endings and the guards against bad tables,
// rates and block sizes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace {

// 2 to the 32nd, the unit of a 0.32 fraction.
constexpr double kTwo32 = 4294967296.0;

// Floors, then truncates through 64 bits into 32; the expected values below are formed this way.
uint32_t floorFixed(double value) { return uint32_t(uint64_t(std::floor(value))); }

// ---------------------------------------------------------------- prepare

struct PrepareCase {
    float rate;
    uint32_t coefficient;
    uint32_t pitchRatio;
    uint32_t lowRatePitch;
};

class Prepare : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(Prepare, SetsCoefficientAndPitchCompensation) {
    const PrepareCase c = GetParam();
    EnginePtr engine(createVoiceEngine());
    prepareVoiceEngine(engine.get(), 96000.0f);  // nothing may carry over from an earlier rate
    prepareVoiceEngine(engine.get(), c.rate);
    EXPECT_EQ(engine->coefficient, c.coefficient);
    EXPECT_EQ(engine->pitchRatio, c.pitchRatio);
    EXPECT_EQ(engine->lowRatePitch, c.lowRatePitch);
    EXPECT_EQ(engine->sampleRate, c.rate);
}

// The pitch ratio is 44100 over the rate as a 0.32 fraction and is used only above 44104 Hz. Below
// 44100 Hz, lowRatePitch takes over: 44100 over the rate with 28 fraction bits, about 5.51 at 8000
// Hz.
INSTANTIATE_TEST_SUITE_P(
    Rates, Prepare,
    ::testing::Values(PrepareCase{44100.0f, 0xFD70A3D7u, 0xFFFFFFFFu, 0},
                      PrepareCase{44104.0f, 0xFD70A3D7u, 0xFFFFFFFFu, 0},
                      PrepareCase{48000.0f, 0xFDA7298Fu, floorFixed(44100.0 * kTwo32 / 48000.0), 0},
                      PrepareCase{96000.0f, 0xFED2E3B1u, floorFixed(44100.0 * kTwo32 / 96000.0), 0},
                      PrepareCase{192000.0f, 0xFF694579u, floorFixed(44100.0 * kTwo32 / 192000.0), 0},
                      // Between 44104 and 46000 Hz: the time constant of 0.99 at 44100 Hz.
                      PrepareCase{45000.0f, floorFixed((1.0 - 441.0 / 45000.0) * kTwo32),
                                  floorFixed(44100.0 * kTwo32 / 45000.0), 0},
                      // Below 44100 Hz: the same time constant, and the pitch raised.
                      PrepareCase{32000.0f, floorFixed((1.0 - 441.0 / 32000.0) * kTwo32), 0xFFFFFFFFu,
                                  floorFixed(44100.0 * 268435456.0 / 32000.0)},
                      PrepareCase{8000.0f, floorFixed((1.0 - 441.0 / 8000.0) * kTwo32), 0xFFFFFFFFu,
                                  floorFixed(44100.0 * 268435456.0 / 8000.0)},
                      // Nonsense rates are treated as the lowest supported one.
                      PrepareCase{0.0f, floorFixed((1.0 - 441.0 / 8000.0) * kTwo32), 0xFFFFFFFFu,
                                  floorFixed(44100.0 * 268435456.0 / 8000.0)}),
    [](const auto& info) { return std::to_string(int(info.param.rate)); });

// At 44100 Hz the stored factor comes back unchanged. At 96000 Hz it is raised to 44100/96000,
// about 0.46, so each frame decays less and the tail lasts as long in seconds.
TEST(Prepare, ReleaseDecayLastsAsLongInSecondsAtAnyRate) {
    model::Sample s;
    EnginePtr engine(createVoiceEngine());
    SampleDescriptor d{};
    d.releaseDecay = s.releaseDecay;
    prepareVoiceEngine(engine.get(), 44100.0f);
    EXPECT_EQ(releaseDecayFor(engine.get(), d), s.releaseDecay);
    prepareVoiceEngine(engine.get(), 96000.0f);
    EXPECT_EQ(releaseDecayFor(engine.get(), d),
              uint32_t(uint64_t(std::pow(s.releaseDecay / kTwo32, 44100.0 / 96000.0) * kTwo32)));
}

// After the clear, the voices, counter, pedal, integrators and table pointer are reset, and the
// pitch ratio and coefficient hold their 44100 Hz values. The descriptors, layers and sampleRate
// stay as they were.
TEST(Clear, SilencesAndEmptiesButKeepsTablesAndRate) {
    EnginePtr engine(createVoiceEngine());
    EXPECT_EQ(engine->coefficient, 0xFD70A3D7u);
    EXPECT_EQ(engine->pitchRatio, 0xFFFFFFFFu);
    prepareVoiceEngine(engine.get(), 96000.0f);
    // Gives the clear a non-null sample pointer to reset.
    engine->sampleMemory = new int16_t[8];
    engine->layerTable = engine->layers;
    engine->descriptors[3].frameCount = 9;
    engine->layers[2].nextLayer[5] = 7;
    engine->voices[4].state = kVoiceReleased;
    engine->noteCounter = 12;
    engine->sustain = 127;
    engine->integratorLeft = 5;
    engine->integratorRight = -5;
    clearVoiceEngine(engine.get());
    EXPECT_EQ(engine->sampleMemory, nullptr);
    EXPECT_EQ(engine->layerTable, nullptr);
    EXPECT_EQ(engine->voices[4].state, kVoiceFree);
    EXPECT_EQ(engine->noteCounter, 0u);
    EXPECT_EQ(engine->sustain, 0);
    EXPECT_EQ(engine->integratorLeft, 0);
    EXPECT_EQ(engine->integratorRight, 0);
    EXPECT_EQ(engine->pitchRatio, 0xFFFFFFFFu);
    EXPECT_EQ(engine->coefficient, 0xFD70A3D7u);
    EXPECT_EQ(engine->descriptors[3].frameCount, 9u);
    EXPECT_EQ(engine->layers[2].nextLayer[5], 7);
    EXPECT_EQ(engine->sampleRate, 96000.0f);
}

// ---------------------------------------------------------------- notes

// One engine with a single looped sample and three plain layers.
struct Keys : ::testing::Test {
    model::Piano piano;
    EnginePtr engine;

    // Samples and layers a test set before the call are kept; only missing ones get the defaults.
    void build(float rate = 44100.0f) {
        if (piano.samples.empty()) {
            piano.samples.resize(1);
            piano.samples[0].frameCount = 64;
            piano.samples[0].loopLength = 64;
            piano.samples[0].frames = noiseFrames(64, 1000, 9);
        }
        if (piano.layers.empty()) piano.layers = plainLayers(4);
        engine = makeEngine(piano, rate);
    }
    // Applies one event at offset 0 straight to the engine, outside any block walk.
    void send(uint8_t status, uint8_t data1, uint8_t data2) { applyMidiEvent(engine.get(), midi(0, status, data1, data2)); }
    int sounding() const {
        int n = 0;
        for (const Voice& v : engine->voices) n += v.state != kVoiceFree;
        return n;
    }
};

struct VelocityCase {
    float rate;
    unsigned velocity;
};

class Velocity : public Keys, public ::testing::WithParamInterface<VelocityCase> {};

TEST_P(Velocity, FollowsTheCurve) {
    const VelocityCase c = GetParam();
    build(c.rate);
    // Calls the note handler directly with the engine's chain table, bypassing MIDI parsing.
    noteEvent(engine.get(), engine->layerTable, 60, c.velocity);
    // Below 44100 Hz the scaled amplitude outgrows 32 bits: the voice keeps
    // what does not fit as a shift of its samples.
    uint64_t wide = uint64_t(double(0x80000000u) * 44100.0 / c.rate);
    // At 8000 Hz the scaled amplitude is about 0x80000000u times 5.51, near 1.18e10. Two halvings
    // bring it under 2^32, so the shift is 2.
    uint32_t shift = 0;
    for (; wide > 0xFFFFFFFFu; wide >>= 1) ++shift;
    uint32_t A = uint32_t(wide);
    // The same curve as the model: at velocity 126, 127 squared times 2^18 still fits in 32 bits.
    uint32_t want = c.velocity == 127
                        ? A
                        : uint32_t((uint64_t(A) * ((c.velocity + 1) * (c.velocity + 1) * 262144ull)) >> 32) / 100 * 69;
    EXPECT_EQ(engine->voices[0].amplitude, want);
    EXPECT_EQ(engine->voices[0].gainShift, shift);
}

INSTANTIATE_TEST_SUITE_P(Curve, Velocity,
                         ::testing::Values(VelocityCase{44100.0f, 127}, VelocityCase{44100.0f, 126},
                                           VelocityCase{44100.0f, 1}, VelocityCase{48000.0f, 127},
                                           VelocityCase{48000.0f, 126}, VelocityCase{48000.0f, 1},
                                           VelocityCase{32000.0f, 127}, VelocityCase{22050.0f, 127},
                                           VelocityCase{8000.0f, 127}, VelocityCase{8000.0f, 126}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.rate)) + "_" + std::to_string(info.param.velocity);
                         });

// noteCounter starts at 0 and each note takes the next count, so voice i has age i+1.
TEST_F(Keys, FullEngineStealsTheOldestVoice) {
    build();
    for (int i = 0; i < 64; ++i) send(0x90, uint8_t(i), 100);
    ASSERT_EQ(sounding(), 64);
    EXPECT_EQ(engine->voices[63].age, 64u);

    send(0x90, 100, 100);  // voice 0 has the smallest age
    EXPECT_EQ(engine->voices[0].note, 100);
    EXPECT_EQ(engine->voices[0].age, 65u);

    engine->voices[10].age = 0;  // equal ages: the lowest index wins
    engine->voices[20].age = 0;
    engine->voices[30].age = 0x80000000u;  // ages compare signed
    // As a signed value, 0x80000000u is the most negative age, so voice 30 goes first. Then voices
    // 10 and 20 tie at 0, and the lower index wins.
    send(0x90, 101, 100);
    EXPECT_EQ(engine->voices[30].note, 101);
    send(0x90, 102, 100);
    EXPECT_EQ(engine->voices[10].note, 102);
    send(0x90, 103, 100);
    EXPECT_EQ(engine->voices[20].note, 103);
    // A stolen voice restarts at the record's first frame.
    EXPECT_EQ(engine->voices[10].position, 0);
}

struct ChainCase {
    const char* name;
    std::vector<std::pair<int, int>> links;  // (layer, next layer) for note 60
    std::vector<std::pair<int, int>> samples;  // (layer, sample index) for note 60
    int voices;
};

class Chain : public Keys, public ::testing::WithParamInterface<ChainCase> {};

// With the counter preset to 10, the chain's voices get ages 11, 12 and so on, taken from the free
// slots in index order.
TEST_P(Chain, StartsOneVoicePerVisitedLayer) {
    const ChainCase& c = GetParam();
    piano.layers = plainLayers(4);
    for (auto [layer, next] : c.links) piano.layers[layer].nextLayer[60] = next;
    for (auto [layer, index] : c.samples) piano.layers[layer].sampleIndex[60] = index;
    build();
    engine->noteCounter = 10;
    send(0x90, 60, 90);
    ASSERT_EQ(sounding(), c.voices);
    for (int i = 0; i < c.voices; ++i) EXPECT_EQ(engine->voices[i].age, 11u + i);
}

// A chain stops at a layer it already visited, or at a link that is negative or outside the table.
// A layer with an out-of-range, negative or empty sample starts no voice but passes the chain on:
// 0 to 1 to 2, with layer 1 on sample 256, gives two voices.
INSTANTIATE_TEST_SUITE_P(
    Layers, Chain,
    ::testing::Values(ChainCase{"ThreeLayers", {{0, 1}, {1, 2}}, {}, 3}, ChainCase{"SelfLink", {{0, 0}}, {}, 1},
                      ChainCase{"EndsOnSelfLater", {{0, 1}, {1, 1}}, {}, 2},
                      ChainCase{"CycleBackToAnEarlierLayer", {{0, 1}, {1, 2}, {2, 1}}, {}, 3},
                      ChainCase{"CycleToTheFirstLayer", {{0, 3}, {3, 0}}, {}, 2},
                      ChainCase{"NextLayerOutOfRange", {{0, 64}}, {}, 1},
                      ChainCase{"NegativeNextLayer", {{0, -7}}, {}, 1},
                      ChainCase{"SampleIndexOutOfRangeSkipsTheLayer", {{0, 1}, {1, 2}}, {{1, 256}}, 2},
                      ChainCase{"NegativeSampleIndexSkipsTheLayer", {{0, 1}}, {{0, -1}}, 1},
                      ChainCase{"EmptyDescriptorSkipsTheLayer", {{0, 1}}, {{1, 7}}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keys, EmptyDescriptorsStartNoVoice) {
    // After a failed module load every descriptor is empty.
    build();
    std::memset(engine->descriptors, 0, sizeof engine->descriptors);
    send(0x90, 60, 127);
    EXPECT_EQ(sounding(), 0);
    // The counter moves only when a voice actually starts.
    EXPECT_EQ(engine->noteCounter, 0u);
    Block block(32, 1);
    renderEngineBlock(engine.get(), {}, block, 32, 1);
    for (float v : block.left) EXPECT_EQ(v, 0.0f);
}

TEST_F(Keys, NoLayerTableMeansNoNotes) {
    build();
    engine->layerTable = nullptr;
    send(0x90, 60, 127);
    EXPECT_EQ(sounding(), 0);
    noteEvent(nullptr, engine->layers, 60, 100);  // no engine: nothing happens
}

struct ReleaseCase {
    const char* name;
    std::vector<std::array<uint8_t, 3>> events;  // after a note on of note 60
    uint32_t state;
    bool releaseDecay;  // else the held decay
    int32_t sustain;
};

class Release : public Keys, public ::testing::WithParamInterface<ReleaseCase> {};

// A held decay of 0xFFFFFF00u and a rate of 48000 Hz make the held decay and the rate-scaled
// release decay distinct values.
TEST_P(Release, MovesStateAndDecay) {
    const ReleaseCase& c = GetParam();
    piano.samples.resize(1);
    piano.samples[0].frameCount = 64;
    piano.samples[0].loopLength = 64;
    piano.samples[0].frames = noiseFrames(64, 1000, 9);
    piano.samples[0].heldDecay = 0xFFFFFF00u;
    build(48000.0f);
    send(0x90, 60, 100);
    for (auto e : c.events) send(e[0], e[1], e[2]);
    const Voice& v = engine->voices[0];
    EXPECT_EQ(v.state, c.state);
    EXPECT_EQ(v.decay, c.releaseDecay ? releaseDecayFor(engine.get(), engine->descriptors[0]) : 0xFFFFFF00u);
    EXPECT_EQ(engine->sustain, c.sustain);
}

// Channel bits are ignored (0x8F, 0xB3), and any pedal value above 0 holds. Pedal up releases only
// keys already let go. Controllers 123 and 126 release through a held pedal and clear it. Pitch
// bend and the other messages change nothing.
INSTANTIATE_TEST_SUITE_P(
    Events, Release,
    ::testing::Values(
        ReleaseCase{"NoteOff", {{0x80, 60, 64}}, 2, true, 0},
        ReleaseCase{"NoteOnVelocityZero", {{0x90, 60, 0}}, 2, true, 0},
        ReleaseCase{"OtherChannel", {{0x8F, 60, 0}}, 2, true, 0},
        ReleaseCase{"OtherNote", {{0x80, 61, 0}}, 1, false, 0},
        ReleaseCase{"PedalHoldsTheHeldDecay", {{0xB0, 64, 127}, {0x80, 60, 0}}, 2, false, 127},
        ReleaseCase{"PedalUpReleases", {{0xB0, 64, 1}, {0x80, 60, 0}, {0xB0, 64, 0}}, 2, true, 0},
        ReleaseCase{"PedalUpLeavesHeldKeys", {{0xB0, 64, 127}, {0xB0, 64, 0}}, 1, false, 0},
        ReleaseCase{"AllNotesOff123", {{0xB0, 64, 127}, {0xB0, 123, 0}}, 2, true, 0},
        ReleaseCase{"AllNotesOff126", {{0xB0, 64, 127}, {0xB3, 126, 5}}, 2, true, 0},
        ReleaseCase{"PitchBendIsIgnored", {{0xE0, 0, 64}, {0xE0, 0, 0}}, 1, false, 0},
        ReleaseCase{"OtherMessagesAreIgnored", {{0xC0, 0, 0}, {0xA0, 60, 0}, {0xD0, 0, 0}, {0xB0, 7, 0}}, 1, false,
                    0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each of the ten notes took the next free voice, so voices 0 to 9 are the ones released.
TEST_F(Keys, AllNotesOffReleasesEveryVoice) {
    build();
    for (int k = 40; k < 50; ++k) send(0x90, uint8_t(k), 100);
    send(0xB0, 123, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(engine->voices[i].state, kVoiceReleased);
}

// ---------------------------------------------------------------- render

// One voice on a hand-made descriptor, rendered frame by frame.
struct OneVoice : Keys {
    // Overwrites the amplitude after the note on, so the velocity curve does not enter the test.
    void start(uint32_t frameCount, uint32_t loop, uint32_t ratio, uint32_t amplitude, uint32_t heldDecay) {
        piano.samples.resize(1);
        piano.samples[0].frameCount = frameCount;
        piano.samples[0].loopLength = loop;
        piano.samples[0].frames = noiseFrames(frameCount, 1000, 11);
        piano.samples[0].heldDecay = heldDecay;
        piano.layers = plainLayers(1);
        piano.layers[0].pitchRatio[60] = ratio;
        build();
        send(0x90, 60, 127);
        engine->voices[0].amplitude = amplitude;
    }
    void render(int frames, int capacity = 0) {
        Block block(frames, 1);
        renderEngineBlock(engine.get(), {}, block, frames, 1, capacity);
    }
};

// Ten frames at unity ratio: nine frames leave the voice at position 9. The next frame reaches 10,
// the frame count, so the unlooped voice is freed there and keeps position 10.
TEST_F(OneVoice, UnloopedSampleStopsAfterItsLastFrame) {
    start(10, 0, 0x40000000, 0x80000000u, kNoDecay);
    render(9);
    EXPECT_EQ(engine->voices[0].state, kVoiceHeld);
    EXPECT_EQ(engine->voices[0].position, 9);
    render(5);
    EXPECT_EQ(engine->voices[0].state, kVoiceFree);
    EXPECT_EQ(engine->voices[0].position, 10);
}

struct WrapCase {
    uint32_t frameCount, loop, ratio;
};

class Wrap : public OneVoice, public ::testing::WithParamInterface<WrapCase> {};

// Renders one frame at a time for 200 frames, so every intermediate position is checked against
// the record bounds.
TEST_P(Wrap, LoopedPositionStaysInsideTheRecord) {
    const WrapCase c = GetParam();
    start(c.frameCount, c.loop, c.ratio, 0x80000000u, kNoDecay);
    uint64_t travelled = 0;
    for (int i = 0; i < 200; ++i) {
        render(1);
        const Voice& v = engine->voices[0];
        ASSERT_EQ(v.state, kVoiceHeld);
        ASSERT_GE(v.position, 0);
        ASSERT_LT(v.position, int32_t(c.frameCount));
        travelled += v.step;
    }
    // Where the loop is at least a step long, the wrap is one loop length back.
    if (c.loop >= 4) {
        uint32_t total = uint32_t(travelled >> 24);
        uint32_t loop = std::min(c.loop, c.frameCount);
        // For 50 frames, a loop of 20 and unity ratio: 200 frames are travelled, and past 50 the
        // position cycles from 30 to 49, giving 30 + 150 % 20 = 40. The loop is first cut to the
        // record length.
        uint32_t expected = total < c.frameCount ? total : c.frameCount - loop + (total - c.frameCount) % loop;
        EXPECT_EQ(uint32_t(engine->voices[0].position), expected);
    }
}

// Ratios 0x40000000, 0x60000000, 0x7FFFFFFF and 0xFFFFFFFF give steps of one, one and a half,
// about two and about four frames.
INSTANTIATE_TEST_SUITE_P(Loops, Wrap,
                         ::testing::Values(WrapCase{50, 20, 0x40000000}, WrapCase{50, 20, 0x7FFFFFFF},
                                           WrapCase{50, 1, 0x7FFFFFFF},  // loop shorter than one step
                                           WrapCase{50, 2, 0xFFFFFFFF}, WrapCase{10, 500, 0x60000000}),
                         [](const auto& info) {
                             return std::to_string(info.param.loop) + "_" + std::to_string(info.param.ratio >> 24);
                         });

struct ThresholdCase {
    uint32_t amplitude, decay;
    uint32_t state;
};

class Threshold : public OneVoice, public ::testing::WithParamInterface<ThresholdCase> {};

// After the last frame the amplitude is compared with 1358186. That value itself is freed and one
// above is kept. 1358190 under a decay of 0xF0000000u, 15/16 per frame, falls below within four
// frames.
TEST_P(Threshold, QuietVoicesAreFreedAtTheEndOfTheRender) {
    const ThresholdCase c = GetParam();
    start(100, 100, 0x40000000, c.amplitude, c.decay);
    render(4);
    EXPECT_EQ(engine->voices[0].state, c.state);
}

INSTANTIATE_TEST_SUITE_P(Amplitudes, Threshold,
                         ::testing::Values(ThresholdCase{1358187, kNoDecay, kVoiceHeld},
                                           ThresholdCase{1358186, kNoDecay, kVoiceFree},
                                           ThresholdCase{1358190, 0xF0000000u, kVoiceFree},
                                           ThresholdCase{0x80000000u, 0xF0000000u, kVoiceHeld}));

TEST_F(OneVoice, QuietLoopedVoiceIsFreedWhenItWraps) {
    // Amplitude 2250000 loses a sixteenth each frame. After 7 frames it is about 1432000, still
    // above 1358186. The 8th frame brings it near 1342600 just as the position reaches 8, so the
    // wrap frees the voice instead of looping back.
    start(8, 4, 0x40000000, 2250000, 0xF0000000u);
    render(7);
    EXPECT_EQ(engine->voices[0].state, kVoiceHeld);
    render(20);
    EXPECT_EQ(engine->voices[0].state, kVoiceFree);
    EXPECT_EQ(engine->voices[0].position, 8);
}

TEST_F(OneVoice, RenderLongerThanTheMixBufferGoesInPieces) {
    start(100, 100, 0x45000000, 0x80000000u, kNoDecay);
    send(0x90, 64, 90);
    // Both renders start from this copy; the memcpy restores it before the second render.
    VoiceEngine copy = *engine;
    Block whole(1000, 1), pieces(1000, 1);
    renderEngineBlock(engine.get(), {midi(300, 0x80, 64, 0)}, whole, 1000, 1);
    std::memcpy(engine.get(), &copy, sizeof copy);
    // With a capacity of 64, the 1000 frames go in pieces and the note off at 300 falls inside one
    // of them; the output must not change.
    renderEngineBlock(engine.get(), {midi(300, 0x80, 64, 0)}, pieces, 1000, 1, 64);
    EXPECT_EQ(whole.left, pieces.left);
    EXPECT_EQ(whole.right, pieces.right);
}

// ---------------------------------------------------------------- event walk

TEST_F(OneVoice, EventTimingFollowsTheWalk) {
    struct Case {
        int32_t offset;
        int firstSounding;  // first frame of the block that hears the note; -1: none
    } cases[] = {{0, 0}, {1, 0}, {5, 5}, {-3, 0}, {63, 63}, {64, -1}, {100, -1}};
    // Offsets 0, 1 and -3 sound from frame 0, because runs shorter than two frames are not
    // rendered before an event. Offsets of 64 and beyond apply after the whole block, so the block
    // stays silent yet the voice ends up held.
    for (const Case& c : cases) {
        start(100, 100, 0x40000000, 0x80000000u, kNoDecay);
        // Releasing and then freeing voice 0 by hand leaves it free for the note in the block.
        send(0x80, 60, 0);
        engine->voices[0].state = kVoiceFree;
        Block block(64, 1);
        renderEngineBlock(engine.get(), {midi(c.offset, 0x90, 60, 127)}, block, 64, 1);
        int first = -1;
        for (int i = 0; i < 64 && first < 0; ++i)
            if (block.left[i] != 0.0f) first = i;
        EXPECT_EQ(first, c.firstSounding) << "offset " << c.offset;
        EXPECT_EQ(engine->voices[0].state, kVoiceHeld) << "offset " << c.offset;
    }
}

TEST_F(Keys, EmptyBlockWritesNothing) {
    build();
    Block block(4, 1);
    // Zero frames: the block's -7.0f fill must stay untouched.
    renderEngineBlock(engine.get(), {}, block, 0, 1);
    for (float v : block.left) EXPECT_EQ(v, -7.0f);
}

// ---------------------------------------------------------------- output stage

TEST_F(Keys, LoudChordSaturatesInsteadOfFoldingBack) {
    piano.samples.resize(1);
    piano.samples[0].frameCount = 16;
    piano.samples[0].loopLength = 16;
    // A constant full-scale record, opposite in sign on the right, driven by 64 voices at full
    // velocity.
    piano.samples[0].frames = constantFrames(16, 32767, -32767);
    build();
    for (int k = 0; k < 64; ++k) send(0x90, uint8_t(k), 127);
    // The top of the output curve, which the saturated left channel must reach exactly and never
    // pass.
    const float peak = 2 * (5.0f / 3.0f + 5.0f / 3.0f * (5.0f / 3.0f) * (5.0f / 3.0f) * -0.12f);
    float previous = 0.0f;
    for (int b = 0; b < 40; ++b) {
        Block block(256, 1);
        renderEngineBlock(engine.get(), {}, block, 256, 1);
        for (int i = 0; i < 256; ++i) {
            ASSERT_GE(block.left[i], previous) << "the left output only rises towards the peak";
            ASSERT_LE(block.left[i], peak);
            ASSERT_EQ(block.right[i], -block.left[i]);
            previous = block.left[i];
        }
    }
    EXPECT_EQ(previous, peak);
    // Saturated at INT32_MAX rather than wrapped to a negative value; the right side sits at the
    // opposite limit.
    EXPECT_EQ(engine->integratorLeft, INT32_MAX);
    EXPECT_LE(engine->integratorRight, -INT32_MAX);
}

// ---------------------------------------------------------------- low rates

// A constant looped sample: the output settles at the integrator's gain.
float settledLevel(float rate) {
    model::Piano piano;
    piano.samples.resize(1);
    piano.samples[0].frameCount = 32;
    piano.samples[0].loopLength = 32;
    piano.samples[0].frames = constantFrames(32, 100, -100);
    piano.layers = plainLayers(1);
    EnginePtr engine = makeEngine(piano, rate);
    noteEvent(engine.get(), engine->layerTable, 60, 127);
    // rate / 10 frames is a tenth of a second at any rate.
    Block block(int(rate / 10), 1);
    renderEngineBlock(engine.get(), {}, block, int(rate / 10), 1);
    return block.left.back();
}

// A looped sine of whole cycles in 4410 frames (10 Hz steps at 44100 Hz).
std::vector<int16_t> toneFrames(double hz) {
    // 4411 frames: the loop of 4410 plus one, so interpolation at the last position has a next
    // frame.
    std::vector<int16_t> frames(2 * 4411);
    for (size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i] = frames[2 * i + 1] = int16_t(std::lround(8000.0 * std::sin(2 * M_PI * hz * double(i) / 44100.0)));
    return frames;
}

model::Piano tonePiano(double hz) {
    model::Piano piano;
    piano.samples.resize(1);
    piano.samples[0].frameCount = 4410;
    piano.samples[0].loopLength = 4410;
    piano.samples[0].frames = toneFrames(hz);
    // A slow release, so a released voice keeps sounding over the measured stretch.
    piano.samples[0].releaseDecay = 0xFFFFF000u;
    piano.layers = plainLayers(1);
    return piano;
}

std::vector<float> renderSeconds(VoiceEngine* engine, double seconds) {
    const int frames = int(seconds * engine->sampleRate);
    Block block(frames, 1);
    // Rendered in pieces of at most 256 frames.
    renderEngineBlock(engine, {}, block, frames, 1, 256);
    return block.left;
}

double rmsOf(const std::vector<float>& v, size_t from) {
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(v.size() - from));
}

double decibels(double ratio) { return 20 * std::log10(ratio); }

// From the first to the last rising zero crossing, interpolated.
double frequencyOf(const std::vector<float>& v, size_t from, double rate) {
    // cycles starts at -1 so it counts whole periods between the first crossing and the last.
    double first = -1, last = -1;
    int cycles = -1;
    for (size_t i = from + 1; i < v.size(); ++i)
        if (v[i - 1] < 0 && v[i] >= 0) {
            // Finds where the line between the two samples crosses zero: -1 then 1 gives i - 0.5.
            last = double(i - 1) + v[i - 1] / (v[i - 1] - v[i]);
            if (first < 0) first = last;
            ++cycles;
        }
    return cycles > 0 ? cycles * rate / (last - first) : 0;
}

struct FoldCase {
    float rate;
    double hz;
    bool heard;  // below the output's Nyquist frequency: as loud as at 44100 Hz; above: gone
};

class BandLimit : public ::testing::TestWithParam<FoldCase> {};

TEST_P(BandLimit, TonesAboveTheOutputsNyquistFrequencyDoNotFoldDown) {
    const FoldCase c = GetParam();
    model::Piano piano = tonePiano(c.hz);
    // The same piano at 44100 Hz gives the reference level.
    EnginePtr reference = makeEngine(piano, 44100.0f), engine = makeEngine(piano, c.rate);
    noteEvent(reference.get(), reference->layerTable, 60, 127);
    noteEvent(engine.get(), engine->layerTable, 60, 127);
    const std::vector<float> want = renderSeconds(reference.get(), 0.3), got = renderSeconds(engine.get(), 0.3);
    // Skipping the first third leaves the onset out of the level.
    const double level = decibels(rmsOf(got, got.size() / 3) / rmsOf(want, want.size() / 3));
    if (c.heard)
        EXPECT_NEAR(level, 0.0, 1.0);
    else
        EXPECT_LT(level, -40.0);
}

// 8000 Hz has its Nyquist frequency at 4000 Hz. A 1000 Hz tone must keep its level, and a 15000 Hz
// one must drop by more than 40 dB rather than fold down.
INSTANTIATE_TEST_SUITE_P(Tones, BandLimit,
                         ::testing::Values(FoldCase{8000.0f, 1000.0, true}, FoldCase{8000.0f, 15000.0, false},
                                           FoldCase{11025.0f, 12000.0, false}, FoldCase{22050.0f, 5000.0, true},
                                           FoldCase{22050.0f, 15000.0, false}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.rate)) + "_" + std::to_string(int(info.param.hz));
                         });

struct RateChange {
    float from, to;
};

class CarryOver : public ::testing::TestWithParam<RateChange> {};

// One voice held and one released when the rate changes (the host's
// deactivate, new rate, activate): both go on at the new rate.
TEST_P(CarryOver, SoundingVoicesKeepTheirPitchAndLevel) {
    const RateChange c = GetParam();
    model::Piano piano = tonePiano(500.0);
    EnginePtr engine = makeEngine(piano, c.from);
    noteEvent(engine.get(), engine->layerTable, 60, 127);
    // Note 61 is started and released at once, so one held voice and one released voice sound.
    noteEvent(engine.get(), engine->layerTable, 61, 127);
    noteEvent(engine.get(), engine->layerTable, 61, 0);
    // The released voice is cut to a sixteenth of its level.
    engine->voices[1].amplitude >>= 4;
    const std::vector<float> before = renderSeconds(engine.get(), 0.2);
    // The rate changes while both voices sound, with no clear in between.
    prepareVoiceEngine(engine.get(), c.to);
    const std::vector<float> after = renderSeconds(engine.get(), 0.2);

    // Levels and pitch are compared after the first quarter of each stretch.
    EXPECT_NEAR(decibels(rmsOf(after, after.size() / 4) / rmsOf(before, before.size() / 4)), 0.0, 0.5);
    const double pitch = frequencyOf(after, after.size() / 4, c.to) / frequencyOf(before, before.size() / 4, c.from);
    EXPECT_NEAR(pitch, 1.0, 0.001);
    // The released voice's decay is recomputed for the new rate.
    EXPECT_EQ(engine->voices[1].decay, releaseDecayFor(engine.get(), engine->descriptors[0]));
}

INSTANTIATE_TEST_SUITE_P(Rates, CarryOver,
                         ::testing::Values(RateChange{44100.0f, 8000.0f}, RateChange{8000.0f, 44100.0f},
                                           RateChange{22050.0f, 11025.0f}, RateChange{48000.0f, 96000.0f},
                                           RateChange{96000.0f, 32000.0f}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.from)) + "_" + std::to_string(int(info.param.to));
                         });

TEST(LowRates, KeepPitchAndLevel) {
    const float reference = settledLevel(44100.0f);
    ASSERT_GT(reference, 0.01f);
    const float rates[] = {8000.0f, 11025.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f};
    for (float rate : rates) {
        // The integrator's settled level stays within 1% of its 44100 Hz value at every rate.
        EXPECT_NEAR(settledLevel(rate) / reference, 1.0, 0.01) << rate;

        model::Piano piano;
        piano.samples.resize(1);
        piano.samples[0].frameCount = 32;
        piano.samples[0].frames = constantFrames(32, 1, 1);
        piano.layers = plainLayers(1);
        piano.layers[0].pitchRatio[60] = 0x30000000;  // 0.75 of the recorded speed
        EnginePtr engine = makeEngine(piano, rate);
        noteEvent(engine.get(), engine->layerTable, 60, 127);
        // The 24-bit step times the rate gives record frames per second. At 8000 Hz a step near
        // 4.13 frames still gives 0.75 of 44100 frames each second.
        double framesPerSecond = engine->voices[0].step / 16777216.0 * rate;
        EXPECT_NEAR(framesPerSecond / (0.75 * 44100.0), 1.0, 1e-6) << rate;
    }
}

}  // namespace
