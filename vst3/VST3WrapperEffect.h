// The VST 3 face of the instrument: component, audio processor, edit
// controller and MIDI mapping in one object that owns one toolkit object.
// Host controller automation reaches the instrument as MIDI: every MIDI port,
// channel and controller number (0-127, 128 channel pressure, 129 pitch bend)
// has a parameter of its own, which the MIDI mapping hands to the host.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "toolkit/MidiDigest.h"
#include "toolkit/PluginInterface.h"
#include "toolkit/adapter/HeldNotes.h"
#include "toolkit/adapter/HostNotifier.h"
#include "vst3/Vst3Component.h"

class VST3WrapperEffect : public Steinberg::Vst::SingleComponentEffect, public Steinberg::Vst::IMidiMapping {
public:
    typedef PluginInterface* (*ToolkitFactory)();

    // makePlugin creates the toolkit object at initialize.
    explicit VST3WrapperEffect(ToolkitFactory makePlugin);
    ~VST3WrapperEffect() override;

    // The factory's create function: a new wrapper over createToolkitPlugin,
    // returned as its processor face.
    static Steinberg::FUnknown* createInstance(void* context);

    Steinberg::Vst::IMidiMapping* midiMappingFace() { return static_cast<Steinberg::Vst::IMidiMapping*>(this); }

    Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 addRef() override { return SingleComponentEffect::addRef(); }
    Steinberg::uint32 release() override { return SingleComponentEffect::release(); }

    Steinberg::tresult initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult terminate() override;
    Steinberg::tresult getControllerClassId(Steinberg::TUID classId) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult setIoMode(Steinberg::Vst::IoMode mode) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult getRoutingInfo(Steinberg::Vst::RoutingInfo& inInfo,
                                      Steinberg::Vst::RoutingInfo& outInfo) override {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult setActive(Steinberg::TBool state) override;
    Steinberg::tresult loadComponentState(Steinberg::IBStream* stream) override;
    Steinberg::tresult saveComponentState(Steinberg::IBStream* stream) override;

    Steinberg::tresult setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, Steinberg::int32 numIns,
                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                          Steinberg::int32 numOuts) override;
    Steinberg::uint32 getLatencySamples() override;
    Steinberg::tresult setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult setProcessing(Steinberg::TBool state) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 getTailSamples() override;

    Steinberg::tresult setComponentState(Steinberg::IBStream* state) override;
    Steinberg::tresult loadControllerState(Steinberg::IBStream* state) override;
    Steinberg::tresult saveControllerState(Steinberg::IBStream* state) override;
    Steinberg::tresult getParamStringByValue(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value,
                                             Steinberg::Vst::String128 string) override;
    Steinberg::tresult getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::TChar* string,
                                             Steinberg::Vst::ParamValue& value) override;
    Steinberg::Vst::ParamValue getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult setParamNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::FUnknown* createView(Steinberg::FIDString name) override { return nullptr; }

    Steinberg::tresult getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                   Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                   Steinberg::Vst::ParamID& id) override;

    static Steinberg::uint32 SpeakerArrangementToChannelMask(Steinberg::Vst::SpeakerArrangement arrangement);
    static Steinberg::Vst::SpeakerArrangement ChannelMaskToSpeakerArrangement(Steinberg::uint32 mask);

    static int OnBeginGesture(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                              int flags);
    static int OnEndGesture(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                            int flags);
    static int OnParameterChanged(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                                  int flags);
    static int OnRefreshRequest(PluginInterface* plugin, void* context, const char* name, void* payload, int size,
                                int flags);

    // Most MIDI records one block gathers before handing them over in frame
    // order; the toolkit itself keeps at most 2048 per block.
    static constexpr int kMaxBlockEvents = 4096;

private:
    struct ComponentState;

    static void LatencyNotify(void* wrapper);

    void addAudioBuses(Steinberg::uint32 inMask, Steinberg::uint32 outMask, Steinberg::int32 outBuses);
    void addParameters();
    void readParameterChanges(Steinberg::Vst::IParameterChanges* changes);
    void readEvents(Steinberg::Vst::IEventList* events);
    void pushEvent(const MidiEvent& event);
    void sortPendingEvents();
    void sendEvent(const MidiEvent& event);
    void pauseEvent(const MidiEvent& event);
    void handOverOverflow(bool paused);
    void resizeBuffers(int frames);
    void checkLatency();
    Steinberg::tresult readComponentState(Steinberg::IBStream* stream, ComponentState& state);
    void mixBypass(float* const* inputs, float* const* outputs, int nIn, int nOut, int frames, bool bypassing);

    ToolkitFactory makePlugin;
    PluginInterface* plugin = nullptr;
    std::atomic<Steinberg::int32> hostSetDepth{0};
    std::vector<float> silenceBuffer;
    std::vector<float> scratchBuffer;
    Steinberg::Vst::ParamID bypassId = 0;
    // The bypass parameter's value; above 0 is on. Set by the controller, by
    // processed changes and by state loads.
    std::atomic<double> bypassValue{0.0};

    // How far the output has faded from the instrument towards the dry signal
    // (0 instrument, 1 dry); only the audio thread moves it. Activation makes
    // the next block start where the bypass parameter stands, without a fade.
    float bypassMix = 0.0f;
    std::atomic<bool> bypassSettle{true};

    // The controller parameters, one per port, channel and controller number.
    // controllerValues: what the controller reads back, set by
    // setParamNormalized, by processed changes and by the controller state.
    // heardValues: the value each one last sent to the instrument (audio thread
    // only); a change to the value it already has sends nothing. Deactivation
    // resets the instrument's controllers, so the next block starts them over;
    // a value a bypass dropped is unknown (-1), so the next one is sent.
    std::unique_ptr<std::atomic<double>[]> controllerValues;
    std::unique_ptr<double[]> heardValues;
    Steinberg::int32 controllerCount = 0;
    std::atomic<bool> heardValuesReset{false};
    std::atomic<Steinberg::int32> lastLatency{0};

    // Latency changes reach the host from the notifier's own thread.
    HostNotifier latencyNotifier;

    // While bypassed or inactive the toolkit hears no note-ons; what the host
    // released meanwhile, or may have released unheard while the component
    // was inactive, reaches it when processing resumes.
    HeldNotes heldNotes;

    // The block's MIDI records, gathered from parameter queues and events and
    // sorted by frame offset before they reach the toolkit.
    std::unique_ptr<MidiEvent[]> pendingEvents;
    std::unique_ptr<MidiEvent[]> sortScratch;
    int pendingCount = 0;
    // Records past kMaxBlockEvents: the last word of each message kind.
    MidiDigest pendingOverflow;
};
