// The vector mixer against the plain one on voices in every situation: held
// and decaying, near their record's end, short loops, quiet, fast and slow,
// with and without a gain shift.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "VoiceMix.h"

namespace {

// A linear congruential generator with a fixed seed, so every run draws the same rounds.
struct Random {
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
    // Maps a draw into 0..n-1 using the high half of a 64-bit product: n = 6 and a draw of
    // 0x80000000 give 3.
    uint32_t below(uint32_t n) { return uint32_t((uint64_t(next()) * n) >> 32); }
};

TEST(VectorMix, MatchesThePlainMixerBitForBit) {
    // Called with no output and zero frames, the vector mixer's result only tells whether it can
    // run on this machine.
    if (!mixVoicesVector(EnginePtr(createVoiceEngine()).get(), nullptr, 0)) GTEST_SKIP() << "no vector instructions here";
    Random random{99};
    std::vector<std::vector<int16_t>> records;
    for (uint32_t i = 0; i < 8; ++i) records.push_back(noiseFrames(20 + 40 * i, 32767, i + 1));

    for (int round = 0; round < 300; ++round) {
        EnginePtr engine(createVoiceEngine());
        for (int i = 0; i < 8; ++i) {
            SampleDescriptor& d = engine->descriptors[i];
            d.frames = records[i].data();
            // frameCount leaves the vector's last stereo frame as the one interpolation reads past
            // the last position.
            d.frameCount = uint32_t(records[i].size() / 2 - 1);
            // Loops of none, one and three frames, half the record, the whole record, and longer
            // than the record.
            const uint32_t loops[] = {0, 1, 3, d.frameCount / 2, d.frameCount, d.frameCount + 5};
            d.loopLength = loops[random.below(6)];
        }
        int count = int(random.below(65));
        for (int v = 0; v < kVoiceCount; ++v) {
            Voice& voice = engine->voices[v];
            // The first count voices sound, the rest only a quarter of the time, and each sounding
            // voice is either held or released.
            voice.state = v < count || random.below(4) == 0 ? 1 + random.below(2) : 0;
            voice.sample = &engine->descriptors[random.below(8)];
            voice.position = int32_t(random.below(voice.sample->frameCount));
            voice.fraction = random.next() & 0xFFFFFF;
            const uint32_t steps[] = {0x1000000, random.next() >> 6, random.next() >> 4, 0x100};
            voice.step = steps[random.below(4)];
            // Amplitudes sit on, just above and far above the freeing threshold 1358186.
            const uint32_t amplitudes[] = {random.next(), 1358186, 1358187 + random.below(40), 0xFFFFFFFFu};
            voice.amplitude = amplitudes[random.below(4)];
            const uint32_t decays[] = {kNoDecay, 0xF0000000u, random.next(), 0xFFF5BC3Fu};
            voice.decay = decays[random.below(4)];
            // Three voices in four have no gain shift.
            voice.gainShift = random.below(4) == 0 ? random.below(4) : 0;
        }
        int frames = 1 + int(random.below(300));
        // The copy starts the vector mixer from the same voices that the plain mixer updates.
        VoiceEngine copy = *engine;
        std::vector<int32_t> plain(2 * frames, 0), vector(2 * frames, 0);
        mixVoicesPlain(engine.get(), plain.data(), frames);
        ASSERT_TRUE(mixVoicesVector(&copy, vector.data(), frames));
        // The mixed output, and each voice's state, position, fraction and amplitude, must agree
        // exactly.
        ASSERT_EQ(plain, vector) << "round " << round;
        for (int v = 0; v < kVoiceCount; ++v) {
            const Voice& a = engine->voices[v];
            const Voice& b = copy.voices[v];
            ASSERT_EQ(a.state, b.state) << "round " << round << " voice " << v;
            ASSERT_EQ(a.position, b.position) << "round " << round << " voice " << v;
            ASSERT_EQ(a.fraction, b.fraction);
            ASSERT_EQ(a.amplitude, b.amplitude);
        }
    }
}

}  // namespace
