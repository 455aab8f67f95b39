// Random key layers (bad indices, cycles), rates, mix buffer sizes and MIDI
// streams: the engine must neither crash nor leave the output's range, and
// the vector mixer must agree with the plain one.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSeeds.h"
#include "PluginInterface.h"
#include "VoiceEngine.h"
#include "VoiceMix.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    // Past the end every read gives 0, so a short input still builds a whole engine.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
    bool done() const { return at >= size; }
};

// 4000 stereo frames of generator output, built on first use and shared by every run.
std::vector<int16_t>& records() {
    static std::vector<int16_t> frames = [] {
        std::vector<int16_t> f(2 * 4000);
        uint32_t x = 1;
        for (auto& v : f) v = int16_t((x = x * 1664525u + 1013904223u) >> 16);
        return f;
    }();
    return frames;
}

// Engines at 44100 Hz and at 96000 Hz playing chords of the first keys over
// a few blocks, a release among them.
void writeSeeds() {
    // Rate bytes 4 and 8 select 44100 and 96000 from the rate table, and 63 gives a capacity of
    // 64.
    for (uint8_t rate : {4, 8}) {
        std::vector<uint8_t> seed = {rate, 63};
        // Per descriptor: loop bytes 1 and 0 give loop length 0, four amplitude bytes, 1 selects
        // kNoDecay, then four release decay bytes.
        for (int i = 0; i < 5; ++i) seed.insert(seed.end(), {1, 0, 0, 0, 0x40, 1, 1, 0xFF, 0xFF, 0xFF, 0x0F});
        seed.push_back(0);  // no layer changes
        for (int block = 0; block < 4; ++block) {
            // Each event is offset byte key * 10, giving offsets 0, 30 and 60; a status byte
            // giving 0x90, or 0x80 in the last block; 8 so the key byte is used as is; and
            // velocity 100.
            seed.insert(seed.end(), {128, 0, 3});  // 256 frames, stride 1, three events
            for (uint8_t key = 0; key < 3; ++key)
                seed.insert(seed.end(), {uint8_t(key * 10), uint8_t(block == 3 ? 0x00 : 0x10), 8, key, 100});
        }
        writeFuzzSeed("chords-" + std::to_string(rate), seed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    // Zero, negative, NaN and the near-44100 value reach prepareVoiceEngine alongside the usual
    // rates.
    static const float rates[] = {8000, 11025, 22050, 32000, 44100, 44102, 45000, 48000, 96000, 192000, 0, -5, NAN};
    float rate = rates[in.byte() % (sizeof rates / sizeof rates[0])];
    int capacity = 1 + in.byte() % 96;

    VoiceEngine* engine = createVoiceEngine();
    const uint32_t lengths[] = {1, 2, 7, 300, 1999};
    for (int i = 0; i < 5; ++i) {
        SampleDescriptor& d = engine->descriptors[i];
        // Descriptor i starts at frame 400 * i; the longest, 1999 frames from frame 1600, stays
        // inside the 4000.
        d.frames = records().data() + 2 * (i * 400);
        d.frameCount = lengths[i];
        // A quarter of the byte values give no loop; otherwise the loop may be up to 2099 frames,
        // longer than the sample.
        d.loopLength = in.byte() % 4 == 0 ? 0 : in.byte() * 9 % 2100;
        d.step = 0x1000000;
        d.amplitude = in.word();
        d.heldDecay = in.byte() % 2 ? kNoDecay : 0xFFF00000u | in.byte();
        d.releaseDecay = 0xF0000000u | in.word() >> 4;
    }
    for (int l = 0; l < kLayerCount; ++l)
        for (int k = 0; k < kLayerNotes; ++k) {
            engine->layers[l].sampleIndex[k] = k % 5;
            engine->layers[l].pitchRatio[k] = 0x40000000;
            engine->layers[l].nextLayer[k] = -1;
        }
    for (int n = in.byte() % 32; n > 0; --n) {
        int l = in.byte() % kLayerCount, k = in.byte() % 8;
        // Indices run from -384 to 381 and next layers from -128 to 127, so keys can point outside
        // the tables or into cycles.
        engine->layers[l].sampleIndex[k] = int32_t(int8_t(in.byte())) * 3;
        engine->layers[l].nextLayer[k] = int32_t(int8_t(in.byte()));
        engine->layers[l].pitchRatio[k] = in.word();
    }
    engine->layerTable = engine->layers;
    prepareVoiceEngine(engine, rate);

    // Blocks of up to 510 frames can be larger than this 1 to 96 frame mix buffer.
    std::vector<int32_t> mix(2 * capacity);
    while (!in.done()) {
        int frames = in.byte() * 2;
        int stride = 1 + in.byte() % 2;
        std::vector<MidiEvent> events(in.byte() % 17);
        for (MidiEvent& e : events) {
            std::memset(&e, 0, sizeof e);
            e.frameOffset = int32_t(int8_t(in.byte())) * 3;
            e.status = uint8_t(0x80 | in.byte());
            e.data1 = in.byte() % 8 == 0 ? in.byte() : in.byte() % 8;
            e.data2 = in.byte();
        }
        // One float beyond frames * stride stays zero unless the engine writes past the block, and
        // the negated test also catches NaN.
        std::vector<float> left(size_t(frames) * stride + 1), right(size_t(frames) * stride + 1);
        float* outputs[2] = {left.data(), right.data()};
        renderBlock(engine, mix.data(), capacity, events.data(), int(events.size()), outputs, stride, frames);
        for (size_t i = 0; i < left.size(); ++i)
            if (!(std::fabs(left[i]) <= 2.23f) || !(std::fabs(right[i]) <= 2.23f)) std::abort();

        // Both mixers on a copy of the current voices.
        static VoiceEngine plain, vector;
        std::memcpy(&plain, engine, sizeof plain);
        std::memcpy(&vector, engine, sizeof vector);
        std::vector<int32_t> a(2 * 64, 0), b(2 * 64, 0);
        mixVoicesPlain(&plain, a.data(), 64);
        // Only when the vector mixer reports that it ran must both mixes and the voices after
        // mixing match byte for byte.
        if (mixVoicesVector(&vector, b.data(), 64)) {
            if (a != b || std::memcmp(plain.voices, vector.voices, sizeof plain.voices) != 0) std::abort();
        }
    }
    destroyVoiceEngine(engine);
    return 0;
}
