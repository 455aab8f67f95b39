/*
 * Checks the frame around a test instrument's render: what process does before activation, how the
 * sample position follows the host or runs on, the cap on queued events, when rate and block-size
 * changes restart an active object, bypass copying, and the floating-point control register during
 * a render. The fixture makes every object a synth through the shared testConfig and empties that
 * config afterwards, so the next test starts from defaults. Tests that need another configuration
 * set it before they construct their plugin.
 */
#include "TestInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Both channels are prefilled with 7 by default, so a sample that process wrote as 0 can be told
// apart from one it left alone.
struct Block {
    std::vector<float> left, right;
    float* channels[2];
    explicit Block(int frames, float fill = 7.0f) : left(frames, fill), right(frames, fill)
    {
        // channels points into the two vectors and is what each test passes to process as its
        // outputs array.
        channels[0] = left.data();
        channels[1] = right.data();
    }
};

MidiEvent noteOn(int offset, int key)
{
    // The braces zero every field the function does not set, so the event is a plain note-on on
    // channel 0.
    MidiEvent e{};
    e.frameOffset = offset;
    e.status = 0x90;
    e.data1 = uint8_t(key);
    e.data2 = 100;
    return e;
}

class Frame : public ::testing::Test {
protected:
    void SetUp() override { testConfig() = {propertyLines({"synth: 1"})}; }
    void TearDown() override { testConfig() = {}; }
};

// Events sent while inactive would all act at once in the first active block.
TEST_F(Frame, InactiveBlocksAreSilentAndTheirEventsNeverAct)
{
    TestPlugin plugin;
    MidiEvent e = noteOn(0, 60);
    plugin.sendMidiEvents(&e, 1);
    Block block(64);
    // The object was never activated: the prefilled 7s must come back as zeros, the position still
    // advances by the 64 frames, the note is not kept in the queue, and nothing renders.
    plugin.process(-1, nullptr, block.channels, 1, 64);
    for (float v : block.left)
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(plugin.getSamplePosition(), 64);
    EXPECT_EQ(plugin.queued(), 0);
    EXPECT_EQ(plugin.rendered, 0);

    // After activation the first render hears no events, which shows that the note sent while
    // inactive was dropped rather than held.
    plugin.activate();
    plugin.process(-1, nullptr, block.channels, 1, 64);
    EXPECT_EQ(plugin.rendered, 1);
    EXPECT_TRUE(plugin.lastBlockEvents.empty());
    EXPECT_EQ(block.right[63], 1.0f);
}

TEST_F(Frame, SamplePositionFollowsTheHostOrRunsOn)
{
    TestPlugin plugin;
    plugin.activate();
    Block block(256);
    const struct {
        int64_t given;
        int frames;
        int64_t after;
    } steps[] = {{1000, 256, 1256}, {-1, 256, 1512}, {0, 100, 100}, {-5, 10, 110},
                 {std::numeric_limits<int64_t>::max() - 10, 256, std::numeric_limits<int64_t>::max()},
                 {-1, 256, std::numeric_limits<int64_t>::max()}};
    // Each step gives a host position, a block length and the expected position after the block.
    // For example, 1000 plus 256 frames gives 1256; then -1 runs on to 1512; then 0 is taken as
    // given, giving 100; then -5 runs on like -1, giving 110; a position 10 below the maximum plus
    // 256 frames stops at the maximum, and running on from there stays there.
    for (auto s : steps) {
        plugin.process(s.given, nullptr, block.channels, 1, s.frames);
        EXPECT_EQ(plugin.getSamplePosition(), s.after);
    }
}

TEST_F(Frame, QueueHoldsTheFirst2048EventsOfABlock)
{
    TestPlugin plugin;
    plugin.activate();
    // Of 3000 events only the first 2048 are queued. A full queue takes nothing more, and a null
    // pointer or a negative count adds nothing either.
    std::vector<MidiEvent> events(3000, noteOn(0, 60));
    plugin.sendMidiEvents(events.data(), 3000);
    EXPECT_EQ(plugin.queued(), 2048);
    plugin.sendMidiEvents(events.data(), 1);
    EXPECT_EQ(plugin.queued(), 2048);
    plugin.sendMidiEvents(nullptr, 5);
    plugin.sendMidiEvents(events.data(), -3);
    EXPECT_EQ(plugin.queued(), 2048);
}

TEST_F(Frame, InstrumentsWithoutMidiTakeNoEvents)
{
    // This replaces the fixture's synth configuration before construction, so the object takes no
    // MIDI and the event is not queued.
    testConfig() = {propertyLines({"synth: 0"})};
    TestPlugin effect;
    effect.activate();
    MidiEvent e = noteOn(0, 60);
    effect.sendMidiEvents(&e, 1);
    EXPECT_EQ(effect.queued(), 0);
}

TEST_F(Frame, RateAndBlockSizeChangesRestartAnActiveObject)
{
    TestPlugin plugin;
    plugin.activate();
    ASSERT_EQ(plugin.prepared, 1);
    MidiEvent e = noteOn(0, 60);
    plugin.sendMidiEvents(&e, 1);

    // 44100 is already the rate, so nothing restarts and the queued note survives.
    plugin.setRate(44100.0f);
    EXPECT_EQ(plugin.prepared, 1);
    EXPECT_EQ(plugin.queued(), 1);

    // Outside 8 kHz to 768 kHz, or not finite: refused, nothing restarts.
    const float ignored[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                             0.0f, -48000.0f, 1.0f, 7999.0f, 768001.0f, 1.0e7f};
    for (float rate : ignored) {
        plugin.setRate(rate);
        EXPECT_EQ(plugin.getRate(), 44100.0f);
    }
    EXPECT_EQ(plugin.prepared, 1);

    // A real change restarts the active object: prepared counts the second preparation, the queue
    // is emptied, and the object stays active.
    plugin.setRate(48000.0f);
    EXPECT_EQ(plugin.prepared, 2);
    EXPECT_EQ(plugin.getRate(), 48000.0f);
    EXPECT_EQ(plugin.queued(), 0);
    EXPECT_TRUE(plugin.isActive());

    // 512 is the current block size, so nothing restarts; 0 and negative sizes are refused and
    // leave 512 in place.
    plugin.setBlockSize(512);
    EXPECT_EQ(plugin.prepared, 2);
    plugin.setBlockSize(0);
    plugin.setBlockSize(-64);
    EXPECT_EQ(plugin.getBlockSize(), 512);
    plugin.setBlockSize(1024);
    EXPECT_EQ(plugin.prepared, 3);
    EXPECT_EQ(plugin.getBlockSize(), 1024);

    // Longer blocks are served in slices of the longest one: declaring more
    // changes nothing once that is reached.
    plugin.setBlockSize(std::numeric_limits<int>::max());
    // The largest int is clamped to kMaxBlockFrames. Four times that clamps to the same value, so
    // the second call is not a change and prepares nothing.
    EXPECT_EQ(plugin.getBlockSize(), kMaxBlockFrames);
    EXPECT_EQ(plugin.prepared, 4);
    plugin.setBlockSize(kMaxBlockFrames * 4);
    EXPECT_EQ(plugin.prepared, 4);

    // While inactive, a rate change is stored without a preparation. The edges 8000 and 768000 are
    // accepted, which bounds the refused range above.
    plugin.deactivate();
    plugin.setRate(96000.0f);
    EXPECT_EQ(plugin.prepared, 4);
    EXPECT_EQ(plugin.getRate(), 96000.0f);
    for (float edge : {8000.0f, 768000.0f}) {
        plugin.setRate(edge);
        EXPECT_EQ(plugin.getRate(), edge);
    }
}

TEST_F(Frame, ActivationIsIdempotent)
{
    TestPlugin plugin;
    // Deactivating a fresh object is harmless. A second activate still returns true but prepares
    // only once, and reset leaves the object active.
    plugin.deactivate();
    EXPECT_FALSE(plugin.isActive());
    EXPECT_TRUE(plugin.activate());
    EXPECT_TRUE(plugin.activate());
    EXPECT_EQ(plugin.prepared, 1);
    plugin.reset();
    EXPECT_TRUE(plugin.isActive());
}

TEST_F(Frame, SettersStoreWhatTheHostSays)
{
    TestPlugin plugin;
    plugin.setTempo(98.5);
    // A NaN tempo is ignored and 98.5 stays. sysex goes through a separate call and adds nothing
    // to the event queue.
    plugin.setTempo(std::nan(""));
    EXPECT_EQ(plugin.getTempo(), 98.5);
    plugin.setPlaying(true);
    EXPECT_TRUE(plugin.isPlaying());
    uint8_t sysex[] = {0xF0, 0x7E, 0xF7};
    plugin.sendSysex(0, sysex, 3);
    EXPECT_EQ(plugin.queued(), 0);
}

TEST_F(Frame, BypassCopiesInputsOfAnEffectAndSilencesTheRest)
{
    // A non-synth here has two inputs and three outputs. Processing it without activation
    // bypasses: the first two outputs receive the inputs, and the third is zeroed over its
    // prefilled 9s.
    testConfig() = {propertyLines({"synth: no", "outputs: 3"})};
    TestPlugin effect;  // two inputs, three outputs
    std::vector<float> in0{1, 2, 3, 4}, in1{5, 6, 7, 8};
    float* inputs[2] = {in0.data(), in1.data()};
    std::vector<float> out0(4, 9), out1(4, 9), out2(4, 9);
    float* outputs[3] = {out0.data(), out1.data(), out2.data()};
    effect.process(-1, inputs, outputs, 1, 4);
    EXPECT_EQ(out0, in0);
    EXPECT_EQ(out1, in1);
    EXPECT_EQ(out2, std::vector<float>(4, 0.0f));

    // Stride 2 steps inputs and outputs alike and touches every other sample only.
    std::vector<float> wideIn{1, 0, 2, 0, 3, 0, 4, 0}, wide(8, 9);
    float* stridedIn[2] = {wideIn.data(), nullptr};
    float* strided[3] = {wide.data(), nullptr, nullptr};
    // With stride 2 and 4 frames, the input is read at indices 0, 2, 4 and 6, and the output is
    // written at those same indices. Only channel 0 is given in each array here.
    effect.process(-1, stridedIn, strided, 2, 4);
    EXPECT_EQ(wide, (std::vector<float>{1, 9, 2, 9, 3, 9, 4, 9}));
}

TEST_F(Frame, DenormalModesHoldOnlyDuringTheRender)
{
    TestPlugin plugin;
    plugin.activate();
    // _mm_getcsr reads the SSE control and status register. 0x8040 is bits 15 and 6, and the
    // register must equal its old value once process returns.
    unsigned before = _mm_getcsr();
    Block block(8);
    plugin.process(-1, nullptr, block.channels, 1, 8);
    EXPECT_EQ(plugin.csrDuringRender, before | 0x8040);  // flush-to-zero and denormals-are-zero
    EXPECT_EQ(_mm_getcsr(), before);
}

}  // namespace
