/*
 * Turns component parameter blocks into calls on a MusicDeviceBase. ComponentEntryDispatch rejects
 * null input and converts exceptions into status codes. dispatch checks the argument count from
 * paramSize for most selectors, unpacks params in call order and calls the unit's matching method.
 * The close selector destroys the unit itself, so nothing may use that pointer afterwards.
 * HandleMidiEvent separately routes one MIDI status byte to the matching AUMIDIBase handler.
 */
#include "MusicDeviceBase.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

// Matches only the exact values 0x80 to 0xE0, so the status must arrive with its channel bits
// already cleared. 0x91 would fall through, and like any other unmatched status it returns noErr
// without calling a handler.
OSStatus AUMIDIBase::HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame) {
    switch (status) {
        case 0x80:
            return HandleNoteOff(channel, data1, data2, startFrame);
        case 0x90:
            // A note-on with data2 of 0 is handled as a note-off, so (0x90, 60, 0) calls
            // HandleNoteOff.
            return data2 ? HandleNoteOn(channel, data1, data2, startFrame)
                         : HandleNoteOff(channel, data1, data2, startFrame);
        case 0xA0:
            return HandlePolyPressure(channel, data1, data2, startFrame);
        case 0xB0:
            // Controller 121 goes to HandleResetAllControllers instead of HandleControlChange, and
            // its data2 and startFrame are dropped.
            if (data1 == 121) return HandleResetAllControllers(channel);
            return HandleControlChange(channel, data1, data2, startFrame);
        case 0xC0:
            // Program change uses only data1 and carries no frame offset.
            return HandleProgramChange(channel, data1);
        case 0xD0:
            return HandleChannelPressure(channel, data1, startFrame);
        case 0xE0:
            return HandlePitchWheel(channel, data1, data2, startFrame);
    }
    return noErr;
}

namespace {

// Pointers come back through reinterpret_cast and integers through static_cast, so a UInt32
// argument keeps the low 32 bits of its slot.
template <typename T>
T arg(const ComponentParameters* p, int i) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(p->params[i]);
    else
        return static_cast<T>(p->params[i]);
}

// Five arguments need paramSize of at least 40 on a 64-bit build. Selectors dispatched without
// this check read their slots whatever paramSize says.
bool hasArgs(const ComponentParameters* p, int count) { return p->paramSize >= count * int(sizeof(intptr_t)); }

ComponentResult dispatch(ComponentParameters* p, MusicDeviceBase* unit) {
    switch (p->what) {
        case kComponentCloseSelect:
            // PreDestructor runs while the object is still whole. The instance record itself is
            // freed afterwards by CloseComponent.
            unit->PreDestructor();
            delete unit;
            return noErr;
        case kComponentVersionSelect:
            return ComponentResult(unit->Version());
        // Returns 1 for each selector listed and 0 for any other.
        case kComponentCanDoSelect: {
            switch (SInt16(arg<intptr_t>(p, 0))) {
                case kComponentOpenSelect:
                case kComponentCloseSelect:
                case kComponentCanDoSelect:
                case kComponentVersionSelect:
                case kAudioUnitInitializeSelect:
                case kAudioUnitUninitializeSelect:
                case kAudioUnitGetPropertyInfoSelect:
                case kAudioUnitGetPropertySelect:
                case kAudioUnitSetPropertySelect:
                case kAudioUnitGetParameterSelect:
                case kAudioUnitSetParameterSelect:
                case kAudioUnitResetSelect:
                case kAudioUnitAddPropertyListenerSelect:
                case kAudioUnitRemovePropertyListenerSelect:
                case kAudioUnitRenderSelect:
                case kMusicDeviceMIDIEventSelect:
                case kMusicDeviceSysExSelect:
                case kMusicDeviceStartNoteSelect:
                case kMusicDeviceStopNoteSelect:
                    return 1;
            }
            return 0;
        }
        case kAudioUnitInitializeSelect:
            return unit->DoInitialize();
        case kAudioUnitUninitializeSelect:
            // Uninitialize reports noErr regardless of what cleanup does.
            unit->DoCleanup();
            return noErr;
        case kAudioUnitGetPropertyInfoSelect: {
            // The outputs are written only on success, and a null output pointer is skipped.
            if (!hasArgs(p, 5)) return kAudio_ParamError;
            UInt32 size = 0;
            Boolean writable = false;
            OSStatus result = unit->DispatchGetPropertyInfo(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2),
                                                            size, writable);
            if (result != noErr) return result;
            if (auto* outSize = arg<UInt32*>(p, 3)) *outSize = size;
            if (auto* outWritable = arg<Boolean*>(p, 4)) *outWritable = writable;
            return noErr;
        }
        case kAudioUnitGetPropertySelect: {
            if (!hasArgs(p, 5)) return kAudio_ParamError;
            auto id = arg<UInt32>(p, 0);
            auto scope = arg<UInt32>(p, 1);
            auto element = arg<UInt32>(p, 2);
            void* outData = arg<void*>(p, 3);
            auto* ioSize = arg<UInt32*>(p, 4);
            // The info call runs first to learn the value's size. With a null outData only that
            // size is reported. Example: for a 24-byte value and a 32-byte buffer, the value is
            // written directly and *ioSize becomes 24.
            if (!ioSize) return kAudio_ParamError;
            UInt32 size = 0;
            Boolean writable = false;
            OSStatus result = unit->DispatchGetPropertyInfo(id, scope, element, size, writable);
            if (result != noErr) return result;
            if (!outData) {
                *ioSize = size;
                return noErr;
            }
            if (*ioSize >= size) {
                result = unit->DispatchGetProperty(id, scope, element, outData);
                if (result == noErr) *ioSize = size;
                return result;
            }
            // A short buffer gets the first bytes of the value, unless cutting
            // it would lose references the caller must release.
            if (unit->PropertyValueHoldsReferences(id)) return kAudio_ParamError;
            std::vector<uint8_t> whole(size);
            result = unit->DispatchGetProperty(id, scope, element, whole.data());
            if (result == noErr) std::memcpy(outData, whole.data(), *ioSize);
            return result;
        }
        case kAudioUnitSetPropertySelect:
            if (!hasArgs(p, 5)) return kAudio_ParamError;
            // Null data is rejected here; the size is passed on as given for the unit to check.
            if (!arg<const void*>(p, 3)) return kAudio_ParamError;
            return unit->DispatchSetProperty(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2),
                                             arg<const void*>(p, 3), arg<UInt32>(p, 4));
        case kAudioUnitGetParameterSelect: {
            if (!hasArgs(p, 4)) return kAudio_ParamError;
            auto* out = arg<AudioUnitParameterValue*>(p, 3);
            // GetParameter writes its value straight through the caller's pointer.
            if (!out) return kAudio_ParamError;
            return unit->GetParameter(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2), *out);
        }
        case kAudioUnitSetParameterSelect: {
            if (!hasArgs(p, 5)) return kAudio_ParamError;
            // Rebuilds the float from the low 32 bits, mirroring the bit copy in
            // AudioUnitSetParameter.
            uint32_t bits = arg<uint32_t>(p, 3);
            AudioUnitParameterValue value;
            std::memcpy(&value, &bits, sizeof value);
            return unit->SetParameter(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2), value,
                                      arg<UInt32>(p, 4));
        }
        case kAudioUnitResetSelect:
            return unit->DoReset(arg<UInt32>(p, 0), arg<UInt32>(p, 1));
        case kAudioUnitAddPropertyListenerSelect:
            return unit->AddPropertyListener(arg<UInt32>(p, 0), arg<AudioUnitPropertyListenerProc>(p, 1),
                                             arg<void*>(p, 2));
        case kAudioUnitRemovePropertyListenerSelect:
            return unit->RemovePropertyListener(arg<UInt32>(p, 0), arg<AudioUnitPropertyListenerProc>(p, 1));
        case kAudioUnitRenderSelect: {
            if (!hasArgs(p, 5)) return kAudio_ParamError;
            auto* flags = arg<AudioUnitRenderActionFlags*>(p, 0);
            auto* timeStamp = arg<const AudioTimeStamp*>(p, 1);
            auto* ioData = arg<AudioBufferList*>(p, 4);
            if (!timeStamp || !ioData) return kAudio_ParamError;
            // Lets DoRender take a reference when the caller passed no flags; whatever it writes
            // there is discarded.
            AudioUnitRenderActionFlags scratch = 0;
            // Slot 2 is the output bus and slot 3 the frame count, matching AudioUnitRender's
            // argument order.
            return unit->DoRender(flags ? *flags : scratch, *timeStamp, arg<UInt32>(p, 2), arg<UInt32>(p, 3), *ioData);
        }
        case kMusicDeviceMIDIEventSelect:
            if (!hasArgs(p, 4)) return kAudio_ParamError;
            return unit->MIDIEvent(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2), arg<UInt32>(p, 3));
        case kMusicDeviceSysExSelect:
            if (!hasArgs(p, 2)) return kAudio_ParamError;
            return unit->SysEx(arg<const UInt8*>(p, 0), arg<UInt32>(p, 1));
        case kMusicDeviceStartNoteSelect: {
            if (!hasArgs(p, 5)) return kAudio_ParamError;
            auto* noteParams = arg<const MusicDeviceNoteParams*>(p, 4);
            if (!noteParams) return kAudio_ParamError;
            // The note-instance pointer is passed through as is, while the note parameters must be
            // non-null because they are passed by reference.
            return unit->StartNote(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<NoteInstanceID*>(p, 2),
                                   arg<UInt32>(p, 3), *noteParams);
        }
        case kMusicDeviceStopNoteSelect:
            if (!hasArgs(p, 3)) return kAudio_ParamError;
            return unit->StopNote(arg<UInt32>(p, 0), arg<UInt32>(p, 1), arg<UInt32>(p, 2));
    }
    // Any selector without a case here ends up with this status.
    return badComponentSelector;
}

}  // namespace

// An OSStatus or SInt16 that is thrown becomes the result, so throwing
// kAudioUnitErr_InvalidProperty returns -10879. A bad_alloc, such as from the scratch vector in
// GetProperty, becomes memFullErr, and anything else becomes -1.
ComponentResult MusicDeviceBase::ComponentEntryDispatch(ComponentParameters* params, MusicDeviceBase* unit) {
    if (!params || !unit) return kAudio_ParamError;
    try {
        return dispatch(params, unit);
    } catch (OSStatus status) {
        return status;
    } catch (SInt16 status) {
        return status;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (...) {
        return -1;
    }
}
