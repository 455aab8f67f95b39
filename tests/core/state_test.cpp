/*
 * Checks the byte layout of saved state chunks and how loading treats them. A chunk is a run of
 * records, each opened by a little-endian 32-bit header whose top byte is the record type (0x81
 * parameter, 0x82 extension) and whose low three bytes give the body length after the header. The
 * chunk closes with a header of type 0x80 and length zero. Helpers build the expected bytes by
 * hand; tests compare save output against them and feed crafted chunks to loading to see what is
 * applied, skipped or refused.
 */
#include "TestInstrument.h"
#include "PluginInstrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the buffer that saveState hands out, then returns it through freeBuffer so it never
// outlives the call; the returned int is taken as the byte count.
Bytes saveOf(PluginInterface& plugin)
{
    void* data = nullptr;
    int size = plugin.saveState(&data);
    Bytes bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    plugin.freeBuffer(data);
    return bytes;
}

// Low byte first: 0x8100000C becomes 0C 00 00 81.
void putWord(Bytes& b, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(w >> (8 * i)));
}

// memcpy takes the float's bit pattern without breaking aliasing rules; 0.5f (0x3F000000) goes out
// as 00 00 00 3F.
void putFloat(Bytes& b, float f)
{
    uint32_t w;
    memcpy(&w, &f, 4);
    putWord(b, w);
}

// The name is followed by at least one zero byte and padded to a multiple of four. For "p0", (2 +
// 4) & ~3 = 4, so the header holds 4 + 4 = 8 and the record is 12 bytes. For "abcd" the padding is
// 8, giving four zero bytes and a header of 12.
Bytes parameterRecord(const std::string& name, float value)
{
    Bytes b;
    size_t padded = (name.size() + 4) & ~size_t(3);
    putWord(b, 0x81000000u | uint32_t(padded + 4));
    b.insert(b.end(), name.begin(), name.end());
    b.resize(b.size() + padded - name.size(), 0);
    putFloat(b, value);
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The header 0x80000000 written low byte first: type 0x80, length zero.
const Bytes endWord{0x00, 0x00, 0x00, 0x80};

// A plugin with no parameters saves only the end word, and a size query with a null buffer gives
// its 4 bytes. A size of zero is refused even when the data pointer is valid. Over these calls the
// recorder sees three refresh callbacks, the first with flags 4.
TEST(StateChunk, InstrumentChunkIsTheEndWordAlone)
{
    PluginInterface* plugin = createToolkitPlugin();
    CallbackRecorder recorder;
    plugin->setCallback(CALLBACK_REFRESH, CallbackRecorder::record, &recorder);
    EXPECT_EQ(saveOf(*plugin), endWord);
    EXPECT_EQ(plugin->saveState(nullptr), 4);
    EXPECT_TRUE(plugin->loadState(endWord.data(), 4));
    EXPECT_FALSE(plugin->loadState(nullptr, 0));
    EXPECT_FALSE(plugin->loadState(endWord.data(), 0));
    ASSERT_EQ(recorder.calls.size(), 3u);
    EXPECT_EQ(recorder.calls[0].flags, 4);
    plugin->destroy();
}

// The configuration is set before each test body constructs its TestPlugin, and TearDown clears it
// so later tests start from the default.
class Chunk : public ::testing::Test {
protected:
    void SetUp() override { testConfig() = {propertyLines({"synth: 1"}), 3}; }
    void TearDown() override { testConfig() = {}; }
};

TEST_F(Chunk, ParametersAreWrittenByteForByte)
{
    TestPlugin plugin;
    EXPECT_EQ(saveOf(plugin), concat({parameterRecord("p0", 0.5f), parameterRecord("p1", 0.5f),
                                      parameterRecord("p2", 0.5f), endWord}));

    // The 0xEE fill shows any byte written before the start offset.
    std::vector<uint8_t> shifted(16 + 64, 0xEE);
    // Here the second argument acts as a start offset: the write returns the same size as the null
    // size query, byte 15 keeps its fill, and byte 16 gets 0x08, the low header byte of the "p0"
    // record.
    EXPECT_EQ(plugin.writeStateChunk(shifted.data(), 16), plugin.writeStateChunk(nullptr, 0));
    EXPECT_EQ(shifted[15], 0xEE);
    EXPECT_EQ(shifted[16], 0x08);
}

TEST(StateChunkBytes, OneParameterWithAFourCharacterId)
{
    // The configuration is cleared right after construction, so the plugin has only the parameter
    // added below. The header is 0x0C: 8 bytes of padded name plus 4 bytes of value.
    testConfig() = {propertyLines({"synth: 1"}), 0};
    TestPlugin plugin;
    testConfig() = {};
    float variable = 0.5f;
    plugin.addParameter(&variable, "abcd", "A B C D", nullptr, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(saveOf(plugin), (Bytes{0x0C, 0, 0, 0x81, 'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 0x3F, 0, 0, 0, 0x80}));
}

TEST_F(Chunk, LoadingAppliesNamedAndNumberedRecordsAndSkipsTheRest)
{
    TestPlugin plugin;
    CallbackRecorder changes;
    plugin.setCallback(CALLBACK_PARAMETER_CHANGED, CallbackRecorder::record, &changes);
    // Type 0x7F with a two-byte body. It must be stepped over by its length, which also leaves the
    // records after it off four-byte alignment.
    Bytes unknownType{0x02, 0, 0, 0x7F, 0xAA, 0xBB};
    // "p1" is applied by name and "#2" by index. "#x", "nope", "#9", "#-1" and the unknown record
    // are skipped without failing the load. 4294967298 is 2^32 + 2, so cutting it to 32 bits would
    // hit index 2; parameter 2 still reads 0.75.
    Bytes chunk = concat({parameterRecord("p1", 0.25f), parameterRecord("#2", 0.75f), parameterRecord("#x", 0.1f),
                          parameterRecord("nope", 0.1f), unknownType, parameterRecord("#9", 0.1f),
                          parameterRecord("#4294967298", 0.1f), parameterRecord("#-1", 0.1f), endWord});
    EXPECT_TRUE(plugin.loadState(chunk.data(), int(chunk.size())));
    EXPECT_EQ(plugin.getParameter(0), 0.5f);
    EXPECT_EQ(plugin.getParameter(1), 0.25f);
    EXPECT_EQ(plugin.getParameter(2), 0.75f);
    EXPECT_EQ(changes.calls.size(), 2u);
    EXPECT_EQ(plugin.values[1], 2.5f);  // pushed by the load's closing sync
    EXPECT_EQ(plugin.readStateChunk(chunk.data()), int(chunk.size()));
}

TEST_F(Chunk, ExtensionRecordsReachTheInstrumentUnaligned)
{
    TestPlugin plugin;
    std::string seenName, seenData;
    int seenFlags = 0;
    plugin.onExtension = [&](const char* name, void* buffer, int size, int flags) {
        seenName = name;
        seenData.assign(static_cast<char*>(buffer), size);
        seenFlags = flags;
        return 0;
    };
    Bytes record(64);
    // "knobs" pads to (5 + 4) & ~3 = 8 bytes, so the header length is 8 + 3 = 11, with type byte
    // 0x82.
    int size = plugin.writeExtensionRecord(record.data(), "knobs", "xyz", 3);
    EXPECT_EQ(size, 15);  // 4 + 8 + 3: the next header starts 15 bytes on
    EXPECT_EQ(record[0], 11);
    EXPECT_EQ(record[3], 0x82);
    record.resize(size);
    // The 15-byte extension record puts the parameter record that follows at an unaligned offset.
    Bytes chunk = concat({record, parameterRecord("p0", 1.0f), endWord});
    EXPECT_TRUE(plugin.loadState(chunk.data(), int(chunk.size())));
    EXPECT_EQ(seenName, "knobs");
    EXPECT_EQ(seenData, "xyz");
    EXPECT_EQ(seenFlags, EXT_READ);
    EXPECT_EQ(plugin.getParameter(0), 1.0f);
}

// Each case must fail and leave p0 at its default of 0.5, even when a good record comes before the
// damage. Each case still sees exactly one refresh callback.
TEST_F(Chunk, DamagedChunksApplyNothing)
{
    Bytes good = parameterRecord("p0", 0.9f);
    // The header gives 8 bytes and the first four name bytes hold no zero, so the name is not
    // closed before the last four bytes.
    Bytes unterminated{0x08, 0, 0, 0x81, 'p', '0', 'x', 'y', 0, 0, 0x80, 0x3F};
    // A two-byte body cannot hold even a padded name plus a four-byte value.
    Bytes shortParameter{0x02, 0, 0, 0x81, 0, 0};
    // A length of 0xFFFFFF runs far past the end of the chunk.
    Bytes longLength{0xFF, 0xFF, 0xFF, 0x81, 'p', '0', 0, 0};
    // The body is 3 bytes, but "ab" pads to (2 + 4) & ~3 = 4.
    Bytes extensionNameTooLong{0x03, 0, 0, 0x82, 'a', 'b', 0};
    const struct {
        const char* what;
        Bytes chunk;
        int size;  // -1: the chunk's own size
    } cases[] = {
        {"no end word", good, -1},
        {"length past size", concat({longLength, endWord}), -1},
        {"unterminated name", concat({unterminated, endWord}), -1},
        {"parameter shorter than its value", concat({shortParameter, endWord}), -1},
        {"extension name past its record", concat({extensionNameTooLong, endWord}), -1},
        {"size cuts the end word", concat({good, endWord}), int(good.size()) + 3},
        {"three bytes", Bytes{0, 0, 0}, -1},
        {"negative size", concat({good, endWord}), -5},
    };
    for (const auto& c : cases) {
        TestPlugin plugin;
        CallbackRecorder refresh;
        plugin.setCallback(CALLBACK_REFRESH, CallbackRecorder::record, &refresh);
        // Only a size of -1 means "use the vector's size". Other sizes, including -5, are passed
        // as they stand.
        int size = c.size == -1 ? int(c.chunk.size()) : c.size;
        EXPECT_FALSE(plugin.loadState(c.chunk.data(), size)) << c.what;
        EXPECT_EQ(plugin.getParameter(0), 0.5f) << c.what;
        EXPECT_EQ(refresh.calls.size(), 1u) << c.what;
    }
}

TEST(StateChunkNames, PaddingFollowsTheNameLength)
{
    const struct {
        const char* id;
        int recordSize;
    } cases[] = {{"abc", 12}, {"abcdefg", 16}, {"abcdefgh", 20}, {"", 12}};
    for (auto c : cases) {
        testConfig() = {propertyLines({"synth: 1"}), 0};
        TestPlugin plugin;
        float v = 0.0f;
        plugin.addParameter(&v, c.id, "n", nullptr, 0, 1, 1);
        // The null buffer only asks for the size, which counts the single record plus the 4-byte
        // end word.
        EXPECT_EQ(plugin.writeState(nullptr), c.recordSize + 4) << c.id;
    }
    testConfig() = {};
}

}  // namespace
