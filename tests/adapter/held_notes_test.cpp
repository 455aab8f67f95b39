/*
 * Checks HeldNotes across a pause. Events that reached the instrument go through sent, a
 * deactivation through releaseAll, and events arriving meanwhile through paused. takeCatchUp must
 * then return the settling messages at frame offset 0 exactly once, and never more than the
 * instrument's queue takes. Each case lists its expected catch-up in order.
 */
#include "toolkit/adapter/HeldNotes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Message = std::vector<int>;  // status, data1, data2

MidiEvent event(const Message& m) {
    MidiEvent e;
    std::memset(&e, 0, sizeof e);
    // Every input sits at offset 7, so catchUpOf's check for offset 0 shows that catch-up events
    // are restamped.
    e.frameOffset = 7;
    e.status = uint8_t(m[0]);
    e.data1 = uint8_t(m[1]);
    e.data2 = uint8_t(m[2]);
    return e;
}

std::vector<Message> catchUpOf(HeldNotes& notes) {
    // The buffer is sized to kMaxCatchUpEvents, which the second test bounds.
    std::vector<MidiEvent> out(HeldNotes::kMaxCatchUpEvents);
    int n = notes.takeCatchUp(out.data());
    std::vector<Message> messages;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].frameOffset, 0);
        messages.push_back({out[i].status, out[i].data1, out[i].data2});
    }
    return messages;
}

struct Case {
    const char* what;
    std::vector<Message> before;  // reached the instrument
    bool hostFallsSilent;         // a deactivation: the host tells nothing meanwhile
    std::vector<Message> during;  // what the host sent during the pause
    std::vector<Message> catchUp;
};

TEST(HeldNotes, CatchUpSettlesWhatWasHeld) {
    const Case cases[] = {
        {"released during a bypass, pedal lifted, new notes dropped",
         {{0x90, 60, 100}, {0x90, 62, 100}, {0xB0, 64, 127}},
         false,
         {{0x90, 61, 100}, {0x80, 60, 0}, {0x90, 62, 0}, {0x90, 62, 90}, {0xB0, 64, 0}, {0xB0, 7, 99}},
         {{0xB0, 64, 0}, {0x80, 60, 0}, {0x80, 62, 0}}},
        {"nothing held: nothing to settle", {{0x90, 60, 100}, {0x80, 60, 0}}, false, {{0x80, 60, 0}, {0x90, 61, 100}}, {}},
        {"a pedal pressed during the pause holds what is released after it",
         {{0x91, 60, 100}},
         false,
         {{0xB1, 64, 127}, {0x81, 60, 0}},
         {{0xB1, 64, 127}, {0x81, 60, 0}}},
        {"an all-notes-off during the pause is passed on", {{0x92, 50, 1}}, false, {{0xB2, 123, 0}}, {{0xB2, 123, 0}, {0x82, 50, 0}}},
        {"a deactivation releases everything held, per channel",
         {{0x90, 60, 100}, {0x9F, 10, 100}, {0xB3, 64, 127}, {0x90, 61, 100}, {0xB0, 123, 0}, {0x90, 62, 100}},
         true,
         {{0x90, 70, 100}},
         {{0x80, 62, 0}, {0xB3, 64, 0}, {0x8F, 10, 0}}},
        {"all sound off leaves the keys sounding, so a deactivation still releases them",
         {{0x90, 60, 100}, {0xB0, 120, 0}},
         true,
         {},
         {{0x80, 60, 0}}},
    };
    // Each case uses a fresh HeldNotes, and the order sent, then releaseAll, then paused is the
    // one the cases describe.
    for (const Case& c : cases) {
        HeldNotes notes;
        for (const Message& m : c.before) notes.sent(event(m));
        if (c.hostFallsSilent) notes.releaseAll();
        for (const Message& m : c.during) notes.paused(event(m));
        EXPECT_EQ(notes.hasCatchUp(), !c.catchUp.empty()) << c.what;
        EXPECT_EQ(catchUpOf(notes), c.catchUp) << c.what;
        EXPECT_FALSE(notes.hasCatchUp()) << c.what;
        EXPECT_TRUE(catchUpOf(notes).empty()) << c.what;  // handed over once
    }
}

// However much was held, the catch-up fits the instrument's queue: a channel
// with more releases than the limit is released with one all-notes-off.
TEST(HeldNotes, CatchUpStaysWithinTheQueue) {
    // Every key on every channel is held. Channel 0 also sees key 0 released by a zero-velocity
    // note-on and kMaxReleasesPerChannel more released during the pause. Each channel is expected
    // to get one all-notes-off, in channel order.
    HeldNotes notes;
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key) notes.sent(event({0x90 | channel, key, 100}));
    notes.sent(event({0x90, 0, 0}));
    for (int key = 1; key <= HeldNotes::kMaxReleasesPerChannel; ++key) notes.paused(event({0x80, key, 0}));
    notes.releaseAll();
    std::vector<Message> catchUp = catchUpOf(notes);
    ASSERT_EQ(catchUp.size(), 16u);
    for (int channel = 0; channel < 16; ++channel) EXPECT_EQ(catchUp[channel], (Message{0xB0 | channel, 123, 0}));
    // Keeps the catch-up buffer at most 2048 events.
    static_assert(HeldNotes::kMaxCatchUpEvents <= 2048);
}

}  // namespace
