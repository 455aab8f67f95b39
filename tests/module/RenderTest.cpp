/*
 * Exercises renderMidi and the MIDI file reader and writer. RecordingDriver keeps a copy of every
 * block renderMidi asks it to render, so the tests can check how timed events are split into
 * host-sized blocks with frame offsets, and how events beyond a per-block limit move to the next
 * block. The MIDI tests write bytes to a per-process temporary file and read them back with
 * readMidiFile, checking either the recovered times and messages or that malformed input fails
 * with an error naming the path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unistd.h>

#include "MidiFile.h"
#include "Renderer.h"

namespace {

// ---- block splitting, with a driver that records what it is given ----

struct RecordingDriver : HostDriver {
    // One render call: the events, copied out because only a pointer and count are passed, and the
    // block's frame count.
    struct Block {
        std::vector<MidiEvent> events;
        int frames;
    };
    std::vector<Block> blocks;

    bool open(const std::string&, double, int, std::string&) override { return true; }
    void render(const MidiEvent* events, int count, float* left, float* right, int frames) override
    {
        blocks.push_back({std::vector<MidiEvent>(events, events + count), frames});
        // A constant nonzero sample lets a test check that the returned buffers carry what the
        // driver wrote, down to the last frame.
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
    // At 1000 frames per second, seconds times 1000 gives the frame. 0.099 s is offset 99 of block
    // 0, and 0.1 s is frame 100, offset 0 of block 1. 0.2504 s lands on frame 250, offset 50 of
    // block 2, and 0.3 s opens block 3.
    const std::vector<TimedMidi> events = {{0.0, 0x90, 60, 100}, {0.099, 0x90, 62, 100}, {0.1, 0xB0, 64, 127},
                                           {0.2504, 0x80, 60, 0}, {0.3, 0xB0, 123, 0}};
    RenderResult out = renderMidi(driver, events, options);
    // The last event is frame 300, so frames 0 to 300 make 301, and the 0.05 s tail adds 50,
    // giving 351.
    ASSERT_EQ(out.left.size(), 351u);  // through the last event, then the tail
    ASSERT_EQ(driver.blocks.size(), 4u);
    // Blocks 0 to 2 cover frames 0-299; the last holds the remainder, frames 300 to 350.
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
    // All 3000 note-ons fall on frame 5 of the first 10-frame block. Only 2048 are expected with
    // that block; the other 952 follow at offset 0 of the next, since their time has passed.
    std::vector<TimedMidi> events(3000, {0.005, 0x90, 60, 1});
    // 0.025 s is frame 25, offset 5 of the third block; with no tail the render covers 26 frames,
    // as blocks of 10, 10 and 6.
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
    // The file is removed before the assertions, because a failing ASSERT returns early and would
    // leave it behind.
    unlink(path.c_str());
    ASSERT_EQ(back.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
        // The file stores times as ticks, so seconds are compared within 2 ms while the status and
        // data bytes must match exactly.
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
    // Each image overwrites the same path; reading must fail, and the error text must contain the
    // path.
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
    // The track chunk declares more bytes than the three that follow it, so reading must stop with
    // failure instead of running past the file.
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
    // Wraps a body in a track chunk whose length is four big-endian bytes: an 18-byte body gets 0,
    // 0, 0, 18.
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
    const std::string notes("\0\x91\x3C\x64" "\x60\x3C\0" "\0\xC1\x05" "\x60\x91\x40\x70" "\0\xFF\x2F\0", 18);
    const std::string path = tempPath("-tempo.mid");
    const std::string files[] = {twoTrackFile(conductor, notes), twoTrackFile(conductor, notes, std::string("\xE7\x28", 2))};
    // With the first division the tempo change matters: the first 96 ticks take 0.5 s and the next
    // 96 take 1.0 s. The second division gives every 96 ticks 96 / 1000 = 0.096 s, whatever the
    // tempo.
    const double quarter[] = {0.5, 96.0 / (25 * 40)};  // seconds of the first 96 ticks
    const double second[] = {1.0, 96.0 / (25 * 40)};    // seconds of the next 96
    for (int i = 0; i < 2; ++i) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(files[i].data(), 1, files[i].size(), f);
        fclose(f);
        std::vector<TimedMidi> events;
        std::string error;
        ASSERT_TRUE(readMidiFile(path, events, error)) << error;
        // Only the note track's four channel messages come back; the tempo, system-exclusive and
        // end-of-track events add none.
        ASSERT_EQ(events.size(), 4u);
        // The running-status note off keeps status 0x91 with velocity 0. The program change has
        // one data byte, so data2 is 0. The last note starts at 0.5 + 1.0 = 1.5 s in the first
        // file.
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

}  // namespace
