/*
 * Implements both ends of the component call path. Each host-side wrapper packs its arguments, in
 * call order, into a ComponentParameters block with its selector. CallComponentDispatch then hands
 * that block to the instance's entry together with the instance's storage. OpenAComponent
 * allocates the instance record and sends the open selector with the record as its one argument
 * and null storage, so the entry can attach its own storage through SetComponentInstanceStorage.
 * CloseComponent sends the close selector and then frees the record whatever that returns.
 */
#include "Components.h"

#include <new>

// A null instance is ignored.
void SetComponentInstanceStorage(ComponentInstance instance, void* storage) {
    if (instance) instance->storage = storage;
}

void* GetComponentInstanceStorage(ComponentInstance instance) { return instance ? instance->storage : nullptr; }

// A null instance yields an all-zero description.
AudioComponentDescription GetComponentInstanceDescription(ComponentInstance instance) {
    return instance ? instance->description : AudioComponentDescription{};
}

// Rejects a null instance or an instance with no entry; otherwise the entry's result comes back
// unchanged.
ComponentResult CallComponentDispatch(ComponentInstance instance, ComponentParameters* params) {
    if (!instance || !instance->entry) return kAudio_ParamError;
    return instance->entry(params, instance->storage);
}

namespace {

// Converts each argument to intptr_t and stores it from params[0] in call order. paramSize is the
// byte count, so three arguments on a 64-bit build give 24. The leading 0 keeps the array
// non-empty for calls with no arguments, such as Initialize, which then send paramSize 0. The
// wrappers here pass at most five arguments into the eight slots.
template <typename... Args>
ComponentResult call(ComponentInstance instance, SInt16 what, Args... args) {
    ComponentParameters p{};
    p.what = what;
    intptr_t values[] = {0, intptr_t(args)...};
    for (size_t i = 1; i < sizeof...(Args) + 1; ++i) p.params[i - 1] = values[i];
    p.paramSize = UInt8(sizeof...(Args) * sizeof(intptr_t));
    return CallComponentDispatch(instance, &p);
}

}  // namespace

OSStatus OpenAComponent(ComponentRoutine entry, const AudioComponentDescription& description,
                        ComponentInstance* outInstance) {
    if (!entry || !outInstance) return kAudio_ParamError;
    *outInstance = nullptr;
    // Allocation failure is reported as memFullErr instead of throwing; storage starts null until
    // the entry sets it.
    auto* record = new (std::nothrow) ComponentInstanceRecord{entry, nullptr, description};
    if (!record) return memFullErr;
    ComponentParameters p{};
    p.what = kComponentOpenSelect;
    p.paramSize = sizeof(intptr_t);
    // The open selector carries the record itself, and the entry gets null storage because none
    // exists yet.
    p.params[0] = intptr_t(record);
    OSStatus result = OSStatus(entry(&p, nullptr));
    // On failure the record is freed and *outInstance stays null, so the caller never holds a
    // half-opened instance.
    if (result != noErr) {
        delete record;
        return result;
    }
    *outInstance = record;
    return noErr;
}

OSStatus CloseComponent(ComponentInstance instance) {
    if (!instance) return kAudio_ParamError;
    // The close selector carries the instance as its one argument. The record is deleted even when
    // close reports an error, so the handle is invalid after this call.
    OSStatus result = OSStatus(call(instance, kComponentCloseSelect, instance));
    delete instance;
    return result;
}

OSStatus AudioUnitInitialize(AudioUnit unit) { return OSStatus(call(unit, kAudioUnitInitializeSelect)); }
OSStatus AudioUnitUninitialize(AudioUnit unit) { return OSStatus(call(unit, kAudioUnitUninitializeSelect)); }

OSStatus AudioUnitGetPropertyInfo(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                                  AudioUnitElement element, UInt32* outDataSize, Boolean* outWritable) {
    return OSStatus(call(unit, kAudioUnitGetPropertyInfoSelect, id, scope, element, outDataSize, outWritable));
}

OSStatus AudioUnitGetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, void* outData, UInt32* ioDataSize) {
    return OSStatus(call(unit, kAudioUnitGetPropertySelect, id, scope, element, outData, ioDataSize));
}

OSStatus AudioUnitSetProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                              AudioUnitElement element, const void* inData, UInt32 inDataSize) {
    return OSStatus(call(unit, kAudioUnitSetPropertySelect, id, scope, element, inData, inDataSize));
}

OSStatus AudioUnitAddPropertyListener(AudioUnit unit, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* refCon) {
    return OSStatus(call(unit, kAudioUnitAddPropertyListenerSelect, id, proc, refCon));
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit unit, AudioUnitPropertyID id,
                                         AudioUnitPropertyListenerProc proc) {
    return OSStatus(call(unit, kAudioUnitRemovePropertyListenerSelect, id, proc));
}

OSStatus AudioUnitGetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue* outValue) {
    return OSStatus(call(unit, kAudioUnitGetParameterSelect, id, scope, element, outValue));
}

OSStatus AudioUnitSetParameter(AudioUnit unit, AudioUnitParameterID id, AudioUnitScope scope,
                               AudioUnitElement element, AudioUnitParameterValue value, UInt32 bufferOffsetInFrames) {
    // The value travels as its bit pattern.
    uint32_t bits;
    static_assert(sizeof bits == sizeof value);
    // Copying bits keeps the fraction. intptr_t(0.5f) would arrive as 0, while the receiver
    // copying the low 32 bits back gets 0.5 exactly.
    __builtin_memcpy(&bits, &value, sizeof bits);
    return OSStatus(call(unit, kAudioUnitSetParameterSelect, id, scope, element, bits, bufferOffsetInFrames));
}

OSStatus AudioUnitReset(AudioUnit unit, AudioUnitScope scope, AudioUnitElement element) {
    return OSStatus(call(unit, kAudioUnitResetSelect, scope, element));
}

OSStatus AudioUnitRender(AudioUnit unit, AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* inTimeStamp,
                         UInt32 inOutputBusNumber, UInt32 inNumberFrames, AudioBufferList* ioData) {
    // Pointers and counts travel as integers in the order the receiver unpacks them: flags, time
    // stamp, bus, frame count, buffers.
    return OSStatus(
        call(unit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames, ioData));
}

// The four MIDI values are sent unchanged.
OSStatus MusicDeviceMIDIEvent(AudioUnit unit, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) {
    return OSStatus(call(unit, kMusicDeviceMIDIEventSelect, status, data1, data2, offsetSampleFrame));
}

OSStatus MusicDeviceSysEx(AudioUnit unit, const UInt8* data, UInt32 length) {
    return OSStatus(call(unit, kMusicDeviceSysExSelect, data, length));
}
