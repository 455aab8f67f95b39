// Sizes and field offsets of every record a host reads or writes, as real
// hosts on Linux x86-64 lay them out. A size check alone would miss a shifted
// field (the Event payload sits at 24 after 4 bytes of padding, not at 20).
#include <cstddef>

#include "vst3/Vst3Api.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// PIN fails the build with a message naming the type and field when offsetof differs, so layout
// drift is caught by the compiler and not by a host reading a shifted field.
#define PIN(type, field, offset) static_assert(offsetof(type, field) == (offset), #type "." #field)
#define SIZE(type, bytes) static_assert(sizeof(type) == (bytes), "sizeof " #type)

// FUID must match TUID's 16 bytes because toTUID hands its data out as a TUID and equals compares
// exactly 16 bytes.
SIZE(TUID, 16);
SIZE(FUID, 16);
SIZE(char16, 2);
// 128 UTF-16 units of 2 bytes each give 256.
SIZE(String128, 256);
SIZE(tresult, 4);
SIZE(TBool, 1);

// 64 + 256 + 128 chars end at 448, already a multiple of 4, so flags follows with no padding: 448
// + 4 = 452.
SIZE(PFactoryInfo, 452);
PIN(PFactoryInfo, vendor, 0);
PIN(PFactoryInfo, url, 64);
PIN(PFactoryInfo, email, 320);
PIN(PFactoryInfo, flags, 448);

// 16-byte cid + 4-byte cardinality + 32 + 64 chars = 116, with no padding anywhere.
SIZE(PClassInfo, 116);
PIN(PClassInfo, cid, 0);
PIN(PClassInfo, cardinality, 16);
PIN(PClassInfo, category, 20);
PIN(PClassInfo, name, 52);

// The first four fields repeat PClassInfo, so classFlags lands at 116; then 128 + 3 × 64 chars run
// from 120 to 440.
SIZE(PClassInfo2, 440);
PIN(PClassInfo2, cid, 0);
PIN(PClassInfo2, cardinality, 16);
PIN(PClassInfo2, category, 20);
PIN(PClassInfo2, name, 52);
PIN(PClassInfo2, classFlags, 116);
PIN(PClassInfo2, subCategories, 120);
PIN(PClassInfo2, vendor, 248);
PIN(PClassInfo2, version, 312);
PIN(PClassInfo2, sdkVersion, 376);

// A 64-unit char16 name takes 128 bytes, so classFlags moves to 52 + 128 = 180; each later
// char16[64] adds 128: 312, 440, 568, ending at 696.
SIZE(PClassInfoW, 696);
PIN(PClassInfoW, cid, 0);
PIN(PClassInfoW, cardinality, 16);
PIN(PClassInfoW, category, 20);
PIN(PClassInfoW, name, 52);
PIN(PClassInfoW, classFlags, 180);
PIN(PClassInfoW, subCategories, 184);
PIN(PClassInfoW, vendor, 312);
PIN(PClassInfoW, version, 440);
PIN(PClassInfoW, sdkVersion, 568);

// Three int32 fields end at 12, the 256-byte name ends at 268, then two 4-byte fields give 276.
SIZE(BusInfo, 276);
PIN(BusInfo, mediaType, 0);
PIN(BusInfo, direction, 4);
PIN(BusInfo, channelCount, 8);
PIN(BusInfo, name, 12);
PIN(BusInfo, busType, 268);
PIN(BusInfo, flags, 272);

SIZE(RoutingInfo, 12);
PIN(RoutingInfo, busIndex, 4);
PIN(RoutingInfo, channel, 8);

// Three String128 fields from 4 end at 772; stepCount ends at 776, which is already 8-aligned for
// the double, so no padding appears before 784.
SIZE(ParameterInfo, 792);
PIN(ParameterInfo, id, 0);
PIN(ParameterInfo, title, 4);
PIN(ParameterInfo, shortTitle, 260);
PIN(ParameterInfo, units, 516);
PIN(ParameterInfo, stepCount, 772);
PIN(ParameterInfo, defaultNormalizedValue, 776);
PIN(ParameterInfo, unitId, 784);
PIN(ParameterInfo, flags, 788);

// Three int32 fields end at 12; the double needs 4 bytes of padding to reach 16, and 16 + 8 = 24.
SIZE(ProcessSetup, 24);
PIN(ProcessSetup, processMode, 0);
PIN(ProcessSetup, symbolicSampleSize, 4);
PIN(ProcessSetup, maxSamplesPerBlock, 8);
PIN(ProcessSetup, sampleRate, 16);

// numChannels is followed by 4 bytes of padding before the uint64; both pointer members sit at 16
// because they share the union.
SIZE(AudioBusBuffers, 24);
PIN(AudioBusBuffers, numChannels, 0);
PIN(AudioBusBuffers, silenceFlags, 8);
PIN(AudioBusBuffers, channelBuffers32, 16);
PIN(AudioBusBuffers, channelBuffers64, 16);

// Five int32 fields end at 20, then 4 bytes of padding place seven 8-byte pointers from 24 to 80.
SIZE(ProcessData, 80);
PIN(ProcessData, processMode, 0);
PIN(ProcessData, symbolicSampleSize, 4);
PIN(ProcessData, numSamples, 8);
PIN(ProcessData, numInputs, 12);
PIN(ProcessData, numOutputs, 16);
PIN(ProcessData, inputs, 24);
PIN(ProcessData, outputs, 32);
PIN(ProcessData, inputParameterChanges, 40);
PIN(ProcessData, outputParameterChanges, 48);
PIN(ProcessData, inputEvents, 56);
PIN(ProcessData, outputEvents, 64);
PIN(ProcessData, processContext, 72);

// state is followed by 4 bytes of padding; samplesToNextClock ends at 108, and 8-byte alignment
// rounds the size to 112.
SIZE(ProcessContext, 112);
PIN(ProcessContext, state, 0);
PIN(ProcessContext, sampleRate, 8);
PIN(ProcessContext, projectTimeSamples, 16);
PIN(ProcessContext, systemTime, 24);
PIN(ProcessContext, continousTimeSamples, 32);
PIN(ProcessContext, projectTimeMusic, 40);
PIN(ProcessContext, barPositionMusic, 48);
PIN(ProcessContext, cycleStartMusic, 56);
PIN(ProcessContext, cycleEndMusic, 64);
PIN(ProcessContext, tempo, 72);
PIN(ProcessContext, timeSigNumerator, 80);
PIN(ProcessContext, timeSigDenominator, 84);
PIN(ProcessContext, chord, 88);
PIN(ProcessContext, smpteOffsetSubframes, 92);
PIN(ProcessContext, frameRate, 96);
PIN(ProcessContext, samplesToNextClock, 104);
// Chord is 4 bytes: two uint8 fields, then the int16 at 2.
PIN(ProcessContext::Chord, rootNote, 1);
PIN(ProcessContext::Chord, chordMask, 2);
PIN(ProcessContext::FrameRate, flags, 4);

// The largest union member, NoteExpressionTextEvent, takes 24 bytes from offset 24, which gives
// 48.
SIZE(Event, 48);
PIN(Event, busIndex, 0);
PIN(Event, sampleOffset, 4);
PIN(Event, ppqPosition, 8);
PIN(Event, flags, 16);
PIN(Event, type, 18);
PIN(Event, noteOn, 24);
PIN(Event, noteOff, 24);
PIN(Event, data, 24);
PIN(Event, polyPressure, 24);
PIN(Event, noteExpressionText, 24);

SIZE(NoteOnEvent, 20);
PIN(NoteOnEvent, channel, 0);
PIN(NoteOnEvent, pitch, 2);
PIN(NoteOnEvent, tuning, 4);
PIN(NoteOnEvent, velocity, 8);
PIN(NoteOnEvent, length, 12);
PIN(NoteOnEvent, noteId, 16);

// tuning comes last here, unlike its place in NoteOnEvent.
SIZE(NoteOffEvent, 16);
PIN(NoteOffEvent, pitch, 2);
PIN(NoteOffEvent, velocity, 4);
PIN(NoteOffEvent, noteId, 8);
PIN(NoteOffEvent, tuning, 12);

// Two uint32 fields, then the pointer at 8, for 16 bytes.
SIZE(DataEvent, 16);
PIN(DataEvent, size, 0);
PIN(DataEvent, type, 4);
PIN(DataEvent, bytes, 8);

SIZE(PolyPressureEvent, 12);
PIN(PolyPressureEvent, pressure, 4);
PIN(PolyPressureEvent, noteId, 8);

SIZE(NoteExpressionValueEvent, 16);
PIN(NoteExpressionValueEvent, value, 8);
// The 4 bytes after textLen pad the pointer to 16; at 24 bytes, this is the largest member of the
// Event union.
SIZE(NoteExpressionTextEvent, 24);
PIN(NoteExpressionTextEvent, textLen, 8);
PIN(NoteExpressionTextEvent, text, 16);
SIZE(ChordEvent, 16);
PIN(ChordEvent, text, 8);
// Three 2-byte fields end at 6, so the pointer is padded to 8.
SIZE(ScaleEvent, 16);
PIN(ScaleEvent, text, 8);
// Four one-byte fields with no padding.
SIZE(LegacyMIDICCOutEvent, 4);

#undef PIN
#undef SIZE

}  // namespace
