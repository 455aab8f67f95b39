#include "Vst3TestSupport.h"

namespace vst3test {
namespace {

std::string tagged(const std::string& chunk, int32_t count) {
    std::string s = "Size";
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xFF));
    return s + chunk;
}

const std::string kEndWord("\x00\x00\x00\x80", 4);

TEST_F(Vst3Test, GetStateWritesTheTaggedChunkAtTheCurrentPosition) {
    Instance instance;
    vst3host::MemoryStream stream;
    ASSERT_EQ(instance.component->getState(&stream), kResultOk);
    EXPECT_EQ(stream.data, tagged(kEndWord, 4));
    EXPECT_EQ(stream.data.size(), 12u);

    vst3host::MemoryStream shared(std::string(60, 'x'));
    shared.position = 60;
    ASSERT_EQ(instance.component->getState(&shared), kResultOk);
    EXPECT_EQ(shared.data.substr(60), tagged(kEndWord, 4));

    // The controller face keeps no state of its own.
    EXPECT_EQ(instance.controller->getState(&stream), kNotImplemented);
    EXPECT_EQ(instance.controller->setState(&stream), kNotImplemented);
}

TEST_F(Vst3Test, GetStateReportsFailedWrites) {
    Instance instance;
    for (int64 limit : {0, 4, 8, 11}) {
        vst3host::MemoryStream stream;
        stream.writeLimit = limit;
        EXPECT_EQ(instance.component->getState(&stream), kResultFalse) << limit;
    }
    EXPECT_EQ(instance.component->getState(nullptr), kResultFalse);
}

TEST_F(Vst3Test, SetStateAcceptsTaggedAndUntaggedStreams) {
    Instance instance;
    struct Case {
        const char* name;
        std::string bytes;
        tresult result;
        bool loads;
        std::string chunk;
    } cases[] = {
        {"empty", "", kResultOk, false, ""},
        {"five bytes", "abcde", kResultFalse, false, ""},
        {"tagged end word", tagged(kEndWord, 4), kResultOk, true, kEndWord},
        {"untagged", "0123456789", kResultOk, true, "0123456789"},
        {"tagged, trailing bytes", tagged(kEndWord, 4) + "tail", kResultOk, true, kEndWord},
        {"tagged, count 0", tagged("", 0), kResultOk, false, ""},
        {"tagged, negative count", tagged(kEndWord, -4), kResultFalse, false, ""},
        {"tagged, count past the end", tagged(kEndWord, 5), kResultFalse, false, ""},
        {"tagged, huge count", tagged(kEndWord, 0x7FFFFFFF), kResultFalse, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gLog.loadedState.clear();
        gLog.calls.clear();
        vst3host::MemoryStream stream(c.bytes);
        EXPECT_EQ(instance.component->setState(&stream), c.result);
        EXPECT_EQ(std::count(gLog.calls.begin(), gLog.calls.end(), "loadState"), c.loads ? 1 : 0);
        EXPECT_EQ(gLog.loadedState, c.chunk);
    }
}

TEST_F(Vst3Test, SetStateReadsFromTheCurrentPositionAndChecksEveryRead) {
    Instance instance;
    vst3host::MemoryStream offset("junk" + tagged("ABCD", 4));
    offset.position = 4;
    EXPECT_EQ(instance.component->setState(&offset), kResultOk);
    EXPECT_EQ(gLog.loadedState, "ABCD");

    // A stream that delivers a few bytes per read is read to the end.
    vst3host::MemoryStream trickle(tagged("0123456789", 10));
    trickle.maxReadSize = 3;
    EXPECT_EQ(instance.component->setState(&trickle), kResultOk);
    EXPECT_EQ(gLog.loadedState, "0123456789");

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
    gConfig.state = std::string("\x08\x00\x00\x81#0\x00\x00\x00\x00\x00\x3f", 12) + kEndWord;
    Instance instance;
    vst3host::MemoryStream stream;
    ASSERT_EQ(instance.component->getState(&stream), kResultOk);
    stream.position = 0;
    ASSERT_EQ(instance.component->setState(&stream), kResultOk);
    EXPECT_EQ(gLog.loadedState, gConfig.state);
}

}  // namespace
}  // namespace vst3test
