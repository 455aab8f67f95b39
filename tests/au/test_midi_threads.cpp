// MIDI delivered on one thread while another renders: nothing races, nothing
// is lost, and each event keeps its place in the order.
#include <thread>

#include "UnitFixture.h"

namespace {

using MidiThreads = UnitTest;

TEST_F(MidiThreads, DeliveryWhileRenderingLosesNothing) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    constexpr int kEvents = 20000;
    std::atomic<bool> done{false};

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

}  // namespace
