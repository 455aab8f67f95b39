/*
 * Hosts an instrument reached through PluginInterface as a music device unit: the constructor
 * takes the instrument from a factory, collects its channel configurations, shapes the elements
 * and hooks its callbacks. Initialize negotiates the channel configuration, settles MIDI staged
 * while paused, configures and activates the instrument and sizes busBuffers, which RenderBus
 * fills. Cleanup pauses the unit and Reset reactivates the instrument. Global-scope property and
 * parameter calls map onto the instrument and the rest go to MusicDeviceBase, while gesture
 * callbacks from the instrument become unit events. State is the base dictionary plus the
 * instrument's chunk, and AUWrapperOpen turns construction failures into status codes.
 */
#include "AUWrapper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

#include "AUEventListener.h"
#include "AppKit.h"
#include "OpenViews.h"
#include "ZelvaneEPianoCocoaViewFactory.h"

AUWrapper::AUWrapper(AudioComponentInstance instance, PluginFactory factory) : MusicDeviceBase(instance, 0, 1) {
    if (openCocoaViews().empty()) NSApplicationLoad();

    // A null factory, or one returning null, fails as an allocation error, which AUWrapperOpen
    // reports as memFullErr.
    plugin = factory ? factory() : nullptr;
    if (!plugin) throw std::bad_alloc();
    // The destructor does not run for a constructor that throws.
    try {
        // Configurations are collected before the elements are shaped, because element format and
        // layout changes are checked against channelConfigs.
        CollectChannelConfigs();
        ConfigureElements();
        // One indexed parameter per instrument parameter, none for a negative count.
        GlobalElement()->UseIndexedParameters(UInt32(std::max(plugin->getParameterCount(), 0)));
        // Each callback gets this unit as its context, so the static handlers below recover it
        // from the void pointer.
        plugin->setCallback(CALLBACK_AUTOMATE_START, OnBeginGesture, this);
        plugin->setCallback(CALLBACK_AUTOMATE_END, OnEndGesture, this);
        plugin->setCallback(CALLBACK_PARAMETER_CHANGED, OnParameterChanged, this);
        plugin->setCallback(CALLBACK_REFRESH, OnRefreshRequest, this);
    } catch (...) {
        // The instrument is destroyed here because the destructor will not run; plugin is cleared
        // before the exception goes on to AUWrapperOpen.
        plugin->destroy();
        plugin = nullptr;
        throw;
    }
}

AUWrapper::~AUWrapper() {
    // Views are told from a copy of the list, so changes to openCocoaViews during the calls leave
    // this loop intact.
    for (AUWrapperView* view : std::vector<AUWrapperView*>(openCocoaViews())) view->wrapperDeleted(this);
    if (plugin) {
        plugin->deactivate();
        plugin->destroy();
    }
}

// ---- lifecycle

Float64 AUWrapper::OutputSampleRate() {
    // Rate of output 0, which NegotiateChannelConfig requires every output to share; a missing
    // output 0 is thrown as an invalid element.
    AUOutputElement* out0 = GetOutput(0);
    if (!out0) throw OSStatus(kAudioUnitErr_InvalidElement);
    return out0->GetStreamFormat().mSampleRate;
}

void AUWrapper::CheckLatency() {
    int32_t latency = plugin->getLatency();
    // Announces the latency property only when the instrument's value differs from the last one
    // seen, so the per-cycle call from RenderBus costs a comparison.
    if (latency != lastLatency) {
        lastLatency = latency;
        PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
    }
}

OSStatus AUWrapper::Initialize() {
    MusicDeviceBase::Initialize();
    uint32_t inMask = 0, outMask = 0, buses = 0;
    // Any negotiation failure reports the format as unsupported, before the instrument or buffers
    // are touched.
    if (NegotiateChannelConfig(inMask, outMask, buses) != noErr) return kAudioUnitErr_FormatNotSupported;

    // No cycle renders while the unit is uninitialized, so nothing reads the
    // staged MIDI concurrently: what came since Cleanup is settled here.
    if (renderingPaused) {
        while (midiGate.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        DrainMidi(true);
        midiGate.clear(std::memory_order_release);
        renderingPaused = false;
    }

    // preparedFrames is the largest slice RenderBus accepts; CanSetMaxFrames keeps it fixed while
    // initialized.
    preparedFrames = GetMaxFramesPerSlice();
    // The configuration is set before rate, block size and activation, so the instrument activates
    // with the negotiated masks and bus count.
    plugin->setChannelConfig(int(inMask), int(outMask), int(buses));
    plugin->setRate(float(OutputSampleRate()));
    plugin->setBlockSize(int(preparedFrames));
    plugin->activate();

    // Every plug-in output and every host channel gets a buffer, so that
    // buses the instrument does not fill render silence.
    size_t total = 0;
    for (UInt32 i = 0; i < Outputs().GetNumberOfElements(); ++i) total += Outputs().GetIOElement(i)->NumberChannels();
    // Two instrument outputs against two stereo buses give 4 buffers; RenderBus fills buffers 0
    // and 1, so buffers 2 and 3 stay zero and bus 1 renders silence.
    busBuffers.resize(std::max(size_t(std::max(plugin->getOutputs(), 0)), total));
    for (auto& buffer : busBuffers) buffer.assign(preparedFrames, 0.0f);
    // Cleared flags make the first pull after initializing render a fresh cycle.
    std::fill(std::begin(busRendered), std::end(busRendered), false);

    CheckLatency();
    return noErr;
}

void AUWrapper::Cleanup() {
    MusicDeviceBase::Cleanup();
    plugin->reset();
    // Makes the next Initialize settle MIDI that arrives meanwhile into the held-note bookkeeping
    // rather than the instrument.
    renderingPaused = true;
    heldNotes.releaseAll();
}

OSStatus AUWrapper::Reset(AudioUnitScope scope, AudioUnitElement element) {
    // Re-applies rate and block size and reactivates before resetting.
    plugin->setRate(float(OutputSampleRate()));
    plugin->setBlockSize(int(GetMaxFramesPerSlice()));
    plugin->activate();
    plugin->reset();
    // Consumed by HandOverStagedMidi at the start of the next rendered cycle, so held notes are
    // released on the render thread.
    releaseRequested = true;
    // Clears the rendered flags so the next pull starts a new cycle.
    std::fill(std::begin(busRendered), std::end(busRendered), false);
    CheckLatency();
    return MusicDeviceBase::Reset(scope, element);
}

OSStatus AUWrapper::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                      const AudioStreamBasicDescription& previous,
                                      const AudioStreamBasicDescription& format) {
    // A rate the instrument does not serve changes nothing, on any element.
    if (!isServedSampleRate(format.mSampleRate)) return kAudioUnitErr_InvalidPropertyValue;
    return MusicDeviceBase::ChangeStreamFormat(scope, element, previous, format);
}

OSStatus AUWrapper::CanSetMaxFrames(UInt32 frames) const {
    // The buffers and the instrument's block were sized for it at Initialize.
    if (IsInitialized()) return kAudioUnitErr_Initialized;
    // Every element's buffers hold this many frames: beyond the instrument's
    // longest block it would cost memory without bound.
    return frames > UInt32(kMaxBlockFrames) ? OSStatus(kAudioUnitErr_InvalidPropertyValue) : OSStatus(noErr);
}

// Latency in samples over the output rate gives seconds: 64 samples at 48000 Hz are about 1.33 ms;
// a rate of 0 or less reports 0 instead of dividing.
Float64 AUWrapper::GetLatency() {
    Float64 rate = OutputSampleRate();
    return rate > 0.0 ? plugin->getLatency() / rate : 0.0;
}

// Tail time includes latency, so 64 samples of latency and a 4800-sample tail at 48000 Hz give
// about 0.1013 s.
Float64 AUWrapper::GetTailTime() {
    Float64 rate = OutputSampleRate();
    return rate > 0.0 ? (plugin->getLatency() + plugin->getTail()) / rate : 0.0;
}

bool AUWrapper::SupportsTail() { return plugin->getLatency() + plugin->getTail() > 0; }

// ---- properties

namespace {

// The bundle that holds the view factory: its folder when the library runs
// from a component bundle, else the library file itself.
CFStringRef copyViewBundlePath() {
    // The pool covers the Objective-C calls; the path is copied into a CF string before it drains,
    // so the returned string stays valid and the caller releases it.
    auto* pool = new NSAutoreleasePool;
    NSBundle* bundle = NSBundle::bundleForClass(ZelvaneEPianoCocoaViewFactory::classObject());
    CFStringRef path =
        bundle ? CFStringCreateWithCString(kCFAllocatorDefault, bundle->bundlePath()->UTF8String(), kCFStringEncodingUTF8)
               : nullptr;
    pool->drain();
    return path;
}

}  // namespace

// Sizes and writability for the global properties this unit answers itself; every other property
// and scope is left to MusicDeviceBase.
OSStatus AUWrapper::GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    UInt32& outDataSize, Boolean& outWritable) {
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
            case kAudioUnitProperty_CocoaUI:
                outDataSize = sizeof(AudioUnitCocoaViewInfo);
                outWritable = true;
                return noErr;
            case kAudioUnitProperty_ParameterStringFromValue:
                outDataSize = sizeof(AudioUnitParameterStringFromValue);
                outWritable = false;
                return noErr;
            case kAudioUnitProperty_OfflineRender:
                outDataSize = sizeof(UInt32);
                outWritable = true;
                return noErr;
            case kAudioUnitProperty_ParameterValueFromString:
                outDataSize = sizeof(AudioUnitParameterValueFromString);
                outWritable = false;
                return noErr;
            case kMusicDeviceProperty_InstrumentCount:
                outDataSize = sizeof(UInt32);
                outWritable = false;
                return noErr;
            case kWrapperProperty_PluginInterface:
            case kWrapperProperty_Wrapper:
                outDataSize = sizeof(void*);
                outWritable = false;
                return noErr;
        }
    }
    return MusicDeviceBase::GetPropertyInfo(id, scope, element, outDataSize, outWritable);
}

OSStatus AUWrapper::GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                void* outData) {
    if (scope == kAudioUnitScope_Global) {
        switch (id) {
            // The URL and class-name string are created here and handed over in the info, filling
            // only the first class slot; without a bundle path the property is reported invalid.
            case kAudioUnitProperty_CocoaUI: {
                CFStringRef path = copyViewBundlePath();
                if (!path) return kAudioUnitErr_InvalidProperty;
                auto* info = static_cast<AudioUnitCocoaViewInfo*>(outData);
                info->mCocoaAUViewBundleLocation =
                    CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
                CFRelease(path);
                info->mCocoaAUViewClass[0] =
                    CFStringCreateWithCString(kCFAllocatorDefault, kCocoaViewFactoryClassName, kCFStringEncodingASCII);
                return noErr;
            }
            case kAudioUnitProperty_ParameterStringFromValue: {
                auto* request = static_cast<AudioUnitParameterStringFromValue*>(outData);
                int index = int(request->inParamID);
                // Without a value the current one is formatted.
                float value = request->inValue ? *request->inValue : plugin->getParameter(index);
                char text[256] = {};
                plugin->getParamString(index, text, value);
                // Forces a terminator into the last byte, whatever the instrument wrote, before
                // conversion.
                text[sizeof text - 1] = 0;
                request->outString = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingASCII);
                return noErr;
            }
            case kAudioUnitProperty_OfflineRender:
                *static_cast<UInt32*>(outData) = offlineRender;
                return noErr;
            case kAudioUnitProperty_ParameterValueFromString: {
                auto* request = static_cast<AudioUnitParameterValueFromString*>(outData);
                if (!request->inString) return kAudioUnitErr_InvalidPropertyValue;
                // One byte per UTF-16 unit plus the terminator suffices for ASCII; a string with
                // other characters fails CFStringGetCString and is refused.
                CFIndex size = CFStringGetLength(request->inString) + 1;
                std::vector<char> text(size_t(size), 0);
                if (!CFStringGetCString(request->inString, text.data(), size, kCFStringEncodingASCII))
                    return kAudioUnitErr_InvalidPropertyValue;
                float value = plugin->getParamFromEdit(int(request->inParamID), text.data());
                // The negated test refuses negative results and NaN alike, since any comparison
                // with NaN is false.
                if (!(value >= 0.0f)) return kAudioUnitErr_InvalidPropertyValue;
                request->outValue = value;
                return noErr;
            }
            case kMusicDeviceProperty_InstrumentCount:
                *static_cast<UInt32*>(outData) = 1;
                return noErr;
            // Hands out raw pointers that the receiver does not own.
            case kWrapperProperty_PluginInterface:
                *static_cast<PluginInterface**>(outData) = plugin;
                return noErr;
            case kWrapperProperty_Wrapper:
                *static_cast<AUWrapper**>(outData) = this;
                return noErr;
        }
    }
    return MusicDeviceBase::GetProperty(id, scope, element, outData);
}

OSStatus AUWrapper::SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* inData, UInt32 inDataSize) {
    if (scope == kAudioUnitScope_Global && id == kAudioUnitProperty_OfflineRender) {
        // The value must be exactly one UInt32.
        if (inDataSize != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
        offlineRender = *static_cast<const UInt32*>(inData);
        plugin->setOffline(offlineRender != 0);
        // Latency listeners are told after the instrument's offline mode changes, so they read
        // GetLatency again.
        PropertyChanged(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
        return noErr;
    }
    return MusicDeviceBase::SetProperty(id, scope, element, inData, inDataSize);
}

// ---- parameters

OSStatus AUWrapper::GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& info) {
    // A null name marks an index the instrument lacks, so it doubles as the bounds check; every
    // parameter is then described as a generic 0 to 1 value with strings and a CF name.
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidParameter;
    const char* name = plugin->getParameterName(int(id));
    if (!name) return kAudioUnitErr_InvalidParameter;
    std::memset(&info, 0, sizeof info);
    info.flags = kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_IsReadable |
                 kAudioUnitParameterFlag_HasCFNameString | kAudioUnitParameterFlag_ValuesHaveStrings;
    info.name[0] = 0;
    info.cfNameString = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingASCII);
    info.unit = kAudioUnitParameterUnit_Generic;
    info.minValue = 0.0f;
    info.maxValue = 1.0f;
    info.defaultValue = 0.0f;
    return noErr;
}

OSStatus AUWrapper::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                 AudioUnitParameterValue& outValue) {
    if (scope != kAudioUnitScope_Global) return MusicDeviceBase::GetParameter(id, scope, element, outValue);
    // A negative parameter count is clamped to 0, which refuses every ID.
    if (id >= UInt32(std::max(plugin->getParameterCount(), 0))) return kAudioUnitErr_InvalidParameter;
    outValue = plugin->getParameter(int(id));
    return noErr;
}

OSStatus AUWrapper::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                 AudioUnitParameterValue value, UInt32 bufferOffsetInFrames) {
    if (scope != kAudioUnitScope_Global)
        return MusicDeviceBase::SetParameter(id, scope, element, value, bufferOffsetInFrames);
    if (id >= UInt32(std::max(plugin->getParameterCount(), 0))) return kAudioUnitErr_InvalidParameter;
    plugin->setParameter(int(id), value);
    return noErr;
}

// ---- instrument callbacks

void AUWrapper::NotifyParameterEvent(UInt32 eventType, int32_t index) {
    // Posted with no sender object, for the global-scope parameter of this instance.
    AudioUnitEvent event{};
    event.mEventType = eventType;
    event.mArgument.mParameter = {GetComponentInstance(), AudioUnitParameterID(index), kAudioUnitScope_Global, 0};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

namespace {
// Indices 0 to 63 get a bit in openGestureMask and others get 0: index 70 is still tracked in
// gestureParameters, but GestureIsOpen reports it closed, so its value changes send no event.
uint64_t gestureBit(int32_t index) { return index >= 0 && index < 64 ? uint64_t(1) << index : 0; }
}  // namespace

bool AUWrapper::OpenGesture(int32_t index) {
    // gestureParameters stays sorted under gestureLock; openGestureMask mirrors it for indices
    // below 64 so GestureIsOpen reads without the lock.
    std::lock_guard<std::mutex> guard(gestureLock);
    auto at = std::lower_bound(gestureParameters.begin(), gestureParameters.end(), index);
    // A second open of the same index returns false, so no duplicate begin event is sent.
    if (at != gestureParameters.end() && *at == index) return false;
    gestureParameters.insert(at, index);
    openGestureMask.fetch_or(gestureBit(index));
    return true;
}

bool AUWrapper::CloseGesture(int32_t index) {
    std::lock_guard<std::mutex> guard(gestureLock);
    auto at = std::lower_bound(gestureParameters.begin(), gestureParameters.end(), index);
    // Closing an index that is not open returns false and sends no end event.
    if (at == gestureParameters.end() || *at != index) return false;
    gestureParameters.erase(at);
    openGestureMask.fetch_and(~gestureBit(index));
    return true;
}

bool AUWrapper::GestureIsOpen(int32_t index) { return (openGestureMask.load() & gestureBit(index)) != 0; }

int AUWrapper::OnBeginGesture(PluginInterface*, void* context, const char*, void* payload, int size, int) {
    // A payload shorter than the four-byte index is refused with 0; once read, 1 is returned
    // whether or not an event goes out.
    if (size < 4 || !payload) return 0;
    auto* self = static_cast<AUWrapper*>(context);
    int32_t index;
    std::memcpy(&index, payload, sizeof index);
    // Negative indices and gestures already open are acknowledged without an event.
    if (index < 0 || !self->OpenGesture(index)) return 1;
    self->NotifyParameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, index);
    return 1;
}

int AUWrapper::OnEndGesture(PluginInterface*, void* context, const char*, void* payload, int size, int) {
    if (size < 4 || !payload) return 0;
    auto* self = static_cast<AUWrapper*>(context);
    int32_t index;
    std::memcpy(&index, payload, sizeof index);
    if (index < 0 || !self->CloseGesture(index)) return 1;
    self->NotifyParameterEvent(kAudioUnitEvent_EndParameterChangeGesture, index);
    return 1;
}

int AUWrapper::OnParameterChanged(PluginInterface*, void* context, const char*, void* payload, int size, int) {
    // Needs at least 8 bytes before copying a ParameterChange out of the payload.
    if (size < 8 || !payload) return 0;
    auto* self = static_cast<AUWrapper*>(context);
    ParameterChange change;
    std::memcpy(&change, payload, sizeof change);
    if (change.index < 0) return 1;
    // A value-change event goes out only inside an open gesture, while refreshRequested is set for
    // every accepted change.
    if (self->GestureIsOpen(change.index))
        self->NotifyParameterEvent(kAudioUnitEvent_ParameterValueChange, change.index);
    self->refreshRequested = true;
    return 1;
}

int AUWrapper::OnRefreshRequest(PluginInterface*, void* context, const char*, void*, int, int) {
    static_cast<AUWrapper*>(context)->refreshRequested = true;
    return 1;
}

// ---- state

OSStatus AUWrapper::SaveState(CFPropertyListRef* outData) {
    // The base dictionary is written first; the instrument's chunk is added to it under
    // "PluginState".
    OSStatus result = MusicDeviceBase::SaveState(outData);
    if (result != noErr) return result;
    // A first call with null only asks for the size; below 1 the base state is saved alone.
    if (plugin->saveState(nullptr) < 1) return noErr;
    void* buffer = nullptr;
    int size = plugin->saveState(&buffer);
    if (buffer && size >= 1) {
        // CFDataCreate copies the bytes, so the instrument's buffer can be freed afterwards.
        CFDataRef data = CFDataCreate(kCFAllocatorDefault, static_cast<const uint8_t*>(buffer), size);
        auto dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(*outData));
        CFDictionarySetValue(dict, CFSTR("PluginState"), data);
        CFRelease(data);
    }
    // freeBuffer runs whether or not a chunk was stored, including when the buffer stayed null.
    plugin->freeBuffer(buffer);
    return noErr;
}

OSStatus AUWrapper::RestoreState(CFPropertyListRef plist) {
    // The base state is restored first; a failure there skips the instrument chunk.
    OSStatus result = MusicDeviceBase::RestoreState(plist);
    if (result != noErr) return result;
    auto dict = static_cast<CFDictionaryRef>(plist);
    CFTypeRef value = CFDictionaryGetValue(dict, CFSTR("PluginState"));
    // Only data is a state chunk; anything else under the key is ignored.
    if (!value || CFGetTypeID(value) != CFDataGetTypeID()) return noErr;
    auto data = static_cast<CFDataRef>(value);
    CFIndex length = CFDataGetLength(data);
    // Empty chunks and lengths beyond int are not passed on, since loadState takes an int size.
    if (length >= 1 && length <= INT_MAX) plugin->loadState(CFDataGetBytePtr(data), int(length));
    return noErr;
}

// ---- opening

ComponentResult AUWrapperOpen(ComponentParameters* params, AUWrapperMaker make) {
    // paramSize must cover one pointer-sized entry before params[0] is read as the instance.
    if (!params || params->paramSize < sizeof(intptr_t)) return kAudio_ParamError;
    auto instance = reinterpret_cast<AudioComponentInstance>(params->params[0]);
    AUWrapper* unit = nullptr;
    try {
        // unit stays null if make throws, so the deletes below act only when PostConstructor
        // fails; a constructor failure has already destroyed the instrument.
        unit = make(instance);
        unit->PostConstructor();
        // Storage is set only on success, and is what later dispatch calls receive as the unit.
        SetComponentInstanceStorage(instance, unit);
        return noErr;
    } catch (const std::bad_alloc&) {
        delete unit;
        return memFullErr;
    } catch (OSStatus status) {
        delete unit;
        return status;
    } catch (SInt16 status) {
        delete unit;
        return status;
    } catch (...) {
        delete unit;
        return -1;
    }
}
