// The render and MIDI paths allocate nothing: every allocation made while a
// render or a MIDI delivery runs is counted.
#include <atomic>
#include <cstdlib>
#include <new>

#include "UnitFixture.h"

namespace {
thread_local bool watching = false;
std::atomic<int> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    if (watching) ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

extern "C" ComponentResult ZelvaneEPianoEntry(ComponentParameters* params, void* storage);

namespace {

class RealTime : public UnitTest {
protected:
    // Delivers MIDI and pulls every bus a few times while counting.
    void playWatched(UInt32 buses) {
        std::vector<std::vector<float>> out(2);
        for (int cycle = 0; cycle < 4; ++cycle) {
            for (UInt32 bus = 0; bus < buses; ++bus) {
                out[0].assign(256, 0);
                out[1].assign(256, 0);
                uint8_t storage[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
                auto* list = reinterpret_cast<AudioBufferList*>(storage);
                list->mNumberBuffers = 2;
                list->mBuffers[0] = {1, 1024, cycle % 2 ? out[0].data() : nullptr};
                list->mBuffers[1] = {1, 1024, cycle % 2 ? out[1].data() : nullptr};
                AudioTimeStamp ts{};
                ts.mSampleTime = 256.0 * cycle;
                AudioUnitRenderActionFlags flags = 0;

                watching = true;
                MusicDeviceMIDIEvent(unit, 0x90, UInt32(60 + cycle), 100, UInt32(10 * cycle));
                MusicDeviceMIDIEvent(unit, 0xB0, 64, 127, 5);
                OSStatus result = AudioUnitRender(unit, &flags, &ts, bus, 256, list);
                watching = false;
                ASSERT_EQ(result, noErr);
            }
        }
        EXPECT_EQ(allocations.load(), 0);
    }
};

TEST_F(RealTime, AdapterAllocatesNothingWhileRendering) {
    open([](FakeInstrument& f) {
        f.outputs = 4;
        f.current = {0, 3, 2};
        f.accepted = {f.current};
        f.midiReceived.reserve(64);
        f.processPositions.reserve(64);
    });
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    playWatched(2);
}

TEST(RealTimeInstrument, InstrumentThroughTheEntryAllocatesNothingWhileRendering) {
    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(ZelvaneEPianoEntry, kFakeDescription, &unit), noErr);
    UInt32 frames = 256;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<float> left(256), right(256);
    uint8_t storage[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 2;
    for (int cycle = 0; cycle < 8; ++cycle) {
        list->mBuffers[0] = {1, 1024, left.data()};
        list->mBuffers[1] = {1, 1024, right.data()};
        AudioTimeStamp ts{};
        AudioUnitRenderActionFlags flags = 0;
        watching = true;
        MusicDeviceMIDIEvent(unit, 0x90, UInt32(48 + cycle), 100, UInt32(cycle));
        OSStatus result = AudioUnitRender(unit, &flags, &ts, 0, 256, list);
        watching = false;
        ASSERT_EQ(result, noErr);
    }
    EXPECT_EQ(allocations.load(), 0);
    CloseComponent(unit);
}

}  // namespace
