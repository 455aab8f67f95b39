// MIDI delivered on another thread faster than the unit renders: whatever the
// unit stages and whatever it digests, every key ends as the host left it and
// every controller at its last value.
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "UnitFixture.h"
#include "toolkit/MidiMessages.h"

namespace {

using MidiThreads = UnitTest;

TEST_F(MidiThreads, FloodsWhileRenderingEndAsTheHostLeftThem) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::atomic<bool> done{false};
    // Renders 64 frames roughly every 300 microseconds, so MIDI from the main thread arrives far
    // faster than the unit renders it.
    std::thread renderer([&] {
        std::vector<std::vector<float>> out(2);
        while (!done.load()) {
            ASSERT_EQ(pull(0, out, 64), noErr);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::map<int, int> lastValue;
    // Each round plays and releases one key on channel 0 or 1 and moves one of controllers 1 to
    // 50; lastValue keeps what the host last sent (controller 1 last moves in round 29950, to
    // 29950 % 128 = 126).
    for (int round = 0; round < 30000; ++round) {
        const UInt32 key = UInt32(round % 32), channel = UInt32(round % 2);
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90 | channel, key, 100, 0), noErr);
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0xB0, UInt32(1 + round % 50), UInt32(round % 128), 0), noErr);
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x80 | channel, key, 0, 0), noErr);
        lastValue[1 + round % 50] = round % 128;
    }
    // These eight notes are left on, so after the flood exactly keys 0 to 7 on channel 0 should be
    // held.
    for (UInt32 key = 0; key < 8; ++key) ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, key, 90, 0), noErr);
    done = true;
    renderer.join();
    std::vector<std::vector<float>> out(2);
    // One more render after the thread stops delivers whatever is still staged.
    ASSERT_EQ(pull(0, out, 64), noErr);

    std::set<std::pair<int, int>> held;
    std::map<int, int> heardValue;
    // Replays every received event in order to rebuild which keys are held and each controller's
    // final value.
    for (const MidiEvent& e : fake->midiReceived) {
        if (midi::isNoteOn(e)) held.insert({midi::channelOf(e), e.data1});
        if (midi::isNoteOff(e)) held.erase({midi::channelOf(e), e.data1});
        if (midi::kindOf(e) == 0xB0) heardValue[e.data1] = e.data2;
    }
    std::set<std::pair<int, int>> expected;
    for (int key = 0; key < 8; ++key) expected.insert({0, key});
    EXPECT_EQ(held, expected);
    EXPECT_EQ(heardValue, lastValue);
}

}  // namespace
