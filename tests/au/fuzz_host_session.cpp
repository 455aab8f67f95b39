// Whole Audio Unit host sessions over the built plug-in library: the unit
// opened through its component entry (the real instrument, with its sound
// module), then every property read, written and asked about with any size,
// scope and element (the host callbacks and the two private properties
// among them), property listeners added and removed (some of them calling
// back into the unit), renders with any buffer list, MIDI, parameters, class
// information dictionaries that are not the unit's own, and the editor view
// made as a host makes it, outliving the unit or not.
//
// Every buffer the host hands over is exactly as long as the size it passes,
// so that the unit reading or writing past one is caught.
//
// The input is a program: one byte per call followed by the bytes of its
// arguments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AUCocoaUIView.h"
#include "AuSession.h"
#include "Cocoa.h"
#include "Components.h"
#include "FuzzInput.h"
#include "FuzzSeeds.h"
#include "PluginLibrary.h"
#include "WindowServer.h"

namespace {

constexpr AudioUnitPropertyID kPluginInterfaceProperty = 0x1A45FFE9;
constexpr AudioUnitPropertyID kWrapperProperty = 0x1A45FFEA;

const AudioUnitPropertyID kProperties[] = {
    kAudioUnitProperty_ClassInfo,          kAudioUnitProperty_SampleRate,
    kAudioUnitProperty_ParameterList,      kAudioUnitProperty_ParameterInfo,
    kAudioUnitProperty_StreamFormat,       kAudioUnitProperty_ElementCount,
    kAudioUnitProperty_Latency,            kAudioUnitProperty_SupportedNumChannels,
    kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitProperty_AudioChannelLayout,
    kAudioUnitProperty_TailTime,           kAudioUnitProperty_HostCallbacks,
    kAudioUnitProperty_ElementName,        kAudioUnitProperty_CocoaUI,
    kAudioUnitProperty_SupportedChannelLayoutTags, kAudioUnitProperty_ParameterStringFromValue,
    kAudioUnitProperty_OfflineRender,      kAudioUnitProperty_ParameterValueFromString,
    kMusicDeviceProperty_InstrumentCount,  kPluginInterfaceProperty,
    kWrapperProperty,                      kPluginInterfaceProperty - 1,
    0x7777,                                0xFFFFFFFF};
const AudioUnitScope kScopes[] = {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output,
                                  kAudioUnitScope_Group, 4, 0xFFFFFFFF};
// Elements from zero up to the largest values; opParameter also draws parameter ids from this
// table.
const AudioUnitElement kElements[] = {0, 1, 2, 3, 255, 256, 0x7FFFFFFF, 0xFFFFFFFF};
// Picked by size() for most selector bytes; they include zero and sizes of odd length.
const UInt32 kSizes[] = {0, 1, 2, 3, 4, 7, 8, 12, 15, 16, 20, 23, 24, 31, 32, 40, 44, 48, 55, 56, 88, 100, 256};
// Rates of hosts, the edges of the range the unit takes, and ones beyond it.
const Float64 kRates[] = {44100, 48000, 96000, 192000, 22050, 8000, 768000, 11025, 32000, 7999, 768001, 0, -1, 1e9, NAN, INFINITY};
// Frame limits written to MaximumFramesPerSlice, zero among them.
const UInt32 kFrameLimits[] = {512, 1024, 1156, 4096, 64, 1, 0, 8192, 333};
// 1 << 18 = 262144 frames in all for one session.
constexpr UInt32 kSessionFrames = 1 << 18;
constexpr int kFloodEvents = 5000;
// Frame counts for a render, including 4097 and 8192, which are above several of the limits above.
const UInt32 kFrames[] = {0, 1, 2, 64, 256, 512, 1024, 1156, 4096, 4097, 8192};
const UInt32 kChannelCounts[] = {2, 1, 0, 3, 4, 5, 6, 7, 8, 9, 16, 0xFFFFFFFF};
const AudioChannelLayoutTag kTags[] = {0x650002, 0x640001, 0x950002, 0x710003, 0x720003, 0x6C0004, 0x7F0008, 0x7E0008,
                                       0x700008, 0x900008, 0xFFFF0000, 0xFFFF0002, 0x10000, 0};
const Float64 kTimes[] = {0.0, 512.0, 1e6, -1.0, -1e18, 1e18, 1e300, NAN, INFINITY};
const Float64 kTempi[] = {120.0, 60.0, 300.0, 0.0, -1.0, 1e9, NAN, INFINITY};
const AudioUnitParameterValue kParameterValues[] = {0.0f, 1.0f, 0.5f, -1.0f, 2.0f, NAN, INFINITY};

// The values are the op bytes of the input program and of the seeds, taken modulo opCount, so
// reordering them changes what stored inputs mean and opCount must stay last.
enum Op : uint8_t {
    opMidi,
    opSysEx,
    opRender,
    opGet,
    opInfo,
    opSet,
    opListener,
    opInitialize,
    opUninitialize,
    opReset,
    opParameter,
    opClassInfo,
    opView,
    opMidiFlood,
    opCount
};

// The host's side of the host callbacks and the listeners: what it answers
// and whether a listener calls back into the unit.
struct HostSide {
    // The unit this host side belongs to, set once the component opens.
    AudioUnit unit = nullptr;
    // Statuses the two host callbacks answer; -1 makes them fail.
    OSStatus beatStatus = 0, transportStatus = 0;
    Float64 tempo = 120, timeline = 0;
    Boolean playing = true;
    // Counts calls from both listeners over the whole session; readingListener stops reading again
    // past 64.
    int listenerCalls = 0;
};

OSStatus beatAndTempo(void* user, Float64* beat, Float64* tempo) {
    auto* host = static_cast<HostSide*>(user);
    // The beat is always 0; the tempo comes from the last HostCallbacks write, 120 until then.
    if (beat) *beat = 0;
    if (tempo) *tempo = host->tempo;
    return host->beatStatus;
}

OSStatus transportState(void* user, Boolean* playing, Boolean* changed, Float64* sample, Boolean* cycling,
                        Float64* cycleStart, Float64* cycleEnd) {
    // Every out pointer is checked before it is written, since the unit may pass null for what it
    // does not want.
    auto* host = static_cast<HostSide*>(user);
    if (playing) *playing = host->playing;
    if (changed) *changed = false;
    if (sample) *sample = host->timeline;
    if (cycling) *cycling = false;
    if (cycleStart) *cycleStart = 0;
    if (cycleEnd) *cycleEnd = 0;
    return host->transportStatus;
}

// Releases the objects a successful read handed the host, as far as the
// answered size holds them.
void releaseAnswer(AudioUnitPropertyID id, const uint8_t* data, UInt32 size) {
    // Reads a reference only when the answered size covers the whole pointer, so a short answer is
    // never read past.
    auto releaseAt = [&](size_t offset) {
        if (size < offset + sizeof(CFTypeRef)) return;
        CFTypeRef object;
        std::memcpy(&object, data + offset, sizeof object);
        if (object) CFRelease(object);
    };
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
    // Both properties answer one reference at the start.
    case kAudioUnitProperty_ElementName: releaseAt(0); break;
    case kAudioUnitProperty_CocoaUI:
        releaseAt(0);
        // The view bundle URL sits at offset 0 and the first class name at 8, with 8-byte
        // pointers.
        releaseAt(8);
        break;
    case kAudioUnitProperty_ParameterStringFromValue: releaseAt(offsetof(AudioUnitParameterStringFromValue, outString)); break;
    case kAudioUnitProperty_ParameterInfo:
        // Both strings of a parameter info are released, null ones skipped.
        releaseAt(offsetof(AudioUnitParameterInfo, unitName));
        releaseAt(offsetof(AudioUnitParameterInfo, cfNameString));
        break;
    default: break;
    }
}

// A listener that only counts, never calling the unit.
void quietListener(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++static_cast<HostSide*>(refCon)->listenerCalls;
}

// A host that reads the property again as soon as it hears of a change.
void readingListener(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                     AudioUnitElement element) {
    auto* host = static_cast<HostSide*>(refCon);
    // The counter bounds how often a listener can read again, since a read can set off further
    // notifications.
    if (++host->listenerCalls > 64) return;
    UInt32 size = 0;
    Boolean writable = false;
    // A size above 4096 or a failed info stops the read-back.
    if (AudioUnitGetPropertyInfo(unit, id, scope, element, &size, &writable) != noErr || size > 4096) return;
    // One spare byte keeps the vector's data pointer valid when the size is zero.
    std::vector<uint8_t> data(size + 1);
    if (AudioUnitGetProperty(unit, id, scope, element, data.data(), &size) == noErr) releaseAnswer(id, data.data(), size);
}

const AudioUnitPropertyListenerProc kListeners[] = {quietListener, readingListener};

// Host memory of exactly size bytes, started with the given bytes and
// filled on from the input.
std::unique_ptr<uint8_t[]> hostBlock(UInt32 size, const void* start, size_t startSize, FuzzInput& in) {
    // A zero size still allocates one byte so the host passes a real pointer; the memset and the
    // loop only touch the first size bytes.
    auto block = std::make_unique<uint8_t[]>(size_t(size) + (size == 0));
    std::memset(block.get(), 0, size);
    // The starting bytes are cut to size, e.g. an 8-byte rate in a block of 4 keeps its first 4
    // bytes, while a block of 12 takes the rate and then 4 input bytes.
    const size_t n = std::min<size_t>(size, startSize);
    if (n) std::memcpy(block.get(), start, n);
    for (size_t i = n; i < size; ++i) block[i] = in.byte();
    return block;
}

class Session {
public:
    explicit Session(FuzzInput& in) : in(in) {}

    // The order depends on viewOutlivesUnit from the last view step.
    ~Session() {
        // The view may outlive the unit, as it does in a host that closes the
        // unit before the window.
        const bool viewFirst = viewOutlivesUnit == false;
        if (viewFirst) dropView();
        if (unit) CloseComponent(unit);
        if (!viewFirst) {
            // With the unit already closed, the view is still ticked and drawn once before it is
            // released.
            tickView();
            dropView();
        }
        // The pool made in open is drained last, after the unit and view are gone, so autoreleased
        // objects from the whole session go with it.
        pool->drain();
    }

    bool open() {
        // The entry is looked up by name once and kept for the whole process.
        static ComponentRoutine entry = pluginEntry<ComponentRoutine>("ZelvaneEPianoEntry");
        // The pool is made before opening, so it exists for the destructor even when opening
        // fails.
        pool = new NSAutoreleasePool;
        if (OpenAComponent(entry, kZelvaneComponent, &unit) != noErr) return false;
        host.unit = unit;
        return true;
    }

    void run() {
        // At most 200 calls per session.
        for (int steps = 0; in.more() && steps < 200; ++steps) {
            switch (in.byte() % opCount) {
            case opMidi: {
                // The MIDI bytes are read into locals first, because function arguments have no
                // set order of evaluation and the input must be read in a fixed order.
                const UInt32 status = in.byte(), data1 = in.byte(), data2 = in.byte();
                // A 0xFF marker brings a full 32-bit offset; otherwise the next byte is the
                // offset.
                MusicDeviceMIDIEvent(unit, status, data1, data2, in.byte() == 0xFF ? in.u32() : in.byte());
                break;
            }
            case opSysEx: {
                std::vector<uint8_t> bytes = in.block();
                // One spare byte keeps the pointer valid for an empty block, which a flag can also
                // turn into a null pointer.
                auto data = std::make_unique<uint8_t[]>(bytes.size() + 1);
                copyBytes(data.get(), bytes);
                MusicDeviceSysEx(unit, bytes.empty() && in.flag() ? nullptr : data.get(), UInt32(bytes.size()));
                break;
            }
            case opRender: render(); break;
            case opGet: get(); break;
            case opInfo: {
                const AudioUnitPropertyID id = in.value(kProperties);
                const AudioUnitScope scope = in.value(kScopes);
                const AudioUnitElement element = in.value(kElements);
                // Marker values the unit overwrites if it answers; they are not checked
                // afterwards.
                UInt32 size = 0x5A5A;
                Boolean writable = 2;
                const uint8_t nulls = in.byte();
                // Bit 1 and bit 2 of the byte pass null for the size and the writable flag.
                AudioUnitGetPropertyInfo(unit, id, scope, element, nulls & 1 ? nullptr : &size,
                                         nulls & 2 ? nullptr : &writable);
                break;
            }
            case opSet: set(); break;
            case opListener: {
                const AudioUnitPropertyID id = in.value(kProperties);
                AudioUnitPropertyListenerProc proc = in.pick(kListeners);
                // The host side is the listener's refCon; it is a member that outlives
                // CloseComponent in the destructor.
                if (in.flag())
                    AudioUnitAddPropertyListener(unit, id, proc, &host);
                else
                    AudioUnitRemovePropertyListener(unit, id, proc);
                break;
            }
            case opInitialize: AudioUnitInitialize(unit); break;
            case opUninitialize: AudioUnitUninitialize(unit); break;
            case opReset: {
                const AudioUnitScope scope = in.value(kScopes);
                AudioUnitReset(unit, scope, in.value(kElements));
                break;
            }
            case opParameter: {
                const AudioUnitParameterID id = in.value(kElements);
                const AudioUnitScope scope = in.value(kScopes);
                const AudioUnitElement element = in.value(kElements);
                AudioUnitParameterValue value = 0;
                AudioUnitGetParameter(unit, id, scope, element, &value);
                AudioUnitSetParameter(unit, id, scope, element, in.value(kParameterValues), in.byte());
                break;
            }
            case opClassInfo: classInfo(); break;
            case opView: view(); break;
            case opMidiFlood: {
                // More notes than a render cycle holds, on and off over the keys.
                const int count = in.u16() % kFloodEvents;
                for (int i = 0; i < count; ++i)
                    MusicDeviceMIDIEvent(unit, i % 3 == 2 ? 0x80 : 0x90 | (i % 16), UInt32(i % 128), 100, UInt32(i * 7) % 512);
                break;
            }
            }
        }
    }

private:
    void render() {
        const UInt32 bus = in.value(kElements);
        // A session renders at most kSessionFrames in all, so that every run stays short.
        const UInt32 frames = std::min(in.value(kFrames), framesLeft);
        // Once framesLeft reaches zero, every later render asks for zero frames.
        framesLeft -= frames;
        // 0 to 9 buffers; the shape byte drives channels (bit 0x40), null data (bit 1) and the
        // silence flag (bit 2).
        const UInt32 buffers = in.byte() % 10;
        const uint8_t shape = in.byte();
        std::vector<uint8_t> listMemory(sizeof(AudioBufferList) + buffers * sizeof(AudioBuffer));
        auto* list = reinterpret_cast<AudioBufferList*>(listMemory.data());
        list->mNumberBuffers = buffers;
        std::vector<std::unique_ptr<uint8_t[]>> memory;
        for (UInt32 b = 0; b < buffers; ++b) {
            AudioBuffer& buffer = list->mBuffers[b];
            buffer.mNumberChannels = shape & 0x40 ? in.byte() % 3 : 1;
            // The size the host says it has: enough, or less, or more.
            const uint8_t sizing = in.byte() % 8;
            // For 512 frames: sizing 0 gives 0 bytes, 1 gives 1024 (short), 2 gives 4096 (over),
            // and 3 to 7 give the exact 2048.
            const UInt32 bytes = sizing == 0 ? 0 : sizing == 1 ? frames * 2 : sizing == 2 ? frames * 8 : frames * 4;
            buffer.mDataByteSize = bytes;
            if (shape & 1) {
                buffer.mData = nullptr;
            } else {
                // Each buffer's memory is exactly the declared size, plus one byte only when that
                // size is zero.
                memory.push_back(std::make_unique<uint8_t[]>(size_t(bytes) + (bytes == 0)));
                buffer.mData = memory.back().get();
            }
        }
        AudioTimeStamp stamp{};
        stamp.mSampleTime = in.value(kTimes);
        stamp.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = shape & 2 ? kAudioUnitRenderAction_OutputIsSilence : 0;
        // Only a successful render has its output checked.
        if (AudioUnitRender(unit, &flags, &stamp, bus, frames, list) != noErr) return;
        for (UInt32 b = 0; b < buffers; ++b) {
            const auto* samples = static_cast<const float*>(list->mBuffers[b].mData);
            if (!samples) continue;
            // The check reads what the unit left in each buffer, its data pointer and its byte
            // size, and never more than frames samples.
            const UInt32 n = std::min(frames, list->mBuffers[b].mDataByteSize / UInt32(sizeof(float)));
            for (UInt32 i = 0; i < n; ++i)
                if (!std::isfinite(samples[i])) __builtin_trap();
        }
    }

    UInt32 size(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
        const uint8_t b = in.byte();
        // Bytes below 0xC0, 192 of the 256, pick a fixed size.
        if (b < 0xC0) return kSizes[b % std::size(kSizes)];
        // The size the unit gives, or one byte less or more.
        UInt32 infoSize = 0;
        Boolean writable = false;
        AudioUnitGetPropertyInfo(unit, id, scope, element, &infoSize, &writable);
        // b % 3 of 0, 1 or 2 gives the info size minus 1, the same or plus 1; a failed info leaves
        // 0, so 0 - 1 wraps to 0xFFFFFFFF, which callers clamp to 65536.
        return infoSize + (b % 3) - 1;
    }

    void get() {
        const AudioUnitPropertyID id = in.value(kProperties);
        const AudioUnitScope scope = in.value(kScopes);
        const AudioUnitElement element = in.value(kElements);
        UInt32 bytes = size(id, scope, element);
        if (bytes > 1 << 16) bytes = 1 << 16;
        // What a host puts in for the properties that take input.
        const AudioUnitParameterValue value = in.value(kParameterValues);
        // Sized for the largest request placed at the start of the answer; other ids start from
        // zeros.
        uint8_t start[sizeof(AudioUnitParameterInfo)] = {};
        CFStringRef text = nullptr;
        if (id == kAudioUnitProperty_ParameterStringFromValue) {
            // The value pointer is null when the flag is clear.
            AudioUnitParameterStringFromValue request{in.value(kElements), in.flag() ? &value : nullptr, nullptr};
            std::memcpy(start, &request, sizeof request);
        } else if (id == kAudioUnitProperty_ParameterValueFromString) {
            const std::string s = in.text(40);
            // A flag sends a null string instead; the host owns the string and releases it after
            // the call.
            text = in.flag() ? nullptr : CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingASCII);
            AudioUnitParameterValueFromString request{in.value(kElements), text, 0.25f};
            std::memcpy(start, &request, sizeof request);
        }
        // Unused bytes of the answer are zero, so that what the unit did not
        // write is not taken for an object to release.
        auto data = std::make_unique<uint8_t[]>(size_t(bytes) + (bytes == 0));
        std::memset(data.get(), 0, bytes);
        // A request cut to the buffer size, e.g. 4 bytes, keeps only its first 4 bytes.
        std::memcpy(data.get(), start, std::min<size_t>(bytes, sizeof start));
        UInt32 answered = bytes;
        // A 0xFE byte passes a null size pointer; the release then assumes the whole buffer was
        // answered.
        const bool noSize = in.byte() == 0xFE;
        const OSStatus status = AudioUnitGetProperty(unit, id, scope, element, data.get(), noSize ? nullptr : &answered);
        // The value-from-string answer holds only the host's own string, released below, so
        // nothing of it is released here.
        if (status == noErr && id != kAudioUnitProperty_ParameterValueFromString)
            releaseAnswer(id, data.get(), noSize ? bytes : std::min(answered, bytes));
        if (text) CFRelease(text);
    }

    void set() {
        const AudioUnitPropertyID id = in.value(kProperties);
        const AudioUnitScope scope = in.value(kScopes);
        const AudioUnitElement element = in.value(kElements);
        UInt32 bytes = size(id, scope, element);
        // Clamped like get, which also catches the wrapped size from a failed info.
        if (bytes > 1 << 16) bytes = 1 << 16;
        uint8_t start[64] = {};
        size_t startSize = 0;
        // References the host made for this write, dropped after the call.
        std::vector<CFTypeRef> objects;
        switch (id) {
        case kAudioUnitProperty_SampleRate: {
            const Float64 rate = in.value(kRates);
            std::memcpy(start, &rate, sizeof rate);
            startSize = sizeof rate;
            break;
        }
        case kAudioUnitProperty_StreamFormat: {
            AudioStreamBasicDescription f{};
            f.mSampleRate = in.value(kRates);
            f.mFormatID = in.flag() ? kAudioFormatLinearPCM : in.u32();
            // By default a non-interleaved native float format of 32 bits, 4 bytes per frame and 1
            // frame per packet; input bytes can replace each field.
            f.mFormatFlags = in.byte() == 0xFF ? in.u32() : kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
            f.mChannelsPerFrame = in.value(kChannelCounts);
            f.mBitsPerChannel = in.flag() ? 32 : in.byte();
            f.mBytesPerFrame = f.mBytesPerPacket = in.flag() ? 4 : in.byte();
            f.mFramesPerPacket = in.flag() ? 1 : in.byte();
            std::memcpy(start, &f, sizeof f);
            startSize = sizeof f;
            break;
        }
        case kAudioUnitProperty_MaximumFramesPerSlice:
        case kAudioUnitProperty_OfflineRender: {
            // OfflineRender takes any 32-bit value, the frame limit one from the table.
            const UInt32 v = id == kAudioUnitProperty_OfflineRender ? in.u32() : in.value(kFrameLimits);
            std::memcpy(start, &v, sizeof v);
            startSize = sizeof v;
            break;
        }
        case kAudioUnitProperty_AudioChannelLayout: {
            AudioChannelLayout layout{};
            layout.mChannelLayoutTag = in.value(kTags);
            layout.mChannelBitmap = in.byte() == 0xFF ? in.u32() : 0;
            layout.mNumberChannelDescriptions = in.byte() % 4;
            std::memcpy(start, &layout, sizeof layout);
            startSize = sizeof layout;
            break;
        }
        case kAudioUnitProperty_HostCallbacks: {
            const uint8_t which = in.byte();
            // The host side is the callbacks' user data; bit 1 adds the beat callback, bit 2 the
            // transport one.
            HostCallbackInfo info{&host, which & 1 ? beatAndTempo : nullptr, nullptr,
                                  which & 2 ? transportState : nullptr};
            host.beatStatus = which & 4 ? -1 : noErr;
            host.transportStatus = which & 8 ? -1 : noErr;
            // Bits 4 and 8 make the callbacks fail and bit 16 sets playing; these fields change
            // even when the write itself fails.
            host.playing = which & 16;
            host.tempo = in.value(kTempi);
            host.timeline = in.value(kTimes);
            std::memcpy(start, &info, sizeof info);
            startSize = sizeof info;
            break;
        }
        case kAudioUnitProperty_ClassInfo: {
            CFTypeRef plist = dictionary();
            objects.push_back(plist);
            std::memcpy(start, &plist, sizeof plist);
            startSize = sizeof plist;
            break;
        }
        case kAudioUnitProperty_ElementName: {
            // Bytes that are not ASCII can make the name null, which is still passed and is
            // skipped when releasing.
            CFTypeRef name = CFStringCreateWithCString(nullptr, in.text(40).c_str(), kCFStringEncodingASCII);
            objects.push_back(name);
            std::memcpy(start, &name, sizeof name);
            startSize = sizeof name;
            break;
        }
        default: break;
        }
        auto data = hostBlock(bytes, start, startSize, in);
        // A 0xFE byte passes null data with a non-zero size.
        const bool noData = in.byte() == 0xFE;
        AudioUnitSetProperty(unit, id, scope, element, noData ? nullptr : data.get(), bytes);
        for (CFTypeRef object : objects)
            if (object) CFRelease(object);
    }

    // A class information dictionary: the unit's own, changed, or one made
    // up by the host. Answers a new reference (or null).
    CFTypeRef dictionary() {
        const uint8_t shape = in.byte();
        CFMutableDictionaryRef dict = nullptr;
        if (shape & 1) {
            CFPropertyListRef own = nullptr;
            UInt32 size = sizeof own;
            if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &own, &size) != noErr)
                return nullptr;
            // An answer that is not a dictionary, or null, goes back as it is, still a reference
            // to release.
            if (!own || CFGetTypeID(own) != CFDictionaryGetTypeID()) return own;
            dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(own));
        } else {
            dict = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
            if (shape & 2) {
                // A made-up dictionary can carry version 0 and the unit's own type, subtype and
                // manufacturer, each replaced by a raw number after a 0xFE byte.
                const int32_t fields[] = {0, int32_t(kZelvaneComponent.componentType),
                                          int32_t(kZelvaneComponent.componentSubType),
                                          int32_t(kZelvaneComponent.componentManufacturer)};
                const CFStringRef keys[] = {CFSTR("version"), CFSTR("type"), CFSTR("subtype"), CFSTR("manufacturer")};
                for (size_t k = 0; k < 4; ++k) {
                    int32_t v = fields[k];
                    if (in.byte() == 0xFE) v = in.i32();
                    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
                    CFDictionarySetValue(dict, keys[k], number);
                    CFRelease(number);
                }
            }
        }
        // Then zero to three changes, each on one of four keys: a data block, a number, a string,
        // or the key removed.
        for (int changes = in.byte() % 4; changes > 0; --changes) {
            const CFStringRef keys[] = {CFSTR("PluginState"), CFSTR("data"), CFSTR("version"), CFSTR("name")};
            const CFStringRef key = in.pick(keys);
            CFTypeRef value = nullptr;
            switch (in.byte() % 4) {
            case 0: {
                std::vector<uint8_t> bytes = in.block(true);
                value = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
                break;
            }
            case 1: {
                int32_t n = in.i32();
                value = CFNumberCreate(nullptr, kCFNumberSInt32Type, &n);
                break;
            }
            case 2: value = CFStringCreateWithCString(nullptr, in.text(16).c_str(), kCFStringEncodingASCII); break;
            default: CFDictionaryRemoveValue(dict, key); break;
            }
            if (value) {
                CFDictionarySetValue(dict, key, value);
                // The dictionary keeps its own reference, so the one made here is dropped; a null
                // value, as from a string that is not ASCII, changes nothing.
                CFRelease(value);
            }
        }
        return dict;
    }

    void classInfo() {
        // Half the time a string goes in place of a dictionary.
        CFTypeRef plist = in.flag() ? dictionary() : CFStringCreateWithCString(nullptr, "not a dictionary", kCFStringEncodingASCII);
        AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, sizeof plist);
        if (plist) CFRelease(plist);
    }

    // The editor view as a host makes it, once per session; the host ticks
    // it and may close the unit before it lets the view go.
    void view() {
        const uint8_t shape = in.byte();
        // The view is made only on the first view step; later steps change only its lifetime and
        // ticks.
        if (!made) {
            made = true;
            AuSession session;
            session.unit = unit;
            std::string error;
            editorView = session.makeCocoaView(error);
            // The unit is taken back from the temporary session before it ends; closing it stays
            // this Session's task.
            session.unit = nullptr;
            // The retain keeps the view past this call until dropView.
            if (editorView) editorView->retain();
        }
        // The last view step decides the close order in the destructor.
        viewOutlivesUnit = shape & 1;
        if (shape & 2) tickView();
    }

    void tickView() {
        if (!editorView) return;
        // One tick moves the manual clock by 1/30 s, runs the run loop up to now and draws the
        // view; with no view it does nothing.
        WindowServer::advanceClock(1.0 / 30);
        NSRunLoop::currentRunLoop()->runUntilDate(NSDate::date());
        editorView->display();
    }

    void dropView() {
        if (editorView) editorView->release();
        editorView = nullptr;
    }

    FuzzInput& in;
    HostSide host;
    AudioUnit unit = nullptr;
    NSAutoreleasePool* pool = nullptr;
    NSView* editorView = nullptr;
    bool made = false;
    bool viewOutlivesUnit = false;
    // The frames still allowed for renders this session.
    UInt32 framesLeft = kSessionFrames;
};

// A host's usual session: frame limit, initialise, a chord over a few
// renders, the state saved and restored, the view made; and class
// information of the unit's own with a chunk, and made up.
void writeSeeds() {
    FuzzProgram usual;
    usual.byte(opSet).byte(8).byte(0).byte(0).byte(4).byte(1).byte(0);  // 1024 frames per slice
    usual.byte(opInitialize);
    for (int block = 0; block < 4; ++block) {
        for (uint8_t note : {48, 55, 60, 64}) usual.byte(opMidi).byte(block == 3 ? 0x80 : 0x90).byte(note).byte(100).byte(0);
        usual.byte(opRender).byte(0).byte(5).byte(2).byte(0).byte(3).byte(3).byte(1);  // 512 frames, two buffers
    }
    usual.byte(opGet).byte(0).byte(0).byte(0).byte(6).byte(0).byte(0);              // ClassInfo
    usual.byte(opClassInfo).byte(1).byte(1).byte(0);                                // the unit's own back
    usual.byte(opView).byte(2);
    usual.byte(opUninitialize);
    // Each seed is written as the program bytes built above.
    writeFuzzSeed("usual-session", usual.bytes);

    const std::string chunk("\x00\x00\x00\x80", 4);
    FuzzProgram info;
    info.byte(opClassInfo).byte(1).byte(1).byte(1).byte(0).byte(0).block(chunk);
    info.byte(opClassInfo).byte(1).byte(2).byte(0).byte(0).byte(0).byte(0).byte(1).byte(0).byte(0).block(chunk);
    writeFuzzSeed("class-info", info.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    WindowServer::setHeadless(true);
    WindowServer::useManualClock(1000.0);
    // Called once before any input is run.
    pluginLibrary();
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // The session is built before open, so its destructor runs and drains the pool even when
    // opening fails.
    Session session(in);
    if (session.open()) session.run();
    return 0;
}
