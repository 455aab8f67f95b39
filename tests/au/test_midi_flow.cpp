// MIDI between the host's threads and the render: a Reset releases what the
// instrument holds, and more MIDI between two renders than the unit stages
// still ends every note it should.
#include <vector>

#include "UnitFixture.h"

namespace {

using MidiFlow = UnitTest;
using Heard = std::vector<std::vector<int>>;  // frame, status, data1, data2

// Flattens what the fake instrument received into {frame, status, data1, data2} rows, so a whole
// sequence compares with one EXPECT_EQ.
Heard heard(const FakeInstrument& f) {
    Heard out;
    for (const MidiEvent& e : f.midiReceived) out.push_back({e.frameOffset, e.status, e.data1, e.data2});
    return out;
}

TEST_F(MidiFlow, ResetReleasesHeldNotes) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x92, 50, 90, 3), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0xB2, 64, 127, 4), noErr);
    std::vector<std::vector<float>> out(2);
    ASSERT_EQ(pull(0, out, 64), noErr);
    // Cleared so the next check sees only what the Reset produces.
    fake->midiReceived.clear();

    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 67, 80, 5), noErr);
    ASSERT_EQ(pull(0, out, 64), noErr);
    // The Reset turns into releases at frame 0 of the next render, ahead of the note sent after
    // it: first the channel-1 note, then the channel-3 sustain (controller 64) set to 0, then the
    // channel-3 note; the new note keeps its offset of 5.
    EXPECT_EQ(heard(*fake), (Heard{{0, 0x80, 60, 0}, {0, 0xB2, 64, 0}, {0, 0x82, 50, 0}, {5, 0x90, 67, 80}}));
    fake->midiReceived.clear();
    ASSERT_EQ(pull(0, out, 64), noErr);
    EXPECT_TRUE(fake->midiReceived.empty());  // released once
}

TEST_F(MidiFlow, MoreMidiThanTheUnitStagesStillEndsItsNotes) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), noErr);
    // 5000 modulation messages at offsets i / 10, that is 0 to 499, far more than the unit stages
    // for one render; the note-off at 500 still falls inside the 512-frame render.
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0xB0, 1, UInt32(i % 128), UInt32(i / 10)), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x80, 60, 0, 500), noErr);
    std::vector<std::vector<float>> out(2);
    ASSERT_EQ(pull(0, out, 512), noErr);

    const Heard got = heard(*fake);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), (std::vector<int>{0, 0x90, 60, 100}));
    int lastModulation = -1;
    bool released = false;
    for (const auto& e : got) {
        if (e[1] == 0xB0 && e[2] == 1) lastModulation = e[3];
        released = released || (e[1] == 0x80 && e[2] == 60);
    }
    EXPECT_TRUE(released);
    // The last value sent must win, 4999 % 128 = 7, even if values in between were dropped or
    // merged.
    EXPECT_EQ(lastModulation, 4999 % 128);
}

}  // namespace
