// Opening, properties, parameters, gestures, state and lifecycle of the unit.
#include <cmath>
#include <cstring>
#include <string>

#include "AUEventListener.h"
#include "AppKit.h"
#include "OpenViews.h"
#include "UnitFixture.h"

namespace {

// ---- opening

struct ThrowingPostConstructor : AUWrapper {
    using AUWrapper::AUWrapper;
    // Runs the base post-constructor to completion and then throws a 32-bit status, so opening
    // must undo a fully constructed unit and answer -10875.
    void PostConstructor() override {
        AUWrapper::PostConstructor();
        throw int32_t(-10875);
    }
};

// An instrument factory that throws a default-constructed Thrown; with std::bad_alloc the open
// answers memFullErr.
template <typename Thrown>
PluginInterface* throwingFactory() {
    throw Thrown();
}

// An instrument factory that returns null, which the open answers with memFullErr.
PluginInterface* nullFactory() { return nullptr; }

struct OpenCase {
    const char* name;
    AUWrapperMaker make;
    OSStatus expected;
};

PluginInterface* throwsShort() { throw int16_t(-50); }
PluginInterface* throwsLong() { throw int32_t(-10877); }
PluginInterface* throwsOther() { throw std::string("no"); }

// Maps each failure to an open status: a thrown 16-bit or 32-bit integer becomes the status
// itself, any other exception becomes -1, and a fake set up to throw during construction answers
// -50.
const OpenCase kOpenCases[] = {
    {"null instrument", [](AudioComponentInstance ci) -> AUWrapper* { return new AUWrapper(ci, nullFactory); },
     memFullErr},
    {"allocation failure",
     [](AudioComponentInstance ci) -> AUWrapper* { return new AUWrapper(ci, throwingFactory<std::bad_alloc>); },
     memFullErr},
    {"16-bit status", [](AudioComponentInstance ci) -> AUWrapper* { return new AUWrapper(ci, throwsShort); }, -50},
    {"32-bit status", [](AudioComponentInstance ci) -> AUWrapper* { return new AUWrapper(ci, throwsLong); }, -10877},
    {"other exception", [](AudioComponentInstance ci) -> AUWrapper* { return new AUWrapper(ci, throwsOther); }, -1},
    {"instrument throws during construction",
     [](AudioComponentInstance ci) -> AUWrapper* {
         FakeInstrument::setup = [](FakeInstrument& f) { f.throwInIsSynth = true; };
         return new AUWrapper(ci, FakeInstrument::make);
     },
     -50},
    {"post-constructor failure",
     [](AudioComponentInstance ci) -> AUWrapper* { return new ThrowingPostConstructor(ci, FakeInstrument::make); },
     -10875},
};

// The maker used by makerEntry; it is set before each OpenAComponent so that one entry serves
// every case.
AUWrapperMaker currentMaker = nullptr;

// Open goes through AUWrapperOpen with the current maker, and every other selector dispatches to
// the wrapper held in storage.
ComponentResult makerEntry(ComponentParameters* params, void* storage) {
    if (params->what == kComponentOpenSelect) return AUWrapperOpen(params, currentMaker);
    return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
}

// After every failed open the unit stays null and no fake instrument is alive, and across all
// cases the count of live CF objects is unchanged.
TEST(AUOpen, FailuresAnswerTheirStatusAndLeakNothing) {
    const long cfBefore = CFLiveObjectCount();
    for (const OpenCase& c : kOpenCases) {
        SCOPED_TRACE(c.name);
        currentMaker = c.make;
        AudioUnit unit = nullptr;
        EXPECT_EQ(OpenAComponent(makerEntry, kFakeDescription, &unit), c.expected);
        EXPECT_EQ(unit, nullptr);
        EXPECT_EQ(FakeInstrument::live.load(), 0);
        // Reset so that the next case's fake is made without this case's setup and its lastWords
        // start empty.
        FakeInstrument::setup = nullptr;
        FakeInstrument::lastWords.clear();
    }
    EXPECT_EQ(CFLiveObjectCount(), cfBefore);
}

using Wrapper = UnitTest;

// With no Cocoa views open, opening a unit calls NSApplicationLoad once; with a view registered,
// opening calls it no more, and closing that unit tells the view which wrapper was deleted.
TEST_F(Wrapper, ConstructionLoadsAppKitOnlyWithoutOpenViews) {
    int before = NSApplicationLoadCallCount();
    open();
    EXPECT_EQ(NSApplicationLoadCallCount(), before + 1);
    close();

    struct View : AUWrapperView {
        void wrapperDeleted(AUWrapper* w) override { deleted.push_back(w); }
        std::vector<AUWrapper*> deleted;
    } view;
    openCocoaViews().push_back(&view);
    open();
    EXPECT_EQ(NSApplicationLoadCallCount(), before + 1);
    // Taken before close so it can be compared with the pointer the view receives.
    AUWrapper* self = wrapper();
    close();
    // Cleared so that the stack-held view does not stay registered after it goes out of scope.
    openCocoaViews().clear();
    EXPECT_EQ(view.deleted, std::vector<AUWrapper*>{self});
}

TEST_F(Wrapper, VersionAndInstrumentCount) {
    open();
    ComponentParameters p{};
    p.what = kComponentVersionSelect;
    // Asked through a raw version selector, dispatch answers 0x00010100; the unit reports one
    // instrument.
    EXPECT_EQ(CallComponentDispatch(unit, &p), 0x00010100);
    EXPECT_EQ(getUInt32(kMusicDeviceProperty_InstrumentCount), 1u);
}

// Sizes and writability of the unit's own properties, read back through GetPropertyInfo.
TEST_F(Wrapper, PropertyInfoOfTheUnitsOwnProperties) {
    open();
    const struct {
        AudioUnitPropertyID id;
        UInt32 size;
        bool writable;
    } cases[] = {{31, 16, true},  {33, 24, false},         {37, 4, true},
                 {38, 24, false}, {1000, 4, false},        {0x1A45FFE9, 8, false},
                 {0x1A45FFEA, 8, false}};
    for (auto c : cases) {
        UInt32 size = 0;
        // Preset to the opposite of the expected answer, so a call that never writes it fails.
        Boolean writable = !c.writable;
        EXPECT_EQ(AudioUnitGetPropertyInfo(unit, c.id, kAudioUnitScope_Global, 0, &size, &writable), noErr) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(bool(writable), c.writable) << c.id;
        // Only the global scope has them.
        EXPECT_EQ(AudioUnitGetPropertyInfo(unit, c.id, kAudioUnitScope_Output, 0, &size, &writable),
                  kAudioUnitErr_InvalidProperty)
            << c.id;
    }
}

// Two private properties return raw pointers: the instrument as a PluginInterface and the wrapper
// itself.
TEST_F(Wrapper, PrivatePropertiesHandOverTheInstrumentAndTheUnit) {
    open();
    void* p = nullptr;
    UInt32 size = sizeof p;
    ASSERT_EQ(AudioUnitGetProperty(unit, kWrapperProperty_PluginInterface, kAudioUnitScope_Global, 0, &p, &size), noErr);
    EXPECT_EQ(p, static_cast<PluginInterface*>(fake));
    ASSERT_EQ(AudioUnitGetProperty(unit, kWrapperProperty_Wrapper, kAudioUnitScope_Global, 0, &p, &size), noErr);
    EXPECT_EQ(p, wrapper());
}

TEST_F(Wrapper, CocoaUINamesTheViewFactoryAndItsBundle) {
    open();
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size), noErr);
    char text[4096] = {};
    ASSERT_TRUE(CFStringGetCString(info.mCocoaAUViewClass[0], text, sizeof text, kCFStringEncodingASCII));
    EXPECT_STREQ(text, "ZelvaneEPianoCocoaViewFactory");
    CFStringRef path = CFURLCopyFileSystemPath(info.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
    ASSERT_TRUE(CFStringGetCString(path, text, sizeof text, kCFStringEncodingUTF8));
    EXPECT_NE(std::string(text).find("au_unit_tests"), std::string::npos) << text;  // this binary holds the unit
    // The caller owns the path copied here, as well as the URL and class string the property
    // returned, and releases all three.
    CFRelease(path);
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
}

// Text shows the normalised value times ten with three decimals, so 0.5 reads 5.000 and the
// current 0.25 reads 2.500; text is read back the same way, with 7.5 becoming 0.75.
TEST_F(Wrapper, ParameterTextConversions) {
    open([](FakeInstrument& f) {
        f.parameterNames = {"Drive"};
        f.parameterValues = {0.25f};
    });
    const float value = 0.5f;
    AudioUnitParameterStringFromValue toText{0, &value, nullptr};
    UInt32 size = sizeof toText;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0,
                                   &toText, &size),
              noErr);
    char text[64];
    ASSERT_TRUE(CFStringGetCString(toText.outString, text, sizeof text, kCFStringEncodingASCII));
    EXPECT_STREQ(text, "5.000");
    CFRelease(toText.outString);

    toText = {0, nullptr, nullptr};  // no value: the current one
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterStringFromValue, kAudioUnitScope_Global, 0,
                                   &toText, &size),
              noErr);
    CFStringGetCString(toText.outString, text, sizeof text, kCFStringEncodingASCII);
    EXPECT_STREQ(text, "2.500");
    CFRelease(toText.outString);

    struct Case {
        const char* text;  // null: no string
        OSStatus result;
        float value;
    };
    for (Case c : {Case{"7.5", noErr, 0.75f}, Case{"abc", kAudioUnitErr_InvalidPropertyValue, 9.0f},
                   Case{"-3", kAudioUnitErr_InvalidPropertyValue, 9.0f},
                   Case{nullptr, kAudioUnitErr_InvalidPropertyValue, 9.0f}}) {
        CFStringRef s = c.text ? CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingASCII) : nullptr;
        // outValue is preset to 9, so each refused case, including no string at all, is also
        // checked for leaving it untouched.
        AudioUnitParameterValueFromString fromText{0, s, 9.0f};
        size = sizeof fromText;
        EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterValueFromString, kAudioUnitScope_Global, 0,
                                       &fromText, &size),
                  c.result)
            << (c.text ? c.text : "null");
        EXPECT_FLOAT_EQ(fromText.outValue, c.value);
        if (s) CFRelease(s);
    }
}

// Counts only latency notices for the global scope, element 0.
void countLatencyChange(void* refCon, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement el) {
    if (id == kAudioUnitProperty_Latency && scope == kAudioUnitScope_Global && el == 0) ++*static_cast<int*>(refCon);
}

// Switching offline rendering on stores 1, passes it to the instrument and announces one latency
// change.
TEST_F(Wrapper, OfflineRenderIsStoredPassedOnAndAnnouncesLatency) {
    open();
    int changes = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, countLatencyChange, &changes), noErr);
    UInt32 on = 1;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &on, sizeof on),
              noErr);
    EXPECT_EQ(getUInt32(kAudioUnitProperty_OfflineRender), 1u);
    EXPECT_EQ(fake->offline, 1);
    EXPECT_EQ(changes, 1);
}

// Frames are converted at the output rate, here 44100 Hz: latency is 441 / 44100 = 0.01 s, and the
// tail includes the latency, (441 + 882) / 44100 = 0.03 s.
TEST_F(Wrapper, LatencyAndTailInSecondsAtTheOutputRate) {
    open([](FakeInstrument& f) {
        f.latency = 441;
        f.tail = 882;
    });
    EXPECT_DOUBLE_EQ(getFloat64(kAudioUnitProperty_Latency), 0.01);
    EXPECT_DOUBLE_EQ(getFloat64(kAudioUnitProperty_TailTime), 0.03);

    int changes = 0;
    AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, countLatencyChange, &changes);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(changes, 1);  // 0 -> 441 reported once

    // A rate of 0 gives 0 instead of a division.
    AudioUnitUninitialize(unit);
    AudioStreamBasicDescription f = format(kAudioUnitScope_Output, 0);
    f.mSampleRate = 0;
    // The rate is set on the element directly, since the property call refuses 0.
    wrapper()->Outputs().GetIOElement(0)->SetStreamFormat(f);
    EXPECT_EQ(wrapper()->GetLatency(), 0.0);
    EXPECT_EQ(wrapper()->GetTailTime(), 0.0);
}

// With neither latency nor tail, the unit offers no TailTime property at all.
TEST_F(Wrapper, NoTailWithoutLatencyOrTail) {
    open();
    UInt32 size;
    Boolean writable;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &size, &writable),
              kAudioUnitErr_InvalidProperty);
}

// ---- parameters

TEST_F(Wrapper, ParametersAreTheInstrumentsNormalisedValues) {
    // Parameters are listed as ids 0 to n-1, each ranging from 0 to 1 with default 0 and no unit;
    // the name comes only as a CFString owned by the caller, and the C name is left empty.
    open([](FakeInstrument& f) {
        f.parameterNames = {"Drive", "Tone"};
        f.parameterValues = {0.25f, 0.5f};
    });
    AudioUnitParameterID ids[4] = {};
    UInt32 size = sizeof ids;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size),
              noErr);
    EXPECT_EQ(size, 2 * sizeof(AudioUnitParameterID));
    EXPECT_EQ(ids[1], 1u);

    AudioUnitParameterInfo info{};
    size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 1, &info, &size),
              noErr);
    EXPECT_EQ(info.flags, 0xC8200000u);
    EXPECT_EQ(info.name[0], 0);
    char name[16];
    CFStringGetCString(info.cfNameString, name, sizeof name, kCFStringEncodingASCII);
    EXPECT_STREQ(name, "Tone");
    CFRelease(info.cfNameString);
    EXPECT_EQ(info.unit, 0u);
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 1.0f);
    EXPECT_EQ(info.defaultValue, 0.0f);
    // An id past the last one and any scope but global both answer InvalidParameter.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 2, &info, &size),
              kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Output, 0, &info, &size),
              kAudioUnitErr_InvalidParameter);

    AudioUnitParameterValue v = 0;
    ASSERT_EQ(AudioUnitGetParameter(unit, 1, kAudioUnitScope_Global, 0, &v), noErr);
    EXPECT_EQ(v, 0.5f);
    // Setting a parameter writes the instrument's value directly and requests a refresh.
    ASSERT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.75f, 0), noErr);
    EXPECT_EQ(fake->parameterValues[0], 0.75f);
    EXPECT_TRUE(wrapper()->refreshRequested.load());
}

// Unknown ids are refused for get and set alike, and a failed get leaves the caller's value as it
// was.
TEST_F(Wrapper, UnknownParameterIdsAreInvalid) {
    open([](FakeInstrument& f) {
        f.parameterNames = {"Drive"};
        f.parameterValues = {0.25f};
    });
    AudioUnitParameterValue v = 7;
    EXPECT_EQ(AudioUnitGetParameter(unit, 1, kAudioUnitScope_Global, 0, &v), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(AudioUnitSetParameter(unit, 1, kAudioUnitScope_Global, 0, 0.5f, 0), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(AudioUnitSetParameter(unit, 0xFFFFFFFF, kAudioUnitScope_Global, 0, 0.5f, 0),
              kAudioUnitErr_InvalidParameter);
}

// ---- gestures

struct EventLog {
    // Registers on construction and removes itself in the destructor, so the listener never
    // outlives the log it writes to.
    EventLog() { AUEventListenerAdd(record, this); }
    ~EventLog() { AUEventListenerRemove(record, this); }
    static void record(void* self, void*, const AudioUnitEvent* e) {
        // Each event is kept as its type and parameter id, and the unit it came from is kept
        // alongside.
        static_cast<EventLog*>(self)->events.emplace_back(e->mEventType, e->mArgument.mParameter.mParameterID);
        static_cast<EventLog*>(self)->units.push_back(e->mArgument.mParameter.mAudioUnit);
    }
    std::vector<std::pair<UInt32, UInt32>> events;
    std::vector<AudioUnit> units;
};

// Instrument callbacks reach listeners only inside a gesture: a begin for parameter 2, the change,
// then the end, logged as types 1, 0 and 2; repeated begins and ends, payloads shorter than their
// type and a negative index add nothing.
TEST_F(Wrapper, GesturesAndChangesInsideThemBecomeEvents) {
    open([](FakeInstrument& f) {
        f.parameterNames = {"A", "B", "C"};
        f.parameterValues = {0, 0, 0};
    });
    EventLog log;
    int32_t two = 2, minus = -1;
    ParameterChange change{2, 0.5f};
    struct Step {
        int callback;
        void* payload;
        int size;
        int answer;
    };
    const Step steps[] = {
        {CALLBACK_PARAMETER_CHANGED, &change, 8, 1},  // outside a gesture: no event
        {CALLBACK_AUTOMATE_START, &two, 4, 1},        // begin
        {CALLBACK_AUTOMATE_START, &two, 4, 1},        // second begin: nothing
        {CALLBACK_PARAMETER_CHANGED, &change, 8, 1},  // value change
        {CALLBACK_AUTOMATE_END, &two, 4, 1},          // end
        {CALLBACK_AUTOMATE_END, &two, 4, 1},          // not open: nothing
        {CALLBACK_AUTOMATE_START, &two, 3, 0},        // short payloads
        {CALLBACK_AUTOMATE_END, &two, 2, 0},
        {CALLBACK_PARAMETER_CHANGED, &change, 7, 0},
        {CALLBACK_AUTOMATE_START, &minus, 4, 1},  // negative index
        {CALLBACK_AUTOMATE_END, &minus, 4, 1},
    };
    // Each callback answers 1 when its payload is long enough and 0 when it is short; the negative
    // index is still answered with 1.
    for (const Step& s : steps) EXPECT_EQ(fake->send(s.callback, s.payload, s.size), s.answer);
    EXPECT_EQ(log.events, (std::vector<std::pair<UInt32, UInt32>>{{1, 2}, {0, 2}, {2, 2}}));
    for (AudioUnit u : log.units) EXPECT_EQ(u, unit);
    EXPECT_TRUE(wrapper()->refreshRequested.load());
}

// The instrument's refresh callback is answered with 1 and sets the wrapper's refresh flag, which
// starts out false.
TEST_F(Wrapper, RefreshFromTheInstrumentSetsTheFlag) {
    open();
    EXPECT_FALSE(wrapper()->refreshRequested.load());
    EXPECT_EQ(fake->send(CALLBACK_REFRESH, nullptr, 0), 1);
    EXPECT_TRUE(wrapper()->refreshRequested.load());
}

// ---- state

CFPropertyListRef saveClassInfo(AudioUnit unit) {
    // The returned property list is owned by the caller, who releases it.
    CFPropertyListRef plist = nullptr;
    UInt32 size = sizeof plist;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, &size),
              noErr);
    return plist;
}

OSStatus restoreClassInfo(AudioUnit unit, CFPropertyListRef plist) {
    // The property value is the reference itself, so its address is passed.
    return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &plist, sizeof plist);
}

// The instrument's chunk is saved as CFData under PluginState; restoring hands exactly those bytes
// to the instrument once and requests a refresh.
TEST_F(Wrapper, StateChunkTravelsUnderPluginState) {
    const std::vector<uint8_t> chunk = {0x0C, 0, 0, 0x81, 'g', 'a', 'i', 'n', 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0x80};
    open([&](FakeInstrument& f) { f.chunk = chunk; });
    CFPropertyListRef plist = saveClassInfo(unit);
    auto data = static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("PluginState")));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data)), chunk);
    EXPECT_EQ(restoreClassInfo(unit, plist), noErr);
    ASSERT_EQ(fake->loaded.size(), 1u);
    EXPECT_EQ(fake->loaded[0], chunk);
    EXPECT_TRUE(wrapper()->refreshRequested.load());
    CFRelease(plist);
}

// An empty chunk stores no PluginState key, and restoring a list without the key loads nothing and
// still succeeds.
TEST_F(Wrapper, EmptyStateStoresNoKeyAndMissingKeyLoadsNothing) {
    open([](FakeInstrument& f) { f.chunk.clear(); });
    CFPropertyListRef plist = saveClassInfo(unit);
    EXPECT_EQ(CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), CFSTR("PluginState")), nullptr);
    EXPECT_EQ(restoreClassInfo(unit, plist), noErr);
    EXPECT_TRUE(fake->loaded.empty());
    CFRelease(plist);
}

// Restore succeeds but loads nothing when PluginState holds a string, a number or empty data.
TEST_F(Wrapper, OnlyDataUnderPluginStateIsLoaded) {
    open();
    CFPropertyListRef plist = saveClassInfo(unit);
    auto dict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(plist));
    int32_t number = 4;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &number);
    CFDataRef empty = CFDataCreate(nullptr, nullptr, 0);
    for (CFTypeRef value : {CFTypeRef(CFSTR("00000080")), CFTypeRef(n), CFTypeRef(empty)}) {
        CFDictionarySetValue(dict, CFSTR("PluginState"), value);
        EXPECT_EQ(restoreClassInfo(unit, plist), noErr);
    }
    EXPECT_TRUE(fake->loaded.empty());
    CFRelease(n);
    CFRelease(empty);
    CFRelease(plist);
}

// A class info whose subtype names another component is refused before anything is loaded.
TEST_F(Wrapper, ClassInfoOfAnotherComponentIsRefused) {
    open();
    CFPropertyListRef plist = saveClassInfo(unit);
    int32_t other = FourCC("Othr");
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &other);
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(plist)), CFSTR("subtype"), n);
    EXPECT_EQ(restoreClassInfo(unit, plist), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_TRUE(fake->loaded.empty());
    CFRelease(n);
    CFRelease(plist);
}

// ---- lifecycle

TEST_F(Wrapper, InitialiseCleanupResetAndCloseDriveTheInstrument) {
    // Initialize sends the channel configuration, rate and block size and then activates;
    // Uninitialize only resets and leaves the instrument active; Reset sets the rate and block
    // size again, activates and resets; closing deactivates before the instrument is destroyed.
    open();
    UInt32 frames = 256;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              noErr);
    Float64 rate = 48000;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0, &rate, sizeof rate),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"setChannelConfig 0 3 1", "setRate 48000", "setBlockSize 256",
                                                     "activate"}));
    fake->calls.clear();
    AudioUnitUninitialize(unit);
    EXPECT_EQ(fake->calls, std::vector<std::string>{"reset"});
    EXPECT_TRUE(fake->active);  // stays active
    fake->calls.clear();
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(fake->calls, (std::vector<std::string>{"setRate 48000", "setBlockSize 256", "activate", "reset"}));
    // lastWords outlives the fake, so it holds what the instrument was told up to its destruction.
    FakeInstrument::lastWords.clear();
    close();
    EXPECT_EQ(FakeInstrument::lastWords, (std::vector<std::string>{"deactivate", "destroyed"}));
}

// The slice size is refused with kAudioUnitErr_Initialized while the unit is initialised and keeps
// its value; after Uninitialize the same 4096 is accepted.
TEST_F(Wrapper, MaximumFramesAreFixedWhileInitialised) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    UInt32 frames = 4096;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              kAudioUnitErr_Initialized);
    EXPECT_EQ(getUInt32(kAudioUnitProperty_MaximumFramesPerSlice), 1156u);
    AudioUnitUninitialize(unit);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                                   sizeof frames),
              noErr);
    EXPECT_EQ(getUInt32(kAudioUnitProperty_MaximumFramesPerSlice), 4096u);
}

}  // namespace
