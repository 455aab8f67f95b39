// Band-limited copies of the sample records for rates below 44100 Hz, where
// voices step through their records faster than one frame per output sample.
// Linear interpolation alone would fold everything above the output's Nyquist
// frequency down into the band, where the output integrator raises it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VoiceEngine.h"

namespace {

constexpr uint32_t kUnitStep = 0x1000000u;  // 8.24: one frame per output sample
constexpr double kPi = 3.14159265358979323846;

// Low-pass for a voice stepping `step` frames per output sample: flat up to
// 0.8 of the output's Nyquist frequency, 70 dB down from 1.2 of it (what lies
// between folds to the top of the band, where the integrator's gain is
// lowest), as a Kaiser-windowed sinc.
constexpr double kPassEdge = 0.4;  // cycles per output sample
constexpr double kStopEdge = 0.6;
constexpr double kAttenuation = 70.0;  // dB
// Beyond this step the copy is all but silent anyway: the kernel stops growing.
constexpr double kLongestKernelStep = 48.0;

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50 && term > 1e-12 * sum; ++k) {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// The kernel's centre tap and one side (it is symmetric), summing to one.
std::vector<float> lowPassKernel(double step) {
    step = std::min(step, kLongestKernelStep);
    const double cutoff = 0.5 * (kPassEdge + kStopEdge) / step;  // cycles per frame
    const double transition = 2.0 * kPi * (kStopEdge - kPassEdge) / step;
    const double beta = 0.1102 * (kAttenuation - 8.7);
    const int half = int(std::ceil((kAttenuation - 7.95) / (2.285 * transition) / 2.0));
    std::vector<double> taps(size_t(half) + 1);
    double sum = 0.0;
    for (int k = 0; k <= half; ++k) {
        const double x = 2.0 * cutoff * k;
        const double sinc = k == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double r = double(k) / (half + 1);
        taps[size_t(k)] = 2.0 * cutoff * sinc * besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta);
        sum += k == 0 ? taps[0] : 2.0 * taps[size_t(k)];
    }
    std::vector<float> kernel(taps.size());
    for (size_t k = 0; k < taps.size(); ++k) kernel[k] = float(taps[k] / sum);
    return kernel;
}

// out[i] += tap * (before[i] + after[i]), four at a time where the processor
// has the registers: each element sees the same operations in the same order
// either way, so the results do not depend on the path.
void addTap(float tap, const float* before, const float* after, float* out, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 taps = _mm_set1_ps(tap);
    for (; i + 4 <= n; i += 4) {
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(before + i), _mm_loadu_ps(after + i));
        _mm_storeu_ps(out + i, _mm_add_ps(_mm_loadu_ps(out + i), _mm_mul_ps(taps, sum)));
    }
#endif
    for (; i < n; ++i) out[i] += tap * (before[i] + after[i]);
}

// y[i] = sum over k of kernel[|k|] * x[i + k] for i in [0, count), where x is
// padded by the kernel's half length on both sides. Blocked so that the
// outputs stay in the first-level cache while every tap passes over them.
void convolve(const std::vector<float>& kernel, const float* padded, float* y, size_t count) {
    const size_t half = kernel.size() - 1;
    constexpr size_t kChunk = 2048;
    for (size_t start = 0; start < count; start += kChunk) {
        const size_t n = std::min(kChunk, count - start);
        const float* x = padded + half + start;
        float* out = y + start;
        for (size_t i = 0; i < n; ++i) out[i] = kernel[0] * x[i];
        for (size_t k = 1; k <= half; ++k) addTap(kernel[k], x - k, x + k, out, n);
    }
}

int16_t toSample(float value) {
    const float rounded = std::floor(value + 0.5f);
    if (rounded >= 32767.0f) return 32767;
    if (rounded <= -32768.0f) return -32768;
    return int16_t(rounded);
}

// Writes the record's frameCount + 1 frames, low-passed for step, to out. A
// looped record's loop is filtered as the endless repetition it plays as, so
// that the copy loops as seamlessly as the record; before the loop and after
// an unlooped record's end the record is taken as silent.
void bandLimitRecord(const SampleDescriptor& record, int16_t* out, double step) {
    const std::vector<float> kernel = lowPassKernel(step);
    const int64_t half = int64_t(kernel.size()) - 1;
    const int64_t count = record.frameCount;
    const int64_t loop = std::min<int64_t>(record.loopLength, count);  // as the mixer plays it
    const int64_t loopStart = count - loop;

    auto periodic = [&](int64_t j) {
        int64_t into = (j - loopStart) % loop;
        return loopStart + (into < 0 ? into + loop : into);
    };
    auto source = [&](int64_t j) -> int64_t {  // frame index read at j; -1 for silence
        if (j < 0) return -1;
        if (j < count) return j;
        return loop > 0 ? periodic(j) : -1;
    };

    std::vector<float> padded, filtered;
    for (int channel = 0; channel < 2; ++channel) {
        // [0, loopStart) from the record as it is; [loopStart, count) from its loop alone.
        struct Span {
            int64_t begin, end;
            bool looping;
        } spans[2] = {{0, loop > 0 ? loopStart : count, false}, {loopStart, count, true}};
        for (const Span& span : spans) {
            if (span.end <= span.begin || (span.looping && loop == 0)) continue;
            const int64_t n = span.end - span.begin;
            padded.resize(size_t(n + 2 * half));
            for (int64_t j = span.begin - half; j < span.end + half; ++j) {
                const int64_t at = span.looping ? periodic(j) : source(j);
                padded[size_t(j - span.begin + half)] = at < 0 ? 0.0f : float(record.frames[2 * at + channel]);
            }
            filtered.resize(size_t(n));
            convolve(kernel, padded.data(), filtered.data(), size_t(n));
            for (int64_t i = 0; i < n; ++i) out[2 * (span.begin + i) + channel] = toSample(filtered[size_t(i)]);
        }
        // The guard frame continues the copy as the record's guard continues it.
        out[2 * count + channel] = loop > 0 ? out[2 * loopStart + channel] : 0;
    }
}

}  // namespace

void prepareBandLimitedRecords(VoiceEngine* engine) {
    // The fastest step any key plays each record at.
    uint32_t fastest[kDescriptorCount] = {};
    for (const KeyLayer& layer : engine->layers)
        for (int k = 0; k < kLayerNotes; ++k) {
            const int32_t index = layer.sampleIndex[k];
            if (index < 0 || index >= kDescriptorCount) continue;
            const uint32_t step = voiceStep(engine, engine->descriptors[index].step, layer.pitchRatio[k]);
            fastest[index] = std::max(fastest[index], step);
        }

    // One slot per record that needs a copy, in table order.
    size_t offsets[kDescriptorCount];
    size_t needed = 0;
    for (int i = 0; i < kDescriptorCount; ++i) {
        const SampleDescriptor& d = engine->descriptors[i];
        offsets[i] = needed;
        if (d.frames == nullptr || d.frameCount == 0 || fastest[i] <= kUnitStep) fastest[i] = 0;
        else needed += size_t(d.frameCount) + 1;
    }
    if (needed > engine->bandLimitedCapacity) {
        delete[] engine->bandLimitedMemory;
        engine->bandLimitedMemory = new (std::nothrow) int16_t[2 * needed];
        engine->bandLimitedCapacity = engine->bandLimitedMemory ? needed : 0;
        std::memset(engine->bandLimitedStep, 0, sizeof engine->bandLimitedStep);
    }

    for (int i = 0; i < kDescriptorCount; ++i) {
        const SampleDescriptor& d = engine->descriptors[i];
        SampleDescriptor& copy = engine->bandLimited[i];
        if (fastest[i] == 0 || engine->bandLimitedMemory == nullptr) {
            copy = SampleDescriptor{};
            engine->bandLimitedStep[i] = 0;
            continue;
        }
        int16_t* slot = engine->bandLimitedMemory + 2 * offsets[i];
        const bool current = copy.frames == slot && engine->bandLimitedStep[i] == fastest[i] &&
                             engine->bandLimitedSource[i] == d.frames && copy.frameCount == d.frameCount &&
                             copy.loopLength == d.loopLength;
        copy = d;
        copy.frames = slot;
        if (current) continue;
        bandLimitRecord(d, slot, fastest[i] / double(kUnitStep));
        engine->bandLimitedStep[i] = fastest[i];
        engine->bandLimitedSource[i] = d.frames;
    }
}
