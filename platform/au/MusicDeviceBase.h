// The MIDI side of a unit and the music-device base class with the component
// dispatcher that turns selectors into calls on the unit.
#pragma once

#include "AUBase.h"
#include "Components.h"

struct MusicDeviceNoteParams {
    UInt32 argCount;
    Float32 pitch;
    Float32 velocity;
};

class AUMIDIBase {
public:
    explicit AUMIDIBase(AUBase* base) : mAUBaseInstance(base) {}
    virtual ~AUMIDIBase() = default;

    // Splits the status byte into message kind and channel.
    OSStatus MIDIEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) {
        return HandleMidiEvent(UInt8(status & 0xF0), UInt8(status & 0x0F), UInt8(data1), UInt8(data2),
                               offsetSampleFrame);
    }
    OSStatus SysEx(const UInt8* data, UInt32 length) { return HandleSysEx(data, length); }

protected:
    // Default: hands each message kind to its own handler below.
    virtual OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame);
    virtual OSStatus HandleNoteOn(UInt8 channel, UInt8 note, UInt8 velocity, UInt32 startFrame) { return noErr; }
    virtual OSStatus HandleNoteOff(UInt8 channel, UInt8 note, UInt8 velocity, UInt32 startFrame) { return noErr; }
    virtual OSStatus HandleControlChange(UInt8 channel, UInt8 controller, UInt8 value, UInt32 startFrame) {
        return noErr;
    }
    virtual OSStatus HandlePitchWheel(UInt8 channel, UInt8 pitch1, UInt8 pitch2, UInt32 startFrame) { return noErr; }
    virtual OSStatus HandleChannelPressure(UInt8 channel, UInt8 value, UInt32 startFrame) { return noErr; }
    virtual OSStatus HandlePolyPressure(UInt8 channel, UInt8 note, UInt8 value, UInt32 startFrame) { return noErr; }
    virtual OSStatus HandleProgramChange(UInt8 channel, UInt8 value) { return noErr; }
    virtual OSStatus HandleResetAllControllers(UInt8 channel) { return noErr; }
    virtual OSStatus HandleSysEx(const UInt8* data, UInt32 length) { return noErr; }

    AUBase* const mAUBaseInstance;
};

class MusicDeviceBase : public AUBase, public AUMIDIBase {
public:
    MusicDeviceBase(AudioComponentInstance instance, UInt32 numInputs, UInt32 numOutputs, UInt32 numGroups = 0)
        : AUBase(instance, numInputs, numOutputs, numGroups), AUMIDIBase(this) {}

    virtual OSStatus StartNote(MusicDeviceInstrumentID instrument, MusicDeviceGroupID group,
                               NoteInstanceID* outNoteInstanceID, UInt32 offsetSampleFrame,
                               const MusicDeviceNoteParams& params) {
        return noErr;
    }
    virtual OSStatus StopNote(MusicDeviceGroupID group, NoteInstanceID noteInstanceID, UInt32 offsetSampleFrame) {
        return noErr;
    }

    // Every selector but open: runs the call on the unit and turns what it
    // throws into the call's result (a status as is, anything else -1, an
    // allocation failure memFullErr). The close selector deletes the unit.
    static ComponentResult ComponentEntryDispatch(ComponentParameters* params, MusicDeviceBase* unit);
};
