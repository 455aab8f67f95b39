// A deliberately plain model of the instrument's arithmetic, written from the
// formulas rather than from the engine: magnitude-and-sign products, one frame
// at a time, one event at a time. The golden tests hold the engine to it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace model {

// Multiplies the magnitude by a 0.32 fraction and restores the sign, so negative results round
// toward zero. For example, -1 times 0x80000000u gives 0, where shifting the signed product would
// give -1.
inline int32_t mulfix(int32_t v, uint32_t f) {
    if (v >= 0) return int32_t((uint64_t(v) * f) >> 32);
    uint64_t magnitude = uint64_t(-int64_t(v));
    return -int32_t((magnitude * f) >> 32);
}

// Product of two 0.32 fractions, truncated: 0x80000000u times 0x80000000u gives 0x40000000u.
inline uint32_t mul032(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) * uint64_t(b)) >> 32); }

struct Sample {
    std::vector<int16_t> frames;  // interleaved, frameCount + 1 frames
    uint32_t frameCount = 0, loopLength = 0;
    // Defaults: a step of 0x1000000 is one frame per output frame with 24 fraction bits. A decay
    // of 0xFFFFFFFFu means no decay, since render skips the multiply for that value.
    uint32_t step = 0x1000000, amplitude = 0x80000000u, heldDecay = 0xFFFFFFFFu, releaseDecay = 0xFFF5BC3Fu;
};

struct Layer {
    int32_t sampleIndex[128] = {};
    uint32_t pitchRatio[128] = {};
    // In note(), a negative entry or the layer's own index ends the chain.
    int32_t nextLayer[128] = {};
};

struct Voice {
    int sample = 0;
    int32_t position = 0;
    // state is 0 when free, 1 when held by its key and 2 when released. fraction holds the 24 bits
    // below position.
    uint32_t fraction = 0, step = 0, amplitude = 0, decay = 0, state = 0;
    int32_t note = 0;
    // The counter value when the voice started. note() steals the voice with the smallest age,
    // compared as signed.
    uint32_t age = 0;
};

struct Event {
    int32_t offset;
    uint8_t status, data1, data2;
};

// One engine at rates of 44100 Hz and above, where the arithmetic is the
// original one throughout.
struct Piano {
    std::vector<Sample> samples;
    std::vector<Layer> layers;
    Voice voices[64];
    // Incremented once per started voice, so each voice of a chain gets its own age.
    uint32_t counter = 0;
    int32_t sustain = 0;
    int32_t integratorL = 0, integratorR = 0;
    float rate = 44100.0f;
    // 0xFFFFFFFFu means no pitch compensation. prepare sets a smaller fraction above 44104 Hz.
    uint32_t pitchRatio = 0xFFFFFFFFu;
    uint32_t coefficient = 0xFD70A3D7u;

    // Later tests overwrite earlier ones, so the highest threshold at or below the rate wins. For
    // example, 96000 passes 86000 but not 128000, and gets 0xFED2E3B1u.
    void prepare(float r) {
        if (r <= 44104) coefficient = 0xFD70A3D7u;
        if (r >= 46000) coefficient = 0xFDA7298Fu;
        if (r >= 50000) coefficient = 0xFDFCA869u;
        if (r >= 60000) coefficient = 0xFE3CDA75u;
        if (r >= 75000) coefficient = 0xFEB853C8u;
        if (r >= 86000) coefficient = 0xFED2E3B1u;
        if (r >= 128000) coefficient = 0xFF694579u;
        // The step is scaled by 44100/r so the record plays at the same speed in seconds: at 48000
        // Hz the factor is 0.91875.
        pitchRatio = r > 44104 ? uint32_t(std::floor(44100.0 * 4294967296.0 / r)) : 0xFFFFFFFFu;
        rate = r;
    }

    uint32_t releaseDecay(const Voice& v) const {
        // Raising the per-frame factor to 44100/rate keeps the decay per second fixed: at 88200 Hz
        // each frame gets the square root of the stored factor.
        double d = std::pow(samples[v.sample].releaseDecay / 4294967296.0, 44100.0 / rate) * 4294967296.0;
        return uint32_t(uint64_t(d));
    }

    void release(Voice& v) {
        v.state = 2;
        // While the pedal is down the voice keeps its held decay; pedalUp gives it the release
        // decay later.
        if (sustain == 0) v.decay = releaseDecay(v);
    }

    void note(int k, unsigned velocity) {
        // Velocity 0 releases every sounding voice on key k, or on every key when k is -1.
        if (velocity == 0) {
            for (Voice& v : voices)
                if (v.state != 0 && (k == -1 || v.note == k)) release(v);
            return;
        }
        int layer = 0;
        for (;;) {
            const Layer& L = layers[layer];
            counter += 1;
            int chosen = -1;
            // Takes the first free voice by index. If none is free, takes the one with the
            // smallest signed age; on a tie the lower index stays chosen.
            for (int i = 0; i < 64 && chosen < 0; ++i)
                if (voices[i].state == 0) chosen = i;
            if (chosen < 0) {
                chosen = 0;
                for (int i = 1; i < 64; ++i)
                    if (int32_t(voices[i].age) < int32_t(voices[chosen].age)) chosen = i;
            }
            Voice& v = voices[chosen];
            const Sample& d = samples[L.sampleIndex[k]];
            v.sample = L.sampleIndex[k];
            v.state = 1;
            v.note = k;
            v.age = counter;
            v.position = 0;
            v.fraction = 0;
            v.decay = d.heldDecay;
            // The amplitude is scaled by 44100/rate: at 96000 Hz a voice starts at about 0.46 of
            // the sample's amplitude.
            uint32_t A = uint32_t(uint64_t(d.amplitude * 44100.0 / rate));
            // (velocity+1) squared times 2^18 reaches 2^32 at velocity 127 and would wrap to 0 in
            // 32 bits, so full velocity takes the amplitude directly.
            if (velocity == 127) {
                v.amplitude = A;
            } else {
                // At velocity 63: 64 squared times 2^18 is 2^30, a quarter as a 0.32 fraction. The
                // voice gets A/4, then divided by 100 and multiplied by 69.
                uint32_t m = (velocity + 1) * (velocity + 1) * 262144u;
                v.amplitude = (mul032(A, m) / 100) * 69;
            }
            // The step is multiplied by 8, scaled by the layer's ratio and halved. With the
            // default step and a ratio of 0x40000000, it comes back as 0x1000000.
            uint32_t s = mul032(d.step * 8, L.pitchRatio[k]);
            if (pitchRatio != 0xFFFFFFFFu) s = mul032(s, pitchRatio);
            v.step = s >> 1;
            int j = L.nextLayer[k];
            // The chain ends on a negative link or on a link to the current layer.
            if (j < 0 || j == layer) break;
            layer = j;
        }
    }

    // Moves every released voice to its release decay; held voices keep theirs.
    void pedalUp() {
        for (Voice& v : voices)
            if (v.state == 2) v.decay = releaseDecay(v);
    }

    void apply(const Event& e) {
        // The channel nibble is dropped, so every channel is handled alike.
        int kind = e.status & 0xF0;
        if (kind == 0xB0 && e.data1 == 64) {
            sustain = e.data2;
            if (sustain == 0) pedalUp();
        } else if (kind == 0x90) {
            note(e.data1 & 127, e.data2 & 127);
        } else if (kind == 0x80) {
            note(e.data1 & 127, 0);
        } else if (kind == 0xB0 && (e.data1 == 126 || e.data1 == 123)) {
            // Controllers 123 and 126 release every voice and lift the pedal.
            note(-1, 0);
            sustain = 0;
            pedalUp();
        }
    }

    void render(float* left, float* right, int frames, int stride) {
        std::vector<int32_t> mixL(frames, 0), mixR(frames, 0);
        for (Voice& v : voices) {
            if (v.state == 0) continue;
            const Sample& d = samples[v.sample];
            for (int i = 0; i < frames; ++i) {
                int p = v.position;
                // The 24-bit fraction is shifted into a 0.32 weight for the interpolation.
                uint32_t f = v.fraction << 8;
                // Frames are interleaved left and right, so frame p+1 starts two values on. The
                // extra frame after frameCount keeps this read in range at the last position.
                int32_t l0 = d.frames[2 * p], l1 = d.frames[2 * p + 2];
                int32_t r0 = d.frames[2 * p + 1], r1 = d.frames[2 * p + 3];
                int32_t il = l0 + mulfix(l1 - l0, f);
                int32_t ir = r0 + mulfix(r1 - r0, f);
                // The sample is raised by 8 bits before the 0.32 amplitude is applied. Sums go
                // through uint32_t so overflow wraps instead of being undefined.
                mixL[i] = int32_t(uint32_t(mixL[i]) + uint32_t(mulfix(il * 256, v.amplitude)));
                mixR[i] = int32_t(uint32_t(mixR[i]) + uint32_t(mulfix(ir * 256, v.amplitude)));
                // The decay is applied after the frame is mixed, so the first frame plays at the
                // starting amplitude.
                if (v.decay != 0xFFFFFFFFu) v.amplitude = mul032(v.amplitude, v.decay);
                uint32_t sum = v.fraction + v.step;
                // Whole frames carried out of the fraction; a step above 0x1000000 can move more
                // than one frame.
                v.position += int32_t(sum) >> 24;
                v.fraction = sum & 0xFFFFFF;
                if (v.position >= int32_t(d.frameCount)) {
                    // An unlooped record or a quiet voice ends here. The break leaves the rest of
                    // the run without this voice.
                    if (d.loopLength == 0 || v.amplitude <= 1358186) {
                        v.state = 0;
                        break;
                    }
                    // Wraps one loop length back, so the loop covers the record's last loopLength
                    // frames.
                    v.position -= d.loopLength;
                }
            }
            // A voice that is below the threshold at the end of the run is freed, even inside its
            // loop.
            if (v.amplitude <= 1358186) v.state = 0;
        }
        for (int i = 0; i < frames; ++i) {
            // A leaky integrator: each value is the mix plus the previous value times coefficient,
            // a 0.32 factor just under one.
            integratorL = int32_t(uint32_t(mixL[i]) + uint32_t(mulfix(integratorL, coefficient)));
            integratorR = int32_t(uint32_t(mixR[i]) + uint32_t(mulfix(integratorR, coefficient)));
            float fl = float(integratorL) * 2.98023224e-8f;
            float fr = float(integratorR) * 2.98023224e-8f;
            // The output curve is 2(x - 0.12x^3), and frames land every stride floats.
            left[i * stride] = 2 * (fl + fl * fl * fl * -0.12f);
            right[i * stride] = 2 * (fr + fr * fr * fr * -0.12f);
        }
    }

    // The block walk: runs of more than one frame are rendered before an event.
    void block(const std::vector<Event>& events, float* left, float* right, int frames, int stride) {
        int done = 0;
        for (const Event& e : events) {
            // Offsets past the block are clamped to its end. A negative offset gives a run of zero
            // or less, so its event applies at once.
            int until = e.offset < frames ? e.offset : frames;
            // A run of one frame is not rendered before the event, so an event at offset 1 takes
            // effect from frame 0.
            if (until - done > 1) {
                render(left + done * stride, right + done * stride, until - done, stride);
                done = until;
            }
            apply(e);
        }
        if (frames > done) render(left + done * stride, right + done * stride, frames - done, stride);
    }
};

}  // namespace model
