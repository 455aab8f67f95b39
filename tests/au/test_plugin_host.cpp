// The built plug-in opened through its Audio Unit entry, as a host opens it,
// and played side by side with the toolkit's own factory.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AUWrapper.h"
#include "AuSession.h"
#include "Components.h"
#include "WindowServer.h"
#include "ZelvaneEPianoCocoaViewFactory.h"
#include "tools/hosting/HostDriver.h"

namespace {

// Loads the built plug-in library, finds its component entry by symbol and opens a music-device
// unit through it; TearDown closes the unit before unloading the library that holds the unit's
// code.
class PluginHost : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here with
        // dlerror's text rather than partway through a test.
        library = dlopen(ZELVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        entry = reinterpret_cast<ComponentRoutine>(dlsym(library, "ZelvaneEPianoEntry"));
        ASSERT_NE(entry, nullptr);
        const AudioComponentDescription desc{kAudioUnitType_MusicDevice, FourCC("ZlEP"), FourCC("Zlvn"), 0, 0};
        ASSERT_EQ(OpenAComponent(entry, desc, &unit), noErr);
    }
    void TearDown() override {
        // unit stays null when SetUp stopped early, so only a unit that was opened is closed.
        if (unit) {
            EXPECT_EQ(CloseComponent(unit), noErr);
        }
        if (library) dlclose(library);
    }

    // Reads a fixed-size property into value, offering exactly sizeof value bytes, and returns the
    // unit's status.
    template <typename T>
    OSStatus get(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el, T& value) {
        UInt32 size = sizeof value;
        return AudioUnitGetProperty(unit, id, scope, el, &value, &size);
    }

    void* library = nullptr;
    ComponentRoutine entry = nullptr;
    AudioUnit unit = nullptr;
};

TEST_F(PluginHost, ServesTheInstrumentsChannelsAndProperties) {
    // Room for four entries, but the unit must fill exactly one: no inputs and two outputs.
    AUChannelInfo infos[4] = {};
    UInt32 size = sizeof infos;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, infos,
                                   &size),
              noErr);
    ASSERT_EQ(size, sizeof(AUChannelInfo));
    EXPECT_EQ(infos[0].inChannels, 0);
    EXPECT_EQ(infos[0].outChannels, 2);

    // Starting values the unit should never return (9 here, 99 and -1 below) show that it really
    // wrote its answer.
    UInt32 count = 9;
    ASSERT_EQ(get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, 0, count), noErr);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(get(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, 0, count), noErr);
    EXPECT_EQ(count, 1u);

    CFStringRef name = nullptr;
    ASSERT_EQ(get(kAudioUnitProperty_ElementName, kAudioUnitScope_Output, 0, name), noErr);
    char text[32] = {};
    // ElementName hands back a CFString the caller owns, hence the CFRelease once it is read.
    CFStringGetCString(name, text, sizeof text, kCFStringEncodingASCII);
    EXPECT_STREQ(text, "Out 1/2");
    CFRelease(name);

    AudioChannelLayout layout{};
    ASSERT_EQ(get(kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Output, 0, layout), noErr);
    EXPECT_EQ(layout.mChannelLayoutTag, 0x650002u);
    AudioChannelLayoutTag tags[8];
    size = sizeof tags;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedChannelLayoutTags, kAudioUnitScope_Output, 0,
                                   tags, &size),
              noErr);
    // Four bytes is a single AudioChannelLayoutTag, so the output offers only its current layout.
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(tags[0], 0x650002u);
    // 0x640001 is the one-channel tag in the layout tables (mask 0x4), and the two-channel output
    // must refuse it.
    layout.mChannelLayoutTag = 0x640001;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_AudioChannelLayout, kAudioUnitScope_Output, 0, &layout,
                                   sizeof layout),
              kAudioUnitErr_FormatNotSupported);

    // No parameters: an empty list, no info for index 0.
    UInt32 listSize = 99;
    Boolean writable;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &listSize,
                                       &writable),
              noErr);
    EXPECT_EQ(listSize, 0u);
    AudioUnitParameterInfo info{};
    // With no parameters, index 0 is refused both as parameter info and as a parameter value.
    EXPECT_EQ(get(kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 0, info), kAudioUnitErr_InvalidParameter);
    AudioUnitParameterValue value;
    EXPECT_EQ(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &value), kAudioUnitErr_InvalidParameter);

    Float64 latency = -1;
    ASSERT_EQ(get(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, latency), noErr);
    EXPECT_EQ(latency, 0.0);

    // These wrapper properties hand out raw pointers through a get: first the instrument behind
    // the unit, then the wrapper itself.
    PluginInterface* plugin = nullptr;
    ASSERT_EQ(get(kWrapperProperty_PluginInterface, kAudioUnitScope_Global, 0, plugin), noErr);
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->isSynth());
    void* wrapper = nullptr;
    ASSERT_EQ(get(kWrapperProperty_Wrapper, kAudioUnitScope_Global, 0, wrapper), noErr);
    EXPECT_NE(wrapper, nullptr);

    CocoaViewLocation view;
    // The view location must name the plug-in's own library file.
    ASSERT_TRUE(readCocoaViewLocation(unit, view));
    EXPECT_NE(view.bundlePath.find("ZelvaneEPiano.so"), std::string::npos) << view.bundlePath;
}

// Opened from its component bundle, the unit names that bundle as the home of
// its view factory, and a host finds the factory in the bundle's library
// rather than in this program's copy of the adapter.
TEST(ComponentBundle, NamesItselfAndServesTheEditorView) {
    // Headless, so the view can be made without a display.
    WindowServer::setHeadless(true);
    AuSession session;
    auto* pool = new NSAutoreleasePool;  // drained before the session closes the unit
    std::string error;
    // Opens the unit from the component bundle path, unlike the fixture, which loads the library
    // directly.
    ASSERT_TRUE(session.open(ZELVANE_AU_BUNDLE, error)) << error;
    CocoaViewLocation location;
    ASSERT_TRUE(readCocoaViewLocation(session.unit, location));
    EXPECT_EQ(location.bundlePath, ZELVANE_AU_BUNDLE);

    NSBundle* bundle = NSBundle::bundleWithPath(NSString::stringWithUTF8String(ZELVANE_AU_BUNDLE));
    Class cls = bundle->classNamed(NSString::stringWithUTF8String("ZelvaneEPianoCocoaViewFactory"));
    ASSERT_NE(cls, nullptr);
    EXPECT_NE(cls, ZelvaneEPianoCocoaViewFactory::classObject());
    // The session must build the editor view with a positive width and describe it with the string
    // below.
    NSView* view = session.makeCocoaView(error);
    ASSERT_NE(view, nullptr) << error;
    EXPECT_GT(view->frame().size.width, 0);
    EXPECT_EQ(session.viewDescription(), "Zelvane E-Piano (Cocoa)");
    pool->drain();
}

TEST_F(PluginHost, ClassInfoCarriesTheStateChunk) {
    CFPropertyListRef plist = nullptr;
    ASSERT_EQ(get(kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, plist), noErr);
    // The class info dictionary carries the saved state as CFData under the PluginState key.
    auto chunk = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("PluginState")));
    ASSERT_NE(chunk, nullptr);
    // A freshly opened unit's whole chunk is these four bytes, the same ones
    // AudioUnitPlaysLikeTheToolkit expects from the driver's saveState.
    const std::vector<uint8_t> endOnly = {0x00, 0x00, 0x00, 0x80};
    EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(chunk), CFDataGetBytePtr(chunk) + CFDataGetLength(chunk)), endOnly);
    // The unit must accept its own class info back.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, sizeof plist),
              noErr);
    CFRelease(plist);
}

TEST_F(PluginHost, NoteSoundsFromItsFrameOffset) {
    // The render below also uses these 256 frames, so the note offset of 100 falls inside that
    // single render.
    UInt32 frames = 256;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 110, 100), noErr);
    std::vector<float> left(frames), right(frames);
    // AudioBufferList already holds one AudioBuffer inline, so adding one more AudioBuffer makes
    // room for two non-interleaved channels.
    std::vector<uint8_t> storage(sizeof(AudioBufferList) + sizeof(AudioBuffer));
    auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
    list->mNumberBuffers = 2;
    // One channel per buffer, with frames * 4 bytes of float: 1024 bytes for 256 frames.
    list->mBuffers[0] = {1, frames * 4, left.data()};
    list->mBuffers[1] = {1, frames * 4, right.data()};
    AudioTimeStamp ts{};
    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, frames, list), noErr);
    // Frames before the offset must be exactly zero, not just quiet; the first 100 frames of left
    // are checked.
    for (UInt32 f = 0; f < 100; ++f) ASSERT_EQ(left[f], 0.0f) << f;
    float peak = 0;
    // Sums both channels' magnitudes, so sound on either one counts.
    for (UInt32 f = 100; f < frames; ++f) peak = std::max(peak, std::fabs(left[f]) + std::fabs(right[f]));
    EXPECT_GT(peak, 0.0f);
}

// ---- the same events through the Audio Unit and through the toolkit directly

std::vector<float> play(const std::string& interfaceName, std::string* state = nullptr) {
    // Builds the driver for the named interface ("direct" or "au" below); a null driver fails the
    // EXPECT, and play returns an empty buffer.
    auto driver = makeHostDriver(interfaceName);
    EXPECT_NE(driver, nullptr) << interfaceName;
    if (!driver) return {};
    std::string error;
    // Opens the plug-in at 48000 Hz; 300 matches the largest block size below.
    EXPECT_TRUE(driver->open(ZELVANE_PLUGIN_PATH, 48000, 300, error)) << error;
    auto note = [](int offset, uint8_t status, uint8_t d1, uint8_t d2) {
        MidiEvent e;
        // Zeroed first, so every MidiEvent field the lambda leaves unset is 0 for both drivers
        // alike.
        std::memset(&e, 0, sizeof e);
        e.frameOffset = offset;
        e.status = status;
        e.data1 = d1;
        e.data2 = d2;
        return e;
    };
    // Blocks of the host's varying sizes, with events inside them.
    const struct Block {
        int frames;
        std::vector<MidiEvent> events;
    } blocks[] = {
        {300, {note(0, 0x90, 60, 100), note(37, 0x91, 64, 90)}},
        {128, {note(5, 0xB0, 64, 127), note(6, 0x90, 67, 80)}},
        {300, {note(299, 0x80, 60, 0)}},
        {77, {}},
        {300, {note(150, 0xB0, 64, 0), note(151, 0x80, 64, 0), note(152, 0xB0, 123, 0)}},
        {300, {}},
    };
    std::vector<float> out;
    for (const Block& b : blocks) {
        std::vector<float> left(size_t(b.frames)), right(size_t(b.frames));
        driver->render(b.events.data(), int(b.events.size()), left.data(), right.data(), b.frames);
        // Interleaves left and right, so out ends up holding 2 * 1405 = 2810 samples.
        for (int f = 0; f < b.frames; ++f) {
            out.push_back(left[size_t(f)]);
            out.push_back(right[size_t(f)]);
        }
    }
    // When a string is passed, saves the state after playing and loads it straight back, and both
    // steps must succeed.
    if (state) {
        EXPECT_TRUE(driver->saveState(*state));
        EXPECT_TRUE(driver->loadState(*state));
    }
    driver->close();
    return out;
}

// Plays the same blocks through the toolkit directly and through the Audio Unit, and expects
// identical samples from both.
TEST(PluginInterfaces, AudioUnitPlaysLikeTheToolkit) {
    std::string state;
    const std::vector<float> direct = play("direct");
    const std::vector<float> au = play("au", &state);
    ASSERT_EQ(au.size(), direct.size());
    float peak = 0;
    for (size_t i = 0; i < au.size(); ++i) {
        // Exact float equality, so both paths must compute the same values; in the failure
        // message, i / 2 is the frame and i % 2 picks the channel.
        ASSERT_EQ(au[i], direct[i]) << "sample " << i / 2 << (i % 2 ? " right" : " left");
        peak = std::max(peak, std::fabs(au[i]));
    }
    // A peak above 0.01 keeps two silent outputs from passing as equal.
    EXPECT_GT(peak, 0.01f);
    // The Audio Unit path saves the same four-byte chunk that ClassInfoCarriesTheStateChunk reads
    // from a fresh unit.
    EXPECT_EQ(state, std::string("\x00\x00\x00\x80", 4));
}

}  // namespace
