// The core VST 2.4 effect base: owns the AEffect record handed to the host,
// routes the core opcodes 0-24 to virtual operations and wraps the host calls
// of the first interface version.
#pragma once

#include "vst2/VstRecords.h"

// An effect's editor. No editor is ever attached in this program; the base
// only forwards the editor opcodes when one is.
class AEffEditor {
public:
    // Virtual, so the effect can delete a derived editor through this base pointer.
    virtual ~AEffEditor() {}
    virtual bool getRect(ERect** rect);
    virtual bool open(void* parentWindow);
    virtual void close() {}
    virtual void idle() {}
    virtual bool onKeyDown(VstKeyCode& keyCode);
    virtual bool onKeyUp(VstKeyCode& keyCode);
    virtual bool setKnobMode(VstInt32 mode);
};

// The host talks to an effect only through the embedded cEffect record, whose entry functions land
// in dispatcher and in the process and parameter hooks below. A subclass must supply
// processReplacing and adjusts the record through the setters.
class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    // Core opcode switch; AudioEffectX overrides it and falls back here for the core numbers.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 frames) { blockSize = frames; }

    // Writes sampleFrames samples per channel into outputs, replacing what they held; the record
    // advertises this mode by default.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) {}

    virtual void setParameter(VstInt32 index, float value) {}
    virtual float getParameter(VstInt32 index) { return 0.0f; }
    virtual void setParameterAutomated(VstInt32 index, float value);

    virtual VstInt32 getProgram() { return curProgram; }
    // Stores any number; the dispatcher screens host requests against numPrograms before calling
    // it.
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* name) {}
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }

    // These setters write straight into the record the host reads.
    virtual void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    virtual void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
    virtual void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
    virtual void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
    virtual void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }

    virtual AEffEditor* getEditor() { return editor; }
    // Points into this object, so it stays valid only until effClose deletes the object.
    virtual AEffect* getAeffect() { return &cEffect; }
    virtual float getSampleRate() { return sampleRate; }
    virtual VstInt32 getBlockSize() { return blockSize; }

    virtual VstInt32 getMasterVersion();
    virtual VstInt32 getCurrentUniqueId();
    virtual void masterIdle();

    virtual void dB2string(float value, char* text, VstInt32 maxLen);
    virtual void Hz2string(float samples, char* text, VstInt32 maxLen);
    virtual void ms2string(float samples, char* text, VstInt32 maxLen);
    virtual void float2string(float value, char* text, VstInt32 maxLen);
    virtual void int2string(VstInt32 value, char* text, VstInt32 maxLen);

    // Deprecated members kept for the published shape of the class.
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames) {}
    virtual float getVu() { return 0.0f; }
    virtual void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    virtual void hasClip(bool state = true) { setFlag(effFlagsHasClip, state); }
    virtual void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    virtual void setRealtimeQualities(VstInt32 qualities) { cEffect.realQualities = qualities; }
    virtual void setOfflineQualities(VstInt32 qualities) { cEffect.offQualities = qualities; }
    virtual bool isInputConnected(VstInt32 input);
    virtual bool isOutputConnected(VstInt32 output);

    // Non-virtual: attaches the editor, takes ownership and updates the has-editor flag.
    void setEditor(AEffEditor* newEditor);

protected:
    void setFlag(VstInt32 flag, bool state);
    // Calls the host with this effect's record; 0 without a host.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

    // May be null; host requests go through callHost, which checks it.
    audioMasterCallback audioMaster;
    AEffEditor* editor;
    // Stays 44100 until the host sends effSetSampleRate or updateSampleRate gets a positive
    // answer.
    float sampleRate;
    VstInt32 blockSize;
    // Set at construction and also copied into the record; dispatcher uses this copy to screen
    // program changes.
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram;
    // The record handed to the host; its object field points back to this instance.
    AEffect cEffect;
};

// Copies at most maxChars characters of text and a NUL into dest.
void vstCopyText(char* dest, const char* text, int maxChars);
