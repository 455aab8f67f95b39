// Rendering bus by bus, channel order, host tempo and transport, and MIDI.
#include <cmath>
#include <cstring>

#include "UnitFixture.h"

namespace {

using Render = UnitTest;

// The value the fake instrument is expected to write: channel 1, block 0, frame 7 gives 1000 * 2 +
// 100 * 0 + 7 = 2007, so a wrong channel, block or frame shows up as a different number.
float expected(int channel, int block, int frame) { return float(1000 * (channel + 1) + 100 * block + frame); }

// Compares every frame of one buffer against that pattern; ASSERT_EQ inside this helper ends only
// the helper, so the first mismatch is reported once rather than for each later frame.
void expectChannel(const std::vector<float>& got, int channel, int block) {
    for (size_t f = 0; f < got.size(); ++f)
        ASSERT_EQ(got[f], expected(channel, block, int(f))) << "channel " << channel << " frame " << f;
}

// An exact comparison: a silent bus must hold zeros, not merely small values.
void expectSilence(const std::vector<float>& got) {
    for (float v : got) ASSERT_EQ(v, 0.0f);
}

// Render is refused before AudioUnitInitialize, with kAudioUnitErr_Uninitialized.
TEST_F(Render, NeedsAnInitialisedUnit) {
    open();
    std::vector<std::vector<float>> out(2);
    EXPECT_EQ(pull(0, out, 64), kAudioUnitErr_Uninitialized);
}

TEST_F(Render, FirstPullRendersAndCopiesItsBus) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(2);
    AudioUnitRenderActionFlags flags = 0;
    // The sample time 1000 given here is what the instrument receives as its process position, and
    // the rendered bus must not be marked silent.
    ASSERT_EQ(pull(0, out, 64, 1000, &flags), noErr);
    expectChannel(out[0], 0, 0);
    expectChannel(out[1], 1, 0);
    EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
    EXPECT_EQ(fake->processPositions, std::vector<int64_t>{1000});

    // Pulling the same bus again in the same cycle renders again.
    ASSERT_EQ(pull(0, out, 64, 1000), noErr);
    // This is the second render of the cycle, so the block index is 1 and channel 0 frame f now
    // reads 1000 + 100 + f.
    EXPECT_EQ(fake->blocks, 2);
    expectChannel(out[0], 0, 1);
}

// With four outputs on two buses, one render serves every bus of a cycle: bus 1 is pulled first to
// show that the order of pulls does not matter, and bus 0 then copies from that same block, so
// blocks stays 1.
TEST_F(Render, LaterBusesOfACycleOnlyCopy) {
    open([](FakeInstrument& f) {
        f.outputs = 4;
        f.current = {0, 3, 2};
        f.accepted = {f.current};
    });
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> bus1(2), bus0(2);
    ASSERT_EQ(pull(1, bus1, 32), noErr);
    ASSERT_EQ(pull(0, bus0, 32), noErr);
    EXPECT_EQ(fake->blocks, 1);
    // Bus 1 carries instrument channels 2 and 3, and bus 0 carries channels 0 and 1.
    expectChannel(bus1[0], 2, 0);
    expectChannel(bus1[1], 3, 0);
    expectChannel(bus0[0], 0, 0);
    expectChannel(bus0[1], 1, 0);
    // The next cycle renders again.
    ASSERT_EQ(pull(0, bus0, 32), noErr);
    // Pulling a bus already served in this cycle starts the next one, as in the test above.
    EXPECT_EQ(fake->blocks, 2);
}

// The unit's output element count is raised to two directly, while the instrument has channels
// only for bus 0, so bus 1 has nothing to copy and must come back as zeros.
TEST_F(Render, BusTheInstrumentDoesNotFillIsSilent) {
    open();
    wrapper()->Outputs().SetNumberOfElements(2);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> bus0(2), bus1(2);
    ASSERT_EQ(pull(0, bus0, 16), noErr);
    ASSERT_EQ(pull(1, bus1, 16), noErr);
    expectChannel(bus0[1], 1, 0);
    expectSilence(bus1[0]);
    expectSilence(bus1[1]);
}

TEST_F(Render, LayoutOrderPlacesChannels) {
    open([](FakeInstrument& f) {
        f.outputs = 3;
        f.current = {0, 0x7, 1};
        f.accepted = {f.current};
    });
    ASSERT_EQ(setLayoutTag(kAudioUnitScope_Output, 0, 0x720003), noErr);  // order 1, 2, 0
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(3);
    ASSERT_EQ(pull(0, out, 16), noErr);
    // With the layout tag set above, instrument channel 0 lands in host buffer 1, channel 1 in
    // buffer 2 and channel 2 in buffer 0.
    expectChannel(out[1], 0, 0);
    expectChannel(out[2], 1, 0);
    expectChannel(out[0], 2, 0);
}

// The host passes null data pointers with zero sizes; the unit points them at its own buffers,
// sized 8 frames * 4 bytes = 32, which hold the rendered pattern, here channel 1 frame 7 = 2007.
TEST_F(Render, HostWithoutBuffersGetsTheUnitsOwn) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<uint8_t> storage(sizeof(AudioBufferList) + sizeof(AudioBuffer));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, 0, nullptr};
    list->mBuffers[1] = {1, 0, nullptr};
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 8, list), noErr);
    ASSERT_NE(list->mBuffers[1].mData, nullptr);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 8 * sizeof(float));
    EXPECT_EQ(static_cast<float*>(list->mBuffers[1].mData)[7], expected(1, 0, 7));
}

// Host callbacks whose return status is chosen per case, so the unit can be seen ignoring what a
// failing host writes.
struct Transport {
    OSStatus tempoAnswer = noErr, transportAnswer = noErr;
    static OSStatus tempo(void* self, Float64* beat, Float64* bpm) {
        // The unit asks only for the tempo, never the beat, and 140 is written even when the
        // status then reports failure.
        EXPECT_EQ(beat, nullptr);
        *bpm = 140;
        return static_cast<Transport*>(self)->tempoAnswer;
    }
    static OSStatus transport(void* self, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                              Float64* start, Float64* end) {
        // Each out-argument arrives preset (playing true, the rest zero or false) before the host
        // writes to it; the callback then reports stopped at sample 48000.75.
        EXPECT_TRUE(*playing);  // presets
        EXPECT_FALSE(*changed);
        EXPECT_EQ(*sample, 0.0);
        EXPECT_FALSE(*cycling);
        EXPECT_EQ(*start + *end, 0.0);
        *playing = false;
        *sample = 48000.75;
        return static_cast<Transport*>(self)->transportAnswer;
    }
};

// Answering callbacks give tempo 140, stopped, and position 48000 (48000.75 truncated); failing
// callbacks give the same as no callbacks at all: tempo 120, still playing as the fake was set up,
// and the timestamp 512.9 truncated to 512.
TEST_F(Render, HostTempoAndTransport) {
    struct Case {
        bool callbacks;
        OSStatus answer;
        double tempo;
        bool playing;
        int64_t position;
    };
    for (Case c : {Case{true, noErr, 140, false, 48000}, Case{true, -1, 120, true, 512},
                   Case{false, noErr, 120, true, 512}}) {
        // Each case opens a fresh unit and closes it at the end, so no callbacks or instrument
        // state carry into the next case.
        open([](FakeInstrument& f) { f.playing = true; });
        Transport transport{c.answer, c.answer};
        if (c.callbacks) {
            // No musical time location callback is given; only the tempo and transport callbacks
            // are supplied.
            HostCallbackInfo info{&transport, Transport::tempo, nullptr, Transport::transport};
            ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &info,
                                           sizeof info),
                      noErr);
        }
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        std::vector<std::vector<float>> out(2);
        ASSERT_EQ(pull(0, out, 16, 512.9), noErr);
        EXPECT_EQ(fake->tempo, c.tempo);
        EXPECT_EQ(fake->playing, c.playing);
        EXPECT_EQ(fake->processPositions, std::vector<int64_t>{c.position});
        close();
    }
}

// Times the instrument cannot take as a position (not finite, or too far out
// to count on from) leave its own position running.
TEST_F(Render, HostTimesOutOfRangeKeepTheInstrumentsPosition) {
    struct Case {
        Float64 time;
        int64_t position;
    };
    // Values in range are truncated toward zero (512.9 to 512, -3.5 to -3); NaN, the infinities
    // and magnitudes beyond int64, such as 1e300 or -1e19 against a limit near 9.22e18, leave the
    // instrument's own position, and -1 is then what reaches the fake.
    const Case cases[] = {{512.9, 512},   {-3.5, -3},       {std::nan(""), -1}, {INFINITY, -1},
                          {-INFINITY, -1}, {1e300, -1}, {-1e19, -1}};
    struct Timeline {
        // A transport callback that reports the time under test as the sample position and fills
        // in nothing else.
        static OSStatus transport(void* self, Boolean*, Boolean*, Float64* sample, Boolean*, Float64*, Float64*) {
            *sample = *static_cast<Float64*>(self);
            return noErr;
        }
    };
    // Each time is tried once as the render timestamp and once through the transport callback; in
    // the transport case the timestamp is 0.0, so a position of 512 can only have come from the
    // callback.
    for (bool fromTransport : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.time << (fromTransport ? " from the transport" : ""));
            open();
            Float64 timeline = c.time;
            if (fromTransport) {
                HostCallbackInfo info{&timeline, nullptr, nullptr, Timeline::transport};
                ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0,
                                               &info, sizeof info),
                          noErr);
            }
            ASSERT_EQ(AudioUnitInitialize(unit), noErr);
            std::vector<std::vector<float>> out(2);
            ASSERT_EQ(pull(0, out, 16, fromTransport ? 0.0 : c.time), noErr);
            EXPECT_EQ(fake->processPositions, std::vector<int64_t>{c.position});
            close();
        }
    }
}

TEST_F(Render, HostBuffersTooShortForTheFramesAreRefused) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<float> left(64), right(64);
    uint8_t storage[sizeof(AudioBufferList) + sizeof(AudioBuffer)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = 2;
    list->mBuffers[0] = {1, 64 * sizeof(float), left.data()};
    // The right buffer holds 63 floats for a 64-frame render: the call is refused with
    // kAudio_ParamError before the instrument renders, and the same list with its size corrected
    // renders one block.
    list->mBuffers[1] = {1, 63 * sizeof(float), right.data()};
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 64, list), kAudio_ParamError);
    EXPECT_EQ(fake->blocks, 0);
    list->mBuffers[1].mDataByteSize = 64 * sizeof(float);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 64, list), noErr);
    EXPECT_EQ(fake->blocks, 1);
}

TEST_F(Render, MidiReachesTheInstrumentAtItsFrameOffset) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // The status 0x93 is passed on unchanged and the offset 17 is kept through staging.
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x93, 60, 100, 17), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0xB0, 64, 127, 20), noErr);
    EXPECT_TRUE(fake->midiReceived.empty());  // handed over with the next render
    std::vector<std::vector<float>> out(2);
    ASSERT_EQ(pull(0, out, 64), noErr);
    ASSERT_EQ(fake->midiReceived.size(), 2u);
    MidiEvent want;
    // Zeroing first lets memcmp compare the whole event, so any field or padding the unit leaves
    // unset would show up as a difference.
    std::memset(&want, 0, sizeof want);
    want.frameOffset = 17;
    want.status = 0x93;
    want.data1 = 60;
    want.data2 = 100;
    EXPECT_EQ(std::memcmp(&fake->midiReceived[0], &want, sizeof want), 0);
    EXPECT_EQ(fake->midiReceived[1].status, 0xB0);
    EXPECT_EQ(fake->midiReceived[1].frameOffset, 20);
}

// Before the first Initialize, and between Cleanup and the next, nothing
// renders, so note-ons delivered then are dropped, and what the instrument
// held is released with the next render.
TEST_F(Render, MidiWhileUninitializedPlaysNoBurst) {
    open();
    // Forty note-ons sent before the first Initialize are dropped, so the first render below
    // delivers nothing.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, UInt32(40 + i), 100, 0), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(2);
    ASSERT_EQ(pull(0, out, 64), noErr);
    EXPECT_TRUE(fake->midiReceived.empty());
    // Notes 60 and 62 are now held by the instrument.
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x91, 62, 100, 0), noErr);
    ASSERT_EQ(pull(0, out, 64), noErr);
    ASSERT_EQ(fake->midiReceived.size(), 2u);

    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    // Five hundred on/off pairs sent while uninitialised are dropped as well, not replayed after
    // the next Initialize.
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 64, 100, 0), noErr);
        ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x80, 64, 0, 1), noErr);
    }
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 67, 90, 5), noErr);
    // Clearing here loses nothing staged, because events reach the instrument only during the next
    // render.
    fake->midiReceived.clear();
    ASSERT_EQ(pull(0, out, 64), noErr);
    std::vector<std::vector<int>> got;
    for (const MidiEvent& e : fake->midiReceived) got.push_back({e.frameOffset, e.status, e.data1, e.data2});
    // The render first releases the notes held before Cleanup, with note-offs at offset 0,
    // velocity 0 and their original channels (0x80, 0x81), and then delivers the new note-on at
    // its offset 5.
    EXPECT_EQ(got, (std::vector<std::vector<int>>{{0, 0x80, 60, 0}, {0, 0x81, 62, 0}, {5, 0x90, 67, 90}}));
}

// An instrument reporting no MIDI input still has its events accepted with noErr, but none of them
// reach it.
TEST_F(Render, InstrumentWithoutMidiGetsNone) {
    open([](FakeInstrument& f) { f.midi = false; });
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), noErr);
    std::vector<std::vector<float>> out(2);
    ASSERT_EQ(pull(0, out, 64), noErr);
    EXPECT_TRUE(fake->midiReceived.empty());
}

// SysEx is passed on immediately, even before Initialize, with no frame offset staged; the
// instrument receives one byte 0xFF ahead of the four message bytes.
TEST_F(Render, SysExGoesToTheInstrumentWithoutAnOffset) {
    open();
    const UInt8 message[] = {0xF0, 0x7E, 0x7F, 0xF7};
    ASSERT_EQ(MusicDeviceSysEx(unit, message, sizeof message), noErr);
    ASSERT_EQ(fake->sysexReceived.size(), 1u);
    EXPECT_EQ(fake->sysexReceived[0], (std::vector<uint8_t>{0xFF, 0xF0, 0x7E, 0x7F, 0xF7}));
}

TEST_F(Render, UnknownBusesAreRejectedBeforeAnythingElse) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(2);
    // Through the public call an unknown bus answers InvalidElement; called directly, RenderBus
    // throws an OSStatus for every out-of-range bus, large ones included, and no block is rendered
    // either way.
    EXPECT_EQ(pull(1, out, 16), kAudioUnitErr_InvalidElement);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    for (UInt32 bus : {1u, 255u, 256u, 100000u})
        EXPECT_THROW(wrapper()->RenderBus(flags, ts, bus, 16), OSStatus) << bus;
    EXPECT_EQ(fake->blocks, 0);
}

TEST_F(Render, NoMoreFramesThanInitialiseSizedFor) {
    open();
    UInt32 frames = 128;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(2);
    // Initialize sized the unit for 128 frames, so 129 is refused with TooManyFramesToProcess both
    // through the host call and from RenderBus directly, where the status is returned rather than
    // thrown; 128 still renders.
    EXPECT_EQ(pull(0, out, 129), kAudioUnitErr_TooManyFramesToProcess);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    EXPECT_EQ(wrapper()->RenderBus(flags, ts, 0, 129), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(fake->blocks, 0);
    EXPECT_EQ(pull(0, out, 128), noErr);
}

// With no render call having set up the bus's buffer list, RenderBus throws -1 instead of
// rendering.
TEST_F(Render, UnpreparedBufferListThrows) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp ts{};
    try {
        wrapper()->RenderBus(flags, ts, 0, 16);
        FAIL() << "no throw";
    } catch (OSStatus status) {
        EXPECT_EQ(status, -1);
    }
}

TEST_F(Render, SilenceFlagIsClearedAlsoForABusWithoutBuffers) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    AudioStreamBasicDescription f = format(kAudioUnitScope_Output, 0);
    f.mChannelsPerFrame = 0;
    // Setting the format through the AUIOElement base skips the unit's own checks, which gives a
    // zero-channel bus with no buffers.
    wrapper()->Outputs().GetIOElement(0)->AUIOElement::SetStreamFormat(f);  // no host could set it
    AudioBufferList list{};
    AudioTimeStamp ts{};
    // The flag is preset as if the output were silent; rendering a bus that has no buffers must
    // still clear it.
    AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 16, &list), noErr);
    EXPECT_EQ(flags & kAudioUnitRenderAction_OutputIsSilence, 0u);
}

}  // namespace
