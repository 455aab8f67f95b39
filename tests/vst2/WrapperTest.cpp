// The wrapper as a VST 2.4 host sees it, over a recording toolkit object:
// the entry, the record, every opcode's answer, arrangements and pins,
// processing, events, parameters, the chunk and the latency report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FakeToolkit.h"
#include "ScriptedHost.h"
#include "vst2/VST2WrapperEffect.h"

namespace {

// Drives a VST2WrapperEffect the way a host does, through createEffect, the AEffect record, its
// dispatcher and its process entries. Underneath sits a FakeToolkit that records what the wrapper
// asks of the instrument. Above it, a ScriptedHost records what the wrapper asks of the host. Each
// Instance arms a single pending toolkit slot that the entry's factory empties, keeps a live host
// for the effect's lifetime and closes the effect before its members go. Tests configure the
// toolkit before construction, then call opcodes and compare both recordings with what a host
// should see.
FakeToolkit*& pendingToolkit() {
    static FakeToolkit* toolkit = nullptr;
    return toolkit;
}

// Hands the armed toolkit to the entry once and disarms the slot, so a factory that was never
// called leaves the toolkit in place.
PluginInterface* takePendingToolkit() {
    PluginInterface* toolkit = pendingToolkit();
    pendingToolkit() = nullptr;
    return toolkit;
}

// A factory with no instrument to give.
PluginInterface* noToolkit() { return nullptr; }

// One effect made through the entry, as a host makes it.
struct Instance {
    // Declared first, so this host is current before createEffect runs and still alive when the
    // destructor body closes the effect.
    ScriptedHost host;
    FakeToolkitLog log;
    // Owned by the effect once it is created: closing destroys it, as destroyCount shows.
    FakeToolkit* toolkit;
    AEffect* effect;

    explicit Instance(const std::function<void(FakeToolkit&)>& configure = {},
                      audioMasterCallback callback = ScriptedHost::callback) {
        // The toolkit logs into this instance's log, which outlives the effect.
        toolkit = new FakeToolkit(&log);
        // Runs before the entry, so the record is built from the configured values.
        if (configure) configure(*toolkit);
        pendingToolkit() = toolkit;
        effect = VST2WrapperEffect::createEffect(callback, takePendingToolkit);
    }
    ~Instance() {
        // Effects that failed to build or were already closed are skipped.
        if (effect) close();
    }
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void close() {
        // effClose must answer 1; effect is then nulled so the destructor does not close a second
        // time.
        EXPECT_EQ(call(effClose), 1);
        effect = nullptr;
    }
};

// Reads an opcode's string into a 256-byte buffer prefilled with 'z'. A string the wrapper leaves
// unterminated shows up as trailing 'z's, and strnlen keeps the read inside the buffer.
std::string text(VstInt32 opcode, Instance& instance, VstInt32 index = 0, VstIntPtr* result = nullptr) {
    char buffer[256];
    std::memset(buffer, 'z', sizeof buffer);
    VstIntPtr r = instance.call(opcode, index, 0, buffer);
    if (result) *result = r;
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

TEST(Vst2Entry, RefusesWithoutAUsableHostOrInstrument) {
    {
        ScriptedHost host;
        // A host that reports version 0 is refused.
        host.answers[audioMasterVersion] = 0;
        FakeToolkitLog log;
        pendingToolkit() = new FakeToolkit(&log);
        EXPECT_EQ(VST2WrapperEffect::createEffect(ScriptedHost::callback, takePendingToolkit), nullptr);
        EXPECT_NE(pendingToolkit(), nullptr);  // nothing was created
        delete pendingToolkit();
        pendingToolkit() = nullptr;
    }
    {
        ScriptedHost host;
        // A null host callback and a factory that gives no instrument both end in null.
        EXPECT_EQ(VST2WrapperEffect::createEffect(nullptr, takePendingToolkit), nullptr);
        EXPECT_EQ(VST2WrapperEffect::createEffect(ScriptedHost::callback, noToolkit), nullptr);
    }
    {
        // A throwing construction ends in null, and the instrument is destroyed.
        Instance instance([](FakeToolkit& t) { t.throwInParameterCount = true; });
        EXPECT_EQ(instance.effect, nullptr);
        // The throw comes once the toolkit exists, so the wrapper destroys it exactly once before
        // answering null.
        EXPECT_EQ(instance.log.destroyCount, 1);
    }
}

TEST(Vst2Entry, BuildsTheRecordFromTheInstrument) {
    Instance instance;
    AEffect* e = instance.effect;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->numInputs, 0);
    // Zero inputs, two outputs, one program and no parameters, all taken from the fake's defaults.
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 1);
    EXPECT_EQ(e->numParams, 0);
    EXPECT_EQ(e->flags, 16 + 32 + 256);
    // 0x10100 is the same number that effGetVendorVersion answers as 65792.
    EXPECT_EQ(e->version, 0x10100);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_EQ(e->uniqueID, 0x5a655031);
    // Creation asks the host for MIDI exactly once.
    EXPECT_EQ(instance.host.countOf(audioMasterWantMidi), 1u);
    // Each of the four toolkit callbacks is installed with the wrapper object, not the AEffect, as
    // its context.
    for (int id : {CALLBACK_PARAMETER_CHANGED, CALLBACK_REFRESH, CALLBACK_AUTOMATE_START, CALLBACK_AUTOMATE_END}) {
        EXPECT_NE(instance.toolkit->callbacks[id], nullptr) << id;
        EXPECT_EQ(instance.toolkit->contexts[id], e->object) << id;
    }
    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;
    // The input arrangement pointer travels in value and the output one in ptr; the wrapper fills
    // both with pointers to its own blocks.
    EXPECT_EQ(instance.call(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
    ASSERT_TRUE(in && out);
    // With no inputs, the input is type -1 with 0 channels; the two outputs give type 1 with 2
    // channels.
    EXPECT_EQ(in->type, -1);
    EXPECT_EQ(in->numChannels, 0);
    EXPECT_EQ(out->type, 1);
    EXPECT_EQ(out->numChannels, 2);
    instance.close();
    EXPECT_EQ(instance.log.destroyCount, 1);
}

TEST(Vst2Entry, UniqueIdFallsBackToTheName) {
    struct Case {
        bool answers;
        const char* name;
        uint32_t expected;
    } cases[] = {
        {true, "ab", 0x5a655031},   {false, "ab", 0x7a656c14}, {false, "", 0x7a656c76},
        {false, nullptr, 0x7a656c76}, {false, "\xff", 0x7a656c89}, {false, "Piano", 0x7a656c76 ^ 'o'},
    };
    // When the toolkit answers its own id, that id is used whatever the name. Otherwise the id
    // comes from the name: a null name and an empty name give the same value, and "Piano" gives
    // that value XOR 'o'.
    for (const Case& c : cases) {
        Instance instance([&](FakeToolkit& t) {
            t.answersVstuid = c.answers;
            t.nameIsNull = !c.name;
            t.name = c.name ? c.name : "";
        });
        // Cast to uint32_t because uniqueID is signed and the expected values use the top bits.
        EXPECT_EQ(static_cast<uint32_t>(instance.effect->uniqueID), c.expected) << (c.name ? c.name : "null");
    }
}

struct AnswerCase {
    VstInt32 opcode;
    VstIntPtr value;
    VstIntPtr expected;
};

// Each opcode is dispatched with index 0, the listed value and a null ptr, so opcodes that would
// fill a buffer must answer without one.
TEST(Vst2Wrapper, AnswersEveryRoutedOpcodeForThisInstrument) {
    // effSetTotalSampleToProcess echoes its value of 777, effGetCurrentMidiProgram answers -1, and
    // effGetTailSize is 0 because the default latency and tail are both 0.
    const AnswerCase cases[] = {
        {effOpen, 0, 0},
        {effSetProgram, 0, 0},
        {effGetProgram, 0, 0},
        {effSetSampleRate, 0, 0},
        {effSetBlockSize, 128, 0},
        {effMainsChanged, 1, 0},
        {effMainsChanged, 0, 0},
        {effEditGetRect, 0, 0},
        {effEditOpen, 0, 0},
        {effEditClose, 0, 0},
        {effEditIdle, 0, 0},
        {effEditKeyDown, 0, 0},
        {effEditKeyUp, 0, 0},
        {effSetEditKnobMode, 0, 0},
        {effIdentify, 0, 0x4e764566},
        {effProcessEvents, 0, 0},
        {effCanBeAutomated, 0, 1},
        {effGetPlugCategory, 0, 2},
        {effGetVendorVersion, 0, 65792},
        {effGetTailSize, 0, 0},
        {effGetVstVersion, 0, 2400},
        {effGetCurrentMidiProgram, 0, -1},
        {effSetTotalSampleToProcess, 777, 777},
        {effString2Parameter, 0, 0},
        {effOfflineNotify, 0, 0},
        {effOfflinePrepare, 0, 0},
        {effOfflineRun, 0, 0},
        {effProcessVarIo, 0, 0},
        {effSetBypass, 1, 0},
        {effVendorSpecific, 0, 0},
        {effGetParameterProperties, 0, 0},
        {effGetMidiProgramName, 0, 0},
        {effGetMidiProgramCategory, 0, 0},
        {effHasMidiProgramsChanged, 0, 0},
        {effGetMidiKeyName, 0, 0},
        {effBeginSetProgram, 0, 0},
        {effEndSetProgram, 0, 0},
        {effShellGetNextPlugin, 0, 0},
        {effStartProcess, 0, 0},
        {effStopProcess, 0, 0},
        {effSetPanLaw, 0, 0},
        {effBeginLoadBank, 0, 0},
        {effBeginLoadProgram, 0, 0},
        {effSetProcessPrecision, 1, 0},
        {effGetNumMidiInputChannels, 0, 0},
        {effGetNumMidiOutputChannels, 0, 0},
    };
    Instance instance;
    for (const AnswerCase& c : cases) EXPECT_EQ(instance.call(c.opcode, 0, c.value), c.expected) << c.opcode;
}

TEST(Vst2Wrapper, NamesVersionsAndProgram) {
    Instance instance([](FakeToolkit& t) {
        // A 70-character name: the effect name is cut to 32 characters, and the product string to
        // 64, made of 40 'n' then 24 'm'.
        t.name = std::string(40, 'n') + std::string(30, 'm');
        // 70 'v', cut to 64 in the vendor string.
        t.vendor = std::string(70, 'v');
        // A latency of 3 plus a tail of 4 gives the tail size of 7 checked below.
        t.latency = 3;
        t.tail = 4;
    });
    VstIntPtr result = 0;
    EXPECT_EQ(text(effGetEffectName, instance, 0, &result), std::string(32, 'n'));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(text(effGetProductString, instance, 0, &result), std::string(40, 'n') + std::string(24, 'm'));
    EXPECT_EQ(text(effGetVendorString, instance, 0, &result), std::string(64, 'v'));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(text(effGetProgramName, instance), "Default");
    // Any program index names the single program "Default" and answers 1.
    EXPECT_EQ(text(effGetProgramNameIndexed, instance, 5, &result), "Default");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(text(effGetParamLabel, instance), "");
    EXPECT_EQ(instance.call(effGetTailSize), 7);

    // A toolkit that gives no vendor gets the wrapper's fixed vendor string.
    Instance noVendor([](FakeToolkit& t) { t.answersVendor = false; });
    EXPECT_EQ(text(effGetVendorString, noVendor), "Zelvane Tech");
}

TEST(Vst2Wrapper, CanDoAnswers) {
    struct Case {
        const char* text;
        VstIntPtr withMidi;
        VstIntPtr withoutMidi;
    } cases[] = {
        {"receiveVstEvents", 1, -1},    {"receiveVstMidiEvent", 1, -1}, {"receiveVstMidiEvents", 1, -1},
        {"sendVstEvents", -1, -1},      {"sendVstMidiEvent", -1, -1},   {"sendVstMidiEvents", -1, -1},
        {"receiveVstTimeInfo", 1, 1},   {"conformsToWindowRules", 1, 1}, {"offline", 0, 0},
        {"bypass", 0, 0},               {"", 0, 0},
    };
    // Receiving events answers 1 only when the toolkit has MIDI inputs, and -1 otherwise. Sending
    // is always -1, time info and window rules are always 1, and anything unlisted, the empty
    // string included, is 0.
    Instance withMidi;
    Instance* current = &withMidi;
    for (const Case& c : cases) EXPECT_EQ(current->call(effCanDo, 0, 0, const_cast<char*>(c.text)), c.withMidi) << c.text;
    // A null text answers 0 rather than being read.
    EXPECT_EQ(withMidi.call(effCanDo, 0, 0, nullptr), 0);
    // Closed before the next instance is built, whose host then becomes the live one.
    withMidi.close();
    Instance withoutMidi([](FakeToolkit& t) { t.midiInputs = 0; });
    for (const Case& c : cases)
        EXPECT_EQ(withoutMidi.call(effCanDo, 0, 0, const_cast<char*>(c.text)), c.withoutMidi) << c.text;
}

TEST(Vst2Arrangement, MaskAndTypeConversions) {
    const struct {
        int32_t mask;
        int32_t type;
    } table[] = {{0x0, -1},    {0x4, 0},     {0x3, 1},     {0x7, 6},     {0x103, 7},   {0xF, 8},    {0x10B, 9},
                 {0x107, 10},  {0x33, 11},   {0x10F, 12},  {0x3B, 13},   {0x37, 14},   {0x3F, 15},  {0x137, 16},
                 {0x633, 17},  {0x13F, 18},  {0x63B, 19},  {0xF7, 20},   {0x637, 21},  {0xFF, 22},  {0x63F, 23},
                 {0x1F7, 24},  {0x737, 25},  {0x1FF, 26},  {0x73F, 27},  {0x6F03F, 28}};
    // Each row must convert both ways: the mask to the type, and the type back to the mask.
    for (const auto& row : table) {
        EXPECT_EQ(ChannelMaskToVstArrangementType(row.mask), row.type) << row.mask;
        VstSpeakerArrangement arrangement{};
        arrangement.type = row.type;
        arrangement.numChannels = 5;  // the count only decides for types outside the table
        EXPECT_EQ(VstArrangementTypeToChannelMask(&arrangement), row.mask) << row.type;
    }
    // Masks missing from the table fall back: 0x5 gives type 1 and 0x1C gives type 0.
    EXPECT_EQ(ChannelMaskToVstArrangementType(0x5), 1);
    EXPECT_EQ(ChannelMaskToVstArrangementType(0x1C), 0);
    EXPECT_EQ(ChannelMaskToVstArrangementType(-1), 1);  // 32 bits; counting ends on a negative mask
    const struct {
        int32_t type;
        int32_t channels;
        int32_t mask;
    } others[] = {{3, 3, 0x4}, {3, 2, 0x3}, {-2, 1, 0x4}, {-2, 0, 0x3}, {2, 2, 0x3}, {5, 7, 0x4}, {29, 4, 0x3}};
    // For types outside the table, the mask comes from the channel count alone. These rows give
    // 0x4 for odd counts (1, 3 and 7) and 0x3 for even counts (0, 2 and 4).
    for (const auto& row : others) {
        VstSpeakerArrangement arrangement{};
        arrangement.type = row.type;
        arrangement.numChannels = row.channels;
        EXPECT_EQ(VstArrangementTypeToChannelMask(&arrangement), row.mask) << row.type << "/" << row.channels;
    }
}

struct NegotiationCase {
    const char* name;
    int toolkitInputs;
    // The input mask, output mask and output bus count that the toolkit reports.
    int toolkitConfig[3];
    int inType, inChannels, outType, outChannels;
    bool accepted;
    // The single channel configuration the toolkit should be given: input mask, output mask and
    // bus count.
    std::vector<int> configSet;
};

TEST(Vst2Arrangement, Negotiation) {
    // The refusals cover any output count other than 2, a negative input count, a mono input when
    // the instrument has no inputs, and a mono output. With two toolkit inputs, a mono input is
    // set up with the input mask 3.
    const NegotiationCase cases[] = {
        {"empty in, stereo out", 0, {0, 3, 1}, -1, 0, 1, 2, true, {0, 3, 1}},
        {"stereo out of 0 channels", 0, {0, 3, 1}, -1, 0, 1, 0, false, {}},
        {"stereo out of 1 channel", 0, {0, 3, 1}, -1, 0, 1, 1, false, {}},
        {"negative out count", 0, {0, 3, 1}, -1, 0, 1, -1, false, {}},
        {"empty in of negative count", 0, {0, 3, 1}, -1, -3, 1, 2, false, {}},
        {"mono in beyond the inputs", 0, {0, 3, 1}, 0, 1, 1, 2, false, {}},
        {"mono out refused", 0, {0, 3, 1}, -1, 0, 0, 1, false, {}},
        {"mono in falls back to stereo", 2, {3, 3, 1}, 0, 1, 1, 2, true, {3, 3, 1}},
        {"stereo in, stereo out", 2, {3, 3, 1}, 1, 2, 1, 2, true, {3, 3, 1}},
    };
    for (const NegotiationCase& c : cases) {
        Instance instance([&](FakeToolkit& t) {
            t.inputs = c.toolkitInputs;
            t.inputMask = c.toolkitConfig[0];
            t.outputMask = c.toolkitConfig[1];
            t.outputBuses = c.toolkitConfig[2];
        });
        std::vector<char> inBlock(sizeof(VstSpeakerArrangement)), outBlock(sizeof(VstSpeakerArrangement));
        auto* in = reinterpret_cast<VstSpeakerArrangement*>(inBlock.data());
        auto* out = reinterpret_cast<VstSpeakerArrangement*>(outBlock.data());
        in->type = c.inType;
        in->numChannels = c.inChannels;
        out->type = c.outType;
        out->numChannels = c.outChannels;
        // A speaker name marks the output block, to check that it is copied whole.
        std::strcpy(out->speakers[0].name, "left");
        EXPECT_EQ(instance.call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in), out), c.accepted)
            << c.name;
        if (c.accepted) {
            // An accepted arrangement sets exactly one configuration on the toolkit.
            ASSERT_EQ(instance.toolkit->channelConfigsSet.size(), 1u) << c.name;
            EXPECT_EQ(instance.toolkit->channelConfigsSet[0], c.configSet) << c.name;
            VstSpeakerArrangement* ownIn = nullptr;
            VstSpeakerArrangement* ownOut = nullptr;
            instance.call(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&ownIn), &ownOut);
            // The wrapper keeps the host's input type and count, so a mono input stays type 0 even
            // though the toolkit was configured with mask 3.
            EXPECT_EQ(ownIn->type, c.inType) << c.name;
            EXPECT_EQ(ownIn->numChannels, c.inChannels) << c.name;
            EXPECT_STREQ(ownOut->speakers[0].name, "left") << c.name;
        } else {
            // A refusal leaves the toolkit's configuration untouched.
            EXPECT_TRUE(instance.toolkit->channelConfigsSet.empty()) << c.name;
        }
    }
    Instance instance;
    // Null arrangements answer 0.
    EXPECT_EQ(instance.call(effSetSpeakerArrangement, 0, 0, nullptr), 0);
}

TEST(Vst2Arrangement, HostHandsBackTheArrangementsItWasGiven) {
    Instance instance;
    VstSpeakerArrangement* in = nullptr;
    VstSpeakerArrangement* out = nullptr;
    ASSERT_EQ(instance.call(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
    // Writes into the wrapper's own output block, so the set below copies from memory the wrapper
    // itself owns.
    std::strcpy(out->speakers[1].name, "right");
    // The blocks are the wrapper's own: the copy must not read them after freeing them.
    EXPECT_EQ(instance.call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in), out), 1);
    VstSpeakerArrangement* ownIn = nullptr;
    VstSpeakerArrangement* ownOut = nullptr;
    instance.call(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&ownIn), &ownOut);
    ASSERT_TRUE(ownIn && ownOut);
    // The types and counts are unchanged, and the name written above survives the copy.
    EXPECT_EQ(ownIn->type, kSpeakerArrEmpty);
    EXPECT_EQ(ownIn->numChannels, 0);
    EXPECT_EQ(ownOut->type, kSpeakerArrStereo);
    EXPECT_EQ(ownOut->numChannels, 2);
    EXPECT_STREQ(ownOut->speakers[1].name, "right");
}

TEST(Vst2Arrangement, StereoBusSearchRunsDownFrom128) {
    Instance instance;
    VstSpeakerArrangement in{}, out{};
    in.type = -1;
    out.type = 1;
    out.numChannels = 2;
    ASSERT_EQ(instance.call(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&in), &out), 1);
    const auto& queries = instance.toolkit->channelConfigQueries;
    // Bus counts are queried from 128 downward; acceptance comes only at 1 here, after all 128
    // queries.
    ASSERT_EQ(queries.size(), 128u);
    EXPECT_EQ(queries.front(), (std::vector<int>{0, 3, 128}));
    EXPECT_EQ(queries.back(), (std::vector<int>{0, 3, 1}));
}

struct PinCase {
    const char* name;
    int outputs;
    int outputMask;
    bool input;
    int index;
    bool answer;
    const char* label;
    const char* shortLabel;
    // A value of -99 in flags or arrangementType means the wrapper left that field untouched.
    int flags;
    int arrangementType;
};

TEST(Vst2Pins, PropertiesByBusWidth) {
    // Only the first pin of a bus gets a label and the bus's arrangement type. Later pins of the
    // bus, and a bus with no channels, get flags 1 and an untouched type. Indexes past the
    // outputs, and any input pin, answer false and change nothing.
    const PinCase cases[] = {
        {"stereo first", 2, 0x3, false, 0, true, "Out 1/2", "O1/2", 7, 1},
        {"stereo second", 2, 0x3, false, 1, true, "", "", 1, -99},
        {"past the outputs", 2, 0x3, false, 2, false, "", "", -99, -99},
        {"negative", 2, 0x3, false, -1, false, "", "", -99, -99},
        {"no inputs", 2, 0x3, true, 0, false, "", "", -99, -99},
        {"mono", 1, 0x4, false, 0, true, "Out 1", "O1", 5, 0},
        {"5.1 first", 6, 0x3F, false, 0, true, "Out 1-6", "O1-6", 5, 15},
        {"5.1 inner", 6, 0x3F, false, 3, true, "", "", 1, -99},
        {"bus without channels", 2, 0x0, false, 0, true, "", "", 1, -99},
    };
    for (const PinCase& c : cases) {
        Instance instance([&](FakeToolkit& t) {
            t.outputs = c.outputs;
            t.outputMask = c.outputMask;
        });
        VstPinProperties p;
        // Zeroed so that labels left unwritten read as empty, while the -99 sentinels show which
        // fields were written.
        std::memset(&p, 0, sizeof p);
        p.flags = -99;
        p.arrangementType = -99;
        EXPECT_EQ(instance.call(c.input ? effGetInputProperties : effGetOutputProperties, c.index, 0, &p), c.answer)
            << c.name;
        EXPECT_STREQ(p.label, c.label) << c.name;
        EXPECT_STREQ(p.shortLabel, c.shortLabel) << c.name;
        EXPECT_EQ(p.flags, c.flags) << c.name;
        EXPECT_EQ(p.arrangementType, c.arrangementType) << c.name;
    }
}

TEST(Vst2Wrapper, LifecycleReachesTheToolkit) {
    Instance instance;
    FakeToolkit& t = *instance.toolkit;
    instance.call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    // A repeat of the same rate is not forwarded, and NaN is refused, so the toolkit sees a single
    // set.
    instance.call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    instance.call(effSetSampleRate, 0, 0, nullptr, NAN);
    EXPECT_EQ(t.rate, 48000.0f);
    EXPECT_EQ(t.rateSets, 1);
    instance.call(effSetBlockSize, 0, 256);
    instance.call(effSetBlockSize, 0, -5);  // ignored
    EXPECT_EQ(t.blockSize, 256);
    // Cleared so that the MIDI count below holds only what resuming asks for.
    instance.host.clear();
    // An offline process level reported at resume marks the toolkit offline.
    instance.host.answers[audioMasterGetCurrentProcessLevel] = kVstProcessLevelOffline;
    instance.call(effMainsChanged, 0, 1);
    EXPECT_TRUE(t.active);
    EXPECT_EQ(t.offline, 1);
    // Resuming keeps the last accepted block size.
    EXPECT_EQ(t.blockSize, 256);
    // Counted from the clear, so resuming itself asked the host for MIDI twice.
    EXPECT_EQ(instance.host.countOf(audioMasterWantMidi), 2u);
    instance.call(effMainsChanged, 0, 0);
    EXPECT_FALSE(t.active);
    EXPECT_EQ(t.deactivations, 1);
}

TEST(Vst2Process, RendersIntoTheHostBuffersWithTimeAndTransport) {
    Instance instance([](FakeToolkit& t) { t.outputs = 3; });
    FakeToolkit& t = *instance.toolkit;
    instance.effect->numOutputs = 2;  // the host takes two of the three outputs
    instance.call(effMainsChanged, 0, 1);
    std::vector<float> left(64, 9.0f), right(64, 9.0f);
    float* outputs[] = {left.data(), right.data()};
    struct Case {
        bool giveTime;
        int flags;
        double samplePos;
        int64_t position;
        double tempo;
        bool playing;
    } cases[] = {
        {false, 0, 0, -1, 120.0, false},
        {true, kVstTempoValid | kVstTransportPlaying, 1000.7, 1000, 98.5, true},
        {true, 0, 2048, 2048, 98.5, false},
        {true, kVstTransportPlaying, NAN, -1, 98.5, true},
        {true, 0, -3.5, -3, 98.5, false},
    };
    // The rows run in order on one effect. Without time, the position is -1, the tempo 120 and
    // transport stopped. With time, the sample position is truncated toward zero (1000.7 gives
    // 1000, -3.5 gives -3) and NaN gives -1. Playing follows kVstTransportPlaying, and after the
    // first valid tempo the expected tempo stays 98.5 even in rows without kVstTempoValid.
    for (const Case& c : cases) {
        instance.host.giveTime = c.giveTime;
        instance.host.time.flags = c.flags;
        instance.host.time.samplePos = c.samplePos;
        instance.host.time.tempo = 98.5;
        instance.effect->processReplacing(instance.effect, nullptr, outputs, 64);
        EXPECT_EQ(t.positions.back(), c.position) << c.samplePos;
        EXPECT_EQ(t.tempo, c.tempo);
        EXPECT_EQ(t.playing, c.playing);
    }
    // Five blocks after a single resume still count one activation.
    EXPECT_EQ(t.activations, 1);
    // Replacing overwrites the 9.0 fill with the fake's output of 0.25 left and 0.5 right.
    EXPECT_EQ(left[63], 0.25f);
    EXPECT_EQ(right[63], 0.5f);
    ASSERT_EQ(t.lastOutputs.size(), 3u);
    // The host's first buffer goes to the toolkit itself, so the toolkit renders into it directly.
    EXPECT_EQ(t.lastOutputs[0], left.data());
    EXPECT_NE(t.lastOutputs[2], nullptr);  // the output the host does not take goes to scratch
}

TEST(Vst2Process, UnsuppliedInputsReadSilenceAndLongBlocksGrowIt) {
    Instance instance([](FakeToolkit& t) {
        t.inputs = 2;
        t.inputMask = 3;
    });
    FakeToolkit& t = *instance.toolkit;
    instance.effect->numInputs = 1;  // the host gives one of the two inputs
    instance.call(effMainsChanged, 0, 1);
    std::vector<float> in(4096, 0.5f), left(4096), right(4096);
    float* inputs[] = {in.data()};
    float* outputs[] = {left.data(), right.data()};
    // The 4096 frames are longer than any earlier block, so the silent input must cover the whole
    // block.
    instance.effect->processReplacing(instance.effect, inputs, outputs, 4096);
    ASSERT_EQ(t.lastInputs.size(), 2u);
    EXPECT_EQ(t.lastInputs[0], in.data());
    // The second input, which the host did not supply, reads zeros across all 4096 frames.
    for (int k = 0; k < 4096; ++k) ASSERT_EQ(t.lastInputs[1][k], 0.0f);
}

TEST(Vst2Process, AccumulatingProcessAddsToTheHostBuffers) {
    Instance instance;
    instance.call(effMainsChanged, 0, 1);
    std::vector<float> left(32, 1.0f), right(32, 1.0f);
    float* outputs[] = {left.data(), right.data()};
    instance.effect->process(instance.effect, nullptr, outputs, 32);
    // Accumulating adds the fake's 0.25 and 0.5 to the 1.0 already in the buffers.
    EXPECT_EQ(left[0], 1.25f);
    EXPECT_EQ(right[31], 1.5f);
    float* partial[] = {left.data(), nullptr};
    // A null output is skipped, and left gets 1.25 + 0.25 = 1.5.
    instance.effect->process(instance.effect, nullptr, partial, 32);
    EXPECT_EQ(left[5], 1.5f);
    // Zero frames still reach the toolkit, as its third call, but add nothing.
    instance.effect->process(instance.effect, nullptr, outputs, 0);
    EXPECT_EQ(instance.toolkit->processCalls, 3);
    EXPECT_EQ(left[0], 1.5f);
    instance.effect->process(instance.effect, nullptr, outputs, -4);  // never reaches the toolkit
    EXPECT_EQ(instance.toolkit->processCalls, 3);
}

// Builds a MIDI event with the given frame offset, copying the bytes into midiData in order.
VstMidiEvent midiEvent(int delta, std::initializer_list<int> bytes) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = delta;
    int i = 0;
    for (int b : bytes) e.midiData[i++] = static_cast<char>(b);
    return e;
}

TEST(Vst2Events, MidiAndSysexReachTheToolkitInOrder) {
    Instance instance;
    FakeToolkit& t = *instance.toolkit;
    instance.call(effMainsChanged, 0, 1);
    VstMidiEvent on = midiEvent(5, {0x90, 60, 100, 7});
    // A negative frame offset is passed on to the toolkit unchanged.
    VstMidiEvent off = midiEvent(-2, {0x80, 60, 0});
    char dump[] = {char(0xF0), 0x01, char(0xF7)};
    VstMidiSysexEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof sysex;
    sysex.deltaFrames = 9;
    sysex.dumpBytes = 3;
    sysex.sysexDump = dump;
    VstEvent other{};
    other.type = kVstParameterType;
    // Laid out like VstEvents, but with room for five event pointers.
    struct {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[5];
    } list{5, 0, {reinterpret_cast<VstEvent*>(&on), &other, reinterpret_cast<VstEvent*>(&sysex), nullptr,
                  reinterpret_cast<VstEvent*>(&off)}};
    // Only the two MIDI events reach the short-message queue. The parameter-type event and the
    // null entry are skipped, and the sysex goes to its own queue with its offset of 9.
    EXPECT_EQ(instance.call(effProcessEvents, 0, 0, &list), 1);
    ASSERT_EQ(t.events.size(), 2u);
    MidiEvent expected{};
    expected.frameOffset = 5;
    expected.status = 0x90;
    expected.data1 = 60;
    expected.data2 = 100;
    expected.data3 = 7;
    // Compares the whole struct: the fourth byte arrives as data3, and every field not set matches
    // the zeroed expected event.
    EXPECT_EQ(std::memcmp(&t.events[0], &expected, sizeof expected), 0);
    EXPECT_EQ(t.events[1].frameOffset, -2);
    EXPECT_EQ(t.events[1].status, 0x80);
    ASSERT_EQ(t.sysex.size(), 1u);
    EXPECT_EQ(t.sysex[0], (std::vector<uint8_t>{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(t.sysexOffsets[0], 9);

    // An empty list is accepted, a null list answers 0, and neither adds events.
    list.numEvents = 0;
    EXPECT_EQ(instance.call(effProcessEvents, 0, 0, &list), 1);
    EXPECT_EQ(instance.call(effProcessEvents, 0, 0, nullptr), 0);
    EXPECT_EQ(t.events.size(), 2u);
}

// Hands the toolkit's queue over as {status, data1, data2} triples.
std::vector<std::vector<int>> shortMessages(const std::vector<MidiEvent>& events) {
    std::vector<std::vector<int>> out;
    for (const MidiEvent& e : events) out.push_back({e.status, e.data1, e.data2});
    return out;
}

// Hands the events to the effect in one list, as a host does before a block.
void sendEvents(Instance& instance, std::vector<VstMidiEvent> events) {
    // Sized for the header plus one pointer per event, which is at least what the list needs.
    std::vector<char> storage(sizeof(VstEvents) + events.size() * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = static_cast<VstInt32>(events.size());
    // The pointers refer to the by-value copy, which lives until the call returns.
    for (size_t i = 0; i < events.size(); ++i) list->events[i] = reinterpret_cast<VstEvent*>(&events[i]);
    instance.call(effProcessEvents, 0, 0, list);
}

// Between suspend and resume the toolkit hears no note-ons; what it held when
// suspended is released on resuming, since the host may release it unheard.
TEST(Vst2Events, SuspensionDropsNoteOnsAndReleasesWhatWasHeld) {
    Instance instance;
    FakeToolkit& t = *instance.toolkit;
    std::vector<float> left(16), right(16);
    float* outputs[] = {left.data(), right.data()};
    auto send = [&](std::initializer_list<VstMidiEvent> midi) { sendEvents(instance, midi); };

    instance.call(effMainsChanged, 0, 1);
    // Two notes on different channels, and controller 64 held at 127 under status 0xB1.
    send({midiEvent(0, {0x90, 60, 100}), midiEvent(0, {0x91, 62, 100}), midiEvent(0, {0xB1, 64, 127})});
    instance.effect->processReplacing(instance.effect, nullptr, outputs, 16);
    // Suspending; the events recorded so far are cleared, so only what follows counts.
    instance.call(effMainsChanged, 0, 0);
    t.events.clear();

    // Both events are dropped while suspended, the note-off for 60 included.
    send({midiEvent(0, {0x90, 64, 100}), midiEvent(3, {0x80, 60, 0})});
    EXPECT_TRUE(t.events.empty());
    instance.call(effMainsChanged, 0, 1);
    send({midiEvent(2, {0x90, 67, 90})});
    // On resume, the toolkit first gets releases for what it held, in this order: note 60,
    // controller 64 set to 0, then note 62 on its own channel. Only after those comes the note-on
    // sent after resuming.
    EXPECT_EQ(shortMessages(t.events), (std::vector<std::vector<int>>{
                                           {0x80, 60, 0}, {0xB1, 64, 0}, {0x81, 62, 0}, {0x90, 67, 90}}));
}

// Until the first resume the toolkit hears and renders nothing: a host that
// processes without resuming gets silence, and what it sent meanwhile does
// not play as one chord once it resumes.
TEST(Vst2Events, BeforeTheFirstResumeNothingPlays) {
    Instance instance;
    FakeToolkit& t = *instance.toolkit;
    std::vector<VstMidiEvent> pairs;
    // Forty note-on and note-off pairs, sent before any resume.
    for (int key = 40; key < 80; ++key) {
        pairs.push_back(midiEvent(key - 40, {0x90, key, 127}));
        pairs.push_back(midiEvent(key - 39, {0x80, key, 0}));
    }
    sendEvents(instance, pairs);
    std::vector<float> left(16, 9.0f), right(16, 9.0f);
    float* outputs[] = {left.data(), right.data()};
    // Processing before the first resume overwrites the 9.0 fill with silence and never calls the
    // toolkit.
    instance.effect->processReplacing(instance.effect, nullptr, outputs, 16);
    EXPECT_EQ(left, std::vector<float>(16, 0.0f));
    EXPECT_EQ(right, std::vector<float>(16, 0.0f));
    instance.effect->process(instance.effect, nullptr, outputs, 16);  // adds silence
    EXPECT_EQ(left, std::vector<float>(16, 0.0f));
    EXPECT_FALSE(t.active);
    EXPECT_EQ(t.processCalls, 0);

    instance.call(effMainsChanged, 0, 1);
    instance.effect->processReplacing(instance.effect, nullptr, outputs, 16);
    EXPECT_EQ(t.processCalls, 1);
    // The pairs queued before resuming were discarded, not delivered.
    EXPECT_TRUE(t.events.empty());
}

TEST(Vst2Parameters, HostAndToolkitChangesWithoutEcho) {
    Instance instance([](FakeToolkit& t) {
        // The first name and the first display run past eight characters, to show the cut below.
        t.parameters = {{"Brightness12", 0.5f, "123456789ab"}, {"Tone", 0.1f, "-3 dB"}};
    });
    FakeToolkit& t = *instance.toolkit;
    AEffect* e = instance.effect;
    EXPECT_EQ(e->numParams, 2);
    e->setParameter(e, 1, 0.75f);
    e->setParameter(e, 2, 0.75f);   // beyond the table: ignored
    e->setParameter(e, -1, 0.75f);  // likewise
    ASSERT_EQ(t.parameterSets.size(), 1u);
    // The value set is read back, and an index past the table reads 0.
    EXPECT_EQ(e->getParameter(e, 1), 0.75f);
    EXPECT_EQ(e->getParameter(e, 2), 0.0f);
    EXPECT_EQ(instance.host.countOf(audioMasterAutomate), 0u);  // the host's own change is not echoed

    ParameterChange change{0, 0.25f};
    // A toolkit change reaches the host as audioMasterAutomate with its index and value, and the
    // notification answers 1.
    EXPECT_EQ(t.notify(CALLBACK_PARAMETER_CHANGED, &change, sizeof change), 1);
    ParameterChange none{-1, 0.25f};
    // Index -1 is not forwarded to the host.
    t.notify(CALLBACK_PARAMETER_CHANGED, &none, sizeof none);
    auto automated = instance.host.callsOf(audioMasterAutomate);
    ASSERT_EQ(automated.size(), 1u);
    EXPECT_EQ(automated[0].index, 0);
    EXPECT_EQ(automated[0].opt, 0.25f);

    // Names and displays are cut to eight characters, and indexes past the table give an empty
    // string.
    EXPECT_EQ(text(effGetParamName, instance, 0), "Brightne");
    EXPECT_EQ(text(effGetParamName, instance, 2), "");
    EXPECT_EQ(text(effGetParamDisplay, instance, 0), "12345678");
    EXPECT_EQ(text(effGetParamDisplay, instance, 1), "-3 dB");
    EXPECT_EQ(text(effGetParamDisplay, instance, 9), "");
}

TEST(Vst2Parameters, GesturesBecomeBeginAndEndEdit) {
    Instance instance;
    FakeToolkit& t = *instance.toolkit;
    int32_t index = 3;
    // A payload smaller than a 32-bit index is refused with 0 and sends nothing, so only one
    // begin-edit is recorded.
    EXPECT_EQ(t.notify(CALLBACK_AUTOMATE_START, &index, 2), 0);
    EXPECT_EQ(t.notify(CALLBACK_AUTOMATE_START, &index, 4), 1);
    EXPECT_EQ(t.notify(CALLBACK_AUTOMATE_END, &index, 4), 1);
    // A refresh with no payload is acknowledged with 1.
    EXPECT_EQ(t.notify(CALLBACK_REFRESH, nullptr, 0), 1);
    ASSERT_EQ(instance.host.countOf(audioMasterBeginEdit), 1u);
    EXPECT_EQ(instance.host.callsOf(audioMasterBeginEdit)[0].index, 3);
    EXPECT_EQ(instance.host.callsOf(audioMasterEndEdit)[0].index, 3);
}

TEST(Vst2Chunk, SaveAndRestore) {
    Instance instance([](FakeToolkit& t) { t.state = {1, 2, 3, 4, 5, 0, 0, 0x80}; });
    FakeToolkit& t = *instance.toolkit;
    void* data = nullptr;
    // The chunk is the toolkit's 8 bytes, handed back through ptr in a block the wrapper holds.
    ASSERT_EQ(instance.call(effGetChunk, 0, 0, &data), 8);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::memcmp(data, t.state.data(), 8), 0);
    // The host hands back the very block it was given.
    EXPECT_EQ(instance.call(effSetChunk, 0, 8, data), 0);
    ASSERT_EQ(t.loadedStates.size(), 1u);
    EXPECT_EQ(t.loadedStates[0], t.state);

    // A zero size, null data and a negative size are all ignored, so there is still one load.
    EXPECT_EQ(instance.call(effSetChunk, 0, 0, data), 0);
    EXPECT_EQ(instance.call(effSetChunk, 0, 8, nullptr), 0);
    EXPECT_EQ(instance.call(effSetChunk, 1, -4, data), 0);
    EXPECT_EQ(t.loadedStates.size(), 1u);
}

TEST(Vst2Chunk, FreshInstrumentGivesTheEndWord) {
    Instance instance;
    void* data = nullptr;
    // A fresh toolkit's state is 4 bytes, ending in 0x80.
    ASSERT_EQ(instance.call(effGetChunk, 1, 0, &data), 4);
    const uint8_t endWord[] = {0, 0, 0, 0x80};
    EXPECT_EQ(std::memcmp(data, endWord, 4), 0);
    EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(data) + 4, "\0\0\0\0", 4), 0);  // 4 spare zero bytes
}

TEST(Vst2Chunk, FailedSavesAnswerZero) {
    Instance negative([](FakeToolkit& t) { t.stateSizeOverride = -1; });
    void* data = nullptr;
    // A negative state size answers 0, although a pointer is still handed back.
    EXPECT_EQ(negative.call(effGetChunk, 0, 0, &data), 0);
    EXPECT_NE(data, nullptr);
    // A null ptr answers 0.
    EXPECT_EQ(negative.call(effGetChunk, 0, 0, nullptr), 0);
    negative.close();

    Instance throwing([](FakeToolkit& t) { t.throwInSaveState = true; });
    data = nullptr;
    // A throwing save answers 0 and leaves data null.
    EXPECT_EQ(throwing.call(effGetChunk, 0, 0, &data), 0);
    EXPECT_EQ(data, nullptr);
}

TEST(Vst2Latency, ChangeIsReportedFromAnotherThread) {
    Instance instance;
    FakeToolkit& t = *instance.toolkit;
    instance.call(effMainsChanged, 0, 1);
    std::vector<float> left(16), right(16);
    float* outputs[] = {left.data(), right.data()};
    instance.effect->processReplacing(instance.effect, nullptr, outputs, 16);
    // Latency that has not changed leaves initialDelay at 0.
    EXPECT_EQ(instance.effect->initialDelay, 0);
    t.latency = 64;
    instance.effect->processReplacing(instance.effect, nullptr, outputs, 16);
    // The change to 64 shows in initialDelay after the next block.
    EXPECT_EQ(instance.effect->initialDelay, 64);
    // Another block at the same latency reports nothing new.
    instance.effect->processReplacing(instance.effect, nullptr, outputs, 16);
    t.latency = -1;  // not a latency: nothing reported
    instance.effect->processReplacing(instance.effect, nullptr, outputs, 16);
    EXPECT_EQ(instance.effect->initialDelay, 64);
    instance.close();  // waits for the notification thread
    auto reports = instance.host.callsOf(audioMasterIOChanged);
    // One report in all, made from a thread other than the one the host was built on.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_FALSE(reports[0].onCallerThread);
}

TEST(Vst2Latency, ClosingRightAfterManyChangesIsSafe) {
    // Repeated twenty times, since the timing between a pending report and closing differs from
    // run to run.
    for (int round = 0; round < 20; ++round) {
        Instance instance;
        FakeToolkit& t = *instance.toolkit;
        instance.call(effMainsChanged, 0, 1);
        std::vector<float> left(8), right(8);
        float* outputs[] = {left.data(), right.data()};
        // Five latency changes in quick succession, one per block.
        for (int latency = 1; latency <= 5; ++latency) {
            t.latency = latency;
            instance.effect->processReplacing(instance.effect, nullptr, outputs, 8);
        }
        instance.close();  // reports the last change if none has yet
        auto reports = instance.host.callsOf(audioMasterIOChanged);
        EXPECT_GE(reports.size(), 1u);  // changes made before a report runs share it
        EXPECT_LE(reports.size(), 5u);
        // Every report comes from the notification thread, never from the test's own thread.
        for (const HostCall& report : reports) EXPECT_FALSE(report.onCallerThread);
    }
}

}  // namespace
