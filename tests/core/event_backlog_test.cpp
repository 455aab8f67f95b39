// Blocks that bring more events than the queue holds: notes, pedal moves and
// all-notes-off messages act in their own block at their own frames, the rest
// follows at frame 0 of the blocks after, and in the end the instrument has
// heard what leaves it where the events sent leave it.
#include "MidiDigest.h"
#include "MidiMessages.h"
#include "TestInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace {

MidiEvent message(int offset, int status, int data1, int data2)
{
    MidiEvent e = midi::shortMessage(uint8_t(status), uint8_t(data1), uint8_t(data2));
    e.frameOffset = offset;
    return e;
}

// count changes of controllers 1-100 (not the pedal) on channel 0, spread over
// the frames before until.
std::vector<MidiEvent> controllers(int count, int until)
{
    std::vector<MidiEvent> out;
    for (int i = 0; i < count; ++i) {
        const int number = 1 + i % 99 < 64 ? 1 + i % 99 : 2 + i % 99;
        out.push_back(message(i * until / count, 0xB0, number, (i * 7) % 128));
    }
    return out;
}

std::vector<MidiEvent> notePairs(int count, int channel)
{
    std::vector<MidiEvent> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(message(i % 500, 0x90 | channel, i % 128, 100));
        out.push_back(message(i % 500, 0x80 | channel, i % 128, 0));
    }
    return out;
}

std::vector<MidiEvent> join(std::initializer_list<std::vector<MidiEvent>> parts)
{
    std::vector<MidiEvent> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Where a run of events leaves an instrument: held keys, pedals, which of the
// pedal and an all-notes-off acted last (an all-notes-off may lift the pedal),
// and the last value of every other controller.
struct Outcome {
    std::set<std::pair<int, int>> held;
    std::map<int, int> pedals;
    std::map<int, bool> pedalActedLast;
    std::map<std::pair<int, int>, int> controls;

    void apply(const MidiEvent& e)
    {
        const int channel = midi::channelOf(e), kind = midi::kindOf(e);
        if (midi::isNoteOn(e))
            held.insert({channel, e.data1});
        else if (midi::isNoteOff(e))
            held.erase({channel, e.data1});
        else if (midi::isController(e, midi::kSustainPedal))
            pedals[channel] = e.data2, pedalActedLast[channel] = true;
        else if (midi::endsAllNotes(e))
            std::erase_if(held, [&](const auto& k) { return k.first == channel; }), pedalActedLast[channel] = false;
        else if (kind == 0xB0 || kind == 0xA0)
            controls[{e.status, e.data1}] = e.data2;
        else
            controls[{e.status, -1}] = e.data1 | e.data2 << 7;
    }
    bool operator==(const Outcome&) const = default;
};

using Key = std::tuple<int, int, int, int>;  // frame, status, data1, data2

std::vector<Key> notesOf(const std::vector<MidiEvent>& events)
{
    std::vector<Key> out;
    for (const MidiEvent& e : events)
        if (midi::actsOnNotes(e))
            out.push_back({e.frameOffset, e.status, e.data1, e.data2});
    return out;
}

std::vector<Key> keysOf(const std::vector<MidiEvent>& events)
{
    std::vector<Key> out;
    for (const MidiEvent& e : events)
        out.push_back({e.frameOffset, e.status, e.data1, e.data2});
    return out;
}

struct Case {
    const char* what;
    std::vector<std::vector<MidiEvent>> blocks;  // sent before each block
    bool notesOnTime;  // every block hears its own notes at their frames
};

TEST(EventBacklog, OverfullBlocksKeepTheirNotesAndLoseNothingThatLasts)
{
    testConfig() = {propertyLines({"synth: 1"})};
    const MidiEvent held = message(0, 0x90, 60, 100);
    const Case cases[] = {
        {"a block that fits arrives as sent", {join({{held}, controllers(2000, 400), {message(450, 0x80, 60, 0)}})},
         true},
        {"2,400 controllers, then a note-off", {join({{held}, controllers(2400, 500), {message(500, 0x80, 60, 0)}})},
         true},
        {"5,000 controllers, then a chord",
         {join({controllers(5000, 400), {message(450, 0x90, 48, 100), message(450, 0x90, 55, 90), message(451, 0x91, 64, 80)}})},
         true},
        {"the pedal and an all-notes-off among 4,500 controllers",
         {join({{message(0, 0xB0, 64, 127), held, message(1, 0x80, 60, 0)}, controllers(2000, 200),
                {message(210, 0x90, 62, 90)}, controllers(2500, 300),
                {message(300, 0xB0, 123, 0), message(310, 0xB0, 64, 0), message(320, 0x90, 64, 70)}})},
         true},
        {"what waits acts before the next block's own events",
         {controllers(6000, 500), join({{message(10, 0x90, 60, 100)}, controllers(100, 200), {message(200, 0x80, 60, 0)}})},
         true},
        {"3,000 note pairs, then the pedal, an all-notes-off and a note",
         {join({notePairs(3000, 1),
                {message(499, 0xB1, 64, 127), message(499, 0xB1, 123, 0), message(499, 0x91, 70, 90), message(499, 0xB1, 7, 99)}})},
         false},
    };
    for (const Case& c : cases) {
        TestPlugin plugin;
        plugin.activate();
        std::vector<float> left(512), right(512);
        float* outputs[] = {left.data(), right.data()};
        Outcome sent, heard;
        for (size_t block = 0; block < c.blocks.size() + 8; ++block) {
            const std::vector<MidiEvent> none;
            const std::vector<MidiEvent>& events = block < c.blocks.size() ? c.blocks[block] : none;
            plugin.sendMidiEvents(events.data(), int(events.size()));
            plugin.process(-1, nullptr, outputs, 1, 512);
            const std::vector<MidiEvent>& got = plugin.lastBlockEvents;
            ASSERT_LE(got.size(), 2048u) << c.what;
            for (const MidiEvent& e : events)
                sent.apply(e);
            for (const MidiEvent& e : got)
                heard.apply(e);
            if (c.notesOnTime && !events.empty()) {
                // What was carried in comes first, at frame 0.
                std::vector<Key> heardNotes = notesOf(got), sentNotes = notesOf(events);
                ASSERT_GE(heardNotes.size(), sentNotes.size()) << c.what << ", block " << block;
                heardNotes.erase(heardNotes.begin(), heardNotes.end() - ptrdiff_t(sentNotes.size()));
                EXPECT_EQ(heardNotes, sentNotes) << c.what << ", block " << block;
            }
            if (block == 0 && events.size() <= 2048) {
                EXPECT_EQ(keysOf(got), keysOf(events)) << c.what;
            }
            if (block >= c.blocks.size()) {
                for (const MidiEvent& e : got)
                    EXPECT_EQ(e.frameOffset, 0) << c.what;
            }
        }
        EXPECT_TRUE(plugin.lastBlockEvents.empty()) << c.what << ": everything was heard";
        EXPECT_EQ(heard.held, sent.held) << c.what;
        EXPECT_EQ(heard.pedals, sent.pedals) << c.what;
        EXPECT_EQ(heard.pedalActedLast, sent.pedalActedLast) << c.what;
        EXPECT_EQ(heard.controls, sent.controls) << c.what;
    }
    testConfig() = {};
}

// Deactivation drops what waits, and activation starts from an empty queue.
TEST(EventBacklog, DeactivationDropsWhatWaits)
{
    testConfig() = {propertyLines({"synth: 1"})};
    TestPlugin plugin;
    plugin.activate();
    std::vector<MidiEvent> flood = notePairs(3000, 0);
    plugin.sendMidiEvents(flood.data(), int(flood.size()));
    plugin.deactivate();
    plugin.activate();
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    plugin.process(-1, nullptr, outputs, 1, 64);
    EXPECT_TRUE(plugin.lastBlockEvents.empty());
    testConfig() = {};
}

// Of the controllers numbered 120 and up, only those the instrument ends its
// notes on (123, 126) cancel the strikes the digest holds; after the others a
// strike still sounds. A release outlives every one of them: a spare note-off
// costs nothing where a lost one leaves a note sounding.
TEST(MidiDigest, ControllersThatEndNotesCancelOnlyStrikes)
{
    for (int number = 120; number <= 127; ++number) {
        MidiDigest digest;
        digest.add(message(0, 0x92, 60, 100));
        digest.add(message(0, 0x82, 61, 0));
        digest.add(message(0, 0xB2, number, 0));
        std::vector<MidiEvent> out(16);
        out.resize(size_t(digest.take(out.data(), int(out.size()))));
        const std::vector<Key> got = keysOf(out);
        auto has = [&](Key k) { return std::find(got.begin(), got.end(), k) != got.end(); };
        const bool endsNotes = number == 123 || number == 126;
        EXPECT_TRUE(has({0, 0xB2, uint8_t(number), 0})) << number;
        EXPECT_TRUE(has({0, 0x82, 61, 0})) << number;
        EXPECT_EQ(has({0, 0x92, 60, 100}), !endsNotes) << number;
        EXPECT_EQ(got.size(), endsNotes ? 2u : 3u) << number;
    }
}

}  // namespace
