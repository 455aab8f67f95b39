// Plays the plug-in library through its Audio Unit entry the way an Audio
// Unit host does: open the component, set the render size and the output
// rate, initialise, send MIDI through the music-device call and pull bus 0,
// and keep state in the unit's class information. The state string is the
// chunk the unit stores under "PluginState".
#include <dlfcn.h>

#include <vector>

#include "Components.h"
#include "HostDriver.h"

namespace {

// The same type, subtype and manufacturer codes that the unit is opened with in the auhost tool.
constexpr AudioComponentDescription kDescription{kAudioUnitType_MusicDevice, FourCC("ZlEP"), FourCC("Zlvn"), 0, 0};

class AuDriver : public HostDriver {
public:
    ~AuDriver() override { close(); }

    bool open(const std::string& libraryPath, double rate, int maxFrames, std::string& error) override {
        close();
        library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Each failure goes through fail, which closes whatever was opened so far.
        if (!library) return fail(error, std::string("cannot load ") + libraryPath + ": " + dlerror());
        auto entry = reinterpret_cast<ComponentRoutine>(dlsym(library, "ZelvaneEPianoEntry"));
        if (!entry) return fail(error, "no ZelvaneEPianoEntry in " + libraryPath);
        if (OSStatus s = OpenAComponent(entry, kDescription, &unit)) return fail(error, "open failed", s);

        UInt32 frames = UInt32(maxFrames);
        if (OSStatus s = AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                                              0, &frames, sizeof frames))
            return fail(error, "maximum frames refused", s);
        AudioStreamBasicDescription format{};
        UInt32 size = sizeof format;
        // The unit's own output format is read and only its rate changed, so channel count and
        // sample layout stay as the unit chose them.
        if (OSStatus s = AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                              &size))
            return fail(error, "no output format", s);
        format.mSampleRate = rate;
        if (OSStatus s = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                              sizeof format))
            return fail(error, "output format refused", s);
        channels = format.mChannelsPerFrame;
        // render always writes channels 0 and 1 into left and right, so fewer than two cannot be
        // driven.
        if (channels < 2) return fail(error, "the output has fewer than two channels");
        if (OSStatus s = AudioUnitInitialize(unit)) return fail(error, "initialise failed", s);
        // An AudioBufferList holds one buffer inline, so channels extra AudioBuffers always leave
        // room for every channel.
        listStorage.assign(sizeof(AudioBufferList) + channels * sizeof(AudioBuffer), 0);
        // Holds the channels beyond the first two: 4 channels at 512 maxFrames give 2 × 512
        // floats.
        scratch.assign(size_t(maxFrames) * (channels - 2), 0.0f);
        return true;
    }

    void render(const MidiEvent* events, int count, float* left, float* right, int frames) override {
        // Every event is sent before the render, with its frame offset as the sample offset within
        // this block.
        for (int i = 0; i < count; ++i)
            MusicDeviceMIDIEvent(unit, events[i].status, events[i].data1, events[i].data2,
                                 UInt32(events[i].frameOffset));
        auto* list = reinterpret_cast<AudioBufferList*>(listStorage.data());
        list->mNumberBuffers = channels;
        const UInt32 bytes = UInt32(frames) * sizeof(float);
        list->mBuffers[0] = {1, bytes, left};
        list->mBuffers[1] = {1, bytes, right};
        // Extra channel c uses the slice starting at (c − 2) × frames; since frames never exceeds
        // maxFrames, each slice fits in scratch.
        for (UInt32 c = 2; c < channels; ++c) list->mBuffers[c] = {1, bytes, scratch.data() + (c - 2) * size_t(frames)};
        AudioTimeStamp timeStamp{};
        // The running sample position counts the frames of every earlier render since open.
        timeStamp.mSampleTime = Float64(position);
        timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        // The render status is not checked, so a failed render leaves whatever the buffers held.
        AudioUnitRender(unit, &flags, &timeStamp, 0, UInt32(frames), list);
        position += frames;
    }

    bool changeRate(double rate, std::string& error) override {
        // The rate can only be set on an uninitialised unit; the unit is initialised again even
        // when the rate was refused, so it keeps running at its old rate.
        AudioUnitUninitialize(unit);
        const OSStatus refused = AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0,
                                                      &rate, sizeof rate);
        if (OSStatus s = AudioUnitInitialize(unit)) {
            error = "initialise failed (status " + std::to_string(s) + ")";
            return false;
        }
        if (refused) error = "output rate refused (status " + std::to_string(refused) + ")";
        // Initialise failing takes precedence; otherwise the result is whether the rate was
        // accepted.
        return refused == noErr;
    }

    bool saveState(std::string& data) override {
        CFPropertyListRef info = classInfo();
        if (!info) return false;
        // A dictionary with no PluginState entry gives empty data and still counts as saved.
        auto chunk = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(info), CFSTR("PluginState")));
        data.clear();
        if (chunk) data.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(chunk)), size_t(CFDataGetLength(chunk)));
        CFRelease(info);
        return true;
    }

    bool loadState(const std::string& data) override {
        CFPropertyListRef info = classInfo();
        if (!info) return false;
        CFDataRef chunk =
            CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const uint8_t*>(data.data()), CFIndex(data.size()));
        // The chunk is written into the dictionary the unit returned, so its other entries go back
        // to the unit unchanged.
        auto dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(info));
        CFDictionarySetValue(dict, CFSTR("PluginState"), chunk);
        // The dictionary keeps its own reference to the chunk, so the local one is released.
        CFRelease(chunk);
        OSStatus s =
            AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, sizeof info);
        CFRelease(info);
        return s == noErr;
    }

    void close() override {
        if (unit) {
            // Uninitialised before closing, the same order in which a host tears a unit down.
            AudioUnitUninitialize(unit);
            CloseComponent(unit);
            unit = nullptr;
        }
        if (library) {
            dlclose(library);
            library = nullptr;
        }
        // Reset so that a later open starts sample time at zero.
        position = 0;
    }

private:
    // The caller owns the returned list and must release it; null when no unit is open or the
    // property fails.
    CFPropertyListRef classInfo() {
        CFPropertyListRef info = nullptr;
        UInt32 size = sizeof info;
        if (!unit || AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, &size))
            return nullptr;
        return info;
    }

    bool fail(std::string& error, const std::string& what, OSStatus status = 0) {
        // A zero status is left out of the message; any other status is appended in parentheses.
        error = status ? what + " (status " + std::to_string(status) + ")" : what;
        close();
        return false;
    }

    void* library = nullptr;
    AudioUnit unit = nullptr;
    UInt32 channels = 0;
    int64_t position = 0;
    std::vector<uint8_t> listStorage;
    std::vector<float> scratch;
};

}  // namespace

std::unique_ptr<HostDriver> makeAuDriver() { return std::make_unique<AuDriver>(); }
