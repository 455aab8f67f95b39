/*
 * Implements the core effect base and the C entry points a host reaches through the AEffect
 * record. The constructor stores the entry functions and a pointer back to the object in that
 * record. Each entry recovers the object, forwards to a virtual member and swallows exceptions.
 * dispatcher maps opcodes onto virtual hooks, callHost goes the other way, and the string helpers
 * fill host text fields. The host's effClose deletes the object, and the record with it.
 */
#include "vst2/AudioEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

bool AEffEditor::getRect(ERect** rect) {
    if (rect) *rect = nullptr;
    return false;
}
bool AEffEditor::open(void*) { return false; }
bool AEffEditor::onKeyDown(VstKeyCode&) { return false; }
bool AEffEditor::onKeyUp(VstKeyCode&) { return false; }
bool AEffEditor::setKnobMode(VstInt32) { return false; }

// Stops at a NUL or after maxChars characters and then writes a terminator, so dest needs maxChars
// + 1 bytes. A null text gives an empty string. For example "delay" with maxChars 3 leaves "del".
void vstCopyText(char* dest, const char* text, int maxChars) {
    if (!dest) return;
    int n = 0;
    if (text) {
        while (n < maxChars && text[n]) ++n;
        std::memcpy(dest, text, static_cast<size_t>(n));
    }
    dest[n] = 0;
}

// The C entry points stored in the record. A C++ exception must never unwind
// into the host, so each one stops it here and answers neutrally.
namespace {

// A null record gives null, which each entry point below treats as nothing to do.
AudioEffect* effectOf(AEffect* e) { return e ? static_cast<AudioEffect*>(e->object) : nullptr; }

VstIntPtr dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    AudioEffect* effect = effectOf(e);
    if (!effect) return 0;
    try {
        // The object is deleted even when its close handler throws, and 1 is returned either way.
        if (opcode == effClose) {
            try {
                effect->dispatcher(opcode, index, value, ptr, opt);
            } catch (...) {
            }
            // The record the host holds is a member of this object, so the host's AEffect pointer
            // is dead after this delete.
            delete effect;
            return 1;
        }
        return effect->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    if (AudioEffect* effect = effectOf(e)) try {
            effect->process(inputs, outputs, frames);
        } catch (...) {
        }
}

void processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    if (AudioEffect* effect = effectOf(e)) try {
            effect->processReplacing(inputs, outputs, frames);
        } catch (...) {
        }
}

void processDoubleReplacingEntry(AEffect* e, double** inputs, double** outputs, VstInt32 frames) {
    if (AudioEffect* effect = effectOf(e)) try {
            effect->processDoubleReplacing(inputs, outputs, frames);
        } catch (...) {
        }
}

void setParameterEntry(AEffect* e, VstInt32 index, float value) {
    if (AudioEffect* effect = effectOf(e)) try {
            effect->setParameter(index, value);
        } catch (...) {
        }
}

float getParameterEntry(AEffect* e, VstInt32 index) {
    if (AudioEffect* effect = effectOf(e)) try {
            return effect->getParameter(index);
        } catch (...) {
        }
    return 0.0f;
}

}  // namespace

// Sets defaults an effect can override afterwards: 44.1 kHz and 1024 frames until the host reports
// its own, one input, two outputs, and replacing processing only.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster),
      editor(nullptr),
      sampleRate(44100.0f),
      blockSize(1024),
      numPrograms(numPrograms),
      numParams(numParams),
      curProgram(0) {
    // Zeroing first leaves every field not assigned below, such as initialDelay, at 0.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effFlagsCanReplacing;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
    cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() { delete editor; }

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// Keeps the has-editor flag in step with the pointer. The destructor deletes whatever editor is
// attached at that time.
void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    switch (opcode) {
        case effOpen: open(); return 0;
        case effClose: close(); return 0;
        case effSetProgram:
            // Program numbers not below numPrograms never reach setProgram.
            if (value < numPrograms) setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram: return getProgram();
        case effSetProgramName: setProgramName(static_cast<char*>(ptr)); return 0;
        case effGetProgramName: getProgramName(static_cast<char*>(ptr)); return 0;
        case effGetParamLabel: getParameterLabel(index, static_cast<char*>(ptr)); return 0;
        case effGetParamDisplay: getParameterDisplay(index, static_cast<char*>(ptr)); return 0;
        case effGetParamName: getParameterName(index, static_cast<char*>(ptr)); return 0;
        case effSetSampleRate: setSampleRate(opt); return 0;
        case effSetBlockSize: setBlockSize(static_cast<VstInt32>(value)); return 0;
        case effMainsChanged:
            if (value)
                resume();
            else
                suspend();
            return 0;
        case effEditGetRect: return editor ? editor->getRect(static_cast<ERect**>(ptr)) : 0;
        case effEditOpen: return editor ? editor->open(ptr) : 0;
        case effEditClose:
            if (editor) editor->close();
            return 0;
        case effEditIdle:
            if (editor) editor->idle();
            return 0;
        case effIdentify: return vstFourCC('N', 'v', 'E', 'f');
        case effGetChunk: return getChunk(static_cast<void**>(ptr), index != 0);
        case effSetChunk: return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
        default: return 0;
    }
}

// Stores the value before notifying the host, with the value in the float argument, so a host that
// calls back reads the new state.
void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

// With maxChars 0 only the terminator is written, which leaves an empty string.
void AudioEffect::getProgramName(char* name) { vstCopyText(name, "", 0); }
void AudioEffect::getParameterLabel(VstInt32, char* label) { vstCopyText(label, "", 0); }
void AudioEffect::getParameterDisplay(VstInt32, char* text) { vstCopyText(text, "", 0); }
void AudioEffect::getParameterName(VstInt32, char* text) { vstCopyText(text, "", 0); }

VstInt32 AudioEffect::getMasterVersion() {
    if (!audioMaster) return 1;
    VstInt32 version = static_cast<VstInt32>(callHost(audioMasterVersion));
    return version ? version : 1;
}

VstInt32 AudioEffect::getCurrentUniqueId() { return static_cast<VstInt32>(callHost(audioMasterCurrentId)); }

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

// Without a host every pin counts as connected. With a host, an answer of 0 counts as connected,
// and the output version passes 1 as value.
bool AudioEffect::isInputConnected(VstInt32 input) {
    return audioMaster ? callHost(audioMasterPinConnected, input, 0) == 0 : true;
}

bool AudioEffect::isOutputConnected(VstInt32 output) {
    return audioMaster ? callHost(audioMasterPinConnected, output, 1) == 0 : true;
}

namespace {

// Puts text into a caller's field of maxLen characters, or "Huge!" when the
// number does not fit.
void fitNumber(const char* text, char* dest, VstInt32 maxLen) {
    // Text longer than maxLen becomes "Huge!", itself cut to maxLen characters: with maxLen 4 and
    // "12345.00" the field gets "Huge". dest needs maxLen + 1 bytes.
    if (!dest || maxLen < 1) return;
    if (static_cast<VstInt32>(std::strlen(text)) <= maxLen)
        vstCopyText(dest, text, maxLen);
    else
        vstCopyText(dest, "Huge!", maxLen);
}

}  // namespace

// A linear gain becomes decibels: 0.5 gives 20 * log10(0.5), about -6.02, shown as "-6.02". Zero
// or below has no logarithm.
void AudioEffect::dB2string(float value, char* text, VstInt32 maxLen) {
    if (value <= 0.0f) {
        fitNumber("-oo", text, maxLen);
        return;
    }
    float2string(20.0f * std::log10(value), text, maxLen);
}

// A period in samples becomes hertz: 100 samples at 44100 Hz gives "441.00", and a period of 0
// shows "0.00".
void AudioEffect::Hz2string(float samples, char* text, VstInt32 maxLen) {
    float2string(samples != 0.0f ? sampleRate / samples : 0.0f, text, maxLen);
}

// 441 samples at 44100 Hz gives "10.00", and a zero sample rate shows "0.00".
void AudioEffect::ms2string(float samples, char* text, VstInt32 maxLen) {
    float2string(sampleRate != 0.0f ? samples * 1000.0f / sampleRate : 0.0f, text, maxLen);
}

void AudioEffect::float2string(float value, char* text, VstInt32 maxLen) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    fitNumber(buffer, text, maxLen);
}

void AudioEffect::int2string(VstInt32 value, char* text, VstInt32 maxLen) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    fitNumber(buffer, text, maxLen);
}
