/*
 * Implements one plugin object that is component, audio processor and edit controller at once:
 * queryInterface hands out one of three faces, and all of them share a single atomic reference
 * count. Buses and parameters sit in lists filled by the add methods, and host queries find them
 * by media type, direction, index or id. The host context and the component handler are
 * reference-counted; terminate empties every list and drops both references. A mutex guards the
 * handler pointer, so forwarding an edit always holds a live reference even while
 * setComponentHandler swaps the handler.
 */
#include "vst3/Vst3Component.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace Steinberg {
namespace Vst {

namespace {

// Copies at most size - 1 units and always terminates; a 200-unit source with size 128 copies 127
// units and writes the terminator at index 127. A null source yields an empty string.
void copyString16(char16* destination, const char16* source, int32 size) {
    int32 i = 0;
    if (source) {
        for (; i < size - 1 && source[i]; ++i) destination[i] = source[i];
    }
    destination[i] = 0;
}

// Returns the number of set bits, so kStereo (0x3) gives 2 and k51 (0x3F) gives 6.
int32 countBits(uint64 mask) { return __builtin_popcountll(mask); }

}  // namespace

Bus::Bus(const TChar* busName, BusType type, int32 busFlags) : busType(type), flags(busFlags) {
    copyString16(name, busName, 128);
}

// Fills only the name, type and flags; getBusInfo sets mediaType and direction, and the subclasses
// set channelCount.
bool Bus::getInfo(BusInfo& info) {
    copyString16(info.name, name, 128);
    info.busType = busType;
    info.flags = static_cast<uint32>(flags);
    return true;
}

AudioBus::AudioBus(const TChar* busName, BusType type, int32 busFlags, SpeakerArrangement arr)
    : Bus(busName, type, busFlags), arrangement(arr) {}

// The channel count is derived on each call, so it follows any arrangement stored later by
// setBusArrangements.
bool AudioBus::getInfo(BusInfo& info) {
    info.channelCount = countBits(arrangement);
    return Bus::getInfo(info);
}

EventBus::EventBus(const TChar* busName, BusType type, int32 busFlags, int32 channels)
    : Bus(busName, type, busFlags), channelCount(channels) {}

bool EventBus::getInfo(BusInfo& info) {
    info.channelCount = channelCount;
    return Bus::getInfo(info);
}

Parameter::Parameter(const ParameterInfo& parameterInfo)
    : info(parameterInfo), valueNormalized(parameterInfo.defaultNormalizedValue) {}

// Formats the normalized value with three decimals, so 0.5 becomes "0.500", then widens it into
// the 128-unit string.
void Parameter::toString(ParamValue value, String128 string) const {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    widenString(string, text, 128);
}

// sscanf stops at the first non-numeric character, so "0.25 dB" yields 0.25; if no number leads,
// value is left untouched and the result is false.
bool Parameter::fromString(const TChar* string, ParamValue& value) const {
    char text[128];
    narrowString(text, string, 128);
    double parsed = 0.0;
    if (std::sscanf(text, "%lf", &parsed) != 1) return false;
    value = parsed;
    return true;
}

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValue, int32 flags, int32 tag, UnitID unitId) {
    if (!title) return nullptr;
    ParameterInfo info;
    // Zeroing leaves shortTitle empty, and units empty when null; getParameterInfo later copies
    // the whole record byte for byte.
    std::memset(&info, 0, sizeof info);
    copyString16(info.title, title, 128);
    if (units) copyString16(info.units, units, 128);
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultValue;
    info.flags = flags;
    info.unitId = unitId;
    // A negative tag takes the current parameter count as the id, so a third parameter added with
    // tag -1 gets id 2.
    info.id = tag >= 0 ? static_cast<ParamID>(tag) : static_cast<ParamID>(parameters.total());
    auto* parameter = new Parameter(info);
    // If the list refuses the parameter, it is freed here and null is returned.
    if (!parameters.add(parameter)) {
        delete parameter;
        return nullptr;
    }
    return parameter;
}

// A linear scan by id; the first match wins.
Parameter* ParameterContainer::getParameter(ParamID id) const {
    for (int32 i = 0; i < parameters.total(); ++i) {
        auto* parameter = static_cast<Parameter*>(parameters.at(i));
        if (parameter->info.id == id) return parameter;
    }
    return nullptr;
}

SingleComponentEffect::SingleComponentEffect() {}

SingleComponentEffect::~SingleComponentEffect() {
    audioInputs.removeAll();
    audioOutputs.removeAll();
    eventInputs.removeAll();
    eventOutputs.removeAll();
    parameters.removeAll();
}

// FUnknown, IPluginBase and IComponent all map to the component face; any other identifier yields
// no face.
tresult SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    void* face = nullptr;
    if (FUnknown::iid.equals(iid) || IPluginBase::iid.equals(iid) || IComponent::iid.equals(iid))
        face = componentFace();
    else if (IAudioProcessor::iid.equals(iid))
        face = processorFace();
    else if (IEditController::iid.equals(iid))
        face = controllerFace();
    // The out pointer is cleared on failure, so callers never see a stale value.
    if (!face) {
        *obj = nullptr;
        return kNoInterface;
    }
    // Every successful query adds one reference, which the caller must release through any face.
    addRef();
    *obj = face;
    return kResultOk;
}

// fetch_add returns the old count, so adding 1 gives the new one.
uint32 SingleComponentEffect::addRef() { return static_cast<uint32>(refCount.fetch_add(1) + 1); }

// All faces share this count; when it reaches zero, the object deletes itself and 0 is returned.
uint32 SingleComponentEffect::release() {
    int32 count = refCount.fetch_sub(1) - 1;
    if (count > 0) return static_cast<uint32>(count);
    delete this;
    return 0;
}

tresult SingleComponentEffect::initialize(FUnknown* context) {
    // A second initialize without terminate is refused; a null context is accepted and simply not
    // referenced.
    if (hostContext) return kResultFalse;
    hostContext = context;
    if (hostContext) hostContext->addRef();
    return kResultOk;
}

tresult SingleComponentEffect::terminate() {
    parameters.removeAll();
    audioInputs.removeAll();
    audioOutputs.removeAll();
    eventInputs.removeAll();
    eventOutputs.removeAll();
    // The handler is swapped out under the lock but released after it, so release never runs while
    // handlerLock is held.
    IComponentHandler* handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(handlerLock);
        std::swap(handler, componentHandler);
    }
    if (handler) handler->release();
    if (hostContext) {
        hostContext->release();
        // Clearing the context lets a later initialize succeed.
        hostContext = nullptr;
    }
    return kResultOk;
}

BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir) {
    // Any direction other than kInput is treated as output; an unknown media type gives null,
    // which the callers turn into 0 or kResultFalse.
    if (type == kAudio) return dir == kInput ? &audioInputs : &audioOutputs;
    if (type == kEvent) return dir == kInput ? &eventInputs : &eventOutputs;
    return nullptr;
}

int32 SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
    BusList* list = getBusList(type, dir);
    return list ? list->total() : 0;
}

tresult SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) {
    BusList* list = getBusList(type, dir);
    Bus* bus = list ? list->bus(index) : nullptr;
    if (!bus) return kResultFalse;
    info.mediaType = type;
    info.direction = dir;
    // The bool that getInfo returns is not checked.
    bus->getInfo(info);
    return kResultOk;
}

tresult SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    BusList* list = getBusList(type, dir);
    Bus* bus = list ? list->bus(index) : nullptr;
    if (!bus) return kResultFalse;
    bus->active = state;
    return kResultOk;
}

// The static casts rely on the audio lists holding only AudioBus objects, as addAudioInput and
// addAudioOutput create them. Indices where bus() yields null are skipped, and the result is
// kResultOk in every case.
tresult SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                                  int32 numOuts) {
    for (int32 i = 0; inputs && i < numIns; ++i) {
        if (auto* bus = static_cast<AudioBus*>(audioInputs.bus(i))) bus->arrangement = inputs[i];
    }
    for (int32 i = 0; outputs && i < numOuts; ++i) {
        if (auto* bus = static_cast<AudioBus*>(audioOutputs.bus(i))) bus->arrangement = outputs[i];
    }
    return kResultOk;
}

tresult SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    BusList& list = dir == kInput ? audioInputs : audioOutputs;
    auto* bus = static_cast<AudioBus*>(list.bus(index));
    if (!bus) return kResultFalse;
    arr = bus->arrangement;
    return kResultOk;
}

tresult SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
    // A 64-bit setup is refused, and the earlier processSetup is kept.
    if (setup.symbolicSampleSize != kSample32) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult SingleComponentEffect::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    Parameter* parameter = parameters.getParameterByIndex(paramIndex);
    if (!parameter) return kResultFalse;
    std::memcpy(&info, &parameter->info, sizeof info);
    return kResultOk;
}

tresult SingleComponentEffect::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    Parameter* parameter = parameters.getParameter(id);
    if (!parameter || !string) return kResultFalse;
    parameter->toString(valueNormalized, string);
    return kResultOk;
}

tresult SingleComponentEffect::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    Parameter* parameter = parameters.getParameter(id);
    if (!parameter || !string) return kResultFalse;
    return parameter->fromString(string, valueNormalized) ? kResultOk : kResultFalse;
}

ParamValue SingleComponentEffect::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    Parameter* parameter = parameters.getParameter(id);
    // An unknown id passes the value through unchanged.
    return parameter ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue SingleComponentEffect::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    Parameter* parameter = parameters.getParameter(id);
    return parameter ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue SingleComponentEffect::getParamNormalized(ParamID id) {
    Parameter* parameter = parameters.getParameter(id);
    // An unknown id reads as 0.0.
    return parameter ? parameter->valueNormalized : 0.0;
}

tresult SingleComponentEffect::setParamNormalized(ParamID id, ParamValue value) {
    Parameter* parameter = parameters.getParameter(id);
    if (!parameter) return kResultFalse;
    // Out-of-range values are clamped, so 1.3 is stored as 1.0 and -0.2 as 0.0.
    parameter->valueNormalized = std::clamp(value, 0.0, 1.0);
    return kResultOk;
}

tresult SingleComponentEffect::setComponentHandler(IComponentHandler* handler) {
    IComponentHandler* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(handlerLock);
        // Setting the same handler again returns early, so its count is not raised twice.
        if (handler == componentHandler) return kResultOk;
        old = componentHandler;
        componentHandler = handler;
        if (handler) handler->addRef();
    }
    // The old handler is released after the lock is dropped, as in terminate.
    if (old) old->release();
    return kResultOk;
}

// The handler is addRef'd under the lock, so a concurrent setComponentHandler cannot drop the last
// reference between the read and the addRef; the caller must release what it gets.
IComponentHandler* SingleComponentEffect::acquireComponentHandler() {
    std::lock_guard<std::mutex> guard(handlerLock);
    if (componentHandler) componentHandler->addRef();
    return componentHandler;
}

tresult SingleComponentEffect::beginEdit(ParamID id) {
    IComponentHandler* handler = acquireComponentHandler();
    // Without a handler the edit is refused; otherwise the handler's own result is passed back.
    if (!handler) return kResultFalse;
    tresult result = handler->beginEdit(id);
    handler->release();
    return result;
}

tresult SingleComponentEffect::performEdit(ParamID id, ParamValue valueNormalized) {
    IComponentHandler* handler = acquireComponentHandler();
    if (!handler) return kResultFalse;
    tresult result = handler->performEdit(id, valueNormalized);
    handler->release();
    return result;
}

tresult SingleComponentEffect::endEdit(ParamID id) {
    IComponentHandler* handler = acquireComponentHandler();
    if (!handler) return kResultFalse;
    tresult result = handler->endEdit(id);
    handler->release();
    return result;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags) {
    // The bus copies the name, so the caller's buffer does not need to outlive this call.
    auto* bus = new AudioBus(name, type, flags, arr);
    audioInputs.append(bus);
    return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType type, int32 flags) {
    auto* bus = new AudioBus(name, type, flags, arr);
    audioOutputs.append(bus);
    return bus;
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType type, int32 flags) {
    auto* bus = new EventBus(name, type, flags, channels);
    eventInputs.append(bus);
    return bus;
}

void SingleComponentEffect::removeAudioBusses() {
    audioInputs.removeAll();
    audioOutputs.removeAll();
}

}  // namespace Vst
}  // namespace Steinberg
