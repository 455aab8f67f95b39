// Renders a few blocks of chords, a three-layer chain, noisy (negative-delta)
// samples, loop wraps, decays, releases and pedal moves, and compares every
// output float with the reference model's.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace {

// The model piano the engine is built from, and the event list for each 128-frame block. The same
// events go to both the model and the engine.
struct Scene {
    model::Piano piano;
    std::vector<std::vector<model::Event>> blocks;
};

// Each sample ends its voice in a different way. Key 60 chains layers 0, 1 and 2, so one note on
// starts three voices at different pitch ratios.
Scene makeScene() {
    Scene scene;
    auto& s = scene.piano.samples;
    s.resize(5);
    s[0].frameCount = 300;  // unlooped noise
    s[0].frames = noiseFrames(300, 3000, 1);
    s[1].frameCount = 200;  // looped, no decay
    s[1].loopLength = 80;
    s[1].frames = noiseFrames(200, 2500, 2);
    s[2].frameCount = 100;  // looped, decaying while held, fast release
    s[2].loopLength = 50;
    s[2].frames = noiseFrames(100, 4000, 3);
    // The amplitude is below the default 0x80000000u and both decays are set, so this record goes
    // through the decay multiply while held and again once released.
    s[2].amplitude = 0x60000000;
    s[2].heldDecay = 0xFFFF0000u;
    s[2].releaseDecay = 0xF0000000u;
    s[3].frameCount = 40;  // ends inside a block
    s[3].frames = noiseFrames(40, 3500, 4);
    s[4].frameCount = 64;  // step above one frame
    s[4].loopLength = 64;
    s[4].frames = noiseFrames(64, 2000, 5);
    // With 24 fraction bits, 0x1000000 is one frame per output frame. This record therefore moves
    // half a frame further on each step, before the pitch ratio scales it.
    s[4].step = 0x1800000;

    auto& layers = scene.piano.layers;
    layers = plainLayers(3);
    layers[0].sampleIndex[60] = 1;
    layers[0].nextLayer[60] = 1;
    layers[1].sampleIndex[60] = 2;
    layers[1].pitchRatio[60] = 0x48000000;
    layers[1].nextLayer[60] = 2;
    layers[2].sampleIndex[60] = 0;
    layers[2].pitchRatio[60] = 0x3C000000;
    layers[0].pitchRatio[64] = 0x50000000;
    layers[0].sampleIndex[67] = 3;
    layers[0].pitchRatio[67] = 0x7FFFFFFF;
    // A next layer equal to the layer itself ends the chain, just as a negative one does.
    layers[0].nextLayer[67] = 0;  // ends the chain at itself
    layers[0].sampleIndex[72] = 2;
    layers[0].pitchRatio[72] = 0x2AAAAAAA;
    layers[0].sampleIndex[48] = 4;
    layers[0].pitchRatio[48] = 0x45555555;

    // The offsets exercise the walk. Offset 200 is clamped to the block end, so that velocity-0
    // note on releases only after all 128 frames. 0x91 is heard although its channel differs. The
    // note off at 70 comes while the pedal is down, so its voices keep the held decay until the
    // pedal up at 5 two blocks later. The two events at 64 are applied with no render between
    // them. Controller 123 releases everything before note 48 starts again.
    scene.blocks = {
        {{0, 0x90, 60, 100}, {10, 0x91, 64, 127}, {11, 0x90, 67, 1}, {50, 0xB0, 64, 127}, {70, 0x80, 60, 30}},
        {{20, 0x90, 72, 126}, {200, 0x90, 64, 0}},
        {{5, 0xB0, 64, 0}, {64, 0x90, 48, 64}, {64, 0x90, 60, 90}},
        {{0, 0xB0, 123, 0}, {3, 0x90, 48, 127}},
        {},
        {{127, 0x80, 48, 0}},
    };
    return scene;
}

struct GoldenCase {
    float rate;
    int stride;
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, EveryOutputFloatMatchesTheFormulas) {
    const GoldenCase c = GetParam();
    Scene scene = makeScene();
    model::Piano& piano = scene.piano;
    // The model and the engine are both prepared for the case's rate before the first block.
    piano.prepare(c.rate);
    EnginePtr engine = makeEngine(piano, c.rate);

    const int frames = 128;
    int blockIndex = 0;
    float peak = 0.0f;
    for (const auto& events : scene.blocks) {
        std::vector<MidiEvent> queue;
        for (const auto& e : events) queue.push_back(midi(e.offset, e.status, e.data1, e.data2));
        // Every slot of the engine's buffers between strided frames is checked below to still hold
        // -7.0f, as the model's buffers do.
        Block block(frames, c.stride);
        renderEngineBlock(engine.get(), queue, block, frames, c.stride);

        // Prefilled with -7.0f, so slots the render skips between strided frames stay
        // recognisable.
        std::vector<float> left(size_t(frames) * c.stride, -7.0f), right(size_t(frames) * c.stride, -7.0f);
        piano.block(events, left.data(), right.data(), frames, c.stride);

        for (int i = 0; i < frames * c.stride; ++i) {
            // memcmp compares bit patterns, so 0.0f against -0.0f, or any NaN, counts as a
            // mismatch that == would hide.
            ASSERT_EQ(std::memcmp(&block.left[i], &left[i], 4), 0)
                << "block " << blockIndex << " left[" << i << "] " << block.left[i] << " vs " << left[i];
            ASSERT_EQ(std::memcmp(&block.right[i], &right[i], 4), 0)
                << "block " << blockIndex << " right[" << i << "] " << block.right[i] << " vs " << right[i];
            // Multiplying by 0 or 1 keeps the -7.0f gap slots out of the peak; otherwise the peak
            // would read 7.
            peak = std::fmax(peak, std::fabs(left[i] * float(i % c.stride == 0)));
            if (i % c.stride == 0)
                ASSERT_LT(std::fabs(left[i]), 2.2f) << "the scene must stay below the curve's peak";
            else
                ASSERT_EQ(block.left[i], -7.0f) << "frames land every stride floats";
        }
        // The voice arrays must also agree after each block, because later blocks continue from
        // this state.
        for (int v = 0; v < 64; ++v) {
            const Voice& got = engine->voices[v];
            const model::Voice& want = piano.voices[v];
            ASSERT_EQ(got.state, want.state) << "voice " << v;
            // A free voice may keep leftover fields, so only its state is compared.
            if (want.state == 0) continue;
            // The engine holds a descriptor pointer. Its distance from the descriptor array is the
            // model's sample index.
            EXPECT_EQ(got.sample - engine->descriptors, want.sample);
            EXPECT_EQ(got.position, want.position);
            EXPECT_EQ(got.fraction, want.fraction);
            EXPECT_EQ(got.step, want.step);
            EXPECT_EQ(got.amplitude, want.amplitude);
            EXPECT_EQ(got.decay, want.decay);
            EXPECT_EQ(got.age, want.age);
        }
        // The integrators carry across blocks, so any drift here would show in the next block's
        // floats.
        EXPECT_EQ(engine->integratorLeft, piano.integratorL);
        EXPECT_EQ(engine->integratorRight, piano.integratorR);
        ++blockIndex;
    }
    // Guards against the scene comparing two silent renders.
    EXPECT_GT(peak, 0.05f);
    int sounding = 0;
    for (const Voice& voice : engine->voices) sounding += voice.state != 0;
    // The last block renders 127 frames, applies the note off, then renders one more frame. The
    // released voice of note 48 is therefore still decaying at the end.
    EXPECT_GT(sounding, 0) << "the scene should end with the last note sounding";
}

INSTANTIATE_TEST_SUITE_P(Rates, Golden,
                         ::testing::Values(GoldenCase{44100.0f, 1}, GoldenCase{44100.0f, 2}, GoldenCase{48000.0f, 1},
                                           GoldenCase{96000.0f, 1}, GoldenCase{192000.0f, 2}),
                         [](const auto& info) {
                             return std::to_string(int(info.param.rate)) + "_stride" +
                                    std::to_string(info.param.stride);
                         });

}  // namespace
