// The built instrument at every sample rate it serves, and through every
// interface when the host changes the rate or declares huge blocks: the same
// chord sounds in tune and as loud at each rate, whether voices step through
// their records slower or faster than one frame per output sample; a release
// tail goes on after a rate change as if it had sounded at the new rate all
// along; and memory does not follow a declared block size past the longest
// block the instrument renders at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "Renderer.h"
#include "../support/Spectrum.h"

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
        const double found = strongestFrequencyNear(mid, size_t(0.2 * rate), size_t(0.6 * rate), rate, expected, 0.03);
        EXPECT_NEAR(found / expected, 1.0, 0.002) << "note " << note << ": " << found << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SameChord,
                         testing::Values(8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0,
                                         192000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

// ---------------------------------------------------------------- rate changes

const char* const kInterfaces[] = {"direct", "vst3", "vst2", "au"};

std::string pathFor(const std::string& interfaceName) {
    return interfaceName == "vst3" ? ZELVANE_VST3_BUNDLE_PATH : ZELVANE_PLUGIN_PATH;
}

// Renders seconds of audio in 512-frame blocks, with the events of the
// timeline (at seconds from `at`) that fall inside.
std::vector<float> renderStretch(HostDriver& driver, double rate, double at, double seconds,
                                 const std::vector<TimedMidi>& timeline) {
    const int total = int(std::lround(seconds * rate));
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    for (int start = 0; start < total; start += 512) {
        const int frames = std::min(512, total - start);
        std::vector<MidiEvent> events;
        for (const TimedMidi& t : timeline) {
            const long frame = std::lround((t.seconds - at) * rate) - start;
            if (frame < 0 || frame >= frames) continue;
            MidiEvent e{};
            e.frameOffset = int32_t(frame);
            e.status = t.status;
            e.data1 = t.data1;
            e.data2 = t.data2;
            events.push_back(e);
        }
        driver.render(events.data(), int(events.size()), left.data() + start, right.data() + start, frames);
    }
    return left;
}

// A4 struck at full velocity and released at 0.2 s.
const std::vector<TimedMidi> kReleasedNote = {{0.0, 0x90, 69, 127}, {0.2, 0x80, 69, 0}};
constexpr double kSwitchAt = 0.4;
constexpr double kAfter = 0.3;

// The tail after a switch from 44100 Hz to `rate` at kSwitchAt.
std::vector<float> tailAfterSwitch(const std::string& interfaceName, double rate) {
    auto driver = makeHostDriver(interfaceName);
    std::string error;
    EXPECT_TRUE(driver->open(pathFor(interfaceName), 44100.0, 512, error)) << error;
    renderStretch(*driver, 44100.0, 0.0, kSwitchAt, kReleasedNote);
    EXPECT_TRUE(driver->changeRate(rate, error)) << error;
    std::vector<float> tail = renderStretch(*driver, rate, kSwitchAt, kAfter, kReleasedNote);
    driver->close();
    return tail;
}

double rmsOf(const std::vector<float>& v, size_t from) {
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / double(v.size() - from));
}

class RateChange : public testing::TestWithParam<const char*> {};

TEST_P(RateChange, ReleaseTailGoesOnAsIfItHadSoundedAtTheNewRate) {
    constexpr double kRate = 8000.0;
    static const std::vector<float> direct = tailAfterSwitch("direct", kRate);
    static const std::vector<float> played = [] {  // the same timeline at the new rate throughout
        auto driver = makeHostDriver("direct");
        std::string error;
        EXPECT_TRUE(driver->open(ZELVANE_PLUGIN_PATH, kRate, 512, error)) << error;
        renderStretch(*driver, kRate, 0.0, kSwitchAt, kReleasedNote);
        return renderStretch(*driver, kRate, kSwitchAt, kAfter, kReleasedNote);
    }();
    const std::vector<float> tail = tailAfterSwitch(GetParam(), kRate);
    ASSERT_EQ(tail.size(), played.size());

    const size_t settled = size_t(0.02 * kRate);
    EXPECT_NEAR(20 * std::log10(rmsOf(tail, settled) / rmsOf(played, settled)), 0.0, 1.0);
    double peak = 0, playedPeak = 0;
    for (size_t i = 0; i < tail.size(); ++i) {
        peak = std::max(peak, std::fabs(double(tail[i])));
        playedPeak = std::max(playedPeak, std::fabs(double(played[i])));
    }
    EXPECT_LT(peak, 1.25 * playedPeak);
    const double found = strongestFrequencyNear(tail, settled, tail.size() - settled, kRate, 440.0, 0.03);
    EXPECT_NEAR(found / 440.0, 1.0, 0.003) << found << " Hz";
    // Every interface hands the instrument the same change.
    EXPECT_TRUE(tail == direct);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, RateChange, testing::ValuesIn(kInterfaces),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------- declared block sizes

// The memory an instance takes on top of what was in use, from opening to
// closing, with one note rendered; false when the interface refused the size.
bool memoryForDeclaredBlock(const std::string& interfaceName, int maxFrames, std::ptrdiff_t& bytes) {
    auto driver = makeHostDriver(interfaceName);
    const std::ptrdiff_t before = allocation::inUse();
    allocation::resetPeak();
    std::string error;
    const bool opened = driver->open(pathFor(interfaceName), 44100.0, maxFrames, error);
    if (opened) {
        MidiEvent note{};
        note.status = 0x90;
        note.data1 = 60;
        note.data2 = 100;
        std::vector<float> left(512), right(512);
        driver->render(&note, 1, left.data(), right.data(), 512);
        EXPECT_NE(left[511], 0.0f);
    }
    driver->close();
    bytes = allocation::peak() - before;
    return opened;
}

class DeclaredBlockSize : public testing::TestWithParam<const char*> {};

TEST_P(DeclaredBlockSize, CostsNoMoreThanTheLongestBlockRenderedAtOnce) {
    std::ptrdiff_t longest = 0, huge = 0;
    ASSERT_TRUE(memoryForDeclaredBlock(GetParam(), kMaxBlockFrames, longest));
    // An Audio Unit's buffers hold the declared frames: it refuses what it cannot serve.
    const bool served = memoryForDeclaredBlock(GetParam(), INT_MAX, huge);
    EXPECT_EQ(served, std::string(GetParam()) != "au");
    EXPECT_LE(huge, longest + 64 * 1024) << "bytes for " << INT_MAX << " frames against " << kMaxBlockFrames;
}

INSTANTIATE_TEST_SUITE_P(Interfaces, DeclaredBlockSize, testing::ValuesIn(kInterfaces),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
