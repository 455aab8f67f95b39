// What a careless host may hand the unit: property values of the wrong size,
// buffers too small for a property, formats the unit cannot render, listeners
// added and removed while it renders, and state chunks it did not write.
#include <cstring>
#include <string>
#include <thread>

#include "UnitFixture.h"

namespace {

using HostMisuse = UnitTest;

// Listener shared by several tests: each notification adds one to the int that refCon points at,
// so a test can assert exactly how many notifications a call caused.
void countCall(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<int*>(refCon);
}

// Reads a property as raw bytes by asking for its size first and then reading exactly that many,
// so two reads can be compared byte for byte; if either call fails, the EXPECT records it and the
// vector may come back short or empty.
std::vector<uint8_t> readProperty(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el) {
    UInt32 size = 0;
    Boolean writable;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, id, scope, el, &size, &writable), noErr);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(AudioUnitGetProperty(unit, id, scope, el, bytes.data(), &size), noErr);
    return bytes;
}

// Beat-and-tempo slot of HostCallbackInfo: it leaves the beat untouched and reports a tempo of 90,
// the value later checks look for in fake->tempo to tell which callback set the render used.
OSStatus noTempo(void*, Float64*, Float64* tempo) {
    *tempo = 90;
    return noErr;
}

// ---- property values of the wrong size

TEST_F(HostMisuse, ValuesOfTheWrongSizeAreRefusedAndChangeNothing) {
    // One row per writable property; sizes lists byte counts the unit must refuse, and class info
    // is not readable here because each get hands out a new plist that the caller releases, so its
    // bytes are a pointer rather than the value.
    struct Case {
        const char* name;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        std::vector<UInt32> sizes;
        bool readable;  // compared byte for byte before and after
    } cases[] = {
        {"class info", kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, {4, 16}, false},
        {"sample rate", kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, {4, 12}, true},
        {"stream format", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, {36, 44}, true},
        {"maximum frames", kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, {2, 8}, true},
        {"channel layout", kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Output, {8, 16, 36}, true},
        {"host callbacks", kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, {12, 24, 40}, true},
        {"offline render", kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, {2, 8}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens a fresh unit, so one property's refused sets cannot affect the next
        // case.
        open();
        // A value the unit would take at the right size.
        alignas(8) uint8_t value[64] = {};
        // The class info value is the unit's own current plist, so its size is the only thing
        // wrong with the set.
        if (c.id == kAudioUnitProperty_ClassInfo) {
            CFPropertyListRef plist = nullptr;
            UInt32 size = sizeof plist;
            ASSERT_EQ(AudioUnitGetProperty(unit, c.id, c.scope, 0, &plist, &size), noErr);
            std::memcpy(value, &plist, sizeof plist);
        } else if (c.id == kAudioUnitProperty_SampleRate) {
            *reinterpret_cast<Float64*>(value) = 48000;
        } else if (c.id == kAudioUnitProperty_StreamFormat) {
            // Starts from the unit's current output format, so the sample rate is the only change.
            AudioStreamBasicDescription f = format(c.scope, 0);
            f.mSampleRate = 48000;
            std::memcpy(value, &f, sizeof f);
        } else if (c.id == kAudioUnitProperty_AudioChannelLayout) {
            reinterpret_cast<AudioChannelLayout*>(value)->mChannelLayoutTag = kAudioChannelLayoutTag_Stereo;
        } else if (c.id == kAudioUnitProperty_HostCallbacks) {
            // A complete callback set; only the sizes in the table make it invalid.
            HostCallbackInfo info{this, noTempo, nullptr, nullptr};
            std::memcpy(value, &info, sizeof info);
        } else {
            *reinterpret_cast<UInt32*>(value) = c.id == kAudioUnitProperty_OfflineRender ? 1 : 512;
        }
        // Snapshot of the current bytes, compared after the refused sets to show nothing was
        // partly written.
        std::vector<uint8_t> before = c.readable ? readProperty(unit, c.id, c.scope, 0) : std::vector<uint8_t>{};
        int notified = 0;
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, c.id, countCall, &notified), noErr);
        // Every listed size must fail with kAudioUnitErr_InvalidPropertyValue; the size is
        // streamed into the failure message to show which one got through.
        for (UInt32 size : c.sizes)
            EXPECT_EQ(AudioUnitSetProperty(unit, c.id, c.scope, 0, value, size), kAudioUnitErr_InvalidPropertyValue)
                << size;
        // A refused set must not notify listeners.
        EXPECT_EQ(notified, 0);
        if (c.readable) {
            EXPECT_EQ(readProperty(unit, c.id, c.scope, 0), before);
        }
        // No state reached the instrument and offline mode was never passed on, which covers the
        // class info and offline render rows.
        EXPECT_TRUE(fake->loaded.empty());
        EXPECT_EQ(fake->offline, 0);
        // Releases the plist fetched for the class info row, whose reference was copied into
        // value.
        if (c.id == kAudioUnitProperty_ClassInfo) CFRelease(*reinterpret_cast<CFPropertyListRef*>(value));
        close();
    }
}

// A host that sends a valid HostCallbackInfo and then a truncated one must keep the valid one: the
// render still calls noTempo and records 90.
TEST_F(HostMisuse, HalfAFunctionPointerNeverReachesTheRender) {
    open();
    HostCallbackInfo info{this, noTempo, nullptr, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &info,
                                   sizeof info),
              noErr);
    // The user data and the low half of the tempo callback.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &info, 12),
              kAudioUnitErr_InvalidPropertyValue);
    // Initializing and pulling 64 frames make the unit consult the host callbacks; fake->tempo
    // shows which set it used.
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    std::vector<std::vector<float>> out(2);
    EXPECT_EQ(pull(0, out, 64), noErr);
    EXPECT_EQ(fake->tempo, 90);
}

// ---- buffers too small for the value

TEST_F(HostMisuse, ShortBuffersLeakNothing) {
    // One parameter and a latency of 64 give the parameter list, parameter info and latency
    // properties nonzero sizes, so each has a short buffer to face.
    open([](FakeInstrument& f) {
        f.parameterNames = {"A"};
        f.parameterValues = {0.5f};
        f.latency = 64;
    });
    struct Case {
        const char* name;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
    } cases[] = {
        {"class info", kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0},
        {"sample rate", kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0},
        {"parameter list", kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0},
        {"parameter info", kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0},
        {"stream format", kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0},
        {"element count", kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0},
        {"latency", kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0},
        {"channel counts", kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0},
        {"maximum frames", kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0},
        {"channel layout", kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Output, 0},
        {"tail time", kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0},
        {"host callbacks", kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0},
        {"element name", kAudioUnitProperty_ElementName, kAudioUnitScope_Output, 0},
        {"view", kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0},
        {"layout tags", kAudioUnitProperty_SupportedChannelLayoutTags, kAudioUnitScope_Output, 0},
        {"string from value", kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0},
        {"offline render", kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0},
        {"value from string", kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0},
        {"instrument count", kMusicDeviceProperty_InstrumentCount, kAudioUnitScope_Global, 0},
        {"instrument object", kWrapperProperty_PluginInterface, kAudioUnitScope_Global, 0},
        {"unit", kWrapperProperty_Wrapper, kAudioUnitScope_Global, 0},
    };
    // For every property the full size is queried, then a get is tried with one byte less and with
    // a single byte; the status is ignored, and only two things are checked: ioSize never grows
    // past what was offered, and no Core Foundation objects are left alive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UInt32 full = 0;
        Boolean writable;
        ASSERT_EQ(AudioUnitGetPropertyInfo(unit, c.id, c.scope, c.element, &full, &writable), noErr);
        ASSERT_GT(full, 0u);
        // Rounded up to whole uint64_t words, so there are at least full bytes with 8-byte
        // alignment; for example, full = 12 gives 2 words, which is 16 bytes.
        std::vector<uint64_t> buffer(full / 8 + 1, 0);
        // Counted before both attempts, so an object created for a refused or truncated get and
        // never released shows up as a difference.
        const long live = CFLiveObjectCount();
        // For a property whose full size is 1, full - 1 is 0, so a zero-size buffer is tried as
        // well.
        for (UInt32 size : {full - 1, 1u}) {
            UInt32 ioSize = size;
            AudioUnitGetProperty(unit, c.id, c.scope, c.element, buffer.data(), &ioSize);
            // The unit must never report more bytes than the buffer it was given.
            EXPECT_LE(ioSize, size);
        }
        EXPECT_EQ(CFLiveObjectCount(), live);
    }
}

// ---- formats the unit cannot render

TEST_F(HostMisuse, RefusedStreamFormatIsNotStored) {
    // Each case is a format the unit must refuse with kAudioUnitErr_FormatNotSupported: a channel
    // count other than the stereo output's, or stereo with interleaved samples.
    struct Case {
        const char* name;
        UInt32 channels;
        bool interleaved;
    } cases[] = {
        {"three channels", 3, false},
        {"nine channels", 9, false},
        {"interleaved stereo", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        const AudioStreamBasicDescription before = format(kAudioUnitScope_Output, 0);
        AudioStreamBasicDescription f = before;
        f.mChannelsPerFrame = c.channels;
        if (c.interleaved) {
            // Clearing the non-interleaved flag makes one buffer carry all channels, so frame and
            // packet size become 4 bytes per channel, which is 8 for interleaved stereo.
            f.mFormatFlags &= ~UInt32(kAudioFormatFlagIsNonInterleaved);
            f.mBytesPerFrame = f.mBytesPerPacket = 4 * c.channels;
        }
        int notified = 0;
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_StreamFormat, countCall, &notified), noErr);
        EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f),
                  kAudioUnitErr_FormatNotSupported);
        // The listener was added before the set, so zero calls means the refusal announced no
        // change.
        EXPECT_EQ(notified, 0);
        const AudioStreamBasicDescription after = format(kAudioUnitScope_Output, 0);
        // memcmp over the whole description, so every field, not only the channel count, must be
        // as before.
        EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
        // The element name and layout tag that follow from the format also stay those of the
        // stereo output.
        EXPECT_EQ(elementName(unit, kAudioUnitScope_Output, 0), "Out 1/2");
        EXPECT_EQ(layoutTag(kAudioUnitScope_Output, 0), kAudioChannelLayoutTag_Stereo);
        // After the refusal the unit must still initialize and render two channels.
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        std::vector<std::vector<float>> out(2);
        EXPECT_EQ(pull(0, out, 64), noErr);
        close();
    }
}

// ---- listeners

struct Tag {
    // Marker written at construction; a listener that reads anything else through its refCon is
    // looking at a Tag that no longer holds it.
    static constexpr uint64_t kAlive = 0x6c697374656e6572;
    uint64_t alive = kAlive;
};

// Atomic because checkTag runs on the render thread while the main thread reads the count.
std::atomic<int> gStaleCalls{0};

// Counts notifications that arrive with a Tag whose marker is gone, such as one already deleted by
// the test.
void checkTag(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    if (static_cast<Tag*>(refCon)->alive != Tag::kAlive) ++gStaleCalls;
}

// Changes the latency on the render thread, so that every cycle reports one.
void flipLatency(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    auto* fake = static_cast<FakeInstrument*>(refCon);
    // Toggles between 1 and 2, and any other value becomes 1, so the latency always differs from
    // what the render last reported.
    fake->latency = fake->latency == 1 ? 2 : 1;
}

// The render thread keeps reporting latency changes while the main thread adds and removes
// listeners and deletes each listener's refCon right after removal; any notification that reaches
// a removed listener is counted in gStaleCalls.
TEST_F(HostMisuse, ListenersComeAndGoWhileTheRenderReportsLatency) {
    open([](FakeInstrument& f) { f.latency = 1; });
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, flipLatency, fake), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Reset because the counter is a global shared by every run of the test.
    gStaleCalls = 0;
    std::atomic<bool> done{false};
    std::atomic<int> cycles{0};
    std::thread renderer([&] {
        std::vector<std::vector<float>> out(2);
        // EXPECT rather than ASSERT inside the thread, so a failed pull is recorded and the loop
        // still ends once done is set.
        while (!done.load()) {
            EXPECT_EQ(pull(0, out, 16), noErr);
            ++cycles;
        }
    });
    while (cycles.load() == 0) std::this_thread::yield();
    // Edits go on until the render has reported many times meanwhile.
    const int first = cycles.load();
    // Runs at least 200 add-remove pairs and keeps going until 500 render cycles have passed since
    // first, however slow the render is.
    for (int i = 0; i < 200 || cycles.load() - first < 500; ++i) {
        // A host frees what its listener uses once the listener is removed.
        auto* tag = new Tag;
        ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, checkTag, tag), noErr);
        ASSERT_EQ(AudioUnitRemovePropertyListener(unit, kAudioUnitProperty_Latency, checkTag), noErr);
        delete tag;
    }
    done = true;
    renderer.join();
    EXPECT_EQ(gStaleCalls.load(), 0);
}

// Counts its call, then removes itself from the same property while the notification is still
// under way.
void removeItself(void* refCon, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<int*>(refCon);
    AudioUnitRemovePropertyListener(unit, id, removeItself);
}

// The count of 1 after two OfflineRender sets holds only if the first set notifies this Latency
// listener and the removal made during that notification keeps it from every later call.
TEST_F(HostMisuse, ListenerMayRemoveItselfWhileNotified) {
    open();
    int calls = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, removeItself, &calls), noErr);
    UInt32 on = 1;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &on,
                                       sizeof on),
                  noErr);
    EXPECT_EQ(calls, 1);
}

// ---- state chunks the unit did not write

ComponentResult instrumentUnitEntry(ComponentParameters* params, void* storage) {
    // On the open selector, the entry builds an AUWrapper through AUWrapperOpen; every other
    // selector goes to MusicDeviceBase's dispatcher, with storage taken as that wrapper.
    if (params->what == kComponentOpenSelect)
        return AUWrapperOpen(params, [](AudioComponentInstance ci) { return new AUWrapper(ci); });
    return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
}

// Opens a bare wrapper through instrumentUnitEntry rather than the fixture, plants a hand-built
// chunk under PluginState in the unit's class info, and checks that the set succeeds and the
// CFData passed in is left as it was.
TEST(HostMisuseState, ExtensionRecordsLeaveTheClassInformationUnchanged) {
    // Records named as the instrument's own answers, with room for them.
    std::vector<uint8_t> chunk = {0x48, 0, 0, 0x82, 'v', 's', 't', 'u', 'i', 'd', 0, 0};
    // Each 12-byte record header is followed by 64 filler bytes of 0xEE, so the chunk grows to 12,
    // 76, 88 and 152 bytes, and ends at 156 after the four closing bytes.
    chunk.resize(chunk.size() + 64, 0xEE);
    const uint8_t vendor[] = {0x48, 0, 0, 0x82, 'v', 'e', 'n', 'd', 'o', 'r', 0, 0};
    chunk.insert(chunk.end(), std::begin(vendor), std::end(vendor));
    chunk.resize(chunk.size() + 64, 0xEE);
    // These closing four bytes are the whole chunk a freshly opened plug-in saves in the
    // plugin-host tests.
    chunk.insert(chunk.end(), {0, 0, 0, 0x80});

    AudioUnit unit = nullptr;
    ASSERT_EQ(OpenAComponent(instrumentUnitEntry, kFakeDescription, &unit), noErr);
    CFPropertyListRef plist = nullptr;
    UInt32 size = sizeof plist;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, &size),
              noErr);
    CFDataRef data = CFDataCreate(nullptr, chunk.data(), CFIndex(chunk.size()));
    // The plist from the get is edited in place, so every other class info entry stays as the unit
    // wrote it.
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(plist)), CFSTR("PluginState"), data);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, sizeof plist),
              noErr);
    // The CFData the host still holds must keep the same 156 bytes after the unit has read it.
    EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data)), chunk);
    CFRelease(data);
    // Releases the reference from the get; the CFData from CFDataCreate was released above.
    CFRelease(plist);
    CloseComponent(unit);
}

}  // namespace
