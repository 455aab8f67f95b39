/*
 * Implements the shared machinery of an Audio Unit: elements that hold indexed parameters and a
 * name, input and output elements that add a stream format and per-channel float buffers, scopes
 * that own their elements, and AUBase, which ties them together. CreateElements must run first,
 * normally from PostConstructor; each scope then calls back into NewElement to build its elements.
 * Hosts reach the unit through the Dispatch property functions, which serve the common properties
 * themselves and forward every other id to virtual hooks. DoInitialize sizes the buffers from the
 * maximum frames per slice, and DoRender either points the output at the host's buffers or at its
 * own before calling RenderBus and Render. Listeners live in a copy-on-write list published
 * through an atomic pointer; PropertyChanged walks it without locking, and ReplaceListeners frees
 * the lists it replaced only once no walk is counted.
 */
#include "AUBase.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>

#include "Components.h"

// ---- AUElement

AUElement::AUElement(AUBase* audioUnit) : mAudioUnit(audioUnit) {}

// Releases the reference SetName took; a null name holds nothing.
AUElement::~AUElement() {
    if (mElementName) CFRelease(mElementName);
}

// assign replaces every value, so calling this again resets all parameters to 0.0f as well as
// resizing; a count of 3 gives ids 0, 1 and 2.
void AUElement::UseIndexedParameters(UInt32 count) { mParameters.assign(count, 0.0f); }

AudioUnitParameterValue AUElement::GetParameter(AudioUnitParameterID id) const {
    // Ids are vector indexes, so with three parameters an id of 3 is already out of range; the
    // error is thrown as an OSStatus value rather than returned.
    if (id >= mParameters.size()) throw OSStatus(kAudioUnitErr_InvalidParameter);
    return mParameters[id];
}

void AUElement::SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
    if (id >= mParameters.size()) throw OSStatus(kAudioUnitErr_InvalidParameter);
    mParameters[id] = value;
}

void AUElement::SetName(CFStringRef name) {
    // Retaining before releasing keeps setting the same name twice from dropping its last
    // reference before it is retained again.
    if (name) CFRetain(name);
    if (mElementName) CFRelease(mElementName);
    mElementName = name;
}

// ---- AUIOElement

AUIOElement::AUIOElement(AUBase* audioUnit) : AUElement(audioUnit) {
    // Default is 44.1 kHz stereo 32-bit float, non-interleaved: each buffer carries one channel,
    // so a frame and a packet are 4 bytes (one float), not 8.
    mStreamFormat = {};
    mStreamFormat.mSampleRate = 44100.0;
    mStreamFormat.mFormatID = kAudioFormatLinearPCM;
    mStreamFormat.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    mStreamFormat.mBytesPerPacket = 4;
    mStreamFormat.mFramesPerPacket = 1;
    mStreamFormat.mBytesPerFrame = 4;
    mStreamFormat.mChannelsPerFrame = 2;
    mStreamFormat.mBitsPerChannel = 32;
}

AUIOElement::~AUIOElement() = default;

// Stores the format without checking it; DispatchSetProperty runs validFormat before the call
// reaches here. Buffers are not resized here; they take NumberChannels at the next AllocateBuffer.
OSStatus AUIOElement::SetStreamFormat(const AudioStreamBasicDescription& format) {
    mStreamFormat = format;
    return noErr;
}

// A count of 0 means no tags, which DispatchGetPropertyInfo reports as
// kAudioUnitErr_InvalidProperty.
UInt32 AUIOElement::GetChannelLayoutTags(AudioChannelLayoutTag*) { return 0; }

// A size of 0 means no layout, so the property reads as absent unless a subclass overrides this.
UInt32 AUIOElement::GetAudioChannelLayout(AudioChannelLayout*, Boolean& outWritable) {
    outWritable = false;
    return 0;
}

// By default every layout is refused, and removal succeeds because nothing is stored.
OSStatus AUIOElement::SetAudioChannelLayout(const AudioChannelLayout&) { return kAudioUnitErr_InvalidProperty; }

OSStatus AUIOElement::RemoveAudioChannelLayout() { return noErr; }

// Drops the current list first, so no pointer into memory about to be replaced or freed survives.
// An element that needs no space (the inputs here) frees its buffers instead. assign may allocate,
// so this belongs outside the render path.
void AUIOElement::AllocateBuffer(UInt32 maxFrames) {
    UInt32 channels = NumberChannels();
    mCurrentList = nullptr;
    if (!NeedsBufferSpace()) {
        DeallocateBuffer();
        return;
    }
    // One contiguous block: channel i starts i * maxFrames floats in; 2 channels at 512 frames
    // give 1024 floats.
    mBufferMemory.assign(size_t(maxFrames) * channels, 0.0f);
    // AudioBufferList declares one AudioBuffer inline, so channels - 1 more are appended; with
    // zero channels only the bare struct is kept.
    mListStorage.assign(sizeof(AudioBufferList) + sizeof(AudioBuffer) * (channels ? channels - 1 : 0), 0);
    mAllocatedFrames = maxFrames;
    mAllocatedChannels = channels;
}

void AUIOElement::DeallocateBuffer() {
    mBufferMemory.clear();
    // clear alone keeps the capacity; shrink_to_fit gives it back.
    mBufferMemory.shrink_to_fit();
    mListStorage.clear();
    mAllocatedFrames = mAllocatedChannels = 0;
    mCurrentList = nullptr;
}

// Only writes into storage AllocateBuffer made, so it never allocates. With no storage, or more
// frames than were allocated, the list becomes null, which DoRender turns into kAudio_ParamError
// after rendering.
void AUIOElement::PrepareBuffer(UInt32 frames) {
    if (mListStorage.empty() || frames > mAllocatedFrames) {
        mCurrentList = nullptr;
        return;
    }
    auto* list = reinterpret_cast<AudioBufferList*>(mListStorage.data());
    list->mNumberBuffers = mAllocatedChannels;
    for (UInt32 i = 0; i < mAllocatedChannels; ++i) {
        list->mBuffers[i].mNumberChannels = 1;
        // The byte size follows the frames asked for, while the channel stride stays at the
        // allocated frames: 256 frames of a 512-frame allocation give 1024 bytes per buffer,
        // starting 512 floats apart.
        list->mBuffers[i].mDataByteSize = frames * sizeof(float);
        list->mBuffers[i].mData = mBufferMemory.data() + size_t(i) * mAllocatedFrames;
    }
    mCurrentList = list;
}

// Keeps the caller's pointer without copying or checking it; it stays current until the next
// prepare, allocate or deallocate replaces it.
void AUIOElement::UseExternalBuffer(AudioBufferList* list) { mCurrentList = list; }

// ---- AUScope

AUScope::~AUScope() {
    // The scope owns its elements, which NewElement created with new.
    for (AUElement* e : mElements) delete e;
}

// mUnit must be set before SetNumberOfElements, because growing calls mUnit->NewElement.
void AUScope::Initialize(AUBase* unit, AudioUnitScope scope, UInt32 numElements) {
    mUnit = unit;
    mScope = scope;
    SetNumberOfElements(numElements);
}

// Shrinking deletes from the end, so the remaining elements keep their indexes. Growing passes
// each new index, so going from 1 to 3 calls NewElement with 1 and then 2.
void AUScope::SetNumberOfElements(UInt32 count) {
    while (mElements.size() > count) {
        delete mElements.back();
        mElements.pop_back();
    }
    mElements.reserve(count);
    while (mElements.size() < count) mElements.push_back(mUnit->NewElement(mScope, UInt32(mElements.size())));
}

AUElement* AUScope::SafeGetElement(UInt32 index) const {
    AUElement* e = GetElement(index);
    if (!e) throw OSStatus(kAudioUnitErr_InvalidElement);
    return e;
}

// A plain AUElement, as in the global and group scopes, fails the cast and gives the same error as
// a missing index.
AUIOElement* AUScope::GetIOElement(UInt32 index) const {
    auto* io = dynamic_cast<AUIOElement*>(SafeGetElement(index));
    if (!io) throw OSStatus(kAudioUnitErr_InvalidElement);
    return io;
}

// ---- AUBase

AUBase::AUBase(AudioComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : mComponentInstance(instance),
      mInitialInputs(numInputElements),
      mInitialOutputs(numOutputElements),
      mInitialGroups(numGroupElements) {}

// Frees the published list and every replaced list ReplaceListeners had not yet freed.
AUBase::~AUBase() {
    delete mListeners.load();
    for (const ListenerList* list : mRetiredListeners) delete list;
}

// The guard keeps a second call from rebuilding elements whose parameters or names were already
// set. The global scope always gets exactly one element, the one GlobalElement reads.
void AUBase::CreateElements() {
    if (mElementsCreated) return;
    mGlobalScope.Initialize(this, kAudioUnitScope_Global, 1);
    mInputScope.Initialize(this, kAudioUnitScope_Input, mInitialInputs);
    mOutputScope.Initialize(this, kAudioUnitScope_Output, mInitialOutputs);
    mGroupScope.Initialize(this, kAudioUnitScope_Group, mInitialGroups);
    mElementsCreated = true;
}

// The element index is ignored; the global and group scopes both get plain elements.
AUElement* AUBase::NewElement(AudioUnitScope scope, AudioUnitElement) {
    switch (scope) {
        case kAudioUnitScope_Input:
            return new AUInputElement(this);
        case kAudioUnitScope_Output:
            return new AUOutputElement(this);
        default:
            return new AUElement(this);
    }
}

// The switch has no default, so every scope other than these four reaches the throw below it.
AUScope& AUBase::GetScope(AudioUnitScope scope) {
    switch (scope) {
        case kAudioUnitScope_Global:
            return mGlobalScope;
        case kAudioUnitScope_Input:
            return mInputScope;
        case kAudioUnitScope_Output:
            return mOutputScope;
        case kAudioUnitScope_Group:
            return mGroupScope;
    }
    throw OSStatus(kAudioUnitErr_InvalidScope);
}

// Null both for a missing index and for an element that is not an input.
AUInputElement* AUBase::GetInput(UInt32 index) { return dynamic_cast<AUInputElement*>(mInputScope.GetElement(index)); }

AUOutputElement* AUBase::GetOutput(UInt32 index) {
    return dynamic_cast<AUOutputElement*>(mOutputScope.GetElement(index));
}

// The flag is set only after Initialize succeeds, so a failed Initialize leaves the unit
// uninitialized and without buffers. A repeat call returns noErr without running Initialize again.
OSStatus AUBase::DoInitialize() {
    if (mInitialized) return noErr;
    OSStatus result = Initialize();
    if (result != noErr) return result;
    mInitialized = true;
    ReallocateBuffers();
    return noErr;
}

// Cleanup runs while the unit still counts as initialized; then the buffers of every input and
// output element are freed.
void AUBase::DoCleanup() {
    if (!mInitialized) return;
    Cleanup();
    mInitialized = false;
    for (AUScope* s : {&mInputScope, &mOutputScope})
        for (UInt32 i = 0; i < s->GetNumberOfElements(); ++i) s->GetIOElement(i)->DeallocateBuffer();
}

OSStatus AUBase::DoReset(AudioUnitScope scope, AudioUnitElement element) { return Reset(scope, element); }

// Uses the current mMaxFramesPerSlice; it runs from DoInitialize and when that maximum changes on
// an initialized unit.
void AUBase::ReallocateBuffers() {
    for (AUScope* s : {&mInputScope, &mOutputScope})
        for (UInt32 i = 0; i < s->GetNumberOfElements(); ++i) s->GetIOElement(i)->AllocateBuffer(mMaxFramesPerSlice);
}

// Returns a reference to the element's stored format; an unknown scope or element throws.
const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope scope, AudioUnitElement element) {
    return GetScope(scope).GetIOElement(element)->GetStreamFormat();
}

// The base ignores the previous format and stores the new one; a unit overrides this to accept or
// refuse, for example, a sample rate.
OSStatus AUBase::ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription&,
                                    const AudioStreamBasicDescription& format) {
    return GetScope(scope).GetIOElement(element)->SetStreamFormat(format);
}

namespace {

bool isIOScope(AudioUnitScope scope) { return scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output; }

// Accepts only 32-bit float linear PCM with at least one channel; 16-bit integer PCM fails on both
// the flag and the bit count. Interleaving and the byte counts are not checked.
bool validFormat(const AudioStreamBasicDescription& f) {
    // The sample rate is the unit's to judge (ChangeStreamFormat).
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) &&
           f.mBitsPerChannel == 32 && f.mChannelsPerFrame >= 1;
}

}  // namespace

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         UInt32& outDataSize, Boolean& outWritable) {
    // Cleared first, so every branch that does not set it reports the property as read-only.
    outWritable = false;
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof(CFPropertyListRef);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_SampleRate:
        case kAudioUnitProperty_StreamFormat:
            if (!isIOScope(scope)) return kAudioUnitErr_InvalidScope;
            // Called only so that a missing or non-I/O element throws.
            GetScope(scope).GetIOElement(element);
            outDataSize = id == kAudioUnitProperty_SampleRate ? sizeof(Float64) : sizeof(AudioStreamBasicDescription);
            // By default this is writable only before initialization.
            outWritable = StreamFormatWritable(scope, element);
            return noErr;
        case kAudioUnitProperty_ParameterList:
            // Only global parameters are counted; 4 of them give 16 bytes, and any other scope
            // gives 0.
            outDataSize = scope == kAudioUnitScope_Global
                              ? GlobalElement()->GetNumberOfParameters() * sizeof(AudioUnitParameterID)
                              : 0;
            return noErr;
        case kAudioUnitProperty_ParameterInfo:
            outDataSize = sizeof(AudioUnitParameterInfo);
            return noErr;
        case kAudioUnitProperty_ElementCount:
            // Called only to throw for an unknown scope.
            GetScope(scope);
            outDataSize = sizeof(UInt32);
            return noErr;
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            // Tail time exists only for units whose SupportsTail answers true.
            if (id == kAudioUnitProperty_TailTime && !SupportsTail()) return kAudioUnitErr_InvalidProperty;
            outDataSize = sizeof(Float64);
            return noErr;
        case kAudioUnitProperty_SupportedNumChannels: {
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            // A null pointer asks for the count alone; 0 means the unit declares no channel
            // configurations, so the property is absent.
            UInt32 n = SupportedNumChannels(nullptr);
            if (n == 0) return kAudioUnitErr_InvalidProperty;
            outDataSize = n * sizeof(AUChannelInfo);
            return noErr;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof(UInt32);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_AudioChannelLayout: {
            if (!isIOScope(scope)) return kAudioUnitErr_InvalidScope;
            UInt32 size = GetScope(scope).GetIOElement(element)->GetAudioChannelLayout(nullptr, outWritable);
            if (size == 0) return kAudioUnitErr_InvalidProperty;
            outDataSize = size;
            return noErr;
        }
        case kAudioUnitProperty_SupportedChannelLayoutTags: {
            if (!isIOScope(scope)) return kAudioUnitErr_InvalidScope;
            UInt32 n = GetScope(scope).GetIOElement(element)->GetChannelLayoutTags(nullptr);
            if (n == 0) return kAudioUnitErr_InvalidProperty;
            outDataSize = n * sizeof(AudioChannelLayoutTag);
            return noErr;
        }
        case kAudioUnitProperty_HostCallbacks:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            outDataSize = sizeof(HostCallbackInfo);
            outWritable = true;
            return noErr;
        case kAudioUnitProperty_ElementName:
            // Called only so that a missing element throws.
            GetScope(scope).SafeGetElement(element);
            outDataSize = sizeof(CFStringRef);
            return noErr;
        default:
            return GetPropertyInfo(id, scope, element, outDataSize, outWritable);
    }
}

// Writes into outData without size checks, relying on the caller having sized it from
// DispatchGetPropertyInfo.
OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* outData) {
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
            // The dictionary SaveState creates goes to the caller with its reference.
            return SaveState(static_cast<CFPropertyListRef*>(outData));
        case kAudioUnitProperty_SampleRate:
            *static_cast<Float64*>(outData) = GetStreamFormat(scope, element).mSampleRate;
            return noErr;
        case kAudioUnitProperty_StreamFormat:
            *static_cast<AudioStreamBasicDescription*>(outData) = GetStreamFormat(scope, element);
            return noErr;
        case kAudioUnitProperty_ParameterList: {
            // Other scopes leave the buffer untouched, matching the size of 0 the info call gave.
            if (scope != kAudioUnitScope_Global) return noErr;
            auto* ids = static_cast<AudioUnitParameterID*>(outData);
            // Parameters are indexed, so the ids are simply 0 to count - 1.
            for (UInt32 i = 0; i < GlobalElement()->GetNumberOfParameters(); ++i) ids[i] = i;
            return noErr;
        }
        case kAudioUnitProperty_ParameterInfo:
            // The element argument carries the parameter id.
            return GetParameterInfo(scope, element, *static_cast<AudioUnitParameterInfo*>(outData));
        case kAudioUnitProperty_ElementCount:
            *static_cast<UInt32*>(outData) = GetScope(scope).GetNumberOfElements();
            return noErr;
        case kAudioUnitProperty_Latency:
            *static_cast<Float64*>(outData) = GetLatency();
            return noErr;
        case kAudioUnitProperty_TailTime:
            *static_cast<Float64*>(outData) = GetTailTime();
            return noErr;
        case kAudioUnitProperty_SupportedNumChannels: {
            const AUChannelInfo* infos = nullptr;
            UInt32 n = SupportedNumChannels(&infos);
            // Copies only when the unit supplies both a count and its table.
            if (n && infos) std::memcpy(outData, infos, n * sizeof(AUChannelInfo));
            return noErr;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice:
            *static_cast<UInt32*>(outData) = mMaxFramesPerSlice;
            return noErr;
        case kAudioUnitProperty_AudioChannelLayout: {
            // The writable flag is not needed when reading and is discarded.
            Boolean writable;
            GetScope(scope).GetIOElement(element)->GetAudioChannelLayout(static_cast<AudioChannelLayout*>(outData),
                                                                          writable);
            return noErr;
        }
        case kAudioUnitProperty_SupportedChannelLayoutTags:
            GetScope(scope).GetIOElement(element)->GetChannelLayoutTags(static_cast<AudioChannelLayoutTag*>(outData));
            return noErr;
        case kAudioUnitProperty_HostCallbacks:
            *static_cast<HostCallbackInfo*>(outData) = mHostCallbackInfo;
            return noErr;
        case kAudioUnitProperty_ElementName: {
            CFStringRef name = GetScope(scope).SafeGetElement(element)->GetName();
            if (!name) return kAudioUnitErr_PropertyNotInUse;
            *static_cast<CFStringRef*>(outData) = static_cast<CFStringRef>(CFRetain(name));
            return noErr;
        }
        default:
            return GetProperty(id, scope, element, outData);
    }
}

OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     const void* inData, UInt32 inDataSize) {
    switch (id) {
        case kAudioUnitProperty_ClassInfo: {
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            // The size is checked before the pointer is read; listeners are told only if the
            // restore succeeds.
            if (inDataSize != sizeof(CFPropertyListRef)) return kAudioUnitErr_InvalidPropertyValue;
            OSStatus result = RestoreState(*static_cast<const CFPropertyListRef*>(inData));
            if (result == noErr) PropertyChanged(id, scope, element);
            return result;
        }
        case kAudioUnitProperty_SampleRate:
        case kAudioUnitProperty_StreamFormat: {
            if (!isIOScope(scope)) return kAudioUnitErr_InvalidScope;
            AUIOElement* io = GetScope(scope).GetIOElement(element);
            // The element is looked up before writability is checked, so a bad element throws
            // before a not-writable error can be returned.
            if (!StreamFormatWritable(scope, element)) return kAudioUnitErr_PropertyNotWritable;
            AudioStreamBasicDescription format = io->GetStreamFormat();
            // A sample rate replaces only the rate in the current format; setting 48000 on the
            // default gives 48 kHz float stereo, which validFormat then checks as a whole.
            if (id == kAudioUnitProperty_SampleRate) {
                if (inDataSize != sizeof(Float64)) return kAudioUnitErr_InvalidPropertyValue;
                format.mSampleRate = *static_cast<const Float64*>(inData);
            } else {
                if (inDataSize != sizeof(AudioStreamBasicDescription)) return kAudioUnitErr_InvalidPropertyValue;
                std::memcpy(&format, inData, sizeof format);
            }
            if (!validFormat(format)) return kAudioUnitErr_FormatNotSupported;
            AudioStreamBasicDescription previous = io->GetStreamFormat();
            OSStatus result = ChangeStreamFormat(scope, element, previous, format);
            // Both ids notify StreamFormat listeners; those registered for SampleRate are not
            // called from here.
            if (result == noErr) PropertyChanged(kAudioUnitProperty_StreamFormat, scope, element);
            return result;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice: {
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            if (inDataSize != sizeof(UInt32)) return kAudioUnitErr_InvalidPropertyValue;
            UInt32 frames = *static_cast<const UInt32*>(inData);
            // Zero is refused, and an unchanged value returns early, without asking the unit,
            // reallocating or notifying.
            if (frames == 0) return kAudio_ParamError;
            if (frames == mMaxFramesPerSlice) return noErr;
            if (OSStatus refused = CanSetMaxFrames(frames)) return refused;
            mMaxFramesPerSlice = frames;
            // An uninitialized unit gets buffers of the new size at DoInitialize; an initialized
            // one reallocates here, on the calling thread.
            if (mInitialized) ReallocateBuffers();
            PropertyChanged(id, scope, element);
            return noErr;
        }
        case kAudioUnitProperty_AudioChannelLayout: {
            if (!isIOScope(scope)) return kAudioUnitErr_InvalidScope;
            // A layout is its header and as many descriptions as it counts; one
            // without descriptions may also come as the whole declared struct.
            constexpr size_t header = offsetof(AudioChannelLayout, mChannelDescriptions);
            // Checked before mNumberChannelDescriptions is read, so the count is read only from
            // bytes that were passed.
            if (inDataSize < header) return kAudioUnitErr_InvalidPropertyValue;
            auto* layout = static_cast<const AudioChannelLayout*>(inData);
            // With 2 descriptions the size must be the header plus two AudioChannelDescription
            // records.
            const size_t size = header + size_t(layout->mNumberChannelDescriptions) * sizeof(AudioChannelDescription);
            // sizeof(AudioChannelLayout) includes one declared description, so a layout with none
            // is accepted either as the header alone or as the full struct.
            const bool whole = layout->mNumberChannelDescriptions == 0 && inDataSize == sizeof(AudioChannelLayout);
            if (inDataSize != size && !whole) return kAudioUnitErr_InvalidPropertyValue;
            OSStatus result = GetScope(scope).GetIOElement(element)->SetAudioChannelLayout(*layout);
            if (result == noErr) PropertyChanged(id, scope, element);
            return result;
        }
        case kAudioUnitProperty_HostCallbacks:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            // Part of a function pointer would be called at the next render.
            if (inDataSize != sizeof mHostCallbackInfo) return kAudioUnitErr_InvalidPropertyValue;
            // Copied as raw bytes; no listeners are told.
            std::memcpy(&mHostCallbackInfo, inData, sizeof mHostCallbackInfo);
            return noErr;
        // Properties the unit serves but never lets the host set.
        case kAudioUnitProperty_SupportedNumChannels:
        case kAudioUnitProperty_ParameterList:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_ElementCount:
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
        case kAudioUnitProperty_SupportedChannelLayoutTags:
        case kAudioUnitProperty_ElementName:
            return kAudioUnitErr_PropertyNotWritable;
        default:
            return SetProperty(id, scope, element, inData, inDataSize);
    }
}

// Together with the two defaults below, this makes any id neither the Dispatch functions nor a
// subclass handle read as kAudioUnitErr_InvalidProperty.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, UInt32&, Boolean&) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::GetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, void*) {
    return kAudioUnitErr_InvalidProperty;
}

OSStatus AUBase::SetProperty(AudioUnitPropertyID, AudioUnitScope, AudioUnitElement, const void*, UInt32) {
    return kAudioUnitErr_InvalidProperty;
}

// Every other id answers false, including ids a unit adds, unless it overrides this.
bool AUBase::PropertyValueHoldsReferences(AudioUnitPropertyID id) {
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
        case kAudioUnitProperty_ParameterInfo:
        case kAudioUnitProperty_ElementName:
        case kAudioUnitProperty_CocoaUI:
        case kAudioUnitProperty_ParameterStringFromValue:
        case kAudioUnitProperty_ParameterValueFromString:
            return true;
    }
    return false;
}

// A null proc is refused. Duplicates are kept: adding the same proc twice for one id makes two
// entries, and each is called.
OSStatus AUBase::AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon) {
    if (!proc) return kAudio_ParamError;
    const Listener added{id, proc, refCon};
    ReplaceListeners(&added, 0, nullptr);
    return noErr;
}

// A null proc is a no-op. Removal compares only id and proc, not refCon, so one call drops every
// matching entry; removing a pair that is absent still publishes a copy and returns noErr.
OSStatus AUBase::RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    if (proc) ReplaceListeners(nullptr, id, proc);
    return noErr;
}

void AUBase::ReplaceListeners(const Listener* added, AudioUnitPropertyID removedId,
                              AudioUnitPropertyListenerProc removed) {
    {
        std::lock_guard<std::mutex> edit(mListenerEdits);
        const ListenerList* old = mListeners.load();
        // Reserving before publishing means the push_back after the store cannot throw, so once
        // the new list is out, the old one is always kept for freeing.
        mRetiredListeners.reserve(mRetiredListeners.size() + 1);
        auto* next = new ListenerList(old ? *old : ListenerList{});
        if (added) next->push_back(*added);
        // The copy is edited before it is stored, so a walk never sees a list while it changes.
        if (removed) std::erase_if(*next, [&](const Listener& l) { return l.id == removedId && l.proc == removed; });
        mListeners.store(next);
        if (old) mRetiredListeners.push_back(old);
    }
    // A listener that edits the list from inside a notification walks an
    // older list itself, so neither waits nor frees; waiting there could
    // also wait for another thread doing the same.
    if (WalkingListeners()) return;
    while (mListenerReaders.load() > 0) std::this_thread::yield();
    std::vector<const ListenerList*> unused;
    {
        // A walk that starts now reads the current list, never a retired one.
        std::lock_guard<std::mutex> edit(mListenerEdits);
        // If a walk started after the wait, the retired lists stay for a later edit or the
        // destructor; otherwise they are taken out under the lock and deleted after it, so
        // deleting never holds the mutex.
        if (mListenerReaders.load() == 0) unused.swap(mRetiredListeners);
    }
    for (const ListenerList* list : unused) delete list;
}

// The walker slots must be lock-free atomics so that PropertyChanged can claim and release a slot
// without locking.
static_assert(std::atomic<std::thread::id>::is_always_lock_free);

// A free slot holds a default-constructed id, which never equals a running thread's id.
bool AUBase::WalkingListeners() const {
    const std::thread::id self = std::this_thread::get_id();
    for (const auto& slot : mListenerWalkers)
        if (slot.load() == self) return true;
    return false;
}

void AUBase::PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    // Thread-local storage may allocate at a thread's first use, so the walk
    // registers its thread in the unit instead.
    struct Walk {
        AUBase* unit;
        std::atomic<std::thread::id>* slot = nullptr;
        // The reader count rises before the list is loaded, so an editor that sees zero after
        // publishing knows any later walk will load the newer list.
        explicit Walk(AUBase* u) : unit(u) {
            unit->mListenerReaders.fetch_add(1);
            const std::thread::id self = std::this_thread::get_id();
            for (auto& s : unit->mListenerWalkers) {
                std::thread::id none;
                // Claims the first free slot by swapping in this thread's id; when all eight are
                // taken, slot stays null and the walk is counted but unregistered.
                if (s.compare_exchange_strong(none, self)) {
                    slot = &s;
                    break;
                }
            }
        }
        // The slot is released before the count drops, so an editor that sees zero finds no stale
        // registration either.
        ~Walk() {
            if (slot) slot->store(std::thread::id());
            unit->mListenerReaders.fetch_sub(1);
        }
    } walk(this);
    // The list is loaded once: a listener that edits it publishes a new copy, while this walk
    // keeps going on the old one, which cannot be freed while the walk is counted. Matching
    // listeners run in the order they were added.
    if (const ListenerList* list = mListeners.load())
        for (const Listener& l : *list)
            if (l.id == id) l.proc(l.refCon, mComponentInstance, id, scope, element);
}

// By default no parameter has info, whatever the scope.
OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
    return kAudioUnitErr_InvalidParameter;
}

// A bad scope, element or id throws from the lookups rather than returning a status.
OSStatus AUBase::GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue& outValue) {
    outValue = GetScope(scope).SafeGetElement(element)->GetParameter(id);
    return noErr;
}

// The buffer offset is ignored, so the value takes effect at once.
OSStatus AUBase::SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                              AudioUnitParameterValue value, UInt32) {
    GetScope(scope).SafeGetElement(element)->SetParameter(id, value);
    return noErr;
}

namespace {

// The dictionary retains the number, so the creating reference is released here.
void setNumber(CFMutableDictionaryRef dict, CFStringRef key, int32_t value) {
    CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value);
    CFDictionarySetValue(dict, key, n);
    CFRelease(n);
}

// A missing key, a value of another type or a value that does not convert exactly to a 32-bit
// integer all count as unequal.
bool numberEquals(CFDictionaryRef dict, CFStringRef key, int32_t expected) {
    auto n = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, key));
    int32_t value = 0;
    return n && CFGetTypeID(n) == CFNumberGetTypeID() && CFNumberGetValue(n, kCFNumberSInt32Type, &value) &&
           value == expected;
}

}  // namespace

// The dictionary is built with CF type callbacks, so it retains its keys and values; the caller
// takes over its reference through outData.
OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
    if (!outData) return kAudio_ParamError;
    AudioComponentDescription desc = GetComponentInstanceDescription(mComponentInstance);
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    setNumber(dict, CFSTR("version"), 0);
    // The four-character codes are stored as signed 32-bit numbers; the cast keeps their bits,
    // matching numberEquals on restore.
    setNumber(dict, CFSTR("type"), int32_t(desc.componentType));
    setNumber(dict, CFSTR("subtype"), int32_t(desc.componentSubType));
    setNumber(dict, CFSTR("manufacturer"), int32_t(desc.componentManufacturer));
    CFDictionarySetValue(dict, CFSTR("name"), CFSTR("Untitled"));

    // Global parameters as pairs of little-endian id and value.
    AUElement* global = GlobalElement();
    std::vector<uint8_t> bytes;
    // Each record is 8 bytes, the id in the first four and the float value in the last four; two
    // parameters give 16 bytes. With no parameters, empty data is still stored.
    for (UInt32 i = 0; i < global->GetNumberOfParameters(); ++i) {
        AudioUnitParameterValue v = global->GetParameter(i);
        uint8_t record[8];
        std::memcpy(record, &i, 4);
        std::memcpy(record + 4, &v, 4);
        bytes.insert(bytes.end(), record, record + 8);
    }
    CFDataRef data = CFDataCreate(kCFAllocatorDefault, bytes.data(), CFIndex(bytes.size()));
    CFDictionarySetValue(dict, CFSTR("data"), data);
    CFRelease(data);
    *outData = dict;
    return noErr;
}

// Anything but a dictionary is refused before any key is read.
OSStatus AUBase::RestoreState(CFPropertyListRef plist) {
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    auto dict = static_cast<CFDictionaryRef>(plist);
    AudioComponentDescription desc = GetComponentInstanceDescription(mComponentInstance);
    // All four numbers must match this instance's description, or nothing is changed.
    if (!numberEquals(dict, CFSTR("version"), 0) || !numberEquals(dict, CFSTR("type"), int32_t(desc.componentType)) ||
        !numberEquals(dict, CFSTR("subtype"), int32_t(desc.componentSubType)) ||
        !numberEquals(dict, CFSTR("manufacturer"), int32_t(desc.componentManufacturer)))
        return kAudioUnitErr_InvalidPropertyValue;
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("data")));
    // Missing data, or data of another type, still succeeds and changes nothing.
    if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
        AUElement* global = GlobalElement();
        const uint8_t* p = CFDataGetBytePtr(data);
        // Only whole records are read: 20 bytes give two records, and the last 4 bytes are
        // ignored.
        for (CFIndex at = 0; at + 8 <= CFDataGetLength(data); at += 8) {
            UInt32 id;
            AudioUnitParameterValue v;
            std::memcpy(&id, p + at, 4);
            std::memcpy(&v, p + at + 4, 4);
            // Ids beyond the unit's count are skipped rather than thrown for; parameters absent
            // from the data keep their current values.
            if (id < global->GetNumberOfParameters()) global->SetParameter(id, v);
        }
    }
    return noErr;
}

OSStatus AUBase::RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                           UInt32 frames) {
    // Only bus 0 is rendered; a unit with more output buses overrides this.
    if (bus != 0) return kAudioUnitErr_InvalidElement;
    return Render(ioActionFlags, timeStamp, frames);
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                          UInt32 frames, AudioBufferList& ioData) {
    // The checks run in order, so an uninitialized unit fails before the frame count or bus is
    // looked at.
    if (!mInitialized) return kAudioUnitErr_Uninitialized;
    if (frames > mMaxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
    AUOutputElement* output = GetOutput(bus);
    if (!output) return kAudioUnitErr_InvalidElement;
    // The output is non-interleaved, so the host must pass one buffer per channel of the output's
    // format.
    if (ioData.mNumberBuffers != output->NumberChannels()) return kAudio_ParamError;

    // The host's buffers are used only when every one has memory; a single null pointer makes the
    // whole list use the unit's own.
    bool external = true;
    for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i)
        if (!ioData.mBuffers[i].mData) external = false;
    // The unit writes whole slices into the host's buffers.
    if (external)
        for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i)
            if (ioData.mBuffers[i].mDataByteSize < size_t(frames) * sizeof(float)) return kAudio_ParamError;
    // Either way the output element's list is set before Render runs, so Render reads it from the
    // element.
    if (external)
        output->UseExternalBuffer(&ioData);
    else
        output->PrepareBuffer(frames);

    OSStatus result = RenderBus(ioActionFlags, timeStamp, bus, frames);
    // On success the host's null pointers are filled with the unit's buffers and their byte sizes.
    if (result == noErr && !external) {
        // The host asked to be handed the unit's own buffers.
        AudioBufferList* own = output->GetBufferList();
        // A null list means PrepareBuffer found no storage or too few allocated frames.
        if (!own) return kAudio_ParamError;
        for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
            ioData.mBuffers[i].mData = own->mBuffers[i].mData;
            ioData.mBuffers[i].mDataByteSize = own->mBuffers[i].mDataByteSize;
        }
    }
    return result;
}
