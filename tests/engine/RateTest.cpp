// The built instrument at every sample rate it serves: the same chord sounds
// in tune and as loud at each, whether voices step through their records
// slower or faster than one frame per output sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Renderer.h"

namespace {

const int kChord[] = {36, 43, 48, 52, 55, 60, 64, 67, 72, 76};
constexpr double kHeldSeconds = 1.0;

RenderResult renderChord(double rate) {
    std::vector<TimedMidi> events;
    for (int note : kChord) events.push_back({0.0, 0x90, uint8_t(note), 127});
    for (int note : kChord) events.push_back({kHeldSeconds, 0x80, uint8_t(note), 0});
    auto driver = makeHostDriver("direct");
    std::string error;
    EXPECT_TRUE(driver->open(ZELVANE_PLUGIN_PATH, rate, 512, error)) << error;
    RenderOptions options;
    options.rate = rate;
    options.tailSeconds = 0.5;
    RenderResult out = renderMidi(*driver, events, options);
    driver->close();
    return out;
}

struct Loudness {
    double peak = 0, rms = 0;
};

Loudness loudness(const RenderResult& out) {
    Loudness l;
    double squares = 0;
    for (size_t i = 0; i < out.left.size(); ++i) {
        l.peak = std::max({l.peak, std::fabs(double(out.left[i])), std::fabs(double(out.right[i]))});
        squares += double(out.left[i]) * out.left[i] + double(out.right[i]) * out.right[i];
    }
    l.rms = std::sqrt(squares / double(2 * out.left.size()));
    return l;
}

double decibels(double ratio) { return 20.0 * std::log10(ratio); }

// The frequency of the strongest component within 3% of expected, by a
// Hann-windowed DFT scanned in 0.02% steps.
double strongestFrequencyNear(const std::vector<float>& signal, size_t from, size_t count, double rate,
                              double expected) {
    std::vector<double> windowed(count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = signal[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1)));
    double best = 0, bestPower = -1;
    for (double f = expected * 0.97; f <= expected * 1.03; f *= 1.0002) {
        const double w = 2 * M_PI * f / rate, stepRe = std::cos(w), stepIm = std::sin(w);
        double re = 0, im = 0, zRe = 1, zIm = 0;
        for (size_t i = 0; i < count; ++i) {
            re += windowed[i] * zRe;
            im += windowed[i] * zIm;
            const double t = zRe * stepRe - zIm * stepIm;
            zIm = zRe * stepIm + zIm * stepRe;
            zRe = t;
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
}

class SameChord : public testing::TestWithParam<double> {};

TEST_P(SameChord, InTuneAndAsLoudAsAt44100) {
    static const Loudness reference = loudness(renderChord(44100.0));
    const double rate = GetParam();
    const RenderResult out = renderChord(rate);
    const Loudness here = loudness(out);
    EXPECT_NEAR(decibels(here.peak / reference.peak), 0.0, 1.0) << "peak " << here.peak << " vs " << reference.peak;
    EXPECT_NEAR(decibels(here.rms / reference.rms), 0.0, 0.5) << "RMS " << here.rms << " vs " << reference.rms;

    std::vector<float> mid(out.left.size());
    for (size_t i = 0; i < mid.size(); ++i) mid[i] = out.left[i] + out.right[i];
    for (int note : kChord) {
        const double expected = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        const double found = strongestFrequencyNear(mid, size_t(0.2 * rate), size_t(0.6 * rate), rate, expected);
        EXPECT_NEAR(found / expected, 1.0, 0.002) << "note " << note << ": " << found << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SameChord,
                         testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0,
                                         192000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

}  // namespace
