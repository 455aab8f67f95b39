// The instrument as an Audio Unit music device: one toolkit plug-in object
// behind the platform's music-device base, with its channel configurations,
// elements, parameters, state, rendering and MIDI.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "MidiStaging.h"
#include "MusicDeviceBase.h"
#include "toolkit/MidiDigest.h"
#include "toolkit/PluginInterface.h"
#include "toolkit/adapter/HeldNotes.h"

// Private properties through which the editor view reaches the instrument
// object and the unit.
enum : AudioUnitPropertyID {
    kWrapperProperty_PluginInterface = 0x1A45FFE9,
    kWrapperProperty_Wrapper = 0x1A45FFEA,
};

// The view factory the CocoaUI property names.
inline constexpr const char* kCocoaViewFactoryClassName = "ZelvaneEPianoCocoaViewFactory";

class AUWrapper : public MusicDeviceBase {
public:
    using PluginFactory = PluginInterface* (*)();

    struct ChannelConfig {
        uint32_t inputMask;
        uint32_t outputMask;
        uint32_t outputBuses;
        bool operator==(const ChannelConfig&) const = default;
    };

    // One row of the layout-tag table: the mask a tag stands for and where
    // the tag puts each plug-in channel (identity beyond orderLength).
    struct LayoutTagInfo {
        AudioChannelLayoutTag tag;
        uint32_t mask;
        uint8_t orderLength;
        int8_t order[8];
    };

    // The entry passes createToolkitPlugin; tests pass their own instruments.
    explicit AUWrapper(AudioComponentInstance instance, PluginFactory factory = createToolkitPlugin);
    ~AUWrapper() override;

    // Layout tables.
    static std::span<const uint32_t> ChannelMasksForChannelCount(int channels);
    static std::vector<AudioChannelLayoutTag> LayoutTagsForChannelMask(uint32_t mask);
    static const LayoutTagInfo* FindLayoutTag(AudioChannelLayoutTag tag);  // null for unknown tags
    static uint32_t ChannelMaskForLayoutTag(AudioChannelLayoutTag tag);     // 0 for unknown tags
    static AudioChannelLayoutTag LayoutTagForChannelMask(uint32_t mask);     // unknown layout for others

    // AUBase
    UInt32 Version() override { return 0x00010100; }
    AUElement* NewElement(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus Initialize() override;
    void Cleanup() override;
    OSStatus Reset(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus GetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                             UInt32& outDataSize, Boolean& outWritable) override;
    OSStatus GetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         void* outData) override;
    OSStatus SetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* inData,
                         UInt32 inDataSize) override;
    OSStatus GetParameterInfo(AudioUnitScope scope, AudioUnitParameterID id, AudioUnitParameterInfo& outInfo) override;
    OSStatus GetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue& outValue) override;
    OSStatus SetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffsetInFrames) override;
    OSStatus RenderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp, UInt32 bus,
                       UInt32 frames) override;
    OSStatus SaveState(CFPropertyListRef* outData) override;
    OSStatus RestoreState(CFPropertyListRef data) override;
    UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) override;
    bool StreamFormatWritable(AudioUnitScope scope, AudioUnitElement element) override;
    OSStatus ChangeStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                const AudioStreamBasicDescription& previous,
                                const AudioStreamBasicDescription& format) override;
    OSStatus CanSetMaxFrames(UInt32 frames) const override;
    Float64 GetLatency() override;
    Float64 GetTailTime() override;
    bool SupportsTail() override;

    // MusicDeviceBase
    OSStatus StartNote(MusicDeviceInstrumentID, MusicDeviceGroupID, NoteInstanceID*, UInt32,
                       const MusicDeviceNoteParams&) override {
        return noErr;
    }
    OSStatus StopNote(MusicDeviceGroupID, NoteInstanceID, UInt32) override { return noErr; }

    // What the editor view reads.
    PluginInterface* Plugin() const { return plugin; }
    // Set by the instrument's callbacks on any thread; cleared by the view.
    std::atomic<bool> refreshRequested{false};

    const std::vector<ChannelConfig>& ChannelConfigs() const { return channelConfigs; }
    const int32_t* OutputChannelOrder() const { return outputChannelOrder; }

protected:
    // AUMIDIBase: every message goes to the instrument through HandleMidiEvent.
    OSStatus HandleMidiEvent(UInt8 status, UInt8 channel, UInt8 data1, UInt8 data2, UInt32 startFrame) override;
    OSStatus HandleSysEx(const UInt8* data, UInt32 length) override;
    OSStatus HandleNoteOn(UInt8, UInt8, UInt8, UInt32) override { return noErr; }
    OSStatus HandleNoteOff(UInt8, UInt8, UInt8, UInt32) override { return noErr; }
    OSStatus HandleControlChange(UInt8, UInt8, UInt8, UInt32) override { return noErr; }
    OSStatus HandlePitchWheel(UInt8, UInt8, UInt8, UInt32) override { return noErr; }
    OSStatus HandleChannelPressure(UInt8, UInt8, UInt32) override { return noErr; }
    OSStatus HandlePolyPressure(UInt8, UInt8, UInt8, UInt32) override { return noErr; }
    OSStatus HandleProgramChange(UInt8, UInt8) override { return noErr; }
    OSStatus HandleResetAllControllers(UInt8) override { return noErr; }

private:
    template <class Base, bool isInput>
    friend class AUWrapperIOElement;

    // Channel side.
    void CollectChannelConfigs();
    void ConfigureElements();
    OSStatus NegotiateChannelConfig(uint32_t& inMask, uint32_t& outMask, uint32_t& buses);

    // Instrument callbacks.
    static int OnBeginGesture(PluginInterface*, void* context, const char*, void* payload, int size, int flags);
    static int OnEndGesture(PluginInterface*, void* context, const char*, void* payload, int size, int flags);
    static int OnParameterChanged(PluginInterface*, void* context, const char*, void* payload, int size, int flags);
    static int OnRefreshRequest(PluginInterface*, void* context, const char*, void* payload, int size, int flags);
    void NotifyParameterEvent(UInt32 eventType, int32_t index);
    // Each answers whether the set of open gestures changed or holds index.
    bool OpenGesture(int32_t index);
    bool CloseGesture(int32_t index);
    bool GestureIsOpen(int32_t index);

    Float64 OutputSampleRate();
    void CheckLatency();
    void HandOverStagedMidi();
    void DrainMidi(bool paused);

    PluginInterface* plugin = nullptr;
    int64_t hostSamplePosition = 0;
    uint32_t offlineRender = 0;
    int32_t lastLatency = 0;
    std::vector<int32_t> gestureParameters;  // kept sorted
    // Gestures open and close on the editor's thread, under the lock; a
    // parameter change may come from any thread, the render thread included,
    // so it reads the open gestures from a lock-free copy. Only indices below
    // 64 can be parameters.
    std::mutex gestureLock;
    std::atomic<uint64_t> openGestureMask{0};
    std::vector<std::vector<float>> busBuffers;
    bool busRendered[256] = {};
    AUChannelInfo channelInfos[256] = {};
    int32_t channelInfoCount = 0;
    std::vector<ChannelConfig> channelConfigs;
    int32_t outputChannelOrder[8] = {0, 1, 2, 3, 4, 5, 6, 7};

    // Frames the buffers and the instrument's block were sized for at Initialize.
    UInt32 preparedFrames = 0;
    MidiStaging stagedMidi;
    // What finds no room in the staging queue; handed over after it.
    MidiDigest overflowMidi;
    // Held by a thread delivering one MIDI message and by the render thread
    // while it empties both, so that the digest only ever holds messages
    // newer than everything staged. The render thread never waits for it.
    std::atomic_flag midiGate;
    bool overflowHoldsNotes = false;  // under midiGate
    // Before the first Initialize, and between Cleanup and the next, no cycle
    // renders: MIDI delivered meanwhile must not play as a burst once
    // rendering starts, and what the instrument held may be released unheard.
    // The render thread hands the catch-up over at the start of the next cycle.
    bool renderingPaused = true;
    // Set by Reset on the host's thread; the render thread then releases
    // every held note at the start of the next cycle.
    std::atomic<bool> releaseRequested{false};
    HeldNotes heldNotes;
};

// Opens one unit for the component instance in params (the open selector):
// constructs it with make, runs PostConstructor and stores it as the
// instance's storage. Answers the open selector's result.
using AUWrapperMaker = AUWrapper* (*)(AudioComponentInstance instance);
ComponentResult AUWrapperOpen(ComponentParameters* params, AUWrapperMaker make);
