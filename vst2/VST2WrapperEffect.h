// Serves one toolkit instrument object to a VST 2.4 host.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "toolkit/PluginInterface.h"
#include "toolkit/adapter/HeldNotes.h"
#include "toolkit/adapter/HostNotifier.h"
#include "vst2/AudioEffectX.h"

// Conversions between toolkit channel masks and VST speaker-arrangement types.
int32_t ChannelMaskToVstArrangementType(int32_t mask);
int32_t VstArrangementTypeToChannelMask(const VstSpeakerArrangement* arrangement);
int32_t ChannelMaskChannelCount(int32_t mask);

class VST2WrapperEffect : public AudioEffectX {
public:
    // Takes ownership of plugin.
    VST2WrapperEffect(audioMasterCallback audioMaster, PluginInterface* plugin);
    ~VST2WrapperEffect() override;

    // What the exported entry points do, with the instrument factory passed
    // in: null when the host is absent or answers version 0, or when the
    // instrument or the effect cannot be made.
    static AEffect* createEffect(audioMasterCallback audioMaster, PluginInterface* (*factory)());

    void open() override {}
    void close() override {}

    bool getSpeakerArrangement(VstSpeakerArrangement** input, VstSpeakerArrangement** output) override;
    bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;

    void suspend() override;
    void resume() override;
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 frames) override {}
    void process(float** inputs, float** outputs, VstInt32 frames) override;
    VstInt32 processEvents(VstEvents* events) override;

    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    bool canParameterBeAutomated(VstInt32 index) override { return true; }

    VstInt32 getProgram() override { return 0; }
    void setProgram(VstInt32 program) override {}
    void setProgramName(char* name) override {}
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;

    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;

    VstInt32 canDo(const char* text) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return kVendorVersion; }
    VstInt32 getPlugCategory() override { return kPlugCategSynth; }
    VstInt32 getGetTailSize() override;

    // Toolkit callbacks; the context is the wrapper.
    static int OnBeginGesture(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                              int flags);
    static int OnEndGesture(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                            int flags);
    static int OnParameterChanged(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                                  int flags);
    static int OnRefreshRequest(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                                int flags);

    static void LatencyNotify(void* wrapper);

    static constexpr VstInt32 kVendorVersion = 0x10100;
    static constexpr int kMaxChannels = 256;  // size of the pointer arrays handed to the toolkit

private:
    bool pinProperties(VstInt32 index, VstPinProperties* properties, VstInt32 pins,
                       const VstSpeakerArrangement* arrangement, const char* name, const char* shortName);
    bool acceptArrangements(int32_t inMask, int32_t outMask, int32_t buses, VstSpeakerArrangement* input,
                            VstSpeakerArrangement* output);
    void checkLatency();
    void resizeStandIns(VstInt32 frames);
    bool validParameter(VstInt32 index);

    PluginInterface* plugin;
    std::atomic<int32_t> hostSetDepth;
    std::vector<float> silenceBuffer;
    std::vector<float> scratchBuffer;
    std::vector<std::vector<float>> accumulationBuffers;
    std::vector<uint8_t> chunkBuffer;
    std::mutex chunkLock;  // two host threads may ask for the chunk at once
    std::atomic<int32_t> lastLatency;
    VstSpeakerArrangement* inputArrangement;
    VstSpeakerArrangement* outputArrangement;

    // Latency changes reach the host from the notifier's own thread.
    HostNotifier latencyNotifier;

    // Before the first resume, and between the host's suspend and resume, the
    // toolkit hears no note-ons; what the host released meanwhile, or may
    // have released unheard, reaches it on resuming.
    std::atomic<bool> suspended{true};
    HeldNotes heldNotes;
};
