/*
 * Checks the bytes of saved state and what loading them does. Component state is a "Size" tag, a
 * little-endian 32-bit count and the toolkit's chunk, then a "Byps" record holding bypass as an
 * 8-byte double; controller state is "Ctrl", a count and id/value pairs. Each test builds such
 * streams, including truncated, oversized and lying ones, then reads the fake's log and the bypass
 * parameter to see what was taken.
 */
#include <sys/resource.h>

#include <cmath>

#include "Vst3TestSupport.h"

namespace vst3test {
namespace {

// Count 4 gives "Size" 04 00 00 00 and -4 gives FC FF FF FF; the count is passed apart from the
// chunk so tests can make the two disagree.
std::string tagged(const std::string& chunk, int32_t count) {
    std::string s = "Size";
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xFF));
    return s + chunk;
}

// Built with an explicit length so its zero bytes survive; it is the chunk the fake saves by
// default, as the first test shows.
const std::string kEndWord("\x00\x00\x00\x80", 4);

// Lowest byte first, so word(8) is 08 00 00 00.
std::string word(uint32_t value) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return s;
}

// The double's bit pattern as eight little-endian bytes, low word first.
std::string number(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return word(static_cast<uint32_t>(bits)) + word(static_cast<uint32_t>(bits >> 32));
}

// The record the component state carries after the chunk.
std::string bypassRecord(double value) { return "Byps" + word(8) + number(value); }

// Ids 0 to 2079 are the MIDI controller parameters, 130 per channel for 16 channels, so bypass
// follows at 2080.
constexpr ParamID kBypass = 2080;

// The default state is 28 bytes, 12 tagged and 16 of bypass record; the second stream already
// stands at its 60th byte, so getState must append there.
TEST_F(Vst3Test, GetStateWritesTheTaggedChunkAtTheCurrentPosition) {
    Instance instance;
    vst3host::MemoryStream stream;
    ASSERT_EQ(instance.component->getState(&stream), kResultOk);
    EXPECT_EQ(stream.data, tagged(kEndWord, 4) + bypassRecord(0.0));

    instance.controller->setParamNormalized(kBypass, 1.0);
    vst3host::MemoryStream shared(std::string(60, 'x'));
    shared.position = 60;
    ASSERT_EQ(instance.component->getState(&shared), kResultOk);
    EXPECT_EQ(shared.data.substr(60), tagged(kEndWord, 4) + bypassRecord(1.0));
}

// The limits cut the 28 bytes before the tag, after it, after the count, inside the chunk, before
// the bypass record and one byte short of the end; each cut must be reported.
TEST_F(Vst3Test, GetStateReportsFailedWrites) {
    Instance instance;
    for (int64 limit : {0, 4, 8, 11, 12, 27}) {
        vst3host::MemoryStream stream;
        stream.writeLimit = limit;
        EXPECT_EQ(instance.component->getState(&stream), kResultFalse) << limit;
    }
    EXPECT_EQ(instance.component->getState(nullptr), kResultFalse);
}

// Each case starts with bypass at 0.5, so a refused stream visibly changes
// nothing; states of older builds, without the bypass record, load with bypass off.
TEST_F(Vst3Test, SetStateAcceptsTaggedAndUntaggedStreams) {
    Instance instance;
    const std::string state = tagged(kEndWord, 4);
    // Refused cases load nothing and keep 0.5, so the whole stream, bypass record included, is
    // checked before the toolkit sees the chunk; a tagged count of 0 loads nothing yet still sets
    // bypass, to 0 without a record.
    struct Case {
        const char* name;
        std::string bytes;
        tresult result;
        bool loads;
        std::string chunk;
        double bypass;
    } cases[] = {
        {"empty", "", kResultOk, false, "", 0.5},
        {"five bytes", "abcde", kResultFalse, false, "", 0.5},
        {"tagged end word", state, kResultOk, true, kEndWord, 0.0},
        {"bypass on", state + bypassRecord(1.0), kResultOk, true, kEndWord, 1.0},
        {"bypass at 0.25", state + bypassRecord(0.25), kResultOk, true, kEndWord, 0.25},
        {"bypass off", state + bypassRecord(0.0), kResultOk, true, kEndWord, 0.0},
        {"untagged", "0123456789", kResultOk, true, "0123456789", 0.0},
        {"tagged, trailing bytes", state + "tail", kResultOk, true, kEndWord, 0.0},
        {"tagged, a record not ours", state + "Xtra" + word(8) + number(1.0), kResultOk, true, kEndWord, 0.0},
        {"bypass above 1", state + bypassRecord(2.0), kResultFalse, false, "", 0.5},
        {"bypass not a number", state + bypassRecord(std::nan("")), kResultFalse, false, "", 0.5},
        {"tagged, count 0", tagged("", 0), kResultOk, false, "", 0.0},
        {"tagged, count 0, bypass on", tagged("", 0) + bypassRecord(1.0), kResultOk, false, "", 1.0},
        {"tagged, negative count", tagged(kEndWord, -4), kResultFalse, false, "", 0.5},
        {"tagged, count past the end", tagged(kEndWord, 5), kResultFalse, false, "", 0.5},
        {"tagged, huge count", tagged(kEndWord, 0x7FFFFFFF), kResultFalse, false, "", 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instance.controller->setParamNormalized(kBypass, 0.5);
        gLog.loadedState.clear();
        gLog.calls.clear();
        vst3host::MemoryStream stream(c.bytes);
        EXPECT_EQ(instance.component->setState(&stream), c.result);
        // Counting the loadState calls catches a second load as well as a missing one.
        EXPECT_EQ(std::count(gLog.calls.begin(), gLog.calls.end(), "loadState"), c.loads ? 1 : 0);
        EXPECT_EQ(gLog.loadedState, c.chunk);
        EXPECT_EQ(instance.controller->getParamNormalized(kBypass), c.bypass);
    }
}

// A chunk the toolkit refuses is no state the component takes: bypass stays.
TEST_F(Vst3Test, SetStateRefusesWhatTheToolkitRefuses) {
    gConfig.refusesStates = true;
    Instance instance;
    instance.controller->setParamNormalized(kBypass, 0.5);
    // The tagged chunk is well formed, so only the toolkit refuses it, and the valid bypass record
    // after it must not be applied.
    vst3host::MemoryStream stream(tagged("junk", 4) + bypassRecord(1.0));
    EXPECT_EQ(instance.component->setState(&stream), kResultFalse);
    EXPECT_EQ(instance.controller->getParamNormalized(kBypass), 0.5);
}

// A stream whose end lies far beyond what it delivers.
class BoastingStream : public vst3host::MemoryStream {
public:
    // Seeks from the end report claimed + pos while reads still deliver only the held bytes; other
    // seek modes behave as in MemoryStream.
    BoastingStream(std::string bytes, int64 claimed) : MemoryStream(std::move(bytes)), claimed(claimed) {}
    tresult seek(int64 pos, int32 mode, int64* result) override {
        if (mode != IBStream::kIBSeekEnd) return MemoryStream::seek(pos, mode, result);
        position = claimed + pos;
        if (result) *result = position;
        return kResultOk;
    }
    int64 claimed;
};

// ru_maxrss is in kilobytes on Linux and is a high-water mark, so a large buffer freed before
// setState returns still shows.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// kClaimed is 512 MiB while the streams hold 100 and 12 bytes; a setState that reserved the
// claimed size would raise the peak past the 64 MiB allowed. The tagged count, kClaimed - 8,
// agrees with the claimed length.
TEST_F(Vst3Test, SetStateOfAStreamThatClaimsMoreThanItHoldsCostsWhatItHolds) {
    Instance instance;
    constexpr int64 kClaimed = int64(512) << 20;
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"untagged", std::string(100, 'x')},
        {"tagged", tagged(kEndWord, static_cast<int32_t>(kClaimed - 8))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = peakKilobytes();
        BoastingStream stream(c.bytes, kClaimed);
        EXPECT_EQ(instance.component->setState(&stream), kResultFalse);
        EXPECT_LT(peakKilobytes() - before, 64 * 1024);
        EXPECT_TRUE(gLog.loadedState.empty());
    }
}

// Reading must start at the stream's position 4, past the junk.
TEST_F(Vst3Test, SetStateReadsFromTheCurrentPositionAndChecksEveryRead) {
    Instance instance;
    vst3host::MemoryStream offset("junk" + tagged("ABCD", 4));
    offset.position = 4;
    EXPECT_EQ(instance.component->setState(&offset), kResultOk);
    EXPECT_EQ(gLog.loadedState, "ABCD");

    // A stream that delivers a few bytes per read is read to the end.
    vst3host::MemoryStream trickle(tagged("0123456789", 10));
    // 18 bytes at 3 per read take six reads; loading must go on until the count is met.
    trickle.maxReadSize = 3;
    EXPECT_EQ(instance.component->setState(&trickle), kResultOk);
    EXPECT_EQ(gLog.loadedState, "0123456789");

    // Lets the final check prove that neither the failing nor the null stream reached loadState or
    // any other logged call.
    gLog.calls.clear();
    vst3host::MemoryStream failing(tagged(kEndWord, 4));
    failing.failReads = true;
    EXPECT_EQ(instance.component->setState(&failing), kResultFalse);
    EXPECT_EQ(instance.component->setState(nullptr), kResultFalse);
    EXPECT_TRUE(gLog.calls.empty());
}

// A stream that claims more than it delivers: reads succeed with 0 bytes.
class LyingStream : public vst3host::MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // Bytes up to 8, the end of tag and count, read normally; after that a read succeeds with 0
    // bytes, which only numBytesRead shows.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (position >= 8) {
            if (numBytesRead) *numBytesRead = 0;
            return kResultOk;
        }
        return MemoryStream::read(buffer, numBytes, numBytesRead);
    }
};

TEST_F(Vst3Test, SetStateRefusesShortReads) {
    Instance instance;
    LyingStream stream(tagged(kEndWord, 4));
    EXPECT_EQ(instance.component->setState(&stream), kResultFalse);
    EXPECT_TRUE(gLog.loadedState.empty());
}

TEST_F(Vst3Test, StateSurvivesARoundTrip) {
    // The explicit length keeps the configured chunk whole; the stream is rewound between save and
    // load.
    gConfig.state = std::string("\x08\x00\x00\x81#0\x00\x00\x00\x00\x00\x3f", 12) + kEndWord;
    Instance instance;
    vst3host::MemoryStream stream;
    ASSERT_EQ(instance.component->getState(&stream), kResultOk);
    stream.position = 0;
    ASSERT_EQ(instance.component->setState(&stream), kResultOk);
    EXPECT_EQ(gLog.loadedState, gConfig.state);
}

TEST_F(Vst3Test, ControllerStateKeepsTheControllerParameters) {
    Instance instance;
    instance.controller->setParamNormalized(7, 0.5);
    instance.controller->setParamNormalized(2079, 1.0);
    vst3host::MemoryStream saved;
    ASSERT_EQ(instance.controller->getState(&saved), kResultOk);
    // Exactly the two values set are saved, each as an id word followed by a double.
    EXPECT_EQ(saved.data, "Ctrl" + word(2) + word(7) + number(0.5) + word(2079) + number(1.0));

    const std::string one = "Ctrl" + word(1) + word(64) + number(0.75);
    // Before each case 7 is 0.9 and 64 is 0. An accepted state sets what it lists and returns
    // other parameters to 0, an empty stream changes nothing, and a refused one leaves 7 at 0.9,
    // so it is checked whole before any value is applied; bypass, 2080, lies outside it.
    struct Case {
        const char* name;
        std::string bytes;
        tresult result;
        double at7, at64;  // afterwards
    } cases[] = {
        {"saved", saved.data, kResultOk, 0.5, 0.0},
        {"another", one, kResultOk, 0.0, 0.75},
        {"empty, as older builds left it", "", kResultOk, 0.9, 0.0},
        {"no values", "Ctrl" + word(0), kResultOk, 0.0, 0.0},
        {"short", "Ctrl", kResultFalse, 0.9, 0.0},
        {"wrong tag", "Size" + word(0), kResultFalse, 0.9, 0.0},
        {"index past the parameters", "Ctrl" + word(1) + word(2080) + number(0.5), kResultFalse, 0.9, 0.0},
        {"value above 1", "Ctrl" + word(1) + word(64) + number(1.5), kResultFalse, 0.9, 0.0},
        {"value not a number", "Ctrl" + word(1) + word(64) + number(std::nan("")), kResultFalse, 0.9, 0.0},
        {"count past the end", "Ctrl" + word(2) + word(64) + number(0.5), kResultFalse, 0.9, 0.0},
        {"count past the parameters", "Ctrl" + word(2081), kResultFalse, 0.9, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instance.controller->setParamNormalized(7, 0.9);
        instance.controller->setParamNormalized(64, 0.0);
        vst3host::MemoryStream stream(c.bytes);
        EXPECT_EQ(instance.controller->setState(&stream), c.result);
        EXPECT_EQ(instance.controller->getParamNormalized(7), c.at7);
        EXPECT_EQ(instance.controller->getParamNormalized(64), c.at64);
    }
}

// A host saves component and controller state and restores them into a new
// instance, telling the controller about the component state, in any order.
TEST_F(Vst3Test, SavedValuesComeBackInAnyRestoreOrder) {
    // The first instance sets bypass and controller 64 through the process queues and 7 through
    // the controller, and is destroyed before any restore.
    vst3host::MemoryStream component, controller;
    {
        Instance instance;
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        instance.processor->setupProcessing(setup);
        instance.component->setActive(1);
        instance.controller->setParamNormalized(7, 0.5);
        Block block;
        block.changes.add(kBypass, 0, 1.0);
        block.changes.add(64, 3, 0.25);
        ASSERT_EQ(instance.processor->process(block.data), kResultOk);
        instance.component->setActive(0);
        ASSERT_EQ(instance.component->getState(&component), kResultOk);
        ASSERT_EQ(instance.controller->getState(&controller), kResultOk);
    }
    // All 3! = 6 orders of the three restore steps; since controller state refuses id 2080, bypass
    // can come back only from the component state.
    enum Step { kComponent, kComponentToController, kController };
    const std::vector<std::vector<Step>> orders = {
        {kComponent, kComponentToController, kController}, {kComponent, kController, kComponentToController},
        {kController, kComponent, kComponentToController}, {kController, kComponentToController, kComponent},
        {kComponentToController, kController, kComponent}, {kComponentToController, kComponent, kController},
    };
    for (const auto& order : orders) {
        Instance instance;
        for (Step step : order) {
            // Rewound before every step, because an earlier step may have read the stream to its
            // end.
            component.position = controller.position = 0;
            tresult result = kResultOk;
            if (step == kComponent) result = instance.component->setState(&component);
            if (step == kComponentToController) result = instance.controller->setComponentState(&component);
            if (step == kController) result = instance.controller->setState(&controller);
            EXPECT_EQ(result, kResultOk) << step;
        }
        EXPECT_EQ(instance.controller->getParamNormalized(kBypass), 1.0);
        EXPECT_EQ(instance.controller->getParamNormalized(7), 0.5);
        EXPECT_EQ(instance.controller->getParamNormalized(64), 0.25);
    }
}

// The controller takes bypass from a component state, and refuses what the
// component would refuse without changing it.
TEST_F(Vst3Test, SetComponentStateTakesBypass) {
    Instance instance;
    struct Case {
        const char* name;
        std::string bytes;
        tresult result;
        double bypass;
    } cases[] = {
        {"bypass on", tagged(kEndWord, 4) + bypassRecord(1.0), kResultOk, 1.0},
        {"older build", tagged(kEndWord, 4), kResultOk, 0.0},
        {"empty", "", kResultOk, 0.5},
        {"count past the end", tagged(kEndWord, 100) + bypassRecord(1.0), kResultFalse, 0.5},
        {"bypass below 0", tagged(kEndWord, 4) + bypassRecord(-1.0), kResultFalse, 0.5},
    };
    // An empty stream keeps 0.5, a state without the record sets 0, and a refused one keeps 0.5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        instance.controller->setParamNormalized(kBypass, 0.5);
        vst3host::MemoryStream stream(c.bytes);
        EXPECT_EQ(instance.controller->setComponentState(&stream), c.result);
        EXPECT_EQ(instance.controller->getParamNormalized(kBypass), c.bypass);
    }
    EXPECT_TRUE(gLog.loadedState.empty());  // the toolkit is the component's business
}

}  // namespace
}  // namespace vst3test
