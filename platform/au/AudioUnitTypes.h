// Types, constants and status codes of the Audio Unit platform, as far as the
// unit and its hosts use them.
#pragma once

#include <cstdint>

#include "CoreFoundation.h"

// Fixed-width integer types keep struct layouts, and the sizes asserted below, independent of the
// compiler's own int widths.
typedef int32_t OSStatus;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef int16_t SInt16;
typedef uint16_t UInt16;
typedef uint8_t UInt8;
typedef double Float64;
typedef float Float32;
typedef uint32_t OSType;
// Wide enough to hold a pointer; component entries return it, and the Audio Unit wrappers narrow
// it to OSStatus.
typedef intptr_t ComponentResult;

typedef uint32_t AudioUnitPropertyID;
typedef uint32_t AudioUnitScope;
typedef uint32_t AudioUnitElement;
typedef uint32_t AudioUnitParameterID;
// Parameters are 32-bit floats; AudioUnitSetParameter sends them through the component layer as
// their raw bits, not as converted integers.
typedef float AudioUnitParameterValue;
typedef uint32_t AudioUnitRenderActionFlags;
typedef uint32_t AudioChannelLayoutTag;
typedef uint32_t AudioFormatID;
typedef uint32_t AudioFormatFlags;
typedef uint32_t MusicDeviceInstrumentID;
typedef uint32_t MusicDeviceGroupID;
typedef uint32_t NoteInstanceID;

struct ComponentInstanceRecord;
// AudioUnit and AudioComponentInstance are the same pointer type as ComponentInstance, so a unit
// handle is a pointer to its instance record.
typedef ComponentInstanceRecord* ComponentInstance;
typedef ComponentInstance AudioUnit;
typedef ComponentInstance AudioComponentInstance;

// Packs four characters with the first in the top byte. The parameter type accepts only a
// five-element char array, which a four-letter literal plus its terminator is. The uint8_t casts
// stop characters above 0x7F from sign-extending into higher bytes. For example, FourCC("abcd") is
// 0x61626364.
constexpr OSType FourCC(const char (&c)[5]) {
    return (OSType(uint8_t(c[0])) << 24) | (OSType(uint8_t(c[1])) << 16) | (OSType(uint8_t(c[2])) << 8) |
           OSType(uint8_t(c[3]));
}

// Status codes: zero is success and every error listed here is negative.
enum : OSStatus {
    noErr = 0,
    kAudio_ParamError = -50,
    memFullErr = -108,
    badComponentSelector = -2147450878,  // 0x80008002
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_PropertyNotInUse = -10850,
    kAudioUnitErr_Initialized = -10849,
};

enum : AudioUnitScope {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
};

// Property IDs are fixed numbers with gaps between them, so code has to switch on them rather than
// index a table by them.
enum : AudioUnitPropertyID {
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_AudioChannelLayout = 19,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_SupportedChannelLayoutTags = 32,
    kAudioUnitProperty_ParameterStringFromValue = 33,
    kAudioUnitProperty_OfflineRender = 37,
    kAudioUnitProperty_ParameterValueFromString = 38,
    kMusicDeviceProperty_InstrumentCount = 1000,
};

// Single-bit flags, combined with bitwise OR in one flags word.
enum : AudioUnitRenderActionFlags {
    kAudioUnitRenderAction_PreRender = 1 << 2,
    kAudioUnitRenderAction_PostRender = 1 << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1 << 4,
};

// FourCC is constexpr, so this is a compile-time constant usable in case labels.
enum : AudioFormatID { kAudioFormatLinearPCM = FourCC("lpcm") };

enum : AudioFormatFlags {
    kAudioFormatFlagIsFloat = 1 << 0,
    kAudioFormatFlagIsBigEndian = 1 << 1,
    kAudioFormatFlagIsSignedInteger = 1 << 2,
    kAudioFormatFlagIsPacked = 1 << 3,
    kAudioFormatFlagIsNonInterleaved = 1 << 5,
    // Value 9: the float bit (1) plus the packed bit (8).
    kAudioFormatFlagsNativeFloatPacked = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked,
};

enum : AudioChannelLayoutTag {
    kAudioChannelLayoutTag_Mono = 0x640001,
    kAudioChannelLayoutTag_Stereo = 0x650002,
    kAudioChannelLayoutTag_Unknown = 0xFFFF0000,
};

// mFormatID holds a FourCC such as kAudioFormatLinearPCM, and mFormatFlags holds an OR of the
// kAudioFormatFlag bits above.
struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    AudioFormatID mFormatID;
    AudioFormatFlags mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
};

struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
};

// Variable length: mNumberBuffers entries follow in place.
struct AudioBufferList {
    // sizeof counts only one AudioBuffer. A list of n buffers needs offsetof(AudioBufferList,
    // mBuffers) plus n times sizeof(AudioBuffer). With the 8-byte pointers the asserts below
    // imply, that is 8 + 16·n, so 40 bytes for two buffers.
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
};

struct SMPTETime {
    SInt16 mSubframes, mSubframeDivisor;
    UInt32 mCounter, mType, mFlags;
    SInt16 mHours, mMinutes, mSeconds, mFrames;
};

enum : UInt32 { kAudioTimeStampSampleTimeValid = 1 };

struct AudioTimeStamp {
    Float64 mSampleTime;
    uint64_t mHostTime;
    Float64 mRateScalar;
    uint64_t mWordClockTime;
    SMPTETime mSMPTETime;
    UInt32 mFlags;
    UInt32 mReserved;
};

struct AudioChannelDescription {
    UInt32 mChannelLabel;
    UInt32 mChannelFlags;
    Float32 mCoordinates[3];
};

// Variable length: mNumberChannelDescriptions descriptions follow in place.
struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag;
    UInt32 mChannelBitmap;
    UInt32 mNumberChannelDescriptions;
    AudioChannelDescription mChannelDescriptions[1];
};
// The 32 bytes are a 12-byte header plus one 20-byte description. A layout with n descriptions
// needs 12 + 20·n bytes, so sizeof overstates one with no descriptions by 20.
static_assert(sizeof(AudioChannelLayout) == 32);

struct AUChannelInfo {
    SInt16 inChannels;
    SInt16 outChannels;
};

enum : UInt32 {
    kAudioUnitParameterUnit_Generic = 0,
};

// Written with 1u because shifting a signed 1 into bit 31 gives a value int cannot represent.
enum : UInt32 {
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

struct AudioUnitParameterInfo {
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    UInt32 unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    UInt32 flags;
};

struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    CFStringRef mCocoaAUViewClass[1];
};
// A bundle URL reference and one class-name reference; the size holds with 8 bytes for each. The
// array holds exactly one class name.
static_assert(sizeof(AudioUnitCocoaViewInfo) == 16);

struct AudioUnitParameterStringFromValue {
    AudioUnitParameterID inParamID;
    const AudioUnitParameterValue* inValue;
    CFStringRef outString;
};
// A 4-byte ID, 4 bytes of padding to align the pointer, then two 8-byte members: 24 bytes.
static_assert(sizeof(AudioUnitParameterStringFromValue) == 24);

struct AudioUnitParameterValueFromString {
    AudioUnitParameterID inParamID;
    CFStringRef inString;
    AudioUnitParameterValue outValue;
};
// A 4-byte ID, 4 bytes of padding, an 8-byte string reference, the 4-byte float and 4 bytes of
// tail padding: 24 bytes.
static_assert(sizeof(AudioUnitParameterValueFromString) == 24);

typedef OSStatus (*HostCallback_GetBeatAndTempo)(void* inHostUserData, Float64* outCurrentBeat,
                                                 Float64* outCurrentTempo);
typedef OSStatus (*HostCallback_GetMusicalTimeLocation)(void* inHostUserData, UInt32* outDeltaSampleOffsetToNextBeat,
                                                        Float32* outTimeSigNumerator,
                                                        UInt32* outTimeSigDenominator,
                                                        Float64* outCurrentMeasureDownBeat);
typedef OSStatus (*HostCallback_GetTransportState)(void* inHostUserData, Boolean* outIsPlaying,
                                                   Boolean* outTransportStateChanged,
                                                   Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                   Float64* outCycleStartBeat, Float64* outCycleEndBeat);

// hostUserData is the value each of the three callback types takes as its first argument.
struct HostCallbackInfo {
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
};

// Listener callback signature: a context pointer, followed by the unit and the property's ID,
// scope and element.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

// componentType, componentSubType and componentManufacturer hold FourCC codes such as
// kAudioUnitType_MusicDevice.
struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

enum : OSType { kAudioUnitType_MusicDevice = FourCC("aumu") };
