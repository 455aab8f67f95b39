// The single-object effect base: one object that is the component, the audio
// processor and the edit controller, with its buses and parameter container.
#pragma once

#include <atomic>
#include <mutex>

#include "vst3/Vst3Api.h"
#include "vst3/Vst3Containers.h"

namespace Steinberg {
namespace Vst {

// A list element carrying one bus's name, type and flags; the BusList it is appended to owns it
// and deletes it in removeAll or its destructor.
class Bus : public CListElement {
public:
    Bus(const TChar* name, BusType busType, int32 flags);
    // Fills name, bus type and flags; the caller fills media type and direction.
    virtual bool getInfo(BusInfo& info);

    String128 name;
    BusType busType;
    int32 flags;
    TBool active = 0;
};

class AudioBus : public Bus {
public:
    AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arrangement);
    bool getInfo(BusInfo& info) override;

    SpeakerArrangement arrangement;
};

class EventBus : public Bus {
public:
    EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount);
    bool getInfo(BusInfo& info) override;

    int32 channelCount;
};

class BusList : public CLinkedList {
public:
    BusList(MediaType type, BusDirection direction) : type(type), direction(direction) {}
    // Returns null for a negative or past-the-end index, since CLinkedList::at does; the
    // static_cast assumes every element appended to the list is a Bus.
    Bus* bus(int32 index) const { return static_cast<Bus*>(at(index)); }

    // Fixed at construction; each of the four lists in SingleComponentEffect is built with its own
    // type and direction pair.
    const MediaType type;
    const BusDirection direction;
};

class Parameter : public CArrayElement {
public:
    explicit Parameter(const ParameterInfo& info);
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    // Identity mappings by default, so plain and normalized values coincide unless a subclass
    // overrides both.
    virtual ParamValue toPlain(ParamValue valueNormalized) const { return valueNormalized; }
    virtual ParamValue toNormalized(ParamValue plainValue) const { return plainValue; }

    ParameterInfo info;
    ParamValue valueNormalized;
};

// Owns every Parameter it adds: removeAll deletes them, so any pointer from addParameter,
// getParameter or getParameterByIndex is invalid afterwards.
class ParameterContainer {
public:
    // Null, and nothing added, when title is null. A negative tag takes the
    // current count as the id.
    Parameter* addParameter(const TChar* title, const TChar* units, int32 stepCount, ParamValue defaultValue,
                            int32 flags, int32 tag, UnitID unitId = 0);
    Parameter* getParameter(ParamID id) const;
    // Index order is insertion order, since CArray appends; an index outside 0 to count minus 1
    // gives null.
    Parameter* getParameterByIndex(int32 index) const { return static_cast<Parameter*>(parameters.at(index)); }
    int32 getParameterCount() const { return parameters.total(); }
    void removeAll() { parameters.removeAll(); }

private:
    // Grows ten slots at a time: capacity 0, then 10 on the first add, then 20 on the eleventh.
    CArray parameters{10};
};

// Both IComponent and IEditController declare initialize, terminate, setState
// and getState with the same signatures. initialize and terminate are shared;
// the two state pairs differ, so each face routes its own pair to a distinct
// operation. Overriding setState/getState below these faces is not possible.
class ComponentFace : public IComponent {
public:
    tresult setState(IBStream* state) final { return loadComponentState(state); }
    tresult getState(IBStream* state) final { return saveComponentState(state); }
    virtual tresult loadComponentState(IBStream* state) = 0;
    virtual tresult saveComponentState(IBStream* state) = 0;
};

class ControllerFace : public IEditController {
public:
    tresult setState(IBStream* state) final { return loadControllerState(state); }
    tresult getState(IBStream* state) final { return saveControllerState(state); }
    virtual tresult loadControllerState(IBStream* state) = 0;
    virtual tresult saveControllerState(IBStream* state) = 0;
};

// Each of the three interface bases carries its own FUnknown subobject, and the component and
// controller faces each carry an IPluginBase; the single queryInterface, addRef, release,
// initialize and terminate declared here override the same-named virtuals in every base, so one
// reference count serves all faces.
class SingleComponentEffect : public ComponentFace, public IAudioProcessor, public ControllerFace {
public:
    SingleComponentEffect();
    virtual ~SingleComponentEffect();
    // Copying is deleted: the object carries a reference count and a mutex, and hosts hold it by
    // pointer.
    SingleComponentEffect(const SingleComponentEffect&) = delete;
    SingleComponentEffect& operator=(const SingleComponentEffect&) = delete;

    // Converting this straight to FUnknown* would be ambiguous across the three bases; these
    // accessors pick one subobject each, and the casts through ComponentFace and ControllerFace
    // reach IComponent and IEditController along their only paths.
    IComponent* componentFace() { return static_cast<ComponentFace*>(this); }
    IAudioProcessor* processorFace() { return static_cast<IAudioProcessor*>(this); }
    IEditController* controllerFace() { return static_cast<ControllerFace*>(this); }

    // FUnknown, shared by every face
    tresult queryInterface(const TUID iid, void** obj) override;
    // The count begins at 1 (see refCount), so the creator already holds one reference when the
    // object is built, as the factory's CreateFunction requires.
    uint32 addRef() override;
    uint32 release() override;

    // IPluginBase, shared by the component and controller faces
    tresult initialize(FUnknown* context) override;
    tresult terminate() override;

    // IComponent
    tresult getControllerClassId(TUID classId) override { return kNotImplemented; }
    tresult setIoMode(IoMode mode) override { return kNotImplemented; }
    int32 getBusCount(MediaType type, BusDirection dir) override;
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override { return kNotImplemented; }
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override { return kResultOk; }
    tresult loadComponentState(IBStream* state) override { return kNotImplemented; }
    tresult saveComponentState(IBStream* state) override { return kNotImplemented; }

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    // Reports no latency and no tail until a subclass overrides these.
    uint32 getLatencySamples() override { return 0; }
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override { return kNotImplemented; }
    // Returns kNotImplemented, so a subclass that processes audio must override it.
    tresult process(ProcessData& data) override { return kNotImplemented; }
    uint32 getTailSamples() override { return 0; }

    // IEditController
    tresult setComponentState(IBStream* state) override { return kNotImplemented; }
    tresult loadControllerState(IBStream* state) override { return kNotImplemented; }
    tresult saveControllerState(IBStream* state) override { return kNotImplemented; }
    // Taken straight from the container, so the parameter indices the host uses follow the order
    // in which parameters were added.
    int32 getParameterCount() override { return parameters.getParameterCount(); }
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue getParamNormalized(ParamID id) override;
    tresult setParamNormalized(ParamID id, ParamValue value) override;
    tresult setComponentHandler(IComponentHandler* handler) override;
    // No editor view is offered; a subclass wanting one overrides this.
    FUnknown* createView(FIDString name) override { return nullptr; }

    // Edits reported to the host's component handler.
    virtual tresult beginEdit(ParamID id);
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized);
    virtual tresult endEdit(ParamID id);

protected:
    // Each helper defaults to a main bus flagged active by default; event inputs default to 16
    // channels.
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType type = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    void removeAudioBusses();
    BusList* getBusList(MediaType type, BusDirection dir);

    // The current handler with a reference the caller releases, or null; safe
    // from any thread.
    IComponentHandler* acquireComponentHandler();

    // Starts at 1 for the creator's reference.
    std::atomic<int32> refCount{1};
    FUnknown* hostContext = nullptr;
    // Read and written only under handlerLock; code that needs the handler outside the lock takes
    // it through acquireComponentHandler, whose reference keeps it alive past a later
    // setComponentHandler.
    IComponentHandler* componentHandler = nullptr;  // guarded by handlerLock
    std::mutex handlerLock;
    ParameterContainer parameters;
    // Initial values in ProcessSetup's field order: realtime mode, 32-bit samples, at most 1024
    // samples per block, 44100 Hz.
    ProcessSetup processSetup{kRealtime, kSample32, 1024, 44100.0};
    // One list per media type and direction; no helper adds to eventOutputs, so it stays empty
    // unless a subclass appends through getBusList.
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

}  // namespace Vst
}  // namespace Steinberg
