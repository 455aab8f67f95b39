// The render and MIDI paths, and a host setting a parameter from the render
// thread, allocate nothing, start or join no thread and wait for no lock.
#include "RealTimeWatch.h"
#include "UnitFixture.h"

#include <vector>

extern "C" ComponentResult ZelvaneEPianoEntry(ComponentParameters* params, void* storage);

namespace {

// Changes the instrument's latency whenever told of one, so that every render
// cycle reports a change to the unit's listeners.
void flipLatency(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    auto* fake = static_cast<FakeInstrument*>(refCon);
    fake->latency = fake->latency == 1 ? 2 : 1;
}

class RealTime : public UnitTest {
protected:
    // Delivers MIDI, sets a parameter and pulls every bus a few times while
    // watching; the render thread is this one.
    RealTimeCounts playWatched(UInt32 buses) {
        std::vector<std::vector<float>> out(2, std::vector<float>(256));
        uint8_t storage[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
        auto* list = reinterpret_cast<AudioBufferList*>(storage);
        RealTimeWatch watch;
        for (int cycle = 0; cycle < 4; ++cycle) {
            for (UInt32 bus = 0; bus < buses; ++bus) {
                list->mNumberBuffers = 2;
                list->mBuffers[0] = {1, 1024, cycle % 2 ? out[0].data() : nullptr};
                list->mBuffers[1] = {1, 1024, cycle % 2 ? out[1].data() : nullptr};
                AudioTimeStamp ts{};
                ts.mSampleTime = 256.0 * cycle;
                AudioUnitRenderActionFlags flags = 0;
                MusicDeviceMIDIEvent(unit, 0x90, UInt32(60 + cycle), 100, UInt32(10 * cycle));
                MusicDeviceMIDIEvent(unit, 0xB0, 64, 127, 5);
                AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.1f * float(cycle + 1), 0);
                if (AudioUnitRender(unit, &flags, &ts, bus, 256, list) != noErr) ADD_FAILURE() << "render";
            }
        }
        return RealTimeWatch::counts();
    }
};

TEST_F(RealTime, RenderingMidiAndParametersStayRealTimeSafe) {
    open([](FakeInstrument& f) {
        f.outputs = 4;
        f.current = {0, 3, 2};
        f.accepted = {f.current};
        f.parameterNames = {"A", "B"};
        f.parameterValues = {0, 0};
        f.midiReceived.reserve(64);
        f.processPositions.reserve(64);
    });
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, flipLatency, fake), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The editor holds a gesture open on another parameter meanwhile.
    int32_t other = 1;
    fake->send(CALLBACK_AUTOMATE_START, &other, sizeof other);
    RealTimeCounts counts = playWatched(2);
    EXPECT_EQ(counts, RealTimeCounts{});
    EXPECT_FLOAT_EQ(fake->parameterValues[0], 0.4f);
}

// The real instrument through its entry, rendering stereo blocks of 256 frames.
class RealTimeInstrument : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenAComponent(ZelvaneEPianoEntry, kFakeDescription, &unit), noErr);
        UInt32 frames = kFrames;
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                       &frames, sizeof frames),
                  noErr);
    }
    void TearDown() override {
        if (unit) CloseComponent(unit);
    }

    // Allocates nothing: the buffers are the fixture's.
    void render() {
        auto* list = reinterpret_cast<AudioBufferList*>(storage);
        list->mNumberBuffers = 2;
        list->mBuffers[0] = {1, kFrames * sizeof(float), left.data()};
        list->mBuffers[1] = {1, kFrames * sizeof(float), right.data()};
        AudioTimeStamp ts{};
        AudioUnitRenderActionFlags flags = 0;
        if (AudioUnitRender(unit, &flags, &ts, 0, kFrames, list) != noErr) ADD_FAILURE() << "render";
    }

    static constexpr UInt32 kFrames = 256;
    AudioUnit unit = nullptr;
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    uint8_t storage[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
};

// Through the real instrument, whose own render takes its activation lock.
TEST_F(RealTimeInstrument, InstrumentThroughTheEntryAllocatesNothingWhileRendering) {
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    RealTimeCounts counts;
    {
        RealTimeWatch watch;
        for (int cycle = 0; cycle < 8; ++cycle) {
            MusicDeviceMIDIEvent(unit, 0x90, UInt32(48 + cycle), 100, UInt32(cycle));
            render();
        }
        counts = RealTimeWatch::counts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.threadsStarted + counts.threadsJoined, 0);
}

// MIDI before Initialize, and more MIDI in one cycle than the unit stages:
// nothing on either path allocates or starts a thread.
TEST_F(RealTimeInstrument, MidiBeforeInitializeAndFloodsAllocateNothing) {
    RealTimeCounts counts;
    {
        RealTimeWatch watch;
        for (int i = 0; i < 40; ++i) {
            MusicDeviceMIDIEvent(unit, 0x90, UInt32(40 + i), 100, UInt32(i));
            MusicDeviceMIDIEvent(unit, 0x80, UInt32(40 + i), 0, UInt32(i + 1));
        }
        counts = RealTimeWatch::counts();
    }
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    {
        RealTimeWatch watch;
        for (int cycle = 0; cycle < 4; ++cycle) {
            MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0);
            for (int i = 0; i < 5000; ++i) MusicDeviceMIDIEvent(unit, 0xB0, UInt32(1 + i % 90), UInt32(i % 128), 7);
            MusicDeviceMIDIEvent(unit, 0x80, 60, 0, 200);
            render();
        }
        counts += RealTimeWatch::counts();
    }
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.threadsStarted + counts.threadsJoined, 0);
}

}  // namespace
