// Base classes of an Audio Unit: elements grouped in scopes, the properties
// every unit serves, parameters, class information, stream formats, buffer
// preparation and the render entry. A unit derives from AUBase (through
// MusicDeviceBase for an instrument) and overrides what it adds.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioUnitTypes.h"

class AUBase;

class AUElement {
public:
    explicit AUElement(AUBase* audioUnit);
    virtual ~AUElement();
    AUElement(const AUElement&) = delete;
    AUElement& operator=(const AUElement&) = delete;

    AUBase* GetAudioUnit() const { return mAudioUnit; }

    // Parameters with ids 0..count-1, all 0 at first.
    void UseIndexedParameters(UInt32 count);
    UInt32 GetNumberOfParameters() const { return UInt32(mParameters.size()); }
    // Both throw kAudioUnitErr_InvalidParameter for an id the element lacks.
    AudioUnitParameterValue GetParameter(AudioUnitParameterID id) const;
    void SetParameter(AudioUnitParameterID id, AudioUnitParameterValue value);

    // The element keeps its own reference to name; null clears it.
    void SetName(CFStringRef name);
    CFStringRef GetName() const { return mElementName; }

private:
    AUBase* const mAudioUnit;
    std::vector<AudioUnitParameterValue> mParameters;
    CFStringRef mElementName = nullptr;
};

class AUIOElement : public AUElement {
public:
    explicit AUIOElement(AUBase* audioUnit);
    ~AUIOElement() override;

    const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
    UInt32 NumberChannels() const { return mStreamFormat.mChannelsPerFrame; }

    virtual OSStatus SetStreamFormat(const AudioStreamBasicDescription& format);
    virtual bool NeedsBufferSpace() const = 0;
    // Each answers a count (tags, or the layout's size in bytes); a null
    // pointer asks for the count only.
    virtual UInt32 GetChannelLayoutTags(AudioChannelLayoutTag* outTags);
    virtual UInt32 GetAudioChannelLayout(AudioChannelLayout* outLayout, Boolean& outWritable);
    virtual OSStatus SetAudioChannelLayout(const AudioChannelLayout& layout);
    virtual OSStatus RemoveAudioChannelLayout();

    // Buffers: sized outside the render path, prepared on it without allocating.
    void AllocateBuffer(UInt32 maxFrames);
    void DeallocateBuffer();
    // Points the element's buffer list at its own memory for frames frames.
    void PrepareBuffer(UInt32 frames);
    // Points the element's buffer list at the caller's buffers.
    void UseExternalBuffer(AudioBufferList* list);
    // The buffer list prepared for the current render, or null.
    AudioBufferList* GetBufferList() const { return mCurrentList; }

protected:
    AudioStreamBasicDescription mStreamFormat;

private:
    std::vector<float> mBufferMemory;
    std::vector<uint8_t> mListStorage;
    UInt32 mAllocatedFrames = 0;
    UInt32 mAllocatedChannels = 0;
    AudioBufferList* mCurrentList = nullptr;
};

class AUInputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;
    // Inputs here are never connected to a render callback.
    bool IsCallback() const { return false; }
    bool NeedsBufferSpace() const override { return IsCallback(); }
};

class AUOutputElement : public AUIOElement {
public:
    using AUIOElement::AUIOElement;
    bool NeedsBufferSpace() const override { return true; }
};

class AUScope {
public:
    AUScope() = default;
    ~AUScope();
    AUScope(const AUScope&) = delete;
    AUScope& operator=(const AUScope&) = delete;

    void Initialize(AUBase* unit, AudioUnitScope scope, UInt32 numElements);
    AudioUnitScope GetScope() const { return mScope; }
    UInt32 GetNumberOfElements() const { return UInt32(mElements.size()); }
    // Grows through the unit's NewElement, shrinks by deleting from the end.
    void SetNumberOfElements(UInt32 count);
    AUElement* GetElement(UInt32 index) const { return index < mElements.size() ? mElements[index] : nullptr; }
    // Throws kAudioUnitErr_InvalidElement when there is no such element.
    AUElement* SafeGetElement(UInt32 index) const;
    AUIOElement* GetIOElement(UInt32 index) const;

private:
    AUBase* mUnit = nullptr;
    AudioUnitScope mScope = kAudioUnitScope_Global;
    std::vector<AUElement*> mElements;
};

class AUBase {
public:
    AUBase(AudioComponentInstance instance, UInt32 numInputElements, UInt32 numOutputElements,
           UInt32 numGroupElements = 0);
    virtual ~AUBase();
    AUBase(const AUBase&) = delete;
    AUBase& operator=(const AUBase&) = delete;

    virtual void PostConstructor() { CreateElements(); }
    virtual void PreDestructor() {}
    // Creates the elements of every scope once; later calls do nothing.
    void CreateElements();
    virtual AUElement* NewElement(AudioUnitScope scope, AudioUnitElement element);

    virtual UInt32 Version() { return 0; }

    OSStatus DoInitialize();
    void DoCleanup();
    OSStatus DoReset(AudioUnitScope scope, AudioUnitElement element);
    virtual OSStatus Initialize() { return noErr; }
    virtual void Cleanup() {}
    virtual OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) { return noErr; }
    bool IsInitialized() const { return mInitialized; }

    // Properties. The Dispatch functions serve the properties every unit has
    // and hand every other one to the virtual functions below.
    OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, Boolean& outWritable);
    OSStatus DispatchGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData);
    OSStatus DispatchSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    virtual OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& outDataSize, Boolean& outWritable);
    virtual OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 void* outData);
    virtual OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                 const void* inData, UInt32 inDataSize);
    // Whether a value of id holds references the caller takes over, or
    // inputs the caller fills in: such a value cannot be cut to a short buffer.
    virtual bool PropertyValueHoldsReferences(AudioUnitPropertyID id);
    // Once RemovePropertyListener returns, no other thread is still calling
    // the removed listener, unless it was called from inside a listener
    // (which must not wait for other walks).
    OSStatus AddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* refCon);
    OSStatus RemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc);
    // Tells the listeners of id; runs on the calling thread, the render
    // thread included: it neither locks nor allocates.
    void PropertyChanged(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    // Parameters (the element's own values unless a unit overrides them).
    virtual OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id,
                                      AudioUnitParameterInfo& outInfo);
    virtual OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue& outValue);
    virtual OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                  AudioUnitParameterValue value, UInt32 bufferOffsetInFrames);

    // Class information: a dictionary with "version", "type", "subtype",
    // "manufacturer", "name" and the global parameters under "data".
    virtual OSStatus SaveState(CFPropertyListRef* outData);
    virtual OSStatus RestoreState(CFPropertyListRef data);

    // Channels and formats.
    virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) { return 0; }
    virtual bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) { return !IsInitialized(); }
    virtual OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                        const AudioStreamBasicDescription& previous,
                                        const AudioStreamBasicDescription& format);
    const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope scope, AudioUnitElement element);
    virtual Float64 GetLatency() { return 0.0; }
    virtual Float64 GetTailTime() { return 0.0; }
    virtual bool SupportsTail() { return false; }

    UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }
    // Whether the host may change the maximum frames per slice to frames now.
    virtual OSStatus CanSetMaxFrames(UInt32 frames) const { return noErr; }

    // Render entry: checks the call, prepares the bus's buffers and asks
    // RenderBus for the audio.
    OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                      UInt32 frames, AudioBufferList& ioData);
    virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                            UInt32 frames) {
        return noErr;
    }
    virtual OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                               UInt32 frames);

    const HostCallbackInfo& GetHostCallbackInfo() const { return mHostCallbackInfo; }
    AudioComponentInstance GetComponentInstance() const { return mComponentInstance; }

    AUScope& GetScope(AudioUnitScope scope);  // throws kAudioUnitErr_InvalidScope
    AUScope& Globals() { return mGlobalScope; }
    AUScope& Inputs() { return mInputScope; }
    AUScope& Outputs() { return mOutputScope; }
    AUElement* GlobalElement() { return mGlobalScope.SafeGetElement(0); }
    // Null when there is no such element.
    AUInputElement* GetInput(UInt32 index);
    AUOutputElement* GetOutput(UInt32 index);

private:
    void ReallocateBuffers();

    const AudioComponentInstance mComponentInstance;
    const UInt32 mInitialInputs, mInitialOutputs, mInitialGroups;
    bool mElementsCreated = false;
    bool mInitialized = false;
    UInt32 mMaxFramesPerSlice = 1156;
    HostCallbackInfo mHostCallbackInfo{};
    AUScope mGlobalScope, mInputScope, mOutputScope, mGroupScope;

    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* refCon;
    };
    using ListenerList = std::vector<Listener>;
    // Publishes a changed copy of the listener list. A list once published is
    // never changed; the lists it replaced are freed when no thread reads.
    void ReplaceListeners(const Listener* added, AudioUnitPropertyID removedId, AudioUnitPropertyListenerProc removed);
    // Whether the calling thread is inside a walk, that is, in a listener.
    bool WalkingListeners() const;

    std::atomic<const ListenerList*> mListeners{nullptr};
    std::atomic<int> mListenerReaders{0};  // walks under way
    // The threads of the walks under way. More walks than slots at once go
    // unrecognised: a listener nested that deep that edits the list would
    // wait for its own walk.
    std::atomic<std::thread::id> mListenerWalkers[8];
    std::mutex mListenerEdits;             // guards mRetiredListeners and serialises edits
    std::vector<const ListenerList*> mRetiredListeners;
};
