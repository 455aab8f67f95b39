// Threads a host and the editor use at once: MIDI delivered while another
// thread renders, gestures opened and closed while the host sets parameters.
#include <thread>

#include "AUEventListener.h"
#include "UnitFixture.h"

namespace {

using Threads = UnitTest;

// One thread renders 64-frame cycles while this one sends 20000 note-ons; every event must arrive
// once and in order, which is checked by its data bytes: event 300 carries 300 % 128 = 44 and 300
// / 128 % 128 = 2.
TEST_F(Threads, MidiDeliveredWhileRenderingLosesNothing) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    constexpr int kEvents = 20000;
    std::atomic<bool> done{false};

    // The renderer stops only once the sender is done and every event has been counted as
    // received.
    std::thread renderer([&] {
        std::vector<std::vector<float>> out(2);
        while (!done.load() || fake->midiCount.load() < kEvents) ASSERT_EQ(pull(0, out, 64), noErr);
    });
    for (int i = 0; i < kEvents; ++i) {
        // Stay within what one cycle can take.
        while (i - fake->midiCount.load() >= int(MidiStaging::kCapacity) - 1) std::this_thread::yield();
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, UInt32(i % 128), UInt32((i / 128) % 128), 0), noErr);
    }
    done = true;
    renderer.join();

    ASSERT_EQ(fake->midiReceived.size(), size_t(kEvents));
    for (int i = 0; i < kEvents; ++i) {
        ASSERT_EQ(fake->midiReceived[size_t(i)].data1, i % 128) << i;
        ASSERT_EQ(fake->midiReceived[size_t(i)].data2, (i / 128) % 128) << i;
    }
}

// An editor thread opens and closes gestures on parameter 1 while the host sets that parameter
// 5000 times; every begin and end must be reported exactly once, and value changes can number no
// more than the host's sets.
TEST_F(Threads, GesturesWhileTheHostSetsParameters) {
    open([](FakeInstrument& f) {
        f.parameterNames = {"A", "B"};
        f.parameterValues = {0, 0};
    });
    struct Counts {
        int events[3] = {};
        // Listeners run under the registry's lock.
        static void count(void* self, void*, const AudioUnitEvent* e) {
            // The three event kinds counted below are types 0 to 2; any other type is ignored.
            if (e->mEventType < 3) ++static_cast<Counts*>(self)->events[e->mEventType];
        }
    } counts;
    AUEventListenerAdd(Counts::count, &counts);

    constexpr int kGestures = 2000, kChanges = 5000;
    std::thread editor([&] {
        int32_t index = 1;
        for (int i = 0; i < kGestures; ++i) {
            fake->send(CALLBACK_AUTOMATE_START, &index, 4);
            fake->send(CALLBACK_AUTOMATE_END, &index, 4);
        }
    });
    for (int i = 0; i < kChanges; ++i)
        ASSERT_EQ(AudioUnitSetParameter(unit, 1, kAudioUnitScope_Global, 0, float(i % 100 + 1) / 100.0f, 0), noErr);
    editor.join();
    AUEventListenerRemove(Counts::count, &counts);

    EXPECT_EQ(counts.events[kAudioUnitEvent_BeginParameterChangeGesture], kGestures);
    EXPECT_EQ(counts.events[kAudioUnitEvent_EndParameterChangeGesture], kGestures);
    EXPECT_LE(counts.events[kAudioUnitEvent_ParameterValueChange], kChanges);
    // The host's sets still request a refresh.
    EXPECT_TRUE(wrapper()->refreshRequested.load());
}

}  // namespace
