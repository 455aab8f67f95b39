/*
 * Tests µ-law expansion against a reference G.711 decoder, and loadModule, which reads a
 * container's inst and samples entries into a VoiceEngine. Each load test builds a module file,
 * loads it into a fresh engine, and inspects the layers, the per-record sample descriptors and the
 * sample memory they point into. Records hold two 16-bit values per frame and are followed by a
 * one-frame guard. The parameterised suites cover samples entries that end early, and modules
 * whose failed load must leave the engine cleared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ModuleFixtures.h"
#include "toolkit/SampleModule.h"
#include "toolkit/VoiceEngine.h"

using namespace fixtures;
using samplegen::appendRecord;
using samplegen::Entry;
using samplegen::RECORD_LINEAR16;
using samplegen::RECORD_MULAW;

namespace {

using EnginePtr = std::unique_ptr<VoiceEngine, void (*)(VoiceEngine*)>;
// The engine is released through destroyVoiceEngine when the pointer leaves scope.
EnginePtr makeEngine() { return EnginePtr(createVoiceEngine(), destroyVoiceEngine); }

// The textbook G.711 decoder, for comparison.
int g711Decode(uint8_t code)
{
    const int u = ~code & 0xFF;
    // The code's bits are inverted, and the low four bits plus the 0x84 bias are scaled by the
    // exponent in bits 4-6; bit 7 picks the sign. For 0x00, u is 0xFF, (15 << 3) + 132 = 252,
    // shifted by 7 gives 32256, and 132 - 32256 = -32124.
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return (u & 0x80) ? 0x84 - t : t - 0x84;
}

TEST(Mulaw, EveryCodeExpandsAsG711)
{
    for (int code = 0; code < 256; ++code) ASSERT_EQ(mulawExpand(uint8_t(code)), g711Decode(uint8_t(code))) << code;
    EXPECT_EQ(mulawExpand(0x00), -32124);
    EXPECT_EQ(mulawExpand(0x80), 32124);
    EXPECT_EQ(mulawExpand(0xFF), 0);
}

TEST(Mulaw, PackerCompressionInvertsExpansion)
{
    for (int code = 0; code < 256; ++code) {
        if (code == 0x7F) continue;  // negative zero compresses to positive zero
        ASSERT_EQ(samplegen::mulawCompress(mulawExpand(uint8_t(code))), code);
    }
}

std::vector<int16_t> ramp(uint32_t frames, int16_t start)
{
    std::vector<int16_t> v;
    for (uint32_t i = 0; i < frames; ++i) {
        // Two values per frame, one rising by 100 and one falling by 50, so neighbouring values
        // differ.
        v.push_back(int16_t(start + 100 * i));
        v.push_back(int16_t(-start - 50 * i));
    }
    return v;
}

Bytes oneLayer(int32_t marker)
{
    samplegen::LayerImage layer;
    // Only key 60 is set; the tests read its sample index back as a marker of which layer bytes
    // were loaded.
    layer.sampleIndex[60] = marker;
    layer.pitchRatio[60] = 0x40000000u;
    layer.nextLayer[60] = -1;
    return samplegen::layerBytes({layer});
}

// A module file with the given entries, placed at an odd position.
struct ModuleFile {
    // The container sits after 333 filler bytes and before 40 more, so the loader has to search
    // for it.
    explicit ModuleFile(std::vector<Entry> entries) : file(placeContainer(Bytes(333, 0x21), samplegen::buildContainer(entries), Bytes(40, 1))) {}
    TempFile file;
};

int loadedRecords(const VoiceEngine& engine)
{
    // Counts descriptors from the first until one has no frame pointer, at most kDescriptorCount.
    int n = 0;
    while (n < kDescriptorCount && engine.descriptors[n].frames) ++n;
    return n;
}

TEST(LoadModule, ExpandsMulawRecordsAndAppendsTheLoopStartAsGuard)
{
    Bytes samples;
    const std::vector<int16_t> frames = {1000, -1000, 2000, -2000, 3000, -3000};
    // Three frames with a one-frame loop; µ-law is lossy, so the expected values go through
    // compress then expand.
    appendRecord(samples, RECORD_MULAW, frames, 1);
    ModuleFile m({{"inst", oneLayer(0)}, {"samples", samples}});
    auto engine = makeEngine();
    ASSERT_EQ(loadModule(engine.get(), m.file.c_str()), 1);
    const SampleDescriptor& d = engine->descriptors[0];
    ASSERT_EQ(d.frameCount, 3u);
    EXPECT_EQ(d.loopLength, 1u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d.frames[i], mulawExpand(samplegen::mulawCompress(frames[i])));
    // The guard repeats the loop start, frame 3 - 1 = 2, which is values 4 and 5.
    EXPECT_EQ(d.frames[6], d.frames[4]);
    EXPECT_EQ(d.frames[7], d.frames[5]);
    EXPECT_EQ(d.step, 0x1000000u);
    EXPECT_EQ(d.amplitude, 0x80000000u);
    EXPECT_EQ(d.heldDecay, 0xFFFFFFFFu);
    EXPECT_EQ(d.releaseDecay, 0xFFF5BC3Fu);
    // A good load points the layer table at the engine's own layers.
    EXPECT_EQ(engine->layerTable, engine->layers);
}

TEST(LoadModule, CopiesLinearRecordsBackToBack)
{
    Bytes samples;
    // Five frames with a two-frame loop take 10 values, and the guard adds 2, so the next record
    // starts 12 values on.
    appendRecord(samples, RECORD_LINEAR16, ramp(5, 10), 2);
    appendRecord(samples, RECORD_LINEAR16, ramp(4, -300), 0);
    // Two µ-law frames looping both: the guard repeats frame 0, and the record starts 8 + 2 = 10
    // values after the second.
    appendRecord(samples, RECORD_MULAW, ramp(2, 0), 2);
    ModuleFile m({{"inst", oneLayer(0)}, {"samples", samples}});
    auto engine = makeEngine();
    ASSERT_EQ(loadModule(engine.get(), m.file.c_str()), 1);
    ASSERT_EQ(loadedRecords(*engine), 3);
    const SampleDescriptor* d = engine->descriptors;
    EXPECT_EQ(std::vector<int16_t>(d[0].frames, d[0].frames + 10), ramp(5, 10));
    EXPECT_EQ(d[0].frames[10], d[0].frames[6]);  // guard: frame 5 - 2
    EXPECT_EQ(d[1].frames, d[0].frames + 12);
    EXPECT_EQ(std::vector<int16_t>(d[1].frames, d[1].frames + 8), ramp(4, -300));
    EXPECT_EQ(d[1].frames[8], 0);  // unlooped: silent guard
    EXPECT_EQ(d[1].frames[9], 0);
    EXPECT_EQ(d[2].frames, d[1].frames + 10);
    EXPECT_EQ(d[2].frames[4], d[2].frames[0]);  // whole record looped
}

TEST(LoadModule, PartialInstFillsWholeLayersOnly)
{
    Bytes inst;
    for (int layer = 0; layer < 10; ++layer) {
        Bytes one = oneLayer(layer + 1);
        inst.insert(inst.end(), one.begin(), one.end());
    }
    // The trailing 100 bytes are a partial layer: only the ten complete layers are copied, and
    // layers preset to 99 beyond them stay untouched.
    inst.resize(inst.size() + 100, 0x77);
    Bytes samples;
    appendRecord(samples, RECORD_LINEAR16, ramp(2, 0), 0);
    ModuleFile m({{"inst", inst}, {"samples", samples}});
    auto engine = makeEngine();
    for (KeyLayer& layer : engine->layers) layer.sampleIndex[60] = 99;
    ASSERT_EQ(loadModule(engine.get(), m.file.c_str()), 1);
    for (int layer = 0; layer < 10; ++layer) EXPECT_EQ(engine->layers[layer].sampleIndex[60], layer + 1);
    for (int layer = 10; layer < kLayerCount; ++layer) EXPECT_EQ(engine->layers[layer].sampleIndex[60], 99);
}

// Samples entries that end the module early; records before stay loaded.
struct RecordCase {
    const char* name;
    Bytes samples;
    int expectedRecords;
};

Bytes records(int count)
{
    Bytes b;
    // Each record holds two linear frames starting at i, so record 0's first value is 0.
    for (int i = 0; i < count; ++i) appendRecord(b, RECORD_LINEAR16, ramp(2, int16_t(i)), 0);
    return b;
}

Bytes withHeader(Bytes b, uint8_t type, uint32_t frames, uint32_t loop, size_t payloadBytes)
{
    // One type byte, then frames and loop length as little-endian words, 9 header bytes, then
    // payloadBytes of 0x11.
    b.push_back(type);
    samplegen::putLe32(b, frames);
    samplegen::putLe32(b, loop);
    b.resize(b.size() + payloadBytes, 0x11);
    return b;
}

class RecordEnd : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordEnd, EndsAtTheLastGoodRecord)
{
    const RecordCase& c = GetParam();
    ModuleFile m({{"inst", oneLayer(7)}, {"samples", c.samples}});
    auto engine = makeEngine();
    ASSERT_EQ(loadModule(engine.get(), m.file.c_str()), 1);
    EXPECT_EQ(loadedRecords(*engine), c.expectedRecords);
    EXPECT_EQ(engine->layers[0].sampleIndex[60], 7);  // records never spill into the layers
    if (c.expectedRecords > 0) {
        // A first value of 0 shows the loaded records begin with the entry's first record.
        EXPECT_EQ(engine->descriptors[0].frames[0], 0);
    }
}

Bytes truncated(Bytes b, size_t cut)
{
    b.resize(b.size() - cut);
    return b;
}

// Each records(3) record is 9 header bytes plus 2 frames of 4 bytes, 17 in all: cutting 16 leaves
// the third's type byte, cutting 10 stops in its loop field. Five linear frames need 20 bytes but
// get 19; five µ-law frames need 10 but get 9. 0x80000001 µ-law frames wrap to 2 bytes when
// doubled in 32 bits, yet must be rejected. A loop of 4 exceeds 3 frames, and 300 records stop at
// 256.
INSTANTIATE_TEST_SUITE_P(
    LoadModule, RecordEnd,
    testing::Values(RecordCase{"EmptyEntry", {}, 0},
                    RecordCase{"HeaderCutAfterType", truncated(records(3), 16), 2},
                    RecordCase{"HeaderCutInLoopField", truncated(records(3), 10), 2},
                    RecordCase{"FramesPastTheEntry", withHeader(records(2), RECORD_LINEAR16, 5, 0, 19), 2},
                    RecordCase{"MulawFramesPastTheEntry", withHeader(records(1), RECORD_MULAW, 5, 0, 9), 1},
                    RecordCase{"HugeFrameCount", withHeader(records(1), RECORD_LINEAR16, 0xFFFFFFFFu, 0, 64), 1},
                    RecordCase{"HugeMulawFrameCount", withHeader(records(1), RECORD_MULAW, 0x80000001u, 0, 64), 1},
                    RecordCase{"LoopLongerThanRecord", withHeader(records(2), RECORD_LINEAR16, 3, 4, 12), 2},
                    RecordCase{"MoreRecordsThanDescriptors", records(300), 256}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadModule, ZeroFrameRecordIsKept)
{
    // A zero-frame linear record between two good ones still counts; the one µ-law frame looping
    // itself takes 2 bytes.
    Bytes samples = withHeader(records(1), RECORD_LINEAR16, 0, 0, 0);
    samples = withHeader(samples, RECORD_MULAW, 1, 1, 2);
    ModuleFile m({{"inst", oneLayer(0)}, {"samples", samples}});
    auto engine = makeEngine();
    ASSERT_EQ(loadModule(engine.get(), m.file.c_str()), 1);
    EXPECT_EQ(loadedRecords(*engine), 3);
    EXPECT_EQ(engine->descriptors[1].frameCount, 0u);
}

struct FailureCase {
    const char* name;
    std::vector<Entry> entries;
};

class LoadFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LoadFailure, ReturnsZeroAndLeavesTheEngineCleared)
{
    ModuleFile m(GetParam().entries);
    auto engine = makeEngine();
    Bytes samples = records(1);
    ModuleFile good({{"inst", oneLayer(0)}, {"samples", samples}});
    // A good module is loaded first, so the failing load has earlier state to clear.
    ASSERT_EQ(loadModule(engine.get(), good.file.c_str()), 1);
    EXPECT_EQ(loadModule(engine.get(), m.file.c_str()), 0);
    EXPECT_EQ(engine->sampleMemory, nullptr);
    EXPECT_EQ(engine->layerTable, nullptr);
    // The earlier load's descriptors pointed into the freed sample memory:
    // none is left, so a note on the kept layers starts no voice.
    EXPECT_EQ(engine->descriptors[0].frames, nullptr);
    EXPECT_EQ(engine->descriptors[0].frameCount, 0u);
    engine->layerTable = engine->layers;
    // Key 60 of layer 0 names sample 0, whose descriptor is now empty, so even velocity 127 starts
    // no voice.
    noteEvent(engine.get(), engine->layerTable, 60, 127);
    for (const Voice& voice : engine->voices) EXPECT_EQ(voice.state, kVoiceFree);
}

// No entries, inst missing, samples missing, and names that differ only in case.
INSTANTIATE_TEST_SUITE_P(LoadModule, LoadFailure,
                         testing::Values(FailureCase{"EmptyDirectory", {}},
                                         FailureCase{"NoInst", {{"samples", records(1)}}},
                                         FailureCase{"NoSamples", {{"inst", oneLayer(0)}}},
                                         FailureCase{"NamesAreCaseSensitive", {{"INST", oneLayer(0)}, {"Samples", records(1)}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadModule, MissingFileOrContainerFails)
{
    auto engine = makeEngine();
    EXPECT_EQ(loadModule(engine.get(), "/nonexistent/ZelvaneEPiano.so"), 0);
    TempFile plain(Bytes(4000, 'r'));
    EXPECT_EQ(loadModule(engine.get(), plain.c_str()), 0);
    // A null engine or a null path also returns 0.
    EXPECT_EQ(loadModule(nullptr, plain.c_str()), 0);
    EXPECT_EQ(loadModule(engine.get(), nullptr), 0);
}

}  // namespace
