#include "SoundGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace samplegen {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
// The output stage integrates the mix with this leak at 44.1 kHz, so records
// hold the first difference of the tone taken with the same coefficient.
constexpr double kLeak = 0xFD70A3D7u / 4294967296.0;
// Integrator units per unit of output at full velocity and 44.1 kHz: the
// voice gain 0.5 and the 8-bit shift against the output's 2^-25.
constexpr double kUnitsPerOutput = 262144.0;

constexpr int kFirstRoot = 24;
constexpr int kRootSpacing = 6;
constexpr int kRootCount = 15;  // 24, 30, ... 108
constexpr int kTransientTopNote = 100;  // notes above start the tone alone
constexpr double kHighestPartial = 15000.0;

double noteFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Small deterministic noise source so that the module is the same on every build.
struct Noise {
    uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return double(int32_t(state)) / 2147483648.0;
    }
};

struct Partial {
    double frequency, amplitude, decaySeconds, phase;
};

// Leaky first difference of both channels, scaled so that the largest stored
// value fits 16 bits; returns the interleaved record frames.
std::vector<int16_t> toRecordFrames(const std::vector<double>& left, const std::vector<double>& right, double limit)
{
    const size_t n = left.size();
    std::vector<double> diff(2 * n);
    double peak = 0;
    for (size_t i = 0; i < n; ++i) {
        diff[2 * i] = left[i] - (i ? kLeak * left[i - 1] : 0.0);
        diff[2 * i + 1] = right[i] - (i ? kLeak * right[i - 1] : 0.0);
        peak = std::max({peak, std::fabs(diff[2 * i]), std::fabs(diff[2 * i + 1])});
    }
    const double scale = peak > limit ? limit / peak : 1.0;
    std::vector<int16_t> frames(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) frames[i] = int16_t(std::lround(diff[i] * scale));
    return frames;
}

struct Tone {
    std::vector<int16_t> frames;
    uint32_t loopLength;
};

// One tine: harmonic body, fast inharmonic bell partials, pickup asymmetry.
// The envelopes freeze before the last loopLength frames and every partial
// sits on the loop's frequency grid, so the tail loops without a seam.
Tone synthesiseTone(int root)
{
    const double f0 = noteFrequency(root);
    const int cycles = std::max(1, int(std::lround(0.1 * f0)));
    const uint32_t loopLength = uint32_t(std::lround(cycles * kRate / f0));
    const double grid = kRate / loopLength;  // every partial is a multiple of this
    const double fundamental = grid * cycles;

    const double register01 = double(root - kFirstRoot) / ((kRootCount - 1) * kRootSpacing);  // 0 bass .. 1 treble
    const double bodyDecay = 1.2 * std::pow(0.14 / 1.2, register01);
    const double tailLevelDb = -30.0;
    const int freezeAt = int(std::lround(bodyDecay * (-tailLevelDb / 20.0) * std::log(10.0) * kRate));
    const int frameCount = freezeAt + 1 + int(loopLength);

    std::vector<Partial> partials;
    for (int h = 1; h <= 12 && h * fundamental < 10000.0; ++h) {
        const double amplitude = h == 1 ? 1.0 : 0.5 * std::pow(0.55, h - 2) * (1.0 - 0.5 * register01);
        partials.push_back({h * fundamental, amplitude, bodyDecay / (1.0 + 0.45 * (h - 1)), 0.0});
    }
    const double bell = 0.45 * (1.0 - 0.4 * register01);
    const struct { double ratio, level, decay; } bells[] = {{6.27, bell, 0.05}, {17.55, 0.4 * bell, 0.02}};
    for (const auto& b : bells) {
        const double f = std::round(b.ratio * fundamental / grid) * grid;
        if (f < kHighestPartial) partials.push_back({f, b.level, b.decay * (1.0 - 0.5 * register01), 0.3});
    }

    // Louder in the bass, where the ear needs it; a chord of eight stays
    // clear of the output curve's bend.
    const double peakOutput = 0.2 - 0.07 * register01;
    const double asymmetry = 0.22;
    // Bass to the left, treble to the right, with a slightly wider bell.
    const double pan = kPi / 4 + 0.3 * (register01 - 0.5) * kPi / 2;
    const double gainL = std::cos(pan) / std::cos(kPi / 4), gainR = std::sin(pan) / std::cos(kPi / 4);

    std::vector<double> left(frameCount), right(frameCount);
    double normaliser = 0;
    for (const Partial& p : partials) normaliser += p.amplitude;
    for (int i = 0; i < frameCount; ++i) {
        const double t = i / kRate;
        const double te = std::min(i, freezeAt) / kRate;
        double body = 0, meanSquare = 0, bellSpread = 0;
        for (size_t k = 0; k < partials.size(); ++k) {
            const Partial& p = partials[k];
            const double a = p.amplitude * std::exp(-te / p.decaySeconds) / normaliser;
            const double s = a * std::sin(2 * kPi * p.frequency * t + p.phase);
            body += s;
            meanSquare += a * a / 2;
            if (p.phase != 0.0) bellSpread += a * std::sin(2 * kPi * p.frequency * t + p.phase + 0.9) - s;
        }
        const double attack = i < 66 ? 0.5 - 0.5 * std::cos(kPi * i / 66.0) : 1.0;
        const double x = attack * (body + asymmetry * (body * body - meanSquare)) * peakOutput * kUnitsPerOutput;
        const double spread = attack * bellSpread * peakOutput * kUnitsPerOutput;
        left[i] = gainL * x;
        right[i] = gainR * (x + spread);
    }
    return {toRecordFrames(left, right, 32000.0), loopLength};
}

// The strike: a short burst of band-limited noise with a knock around the
// tine's register, unlooped.
std::vector<int16_t> synthesiseTransient(int root, uint32_t seed)
{
    const double register01 = double(root - kFirstRoot) / ((kRootCount - 1) * kRootSpacing);
    const int frameCount = int(0.05 * kRate);
    const double centre = std::min(4000.0, 6.0 * noteFrequency(root));
    const double lowpass = 1.0 - std::exp(-2 * kPi * centre * 2 / kRate);
    const double highpass = std::exp(-2 * kPi * centre / 4 / kRate);
    const double level = (0.05 - 0.02 * register01) * kUnitsPerOutput;
    Noise noise{seed};
    std::vector<double> left(frameCount), right(frameCount);
    double lpL = 0, lpR = 0, hpL = 0, hpR = 0, prevL = 0, prevR = 0;
    for (int i = 0; i < frameCount; ++i) {
        const double envelope = (1.0 - std::exp(-i / 20.0)) * std::exp(-i / (0.006 * kRate));
        lpL += lowpass * (noise.next() - lpL);
        lpR += lowpass * (noise.next() - lpR);
        hpL = highpass * (hpL + lpL - prevL);
        hpR = highpass * (hpR + lpR - prevR);
        prevL = lpL;
        prevR = lpR;
        const double knock = std::sin(2 * kPi * centre * 0.5 * i / kRate);
        left[i] = level * envelope * (2.0 * hpL + 0.5 * knock);
        right[i] = level * envelope * (2.0 * hpR + 0.5 * knock);
    }
    return toRecordFrames(left, right, 32000.0);
}

}  // namespace

PianoModule generateElectricPiano()
{
    PianoModule module;
    // Records 0-14: tones (16-bit); records 15-29: strikes (mu-law).
    for (int r = 0; r < kRootCount; ++r) {
        Tone tone = synthesiseTone(kFirstRoot + r * kRootSpacing);
        appendRecord(module.samples, RECORD_LINEAR16, tone.frames, tone.loopLength);
    }
    for (int r = 0; r < kRootCount; ++r)
        appendRecord(module.samples, RECORD_MULAW, synthesiseTransient(kFirstRoot + r * kRootSpacing, 0x2545F491u + r), 0);
    module.recordCount = 2 * kRootCount;

    module.layers.resize(2);
    for (int note = 0; note < 128; ++note) {
        const int r = std::clamp((note - kFirstRoot + kRootSpacing / 2) / kRootSpacing, 0, kRootCount - 1);
        const int root = kFirstRoot + r * kRootSpacing;
        const uint32_t ratio = uint32_t(std::lround(std::pow(2.0, (note - root) / 12.0) * 1073741824.0));
        module.layers[0].sampleIndex[note] = r;
        module.layers[0].pitchRatio[note] = ratio;
        module.layers[0].nextLayer[note] = note <= kTransientTopNote ? 1 : -1;
        module.layers[1].sampleIndex[note] = kRootCount + r;
        module.layers[1].pitchRatio[note] = ratio;
        module.layers[1].nextLayer[note] = -1;
    }
    return module;
}

Bytes buildPianoContainer()
{
    PianoModule module = generateElectricPiano();
    return buildContainer({{"inst", layerBytes(module.layers)}, {"samples", std::move(module.samples)}});
}

}  // namespace samplegen
