// Sample rates and slice sizes the unit cannot serve are refused as invalid
// property values and change nothing: the previous value reads back and the
// instrument hears nothing.
#include <cmath>
#include <limits>

#include "UnitFixture.h"

namespace {

class Rates : public UnitTest {};

TEST_F(Rates, UnservedRatesAreRefusedOnBothProperties) {
    open();
    Float64 rate = 48000;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, sizeof rate),
              noErr);
    const Float64 refused[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 1e300, 0.0, -44100.0, 1.0, 7999.0,
                               768000.5, 1e7};
    for (Float64 bad : refused) {
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &bad, sizeof bad),
                  kAudioUnitErr_InvalidPropertyValue)
            << bad;
        AudioStreamBasicDescription f = format(kAudioUnitScope_Output, 0);
        f.mSampleRate = bad;
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f),
                  kAudioUnitErr_InvalidPropertyValue)
            << bad;
        EXPECT_EQ(getFloat64(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0), 48000.0) << bad;
    }
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(fake->calls[1], "setRate 48000");

    AudioUnitUninitialize(unit);
    for (Float64 edge : {8000.0, 768000.0}) {
        EXPECT_EQ(
            AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &edge, sizeof edge),
            noErr);
        EXPECT_EQ(getFloat64(kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0), edge);
    }
}

// The unit's buffers (and the host's) hold a whole slice: beyond the longest
// block the instrument renders at once, memory would follow the host's number.
TEST_F(Rates, SlicesBeyondTheLongestBlockAreRefused) {
    open();
    for (UInt32 frames : {UInt32(kMaxBlockFrames) + 1, UInt32(1) << 31, ~UInt32(0)}) {
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                       &frames, sizeof frames),
                  kAudioUnitErr_InvalidPropertyValue)
            << frames;
        EXPECT_EQ(getUInt32(kAudioUnitProperty_MaximumFramesPerSlice), 1156u);
    }
    UInt32 longest = kMaxBlockFrames;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &longest,
                                   sizeof longest),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(fake->calls[2], "setBlockSize 65536");
}

}  // namespace
