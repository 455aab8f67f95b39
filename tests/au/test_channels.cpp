// Channel configurations, elements and negotiation over instruments of
// different shapes.
#include <string>

#include "UnitFixture.h"

namespace {

using Config = AUWrapper::ChannelConfig;

// Reads the supported channel list in two steps. The info call gives the size in bytes, which sets
// how many AUChannelInfo entries to allocate, and the get call fills them. A failing call is
// recorded as a test failure but does not stop the test.
std::vector<AUChannelInfo> channelInfos(AudioUnit unit) {
    UInt32 size = 0;
    Boolean writable;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0, &size,
                                       &writable),
              noErr);
    std::vector<AUChannelInfo> infos(size / sizeof(AUChannelInfo));
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                                   infos.data(), &size),
              noErr);
    return infos;
}

// Reduces each entry to its input and output counts, so a whole list compares against a Shape's
// expected pairs with one equality.
std::vector<std::pair<int, int>> pairs(const std::vector<AUChannelInfo>& infos) {
    std::vector<std::pair<int, int>> v;
    for (auto i : infos) v.emplace_back(i.inChannels, i.outChannels);
    return v;
}

// Reads at most 64 tags into a fixed array; the size the unit writes back, in bytes, sets how many
// tags are returned.
std::vector<AudioChannelLayoutTag> supportedTags(AudioUnit unit, AudioUnitScope scope, AudioUnitElement el) {
    AudioChannelLayoutTag tags[64];
    UInt32 size = sizeof tags;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_SupportedChannelLayoutTags, scope, el, tags, &size), noErr);
    return {tags, tags + size / sizeof(AudioChannelLayoutTag)};
}

// One instrument shape and what the unit should show for it. current is the (input mask, output
// mask, bus count) the fake reports, and infos are the expected (in, out) pairs. configs are the
// configurations the wrapper collects, followed by the input element count and the name of each
// output and input element. outputTag is the tag every output element starts with, and outputTags
// are the tags offered on output element 0.
struct Shape {
    const char* name;
    bool synth;
    int outputs;
    FakeInstrument::Config current;
    std::vector<std::pair<int, int>> infos;
    std::vector<Config> configs;
    UInt32 inputElements;
    std::vector<std::string> outputNames;
    std::vector<std::string> inputNames;
    AudioChannelLayoutTag outputTag;
    std::vector<AudioChannelLayoutTag> outputTags;
};

// In each row, outputs is the popcount of the output mask times the bus count; 0x3 with two buses
// gives 4 outputs on two output elements. Synth rows have a zero input mask and no input element.
// For the stereo effect, the wrapper also offers mono in with mono out (0x4, 0x4) and mono in with
// stereo out (0x4, 0x3), although the fake's accepted list holds only its current configuration.
const Shape kShapes[] = {
    {"stereo synth", true, 2, {0, 0x3, 1}, {{0, 2}}, {{0, 0x3, 1}}, 0, {"Out 1/2"}, {}, 0x650002, {0x650002}},
    {"8-channel synth",
     true,
     8,
     {0, 0xFF, 1},
     {{0, 8}},
     {{0, 0xFF, 1}},
     0,
     {"Out 1-8"},
     {},
     0x7E0008,
     {0x7E0008, 0x7F0008, 0x810008}},
    {"mono effect", false, 1, {0x4, 0x4, 1}, {{1, 1}}, {{0x4, 0x4, 1}}, 1, {"Out 1"}, {"In 1"}, 0x640001, {0x640001}},
    {"two-bus synth",
     true,
     4,
     {0, 0x3, 2},
     {{0, 2}},
     {{0, 0x3, 2}},
     0,
     {"Out 1/2", "Out 3/4"},
     {},
     0x650002,
     {0x650002}},
    {"stereo effect",
     false,
     2,
     {0x3, 0x3, 1},
     {{2, 2}, {1, 1}, {1, 2}},
     {{0x3, 0x3, 1}, {0x4, 0x4, 1}, {0x4, 0x3, 1}},
     1,
     {"Out 1/2"},
     {"In 1/2"},
     0x650002,
     {0x650002, 0x640001}},
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class Shapes : public UnitTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(Shapes, OffersWhatTheInstrumentAcceptsAndBuildsItsElements) {
    const Shape& s = GetParam();
    // The fake is set up before the unit opens, so the wrapper's collection of configurations runs
    // against this shape, with only the current configuration in accepted.
    open([&](FakeInstrument& f) {
        f.synth = s.synth;
        f.outputs = s.outputs;
        f.current = s.current;
        f.accepted = {s.current};
    });
    EXPECT_EQ(pairs(channelInfos(unit)), s.infos);
    EXPECT_EQ(wrapper()->ChannelConfigs(), s.configs);
    EXPECT_EQ(getUInt32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input), s.inputElements);
    ASSERT_EQ(getUInt32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output), s.outputNames.size());
    for (UInt32 i = 0; i < s.outputNames.size(); ++i) {
        EXPECT_EQ(elementName(unit, kAudioUnitScope_Output, i), s.outputNames[i]);
        EXPECT_EQ(layoutTag(kAudioUnitScope_Output, i), s.outputTag);
        AudioStreamBasicDescription f = format(kAudioUnitScope_Output, i);
        // Every output element carries the channel count of the output mask alone, not the total
        // over all buses: 0x3 gives 2 even for the two-bus synth.
        EXPECT_EQ(f.mChannelsPerFrame, UInt32(__builtin_popcount(std::get<1>(s.current))));
        EXPECT_TRUE(f.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
        // For a non-interleaved format, four bytes per frame means one 32-bit sample in each
        // channel's buffer.
        EXPECT_EQ(f.mBytesPerFrame, 4u);
    }
    for (UInt32 i = 0; i < s.inputNames.size(); ++i)
        EXPECT_EQ(elementName(unit, kAudioUnitScope_Input, i), s.inputNames[i]);
    EXPECT_EQ(supportedTags(unit, kAudioUnitScope_Output, 0), s.outputTags);

    // Initialising hands the instrument its configuration, which must be the first call the fake
    // records. The masks are printed in decimal, so 0x3 appears as 3.
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    auto [in, out, buses] = s.current;
    EXPECT_EQ(fake->calls.front(), "setChannelConfig " + std::to_string(in) + " " + std::to_string(out) + " " +
                                       std::to_string(buses));
}

// gtest names may hold only letters, digits and underscores, so every other character becomes an
// underscore; "stereo synth" becomes stereo_synth. The cast to unsigned char keeps isalnum defined
// for negative chars.
INSTANTIATE_TEST_SUITE_P(AU, Shapes, ::testing::ValuesIn(kShapes),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

using Channels = UnitTest;

TEST_F(Channels, CollectionAsksEveryCombinationOnce) {
    open();
    // A synth: input count 0 only; output counts 1..8 with their masks and 0..256/n buses.
    size_t expected = 0;
    // For each output count n, every mask of n channels is asked with every bus count from 0 to
    // 256/n. For n=2 that is 129 asks per mask; for n=8 it is 33.
    for (int n = 1; n <= 8; ++n) expected += AUWrapper::ChannelMasksForChannelCount(n).size() * size_t(256 / n + 1);
    EXPECT_EQ(fake->canSetAsked.size(), expected);
    // The first ask is a one-channel mask with zero buses. The last is an eight-bit mask with 32
    // buses, which is 256/8.
    EXPECT_EQ(fake->canSetAsked.front(), FakeInstrument::Config(0, 0x4, 0));
    EXPECT_EQ(fake->canSetAsked.back(), FakeInstrument::Config(0, 0x2D033, 32));
    // After every combination has been asked, the unit lists a single supported channel entry.
    EXPECT_EQ(wrapper()->SupportedNumChannels(nullptr), 1u);
}

TEST_F(Channels, ConstructionRegistersCallbacksInOrder) {
    open();
    EXPECT_EQ(fake->callbackOrder, (std::vector<int>{5, 6, 1, 2}));
}

TEST_F(Channels, LayoutThatDoesNotFitIsRefusedAndKeepsTheTag) {
    open();
    EXPECT_EQ(setLayoutTag(kAudioUnitScope_Output, 0, 0x640001), kAudioUnitErr_FormatNotSupported);  // one bit
    EXPECT_EQ(setLayoutTag(kAudioUnitScope_Output, 0, 0x950002), kAudioUnitErr_FormatNotSupported);  // not offered
    EXPECT_EQ(setLayoutTag(kAudioUnitScope_Output, 0, 0xFFFF0002), kAudioUnitErr_FormatNotSupported);  // unknown
    // Each refused tag leaves the element's tag as it was, and the starting tag is still accepted
    // afterwards.
    EXPECT_EQ(layoutTag(kAudioUnitScope_Output, 0), 0x650002u);
    EXPECT_EQ(setLayoutTag(kAudioUnitScope_Output, 0, 0x650002), noErr);
}

TEST_F(Channels, StreamFormatIsFixedWhileInitialised) {
    open();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // While the unit is initialised the output format cannot change; after uninitialising, the
    // same write succeeds.
    EXPECT_EQ(setChannels(kAudioUnitScope_Output, 0, 2), kAudioUnitErr_PropertyNotWritable);
    AudioUnitUninitialize(unit);
    EXPECT_EQ(setChannels(kAudioUnitScope_Output, 0, 2), noErr);
}

TEST_F(Channels, SynthWithAnInputElementDoesNotInitialise) {
    open();
    // A synth's configuration has no input mask, so adding one input element makes initialise
    // fail.
    wrapper()->Inputs().SetNumberOfElements(1);
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
}

TEST_F(Channels, ExtraOutputBusFallsBackToTheBusCountTheInstrumentAccepts) {
    open();
    wrapper()->Outputs().SetNumberOfElements(2);
    // Clearing the record isolates the asks that initialise makes. With two output elements it
    // first asks for two buses, then counts down from 128 (256 over 2 channels) to 1, the count
    // the fake accepts: 1 + 128 asks in all.
    fake->canSetAsked.clear();
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    ASSERT_EQ(fake->canSetAsked.size(), 1u + 128u);
    EXPECT_EQ(fake->canSetAsked[0], FakeInstrument::Config(0, 3, 2));
    EXPECT_EQ(fake->canSetAsked[1], FakeInstrument::Config(0, 3, 128));
    EXPECT_EQ(fake->canSetAsked[128], FakeInstrument::Config(0, 3, 1));
    EXPECT_EQ(fake->calls.front(), "setChannelConfig 0 3 1");
}

TEST_F(Channels, OutputBusesWithDifferentFormatsDoNotInitialise) {
    open([](FakeInstrument& f) {
        f.outputs = 4;
        f.current = {0, 3, 2};
        f.accepted = {f.current};
    });
    Float64 rate = 48000;
    // Changing the sample rate on output element 1 alone makes the two buses disagree.
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 1, &rate, sizeof rate),
              noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
}

TEST_F(Channels, ReorderingTagSetsTheOutputChannelOrder) {
    open([](FakeInstrument& f) {
        f.outputs = 8;
        f.current = {0, 0xFF, 1};
        f.accepted = {f.current};
    });
    // A different eight-channel tag set before initialising gives a channel order other than
    // identity. Setting the starting tag again restores 0 to 7. The pointer is read once and
    // checked again after re-initialising, so the test expects that same storage to be updated.
    ASSERT_EQ(setLayoutTag(kAudioUnitScope_Output, 0, 0x7F0008), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    const int32_t* order = wrapper()->OutputChannelOrder();
    EXPECT_EQ(std::vector<int32_t>(order, order + 8), (std::vector<int32_t>{3, 4, 0, 7, 5, 6, 1, 2}));
    AudioUnitUninitialize(unit);
    ASSERT_EQ(setLayoutTag(kAudioUnitScope_Output, 0, 0x7E0008), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(std::vector<int32_t>(order, order + 8), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Channels, MonoInputEffectRunsAsStereo) {
    struct Case {
        UInt32 outChannels;
        std::string expected;
    };
    // With a mono input, a mono output and a stereo output both hand the instrument its stereo-in,
    // stereo-out configuration.
    for (const Case& c : {Case{1, "setChannelConfig 3 3 1"}, Case{2, "setChannelConfig 3 3 1"}}) {
        open([](FakeInstrument& f) {
            f.synth = false;
            f.current = {3, 3, 1};
            f.accepted = {f.current};
        });
        ASSERT_EQ(setChannels(kAudioUnitScope_Input, 0, 1), noErr);
        // A one-channel input element reports the one-channel tag.
        EXPECT_EQ(layoutTag(kAudioUnitScope_Input, 0), 0x640001u);
        ASSERT_EQ(setChannels(kAudioUnitScope_Output, 0, c.outChannels), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        EXPECT_EQ(fake->calls.front(), c.expected);
        // Closing at the end of each pass lets the next pass open a fresh unit.
        close();
    }
}

TEST_F(Channels, EffectsTakeAtMostOneInputElement) {
    open([](FakeInstrument& f) {
        f.synth = false;
        f.current = {3, 3, 1};
        f.accepted = {f.current};
    });
    // Two input elements make initialise fail, even though the fake accepts its stereo
    // configuration.
    wrapper()->Inputs().SetNumberOfElements(2);
    EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
}

}  // namespace
