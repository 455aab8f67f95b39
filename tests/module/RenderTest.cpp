#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "MidiFile.h"
#include "Renderer.h"

namespace {

// ---- block splitting, with a driver that records what it is given ----

struct RecordingDriver : HostDriver {
    struct Block {
        std::vector<MidiEvent> events;
        int frames;
    };
    std::vector<Block> blocks;

    bool open(const std::string&, double, int, std::string&) override { return true; }
    void render(const MidiEvent* events, int count, float* left, float* right, int frames) override
    {
        blocks.push_back({std::vector<MidiEvent>(events, events + count), frames});
        for (int i = 0; i < frames; ++i) left[i] = right[i] = 0.25f;
    }
    bool saveState(std::string&) override { return true; }
    bool loadState(const std::string&) override { return true; }
    void close() override {}
};

TEST(RenderMidi, PlacesEventsAtTheirFrameInHostSizedBlocks)
{
    RecordingDriver driver;
    RenderOptions options;
    options.rate = 1000;
    options.blockFrames = 100;
    options.tailSeconds = 0.05;
    const std::vector<TimedMidi> events = {{0.0, 0x90, 60, 100}, {0.099, 0x90, 62, 100}, {0.1, 0xB0, 64, 127},
                                           {0.2504, 0x80, 60, 0}, {0.3, 0xB0, 123, 0}};
    RenderResult out = renderMidi(driver, events, options);
    ASSERT_EQ(out.left.size(), 351u);  // through the last event, then the tail
    ASSERT_EQ(driver.blocks.size(), 4u);
    EXPECT_EQ(driver.blocks[3].frames, 51);
    struct Expected {
        size_t block, index;
        int offset;
        uint8_t status;
    };
    const Expected expected[] = {{0, 0, 0, 0x90}, {0, 1, 99, 0x90}, {1, 0, 0, 0xB0}, {2, 0, 50, 0x80}, {3, 0, 0, 0xB0}};
    for (const Expected& e : expected) {
        ASSERT_LT(e.index, driver.blocks[e.block].events.size());
        EXPECT_EQ(driver.blocks[e.block].events[e.index].frameOffset, e.offset);
        EXPECT_EQ(driver.blocks[e.block].events[e.index].status, e.status);
    }
    EXPECT_EQ(out.right[350], 0.25f);
}

TEST(RenderMidi, DefersEventsBeyondTheBlockLimit)
{
    RecordingDriver driver;
    RenderOptions options;
    options.rate = 1000;
    options.blockFrames = 10;
    options.tailSeconds = 0;
    std::vector<TimedMidi> events(3000, {0.005, 0x90, 60, 1});
    events.push_back({0.025, 0x80, 60, 0});
    renderMidi(driver, events, options);
    ASSERT_EQ(driver.blocks.size(), 3u);
    EXPECT_EQ(driver.blocks[0].events.size(), 2048u);
    EXPECT_EQ(driver.blocks[1].events.size(), 952u);
    EXPECT_EQ(driver.blocks[1].events[0].frameOffset, 0);
    EXPECT_EQ(driver.blocks[2].events.size(), 1u);
    EXPECT_EQ(driver.blocks[2].events[0].frameOffset, 5);
}

// ---- MIDI files ----

std::string tempPath(const char* suffix) { return std::string("/tmp/zelvane-render-") + std::to_string(getpid()) + suffix; }

TEST(MidiFile, RoundTripsChannelMessages)
{
    const std::string path = tempPath("-round.mid");
    const std::vector<TimedMidi> events = {{0.0, 0x90, 60, 100}, {0.5, 0xB0, 64, 127}, {1.0, 0x80, 60, 64}, {1.5, 0xB0, 123, 0}};
    std::string error;
    ASSERT_TRUE(writeMidiFile(path, events, error)) << error;
    std::vector<TimedMidi> back;
    ASSERT_TRUE(readMidiFile(path, back, error)) << error;
    unlink(path.c_str());
    ASSERT_EQ(back.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_NEAR(back[i].seconds, events[i].seconds, 0.002);
        EXPECT_EQ(back[i].status, events[i].status);
        EXPECT_EQ(back[i].data1, events[i].data1);
        EXPECT_EQ(back[i].data2, events[i].data2);
    }
}

TEST(MidiFile, RejectsMissingAndCorruptFiles)
{
    const std::string header("MThd\0\0\0\6\0\0\0\1", 12);
    const std::string corrupt[] = {
        "MThd this is not a MIDI file at all",
        header,                                        // cut short
        std::string("MThd\0\0\0\5\0\0\0\1\0", 13),     // short header
        header + std::string("\0\0", 2),               // zero division
        std::string("MThd\0\0\0\6\0\0\0\0\0\x60", 14),  // no tracks
        std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\2\0\x40", 24),  // data byte without status
        std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\3\0\x90\x40", 25),  // cut-off note
        std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x01\x09", 26),  // meta past the track
        std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\5\xFF\xFF\xFF\xFF\x7F", 27),  // endless delta
        std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\1\0", 23),  // delta without its event
        std::string("RIFF\0\0\0\6\0\0\0\1\0\x60", 14),
    };
    const std::string path = tempPath("-corrupt.mid");
    for (const std::string& bytes : corrupt) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        std::vector<TimedMidi> events;
        std::string error;
        EXPECT_FALSE(readMidiFile(path, events, error)) << bytes;
        EXPECT_NE(error.find(path), std::string::npos);
    }
    unlink(path.c_str());
    std::vector<TimedMidi> events;
    std::string error;
    EXPECT_FALSE(readMidiFile("/nonexistent/x.mid", events, error));
}

TEST(MidiFile, RejectsChunksLongerThanTheFile)
{
    const std::string path = tempPath("-track.mid");
    const std::string bytes = std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14) + std::string("MTrk\0\0\0\x40\0\x90\x3C", 11);
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::vector<TimedMidi> events;
    std::string error;
    EXPECT_FALSE(readMidiFile(path, events, error));
    unlink(path.c_str());
}

// Track bytes after a 96-ticks-per-quarter header, two tracks.
std::string twoTrackFile(const std::string& track1, const std::string& track2, const std::string& division = std::string("\0\x60", 2))
{
    auto chunk = [](const std::string& body) {
        const size_t n = body.size();
        return std::string("MTrk") + char(n >> 24) + char(n >> 16) + char(n >> 8) + char(n) + body;
    };
    return std::string("MThd\0\0\0\6\0\1\0\2", 12) + division + chunk(track1) + chunk(track2);
}

TEST(MidiFile, FollowsTempoRunningStatusAndTracks)
{
    // Track 1: tempo 120 bpm, after one quarter tempo 60 bpm, a system-exclusive
    // message. Track 2: note on at 0, running-status note off at one quarter, a
    // program change, note at two quarters.
    const std::string conductor("\0\xFF\x51\x03\x07\xA1\x20" "\x60\xFF\x51\x03\x0F\x42\x40" "\0\xF0\x02\x01\xF7" "\0\xFF\x2F\0", 23);
    const std::string notes("\0\x91\x3C\x64" "\x60\x3C\0" "\0\xC1\x05" "\x60\x91\x40\x70" "\0\xFF\x2F\0", 20);
    const std::string path = tempPath("-tempo.mid");
    const std::string files[] = {twoTrackFile(conductor, notes), twoTrackFile(conductor, notes, std::string("\xE7\x28", 2))};
    const double quarter[] = {0.5, 96.0 / (25 * 40)};  // seconds of the first 96 ticks
    const double second[] = {1.0, 96.0 / (25 * 40)};    // seconds of the next 96
    for (int i = 0; i < 2; ++i) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(files[i].data(), 1, files[i].size(), f);
        fclose(f);
        std::vector<TimedMidi> events;
        std::string error;
        ASSERT_TRUE(readMidiFile(path, events, error)) << error;
        ASSERT_EQ(events.size(), 4u);
        const TimedMidi expected[] = {{0, 0x91, 0x3C, 0x64}, {quarter[i], 0x91, 0x3C, 0}, {quarter[i], 0xC1, 5, 0}, {quarter[i] + second[i], 0x91, 0x40, 0x70}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(events[k].seconds, expected[k].seconds, 1e-9) << i << " " << k;
            EXPECT_EQ(events[k].status, expected[k].status);
            EXPECT_EQ(events[k].data1, expected[k].data1);
            EXPECT_EQ(events[k].data2, expected[k].data2);
        }
    }
    unlink(path.c_str());
}

// ---- the instrument through the direct driver ----

RenderResult renderThroughPlugin(const std::vector<TimedMidi>& events, double rate, int block = 512)
{
    auto driver = makeHostDriver("direct");
    std::string error;
    EXPECT_TRUE(driver && driver->open(ZELVANE_PLUGIN_PATH, rate, block, error)) << error;
    RenderOptions options;
    options.rate = rate;
    options.blockFrames = block;
    options.tailSeconds = 0.5;
    RenderResult out = renderMidi(*driver, events, options);
    driver->close();
    return out;
}

// The frequency of the strongest component within 6% of expected, by a
// Hann-windowed DFT scanned in 0.02% steps.
double strongestFrequencyNear(const std::vector<float>& signal, size_t from, size_t count, double rate, double expected)
{
    std::vector<double> windowed(count);
    for (size_t i = 0; i < count; ++i)
        windowed[i] = signal[from + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(count - 1)));
    double best = 0, bestPower = -1;
    for (double f = expected * 0.94; f <= expected * 1.06; f *= 1.0002) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * f / rate;
        for (size_t i = 0; i < count; ++i) {
            re += windowed[i] * std::cos(w * double(i));
            im += windowed[i] * std::sin(w * double(i));
        }
        if (re * re + im * im > bestPower) {
            bestPower = re * re + im * im;
            best = f;
        }
    }
    return best;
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
        const double found = strongestFrequencyNear(out.left, size_t((spacing * double(i) + 0.25) * rate), size_t(0.6 * rate), rate, expected);
        EXPECT_NEAR(found / expected, 1.0, 0.002) << "note " << notes[i] << ": " << found << " Hz, expected " << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(Render, NotePitch, testing::Values(44100.0, 48000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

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
    const double rms = std::sqrt(sumSquares / double(frames.size()));
    EXPECT_GT(rms, 0.01);
    EXPECT_LT(peak, 1.0);
    EXPECT_GT(std::sqrt(sideSquares / double(frames.size() / 2)), 0.1 * rms);  // not mono
}

INSTANTIATE_TEST_SUITE_P(Render, DemoRender, testing::Values(44100.0, 48000.0),
                         [](const auto& info) { return std::to_string(int(info.param)); });

}  // namespace
