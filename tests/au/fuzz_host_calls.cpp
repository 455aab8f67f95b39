// Drives a unit with host calls read from the input: MIDI, SysEx, renders of
// any bus and size, formats, layouts, frame limits, class information,
// parameters and property reads with short buffers. Nothing may crash.
#include <cstring>
#include <vector>

#include "AUWrapper.h"
#include "Components.h"
#include "FakeInstrument.h"
#include "FuzzSeeds.h"

namespace {

class Input {
public:
    Input(const uint8_t* d, size_t n) : data(d), size(n) {}
    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    void bytes(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) p[i] = byte();
    }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// Routes the open selector to AUWrapperOpen with a factory that wraps a FakeInstrument in an
// AUWrapper; every other selector goes to MusicDeviceBase's dispatcher with the instance storage
// taken as that AUWrapper.
ComponentResult entry(ComponentParameters* params, void* storage) {
    if (params->what == kComponentOpenSelect)
        return AUWrapperOpen(params, [](AudioComponentInstance ci) { return new AUWrapper(ci, FakeInstrument::make); });
    return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
}

// Traced through run: {0, 0x3, 1} gives a synth with popcount(0x3) * 1 = 2 outputs, {0, 0xFF, 1}
// gives 8 and {0, 0x3, 2} gives 4, while the two shapes with a non-zero first field are not
// synths.
const FakeInstrument::Config kShapes[] = {{0, 0x3, 1}, {0, 0xFF, 1}, {0, 0x3, 2}, {0x4, 0x4, 1}, {0x3, 0x3, 1}};
// Picked by readProperty with a byte modulo the count; the last entry is an id outside the named
// properties.
const AudioUnitPropertyID kReadable[] = {
    kAudioUnitProperty_SupportedNumChannels, kAudioUnitProperty_ElementCount,   kAudioUnitProperty_StreamFormat,
    kAudioUnitProperty_SampleRate,           kAudioUnitProperty_Latency,        kAudioUnitProperty_TailTime,
    kAudioUnitProperty_AudioChannelLayout,   kAudioUnitProperty_SupportedChannelLayoutTags,
    kAudioUnitProperty_ParameterList,        kMusicDeviceProperty_InstrumentCount, kAudioUnitProperty_OfflineRender,
    kAudioUnitProperty_MaximumFramesPerSlice, kWrapperProperty_PluginInterface, 0x7777};

// Host memory for renders that bring their own buffers; frames stay below 4096, so one row always
// holds a whole channel.
float channelMemory[10][4096];

void render(AudioUnit unit, Input& in) {
    // Bus 0 to 3, frames 0 to 4095 and channels 0 to 9, read in that order.
    const UInt32 bus = in.byte() % 4, frames = in.u16() % 4096, channels = in.byte() % 10;
    const bool external = in.byte() & 1;
    // AudioBufferList already holds one AudioBuffer, so this storage has room for eleven, more
    // than the nine channels the modulo allows.
    uint8_t storage[sizeof(AudioBufferList) + 10 * sizeof(AudioBuffer)];
    auto* list = reinterpret_cast<AudioBufferList*>(storage);
    list->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c)
        list->mBuffers[c] = {1, frames * 4, external ? channelMemory[c] : nullptr};
    AudioTimeStamp ts{};
    // Only the sample time comes from the input, 0 to 65535; the rest of the stamp, its flags
    // among them, stays zero.
    ts.mSampleTime = in.u16();
    AudioUnitRenderActionFlags flags = 0;
    // The status is ignored: only a crash or a sanitizer report fails the run.
    AudioUnitRender(unit, &flags, &ts, bus, frames, list);
}

// Reads the unit's class information, changes it as the input chooses and writes it back.
void classInfo(AudioUnit unit, Input& in) {
    CFPropertyListRef plist = nullptr;
    UInt32 size = sizeof plist;
    // On failure there is no reference to release, so the step ends here.
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, &size)) return;
    auto dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(plist));
    uint8_t bytes[64];
    // Between 0 and 63 bytes go into the data value, and the same n becomes the number value.
    const size_t n = in.byte() % sizeof bytes;
    in.bytes(bytes, n);
    CFTypeRef value = nullptr;
    // Three choices: a data chunk, the number n, or the "version" key removed with no value added.
    switch (in.byte() % 3) {
        case 0:
            value = CFDataCreate(nullptr, bytes, CFIndex(n));
            break;
        case 1: {
            int32_t number = int32_t(n);
            value = CFNumberCreate(nullptr, kCFNumberSInt32Type, &number);
            break;
        }
        default:
            CFDictionaryRemoveValue(dict, CFSTR("version"));
    }
    if (value) {
        CFDictionarySetValue(dict, CFSTR("PluginState"), value);
        // The dictionary holds its own reference to the value, so the one made here is dropped.
        CFRelease(value);
    }
    // The dictionary is handed over by a pointer to the reference, as the class information
    // property takes it.
    AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, sizeof plist);
    // A successful class information read gives the host a reference it owns, released only after
    // the write.
    CFRelease(plist);
}

// Reads one listed property with an input-chosen scope (0 to 4), element (0 to 3) and a short
// buffer size, then the element name for the same place.
void readProperty(AudioUnit unit, Input& in) {
    const AudioUnitPropertyID id = kReadable[in.byte() % std::size(kReadable)];
    const AudioUnitScope scope = in.byte() % 5;
    const AudioUnitElement element = in.byte() % 4;
    uint8_t buffer[512];
    // The size is 0 to 511 and never exceeds the buffer, so a unit that keeps to the size it is
    // given stays inside it, while most sizes fall short of what a property needs.
    UInt32 size = in.u16() % sizeof buffer;
    AudioUnitGetProperty(unit, id, scope, element, buffer, &size);
    CFStringRef name = nullptr;
    size = sizeof name;
    // The name is released only when the read succeeds, since only then does it hold a reference.
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_ElementName, scope, element, &name, &size) == noErr)
        CFRelease(name);
}

// One session: picks a shape, opens a unit, runs up to 64 input-driven calls and closes it.
void run(Input& in) {
    FakeInstrument::Config shape = kShapes[in.byte() % std::size(kShapes)];
    // The setup is installed before OpenAComponent and cleared after CloseComponent, so the next
    // input starts without it.
    FakeInstrument::setup = [shape](FakeInstrument& f) {
        f.synth = std::get<0>(shape) == 0;
        f.current = shape;
        f.accepted = {shape};
        // The output count follows the shape, e.g. {0, 0x3, 2} gives 2 * 2 = 4; every instrument
        // has two parameters and a latency of 64.
        f.outputs = __builtin_popcount(std::get<1>(shape)) * std::get<2>(shape);
        f.parameterNames = {"A", "B"};
        f.parameterValues = {0, 0};
        f.latency = 64;
    };
    AudioUnit unit = nullptr;
    const AudioComponentDescription desc{kAudioUnitType_MusicDevice, FourCC("Fuzz"), FourCC("Test"), 0, 0};
    if (OpenAComponent(entry, desc, &unit) != noErr) return;

    // At most 64 steps, and fewer when the input runs out first.
    for (int steps = 0; in.more() && steps < 64; ++steps) {
        // Each step reads a scope byte before its op byte: 1 or 2, the input or output scope, used
        // by the format, rate and layout steps.
        const AudioUnitScope ioScope = 1 + in.byte() % 2;
        switch (in.byte() % 15) {
            case 0:
                MusicDeviceMIDIEvent(unit, in.byte(), in.byte(), in.byte(), in.u16());
                break;
            case 1: {
                uint8_t sysex[32];
                // A SysEx of 0 to 31 bytes copied from the input.
                const UInt32 n = in.byte() % sizeof sysex;
                in.bytes(sysex, n);
                MusicDeviceSysEx(unit, sysex, n);
                break;
            }
            case 2:
                render(unit, in);
                break;
            case 3: {
                AudioStreamBasicDescription f;
                in.bytes(&f, sizeof f);
                // The rest of the format is raw input, but the channel count is held to 0 to 15.
                f.mChannelsPerFrame %= 16;
                AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, ioScope, in.byte() % 4, &f, sizeof f);
                break;
            }
            case 4: {
                Float64 rate;
                in.bytes(&rate, sizeof rate);
                AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, ioScope, in.byte() % 4, &rate, sizeof rate);
                break;
            }
            case 5: {
                UInt32 frames = in.u16() % 4097;
                AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                     sizeof frames);
                break;
            }
            case 6: {
                uint8_t buffer[sizeof(AudioChannelLayout) + 2 * sizeof(AudioChannelDescription)] = {};
                auto* layout = reinterpret_cast<AudioChannelLayout*>(buffer);
                // The tag is either raw or derived from a channel mask through the wrapper's own
                // mapping, the choice read first.
                layout->mChannelLayoutTag = in.byte() & 1 ? in.u32() : AUWrapper::LayoutTagForChannelMask(in.u32());
                layout->mNumberChannelDescriptions = in.byte() % 4;
                AudioUnitSetProperty(unit, kAudioUnitProperty_AudioChannelLayout, ioScope, in.byte() % 4, buffer,
                                     in.byte() % (sizeof buffer + 1));
                break;
            }
            case 7:
                // Initialize and Uninitialize can come in any order and be repeated.
                AudioUnitInitialize(unit);
                break;
            case 8:
                AudioUnitUninitialize(unit);
                break;
            case 9:
                AudioUnitReset(unit, in.byte() % 4, in.byte() % 4);
                break;
            case 10:
                readProperty(unit, in);
                break;
            case 11:
                classInfo(unit, in);
                break;
            case 12: {
                AudioUnitParameterValue v;
                // Ids 0 to 3 are asked for while the instrument has two parameters, so half the
                // ids are unknown to it.
                const UInt32 id = in.byte() % 4;
                const AudioUnitScope scope = in.byte() % 4;
                AudioUnitGetParameter(unit, id, scope, 0, &v);
                // Elements 0 to 2 and values byte / 255, e.g. 255 gives 1.0 and 0 gives 0.0.
                AudioUnitSetParameter(unit, id, scope, in.byte() % 3, float(in.byte()) / 255.0f, 0);
                break;
            }
            case 13: {
                char text[16] = {};
                // At most 14 bytes are copied, so the zeroed array always ends in a NUL.
                in.bytes(text, in.byte() % (sizeof text - 1));
                // Bytes that are not ASCII can make this null; the request is still sent with the
                // null string.
                CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
                AudioUnitParameterValueFromString request{UInt32(in.byte() % 4), s, 0};
                UInt32 size = sizeof request;
                AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0,
                                     &request, &size);
                if (s) CFRelease(s);
                break;
            }
            case 14: {
                // Any byte 0 to 255, not only 0 or 1.
                UInt32 offline = in.byte();
                AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &offline,
                                     sizeof offline);
                break;
            }
        }
    }
    CloseComponent(unit);
    FakeInstrument::setup = nullptr;
}

// A stereo synth: frame limit, initialise, a note, a render into the host's
// buffers, a chunk in the class information, uninitialise.
void writeSeeds() {
    // The leading 0 picks kShapes[0], and each step starts with a scope byte of 1 before its op
    // byte, e.g. 1, 5 then 0, 2 for the frame limit.
    const std::vector<uint8_t> session = {
        0,                                        // synth, stereo, one bus
        1, 5, 0, 2,                               // 512 frames per slice
        1, 7,                                     // initialise
        1, 0, 0x90, 60, 100, 0, 0,                // a note
        1, 2, 0, 0, 2, 2, 1, 0, 0,                // 512 frames into two buffers of the host's
        1, 11, 4, 0, 0, 0, 0x80, 0,               // a four-byte chunk as "PluginState"
        1, 8,                                     // uninitialise
    };
    writeFuzzSeed("session", session);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Seeds are written only when a seed folder is set.
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input gets a fresh unit, so no state carries between runs.
    Input in(data, size);
    run(in);
    return 0;
}
