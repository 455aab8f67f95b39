/*
 * Implements the extended effect base: a dispatcher for the opcodes above the core range, wrappers
 * that send the extended host requests through callHost, and helpers for speaker arrangements.
 * Host calls arrive at dispatcher, which recasts index, value, ptr and opt per opcode, calls a
 * virtual hook and reduces bool answers to 1 or 0. Core opcodes go on to AudioEffect::dispatcher.
 * Host requests run the other way and convert the host's pointer-sized answer to the needed type.
 * Arrangement blocks are raw char arrays sized for their channel count, so allocateArrangement,
 * deallocateArrangement and matchArrangement must manage the same blocks.
 */
#include "vst2/AudioEffectX.h"

#include <cstring>
#include <new>

namespace {

VstIntPtr asBool(bool b) { return b ? 1 : 0; }

// The host's float as an int32; 0 for NaN and for numbers an int32 cannot
// hold (converting those is undefined).
VstInt32 floatToInt(float f) { return f > -2147483648.0f && f < 2147483648.0f ? static_cast<VstInt32>(f) : 0; }

// Size of an arrangement block holding channels speakers.
size_t arrangementBytes(VstInt32 channels) {
    // The header up to the speakers array plus one properties entry per channel, so a block holds
    // any count of speakers regardless of the array length the struct declares. channels must not
    // be negative.
    return offsetof(VstSpeakerArrangement, speakers) + sizeof(VstSpeakerProperties) * static_cast<size_t>(channels);
}

}  // namespace

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

// Each case recasts the generic arguments as that opcode defines them. index, value or ptr may
// carry a pointer, and bool results go back as 1 or 0.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
        case effProcessEvents: return processEvents(static_cast<VstEvents*>(ptr));
        case effCanBeAutomated: return asBool(canParameterBeAutomated(index));
        case effString2Parameter: return asBool(string2parameter(index, static_cast<char*>(ptr)));
        case effGetProgramNameIndexed:
            return asBool(getProgramNameIndexed(static_cast<VstInt32>(value), index, static_cast<char*>(ptr)));
        case effGetInputProperties: return asBool(getInputProperties(index, static_cast<VstPinProperties*>(ptr)));
        case effGetOutputProperties: return asBool(getOutputProperties(index, static_cast<VstPinProperties*>(ptr)));
        // The category passes through uint32_t so that it widens without sign extension.
        case effGetPlugCategory: return static_cast<VstIntPtr>(static_cast<uint32_t>(getPlugCategory()));
        case effOfflineNotify:
            return asBool(offlineNotify(static_cast<VstAudioFile*>(ptr), static_cast<VstInt32>(value), index != 0));
        case effOfflinePrepare:
            return asBool(offlinePrepare(static_cast<VstOfflineTask*>(ptr), static_cast<VstInt32>(value)));
        case effOfflineRun: return asBool(offlineRun(static_cast<VstOfflineTask*>(ptr), static_cast<VstInt32>(value)));
        case effProcessVarIo: return asBool(processVariableIo(static_cast<VstVariableIo*>(ptr)));
        case effSetSpeakerArrangement:
            // The input arrangement arrives in value as an integer and is turned back into a
            // pointer; the output arrangement comes in ptr.
            return asBool(setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                                static_cast<VstSpeakerArrangement*>(ptr)));
        case effSetBypass: return asBool(setBypass(value != 0));
        case effGetEffectName: return asBool(getEffectName(static_cast<char*>(ptr)));
        case effGetVendorString: return asBool(getVendorString(static_cast<char*>(ptr)));
        case effGetProductString: return asBool(getProductString(static_cast<char*>(ptr)));
        case effGetVendorVersion: return getVendorVersion();
        case effVendorSpecific: return vendorSpecific(index, value, ptr, opt);
        case effCanDo: return canDo(static_cast<const char*>(ptr));
        case effGetTailSize: return getGetTailSize();
        case effGetParameterProperties:
            return asBool(getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)));
        case effGetVstVersion: return getVstVersion();
        case effEditKeyDown:
        // Key opcodes pack a key code into the call: index holds the character, value the virtual
        // key and opt the modifier bits as a float. Without an editor the answer is 0.
        case effEditKeyUp: {
            if (!editor) return 0;
            VstKeyCode key{};
            key.character = index;
            key.virt = static_cast<unsigned char>(value);
            key.modifier = static_cast<unsigned char>(floatToInt(opt));
            return asBool(opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key));
        }
        case effSetEditKnobMode: return editor ? asBool(editor->setKnobMode(static_cast<VstInt32>(value))) : 0;
        case effGetMidiProgramName: return getMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
        case effGetCurrentMidiProgram: return getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
        case effGetMidiProgramCategory: return getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr));
        case effHasMidiProgramsChanged: return asBool(hasMidiProgramsChanged(index));
        case effGetMidiKeyName: return asBool(getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)));
        case effBeginSetProgram: return asBool(beginSetProgram());
        case effEndSetProgram: return asBool(endSetProgram());
        case effGetSpeakerArrangement:
            return asBool(getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                                static_cast<VstSpeakerArrangement**>(ptr)));
        case effShellGetNextPlugin: return getNextShellPlugin(static_cast<char*>(ptr));
        case effStartProcess: return startProcess();
        case effStopProcess: return stopProcess();
        case effSetTotalSampleToProcess: return setTotalSampleToProcess(static_cast<VstInt32>(value));
        case effSetPanLaw: return asBool(setPanLaw(static_cast<VstInt32>(value), opt));
        case effBeginLoadBank: return beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr));
        case effBeginLoadProgram: return beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr));
        case effSetProcessPrecision: return asBool(setProcessPrecision(static_cast<VstInt32>(value)));
        case effGetNumMidiInputChannels: return getNumMidiInputChannels();
        case effGetNumMidiOutputChannels: return getNumMidiOutputChannels();
        default:
            // Unlisted opcodes at or above effProcessEvents answer 0; lower numbers are core
            // opcodes for the base dispatcher.
            if (opcode >= effProcessEvents) return 0;
            return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

void AudioEffectX::resume() {
    // Asks the host for MIDI events when the synth flag is set or canDo answers exactly 1 for
    // receiving MIDI. The empty base resume is not called.
    if ((cEffect.flags & effFlagsIsSynth) || canDo("receiveVstMidiEvent") == 1) wantEvents(1);
}

// Clears both out-pointers, so the host reads null rather than stale blocks.
bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) {
    if (input) *input = nullptr;
    if (output) *output = nullptr;
    return false;
}

// Reports the synth category exactly when the synth flag is set, and unknown otherwise.
VstInt32 AudioEffectX::getPlugCategory() {
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

// Host calls.

bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }
bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }
bool AudioEffectX::ioChanged() { return callHost(audioMasterIOChanged) != 0; }

// The host answers with an integer, so 48000 becomes 48000.0f and any fraction is dropped. A zero
// or negative answer, which is also what a missing host gives, keeps the stored rate.
double AudioEffectX::updateSampleRate() {
    VstIntPtr rate = callHost(audioMasterGetSampleRate);
    if (rate > 0) sampleRate = static_cast<float>(rate);
    return sampleRate;
}

// Same rule: a positive host answer replaces blockSize, and anything else keeps it.
VstInt32 AudioEffectX::updateBlockSize() {
    VstIntPtr frames = callHost(audioMasterGetBlockSize);
    if (frames > 0) blockSize = static_cast<VstInt32>(frames);
    return blockSize;
}

VstInt32 AudioEffectX::getInputLatency() { return static_cast<VstInt32>(callHost(audioMasterGetInputLatency)); }
VstInt32 AudioEffectX::getOutputLatency() { return static_cast<VstInt32>(callHost(audioMasterGetOutputLatency)); }

// The host's answer is a pointer to its time information; an answer of 0, as without a host,
// becomes null.
VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    return reinterpret_cast<VstTimeInfo*>(callHost(audioMasterGetTime, 0, filter));
}

VstInt32 AudioEffectX::getCurrentProcessLevel() {
    return static_cast<VstInt32>(callHost(audioMasterGetCurrentProcessLevel));
}

VstInt32 AudioEffectX::getAutomationState() { return static_cast<VstInt32>(callHost(audioMasterGetAutomationState)); }

// text is the caller's buffer for the host to fill; the result is true when the host answers
// nonzero.
bool AudioEffectX::getHostVendorString(char* text) { return callHost(audioMasterGetVendorString, 0, 0, text) != 0; }
bool AudioEffectX::getHostProductString(char* text) {
    return callHost(audioMasterGetProductString, 0, 0, text) != 0;
}
VstInt32 AudioEffectX::getHostVendorVersion() { return static_cast<VstInt32>(callHost(audioMasterGetVendorVersion)); }
VstIntPtr AudioEffectX::hostVendorSpecific(VstInt32 arg1, VstIntPtr arg2, void* ptrArg, float floatArg) {
    return callHost(audioMasterVendorSpecific, arg1, arg2, ptrArg, floatArg);
}
VstInt32 AudioEffectX::canHostDo(char* text) { return static_cast<VstInt32>(callHost(audioMasterCanDo, 0, 0, text)); }
VstInt32 AudioEffectX::getHostLanguage() { return static_cast<VstInt32>(callHost(audioMasterGetLanguage)); }
void* AudioEffectX::getDirectory() { return reinterpret_cast<void*>(callHost(audioMasterGetDirectory)); }
bool AudioEffectX::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }
bool AudioEffectX::sizeWindow(VstInt32 width, VstInt32 height) {
    return callHost(audioMasterSizeWindow, width, height) != 0;
}
bool AudioEffectX::openFileSelector(VstFileSelect* select) {
    return callHost(audioMasterOpenFileSelector, 0, 0, select) != 0;
}
bool AudioEffectX::closeFileSelector(VstFileSelect* select) {
    return callHost(audioMasterCloseFileSelector, 0, 0, select) != 0;
}

// readSource travels as index and option as value, with the task in ptr.
bool AudioEffectX::offlineRead(VstOfflineTask* offline, VstInt32 option, bool readSource) {
    return callHost(audioMasterOfflineRead, readSource, option, offline) != 0;
}
bool AudioEffectX::offlineWrite(VstOfflineTask* offline, VstInt32 option) {
    return callHost(audioMasterOfflineWrite, 0, option, offline) != 0;
}
// The new file count goes as index and the existing file count as value.
bool AudioEffectX::offlineStart(VstAudioFile* files, VstInt32 numAudioFiles, VstInt32 numNewAudioFiles) {
    return callHost(audioMasterOfflineStart, numNewAudioFiles, numAudioFiles, files) != 0;
}
VstInt32 AudioEffectX::offlineGetCurrentPass() {
    return static_cast<VstInt32>(callHost(audioMasterOfflineGetCurrentPass));
}
VstInt32 AudioEffectX::offlineGetCurrentMetaPass() {
    return static_cast<VstInt32>(callHost(audioMasterOfflineGetCurrentMetaPass));
}

void AudioEffectX::wantEvents(VstInt32 filter) { callHost(audioMasterWantMidi, 0, filter); }
VstInt32 AudioEffectX::tempoAt(VstInt32 position) {
    return static_cast<VstInt32>(callHost(audioMasterTempoAt, 0, position));
}
VstInt32 AudioEffectX::getNumAutomatableParameters() {
    return static_cast<VstInt32>(callHost(audioMasterGetNumAutomatableParameters));
}
VstInt32 AudioEffectX::getParameterQuantization() {
    return static_cast<VstInt32>(callHost(audioMasterGetParameterQuantization));
}
bool AudioEffectX::needIdle() { return callHost(audioMasterNeedIdle) != 0; }
AEffect* AudioEffectX::getPreviousPlug(VstInt32 input) {
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetPreviousPlug, input));
}
AEffect* AudioEffectX::getNextPlug(VstInt32 output) {
    return reinterpret_cast<AEffect*>(callHost(audioMasterGetNextPlug, output));
}
VstInt32 AudioEffectX::willProcessReplacing() {
    return static_cast<VstInt32>(callHost(audioMasterWillReplaceOrAccumulate));
}
void AudioEffectX::setOutputSamplerate(float rate) { callHost(audioMasterSetOutputSampleRate, 0, 0, nullptr, rate); }
VstSpeakerArrangement* AudioEffectX::getInputSpeakerArrangement() {
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetInputSpeakerArrangement));
}
VstSpeakerArrangement* AudioEffectX::getOutputSpeakerArrangement() {
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(audioMasterGetOutputSpeakerArrangement));
}
void* AudioEffectX::openWindow(VstWindow* window) {
    return reinterpret_cast<void*>(callHost(audioMasterOpenWindow, 0, 0, window));
}
bool AudioEffectX::closeWindow(VstWindow* window) { return callHost(audioMasterCloseWindow, 0, 0, window) != 0; }
bool AudioEffectX::getChunkFile(void* nativePath) { return callHost(audioMasterGetChunkFile, 0, 0, nativePath) != 0; }

// Only an answer of exactly 1 counts as accepted; any other nonzero answer gives false.
bool AudioEffectX::sendVstEventsToHost(VstEvents* events) {
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
}

// Speaker arrangements.

bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, VstInt32 channels) {
    // Releases whatever *arrangement held, then gives it a zeroed block for channels speakers with
    // numChannels set. *arrangement must be null or a block from this allocator. Negative counts
    // and a null handle give false with nothing changed. If allocation fails, the old block is
    // already gone and *arrangement is null.
    if (!arrangement || channels < 0) return false;
    deallocateArrangement(arrangement);
    // nothrow turns an allocation failure into a null check, and the () zeroes every byte,
    // including type and the speaker fields.
    char* block = new (std::nothrow) char[arrangementBytes(channels)]();
    if (!block) return false;
    *arrangement = reinterpret_cast<VstSpeakerArrangement*>(block);
    (*arrangement)->numChannels = channels;
    return true;
}

// Accepts a null *arrangement, since delete[] on null does nothing, and always leaves the handle
// null.
bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement) {
    if (!arrangement) return false;
    delete[] reinterpret_cast<char*>(*arrangement);
    *arrangement = nullptr;
    return true;
}

// Copies one speaker field by field. The name is cut to one less than the field size and always
// terminated, so a source name without a NUL still yields a valid string.
bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from) {
    if (!to || !from) return false;
    size_t n = 0;
    while (n < sizeof(to->name) - 1 && from->name[n]) ++n;
    std::memcpy(to->name, from->name, n);
    to->name[n] = 0;
    to->type = from->type;
    to->azimuth = from->azimuth;
    to->elevation = from->elevation;
    to->radius = from->radius;
    to->reserved = from->reserved;
    std::memcpy(to->future, from->future, sizeof(to->future));
    return true;
}

// Replaces *to with a copy of from that has the same type, channel count and speakers. It returns
// false for null arguments or a failed allocation, leaving *to as it was. *to must be null or a
// block from allocateArrangement.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from) {
    if (!from || !to) return false;
    // from may be the very block *to holds (a host handing back what it was
    // given): fill a new block first and release the old one last.
    VstSpeakerArrangement* fresh = nullptr;
    if (!allocateArrangement(&fresh, from->numChannels)) return false;
    fresh->type = from->type;
    // Blocks hold numChannels speakers, more than the eight declared.
    VstSpeakerProperties* toSpeakers = fresh->speakers;
    VstSpeakerProperties* fromSpeakers = from->speakers;
    bool copied = true;
    for (VstInt32 i = 0; copied && i < from->numChannels; ++i) copied = copySpeaker(toSpeakers + i, fromSpeakers + i);
    // The old block is freed only now, after every speaker has been read from from.
    deallocateArrangement(to);
    *to = fresh;
    return copied;
}
