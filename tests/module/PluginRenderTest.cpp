/*
 * Renders the built instrument library through the direct host driver and checks the audio that
 * comes out. One note must be audible, with nothing printed. Eight note fundamentals must match
 * equal temperament at 44.1 and 48 kHz, and a ten-note chord at full velocity must peak between
 * 0.5 and 2.0. The demo MIDI file must render to a stereo WAV that is audible, not mono and below
 * 1.0. renderThroughPlugin opens a fresh driver for each render, adds a half-second tail and
 * closes the driver afterwards.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unistd.h>

#include "MidiFile.h"
#include "Renderer.h"
#include "../support/Spectrum.h"

namespace {

// The process id keeps concurrent test runs from sharing a file.
std::string tempPath(const char* suffix) { return std::string("/tmp/zelvane-render-") + std::to_string(getpid()) + suffix; }

// ---- the instrument through the direct driver ----

TEST(PluginRender, BuiltLibraryPlaysWithoutComplaint)
{
    auto driver = makeHostDriver("direct");
    std::string error;
    testing::internal::CaptureStderr();
    const bool opened = driver->open(ZELVANE_PLUGIN_PATH, 44100, 512, error);
    // Opening the built library must print nothing, unlike an instrument whose module is missing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(opened) << error;
    MidiEvent on{};
    on.status = 0x90;
    on.data1 = 60;
    on.data2 = 100;
    std::vector<float> left(512), right(512);
    driver->render(&on, 1, left.data(), right.data(), 512);
    float peak = 0;
    // Only the left channel of the first 512-frame block is measured.
    for (float v : left) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
    driver->close();
}


RenderResult renderThroughPlugin(const std::vector<TimedMidi>& events, double rate, int block = 512)
{
    auto driver = makeHostDriver("direct");
    std::string error;
    // A function that returns a value cannot use ASSERT, so a failed open is only recorded.
    EXPECT_TRUE(driver && driver->open(ZELVANE_PLUGIN_PATH, rate, block, error)) << error;
    RenderOptions options;
    options.rate = rate;
    options.blockFrames = block;
    options.tailSeconds = 0.5;
    RenderResult out = renderMidi(*driver, events, options);
    driver->close();
    return out;
}

class NotePitch : public testing::TestWithParam<double> {};

TEST_P(NotePitch, FundamentalMatchesTheMidiNote)
{
    const double rate = GetParam();
    const int notes[] = {33, 45, 57, 64, 69, 76, 84, 96};
    const double spacing = 2.0;
    std::vector<TimedMidi> events;
    for (size_t i = 0; i < std::size(notes); ++i) {
        events.push_back({spacing * double(i), 0x90, uint8_t(notes[i]), 100});
        events.push_back({spacing * double(i) + 1.0, 0x80, uint8_t(notes[i]), 0});
    }
    const RenderResult out = renderThroughPlugin(events, rate);
    for (size_t i = 0; i < std::size(notes); ++i) {
        const double expected = 440.0 * std::pow(2.0, (notes[i] - 69) / 12.0);
        // A note starts every 2 s and stops 1 s later. The 0.6 s window begins 0.25 s in, so it
        // skips the attack and ends before the note-off. For note 57 at 44100 Hz, the expected
        // pitch is 220 Hz and the window runs from frame 187425 for 26460 frames.
        const double found = strongestFrequencyNear(out.left, size_t((spacing * double(i) + 0.25) * rate), size_t(0.6 * rate), rate, expected, 0.06);
        // A ratio tolerance of 0.002 allows about ±0.44 Hz at 220 Hz.
        EXPECT_NEAR(found / expected, 1.0, 0.002) << "note " << notes[i] << ": " << found << " Hz, expected " << expected;
    }
}

// Names each instance by its integer rate, such as 44100.
INSTANTIATE_TEST_SUITE_P(Render, NotePitch, testing::Values(44100.0, 48000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

// The output curve bends over at about 2.22 (integrator level 1.667): ten
// notes struck together at full velocity stay well on its rising side.
TEST(PluginRender, FullChordStaysBelowTheCurvesPeak)
{
    std::vector<TimedMidi> events;
    // No note-offs are sent, so all ten notes sound through the whole render and its half-second
    // tail.
    for (int note : {36, 43, 48, 52, 55, 60, 64, 67, 72, 76}) events.push_back({0.0, 0x90, uint8_t(note), 127});
    const RenderResult out = renderThroughPlugin(events, 44100.0);
    double peak = 0;
    for (size_t i = 0; i < out.left.size(); ++i) peak = std::max({peak, std::fabs(double(out.left[i])), std::fabs(double(out.right[i]))});
    EXPECT_LT(peak, 2.0);
    EXPECT_GT(peak, 0.5);
}

class DemoRender : public testing::TestWithParam<double> {};

TEST_P(DemoRender, IsStereoAudibleAndNeverClips)
{
    const double rate = GetParam();
    std::vector<TimedMidi> events;
    std::string error;
    ASSERT_TRUE(readMidiFile(ZELVANE_DEMO_MIDI, events, error)) << error;
    const RenderResult out = renderThroughPlugin(events, rate, 256);

    const std::string wav = tempPath("-demo.wav");
    ASSERT_TRUE(writeWavFile(wav, out, int(rate), error)) << error;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, int(rate));
    // The file is read back interleaved, two floats per frame.
    std::vector<float> frames(size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(file, frames.data(), info.frames), info.frames);
    sf_close(file);
    unlink(wav.c_str());

    double peak = 0, sumSquares = 0, sideSquares = 0;
    for (size_t i = 0; i < frames.size(); i += 2) {
        peak = std::max({peak, std::fabs(double(frames[i])), std::fabs(double(frames[i + 1]))});
        sumSquares += double(frames[i]) * frames[i] + double(frames[i + 1]) * frames[i + 1];
        sideSquares += std::pow(double(frames[i]) - frames[i + 1], 2);
    }
    // Divides by the sample count of both channels, which gives the mean power per sample.
    const double rms = std::sqrt(sumSquares / double(frames.size()));
    EXPECT_GT(rms, 0.01);
    EXPECT_LT(peak, 1.0);
    // The side signal, L minus R, is averaged per frame and must exceed a tenth of the RMS.
    EXPECT_GT(std::sqrt(sideSquares / double(frames.size() / 2)), 0.1 * rms);  // not mono
}

INSTANTIATE_TEST_SUITE_P(Render, DemoRender, testing::Values(44100.0, 48000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

}  // namespace
