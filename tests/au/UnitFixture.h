// Opens units over FakeInstrument through the component layer, as a host does.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AUWrapper.h"
#include "Components.h"
#include "FakeInstrument.h"

// The open selector builds an AUWrapper whose instrument factory is FakeInstrument::make; every
// other selector is dispatched to the wrapper kept in the instance storage.
inline ComponentResult FakeUnitEntry(ComponentParameters* params, void* storage) {
    if (params->what == kComponentOpenSelect)
        return AUWrapperOpen(params, [](AudioComponentInstance ci) { return new AUWrapper(ci, FakeInstrument::make); });
    return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
}

// A music device with subtype "Fake", manufacturer "Test" and zero flags.
inline constexpr AudioComponentDescription kFakeDescription{kAudioUnitType_MusicDevice, FourCC("Fake"),
                                                            FourCC("Test"), 0, 0};

class UnitTest : public ::testing::Test {
protected:
    // Closing first lets the instrument be destroyed before live is checked; clearing setup keeps
    // one test's shaping from reaching the next test's instruments.
    void TearDown() override {
        close();
        FakeInstrument::setup = nullptr;
        EXPECT_EQ(FakeInstrument::live.load(), 0);
    }

    // Opens a unit whose instrument setup() shapes first.
    void open(std::function<void(FakeInstrument&)> setup = nullptr) {
        // setup must be in place before OpenAComponent, because make reads it while the unit
        // opens; last then names the new instrument.
        FakeInstrument::setup = std::move(setup);
        ASSERT_EQ(OpenAComponent(FakeUnitEntry, kFakeDescription, &unit), noErr);
        fake = FakeInstrument::last;
    }

    void close() {
        // Resetting unit makes a second close a no-op, so TearDown may close after a test already
        // has.
        if (unit) CloseComponent(unit);
        unit = nullptr;
    }

    // The instance storage holds the AUWrapper, as the entry point casts it.
    AUWrapper* wrapper() const { return static_cast<AUWrapper*>(GetComponentInstanceStorage(unit)); }

    UInt32 getUInt32(AudioUnitPropertyID id, AudioUnitScope scope = kAudioUnitScope_Global, AudioUnitElement el = 0) {
        // size is in and out; if the call fails, the EXPECT marks the test failed and 0 comes
        // back.
        UInt32 v = 0, size = sizeof v;
        EXPECT_EQ(AudioUnitGetProperty(unit, id, scope, el, &v, &size), noErr);
        return v;
    }

    Float64 getFloat64(AudioUnitPropertyID id, AudioUnitScope scope = kAudioUnitScope_Global, AudioUnitElement el = 0) {
        // -1 remains when the call fails.
        Float64 v = -1;
        UInt32 size = sizeof v;
        EXPECT_EQ(AudioUnitGetProperty(unit, id, scope, el, &v, &size), noErr);
        return v;
    }

    AudioStreamBasicDescription format(AudioUnitScope scope, AudioUnitElement el) {
        AudioStreamBasicDescription f{};
        UInt32 size = sizeof f;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, el, &f, &size), noErr);
        return f;
    }

    OSStatus setLayoutTag(AudioUnitScope scope, AudioUnitElement el, AudioChannelLayoutTag tag) {
        // Only the tag is set; the zeroed rest describes no channel descriptions.
        AudioChannelLayout layout{};
        layout.mChannelLayoutTag = tag;
        return AudioUnitSetProperty(unit, kAudioUnitProperty_AudioChannelLayout, scope, el, &layout, sizeof layout);
    }

    AudioChannelLayoutTag layoutTag(AudioUnitScope scope, AudioUnitElement el) {
        AudioChannelLayout layout{};
        UInt32 size = sizeof layout;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_AudioChannelLayout, scope, el, &layout, &size), noErr);
        return layout.mChannelLayoutTag;
    }

    OSStatus setChannels(AudioUnitScope scope, AudioUnitElement el, UInt32 channels) {
        // Read, change the channel count, write back, so the other fields of the current format
        // are kept.
        AudioStreamBasicDescription f = format(scope, el);
        f.mChannelsPerFrame = channels;
        return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, el, &f, sizeof f);
    }

    // Pulls one bus of frames into channels buffers owned by the caller.
    OSStatus pull(UInt32 bus, std::vector<std::vector<float>>& channels, UInt32 frames, Float64 sampleTime = 0,
                  AudioUnitRenderActionFlags* flagsOut = nullptr) {
        // AudioBufferList already declares one AudioBuffer, so this reserves room for one buffer
        // more than needed: with two channels, space for three.
        std::vector<uint8_t> storage(sizeof(AudioBufferList) + channels.size() * sizeof(AudioBuffer));
        auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
        list->mNumberBuffers = UInt32(channels.size());
        for (size_t i = 0; i < channels.size(); ++i) {
            // Each channel is pre-filled with -1 so frames the unit left unwritten stand out.
            channels[i].assign(frames, -1.0f);
            // Each buffer is non-interleaved: one channel of frames * 4 bytes.
            list->mBuffers[i] = {1, UInt32(frames * sizeof(float)), channels[i].data()};
        }
        AudioTimeStamp ts{};
        ts.mSampleTime = sampleTime;
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        // The flags start as OutputIsSilence so flagsOut shows whether the render kept or cleared
        // it.
        AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
        OSStatus result = AudioUnitRender(unit, &flags, &ts, bus, frames, list);
        if (flagsOut) *flagsOut = flags;
        return result;
    }

    AudioUnit unit = nullptr;
    FakeInstrument* fake = nullptr;
};

// An element's name as the unit reports it, "?" when it reports none.
inline std::string elementName(AudioUnit unit, AudioUnitScope scope, AudioUnitElement el) {
    CFStringRef name = nullptr;
    UInt32 size = sizeof name;
    // Gives "?" if the get fails; otherwise the name belongs to the caller and is released after
    // at most 63 ASCII characters are copied out, and a failed copy leaves the zeroed text empty.
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ElementName, scope, el, &name, &size) != noErr) return "?";
    char text[64] = {};
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingASCII);
    CFRelease(name);
    return text;
}
