// The effect base classes as a host sees them: the record, the dispatch of
// every opcode to its operation with the argument and result conversions,
// the trampolines, the host calls and the arrangement tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "ScriptedHost.h"
#include "vst2/AudioEffectX.h"

namespace {

// Logs each operation the dispatcher reaches, with its arguments, and answers
// with values that show how results are converted.
class RecordingEffect : public AudioEffectX {
public:
    // Three programs and two parameters, as the record test reads back. destroyed, when given,
    // lets a test learn of deletion without touching the freed object.
    RecordingEffect(audioMasterCallback host, bool* destroyed = nullptr)
        : AudioEffectX(host, 3, 2), destroyed(destroyed) {}
    ~RecordingEffect() override {
        // Set as the object goes, so CloseThroughTheTrampoline can see that the trampoline deleted
        // it.
        if (destroyed) *destroyed = true;
    }

    // Holds one entry per operation reached, space separated and in call order. An empty log means
    // the dispatcher reached no operation.
    std::string log;
    bool* destroyed;
    // What canDo answers. The resume test varies it to see when the effect asks the host for MIDI.
    VstInt32 canDoAnswer = -1;
    bool throwInOpen = false;

    void note(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
    // Widens to long long so VstInt32, VstIntPtr and bool all print in decimal, a bool as 0 or 1.
    static std::string n(long long v) { return std::to_string(v); }
    // Logs only whether a pointer is null, since the addresses differ between runs.
    static std::string p(const void* ptr) { return ptr ? "p" : "null"; }

    void open() override {
        note("open");
        if (throwInOpen) throw std::runtime_error("open failed");
    }
    void close() override { note("close"); }
    void suspend() override { note("suspend"); }
    void resume() override { note("resume"); }
    // The rate is truncated to a whole number, so 48000.0f logs as 48000.
    void setSampleRate(float r) override { note("setSampleRate(" + n(static_cast<long long>(r)) + ")"); }
    void setBlockSize(VstInt32 f) override { note("setBlockSize(" + n(f) + ")"); }
    void processReplacing(float**, float**, VstInt32 f) override { note("processReplacing(" + n(f) + ")"); }
    void process(float**, float**, VstInt32 f) override { note("process(" + n(f) + ")"); }
    void processDoubleReplacing(double**, double**, VstInt32 f) override {
        note("processDoubleReplacing(" + n(f) + ")");
    }
    // std::to_string prints a float with six decimals, so 0.25f logs as 0.250000.
    void setParameter(VstInt32 i, float v) override { note("setParameter(" + n(i) + "," + std::to_string(v) + ")"); }
    // The fixed answers below let the dispatch table show each conversion. Negatives such as -3
    // and -7 come back unchanged, true becomes 1 and false becomes 0.
    float getParameter(VstInt32 i) override {
        note("getParameter(" + n(i) + ")");
        return 0.5f;
    }
    VstInt32 getProgram() override {
        note("getProgram");
        return -3;
    }
    void setProgram(VstInt32 v) override { note("setProgram(" + n(v) + ")"); }
    void setProgramName(char* t) override { note("setProgramName(" + p(t) + ")"); }
    void getProgramName(char* t) override { note("getProgramName(" + p(t) + ")"); }
    void getParameterLabel(VstInt32 i, char* t) override { note("getParameterLabel(" + n(i) + "," + p(t) + ")"); }
    void getParameterDisplay(VstInt32 i, char* t) override {
        note("getParameterDisplay(" + n(i) + "," + p(t) + ")");
    }
    void getParameterName(VstInt32 i, char* t) override { note("getParameterName(" + n(i) + "," + p(t) + ")"); }
    VstInt32 getChunk(void** d, bool preset) override {
        note("getChunk(" + p(d) + "," + n(preset) + ")");
        return -7;
    }
    VstInt32 setChunk(void* d, VstInt32 size, bool preset) override {
        note("setChunk(" + p(d) + "," + n(size) + "," + n(preset) + ")");
        return 9;
    }
    VstInt32 processEvents(VstEvents* e) override {
        note("processEvents(" + p(e) + ")");
        return -2;
    }
    bool canParameterBeAutomated(VstInt32 i) override {
        note("canParameterBeAutomated(" + n(i) + ")");
        return true;
    }
    bool string2parameter(VstInt32 i, char* t) override {
        note("string2parameter(" + n(i) + "," + p(t) + ")");
        return true;
    }
    bool getProgramNameIndexed(VstInt32 c, VstInt32 i, char* t) override {
        note("getProgramNameIndexed(" + n(c) + "," + n(i) + "," + p(t) + ")");
        return true;
    }
    bool getInputProperties(VstInt32 i, VstPinProperties* pp) override {
        note("getInputProperties(" + n(i) + "," + p(pp) + ")");
        return true;
    }
    bool getOutputProperties(VstInt32 i, VstPinProperties* pp) override {
        note("getOutputProperties(" + n(i) + "," + p(pp) + ")");
        return false;
    }
    // The table expects this -1 back from the dispatcher as 0xFFFFFFFF, zero-extended, while
    // getProgram's -3 keeps its sign.
    VstInt32 getPlugCategory() override {
        note("getPlugCategory");
        return -1;
    }
    bool offlineNotify(VstAudioFile* f, VstInt32 c, bool start) override {
        note("offlineNotify(" + p(f) + "," + n(c) + "," + n(start) + ")");
        return true;
    }
    bool offlinePrepare(VstOfflineTask* t, VstInt32 c) override {
        note("offlinePrepare(" + p(t) + "," + n(c) + ")");
        return true;
    }
    bool offlineRun(VstOfflineTask* t, VstInt32 c) override {
        note("offlineRun(" + p(t) + "," + n(c) + ")");
        return true;
    }
    bool processVariableIo(VstVariableIo* v) override {
        note("processVariableIo(" + p(v) + ")");
        return true;
    }
    // Logs in and out only when the dispatcher passed value and ptr on untouched as the two
    // arrangement pointers the test planted there.
    bool setSpeakerArrangement(VstSpeakerArrangement* in, VstSpeakerArrangement* out) override {
        note("setSpeakerArrangement(" + std::string(in == inArr ? "in" : "?") + "," +
             std::string(out == outArr ? "out" : "?") + ")");
        return true;
    }
    // The same check for the get direction, against the addresses of inSlot and outSlot.
    bool getSpeakerArrangement(VstSpeakerArrangement** in, VstSpeakerArrangement** out) override {
        note("getSpeakerArrangement(" + std::string(in == &inSlot ? "in" : "?") + "," +
             std::string(out == &outSlot ? "out" : "?") + ")");
        return true;
    }
    bool setBypass(bool b) override {
        note("setBypass(" + n(b) + ")");
        return true;
    }
    bool getEffectName(char* t) override {
        note("getEffectName(" + p(t) + ")");
        return true;
    }
    bool getVendorString(char* t) override {
        note("getVendorString(" + p(t) + ")");
        return true;
    }
    bool getProductString(char* t) override {
        note("getProductString(" + p(t) + ")");
        return true;
    }
    VstInt32 getVendorVersion() override {
        note("getVendorVersion");
        return -5;
    }
    // The answer needs 33 bits, so the table's match shows the dispatcher hands back the full
    // VstIntPtr.
    VstIntPtr vendorSpecific(VstInt32 a, VstIntPtr b, void* c, float d) override {
        note("vendorSpecific(" + n(a) + "," + n(b) + "," + p(c) + "," + n(static_cast<long long>(d)) + ")");
        return VstIntPtr(0x123456789LL);
    }
    VstInt32 canDo(const char* t) override {
        note("canDo(" + std::string(t ? t : "null") + ")");
        return canDoAnswer;
    }
    VstInt32 getGetTailSize() override {
        note("getGetTailSize");
        return -4;
    }
    bool getParameterProperties(VstInt32 i, VstParameterProperties* pp) override {
        note("getParameterProperties(" + n(i) + "," + p(pp) + ")");
        return true;
    }
    VstInt32 getVstVersion() override {
        note("getVstVersion");
        return 2400;
    }
    VstInt32 getMidiProgramName(VstInt32 c, MidiProgramName*) override {
        note("getMidiProgramName(" + n(c) + ")");
        return 11;
    }
    VstInt32 getCurrentMidiProgram(VstInt32 c, MidiProgramName*) override {
        note("getCurrentMidiProgram(" + n(c) + ")");
        return -1;
    }
    VstInt32 getMidiProgramCategory(VstInt32 c, MidiProgramCategory*) override {
        note("getMidiProgramCategory(" + n(c) + ")");
        return 12;
    }
    bool hasMidiProgramsChanged(VstInt32 c) override {
        note("hasMidiProgramsChanged(" + n(c) + ")");
        return true;
    }
    bool getMidiKeyName(VstInt32 c, MidiKeyName*) override {
        note("getMidiKeyName(" + n(c) + ")");
        return true;
    }
    bool beginSetProgram() override {
        note("beginSetProgram");
        return true;
    }
    bool endSetProgram() override {
        note("endSetProgram");
        return true;
    }
    VstInt32 getNextShellPlugin(char* t) override {
        note("getNextShellPlugin(" + p(t) + ")");
        return 13;
    }
    VstInt32 startProcess() override {
        note("startProcess");
        return 14;
    }
    VstInt32 stopProcess() override {
        note("stopProcess");
        return 15;
    }
    VstInt32 setTotalSampleToProcess(VstInt32 v) override {
        note("setTotalSampleToProcess(" + n(v) + ")");
        // Echoes its argument, so the table's 4096 checks the value on the way in and on the way
        // out.
        return v;
    }
    bool setPanLaw(VstInt32 t, float g) override {
        note("setPanLaw(" + n(t) + "," + n(static_cast<long long>(g)) + ")");
        return true;
    }
    VstInt32 beginLoadBank(VstPatchChunkInfo* i) override {
        note("beginLoadBank(" + p(i) + ")");
        return -1;
    }
    VstInt32 beginLoadProgram(VstPatchChunkInfo* i) override {
        note("beginLoadProgram(" + p(i) + ")");
        return 1;
    }
    bool setProcessPrecision(VstInt32 v) override {
        note("setProcessPrecision(" + n(v) + ")");
        return true;
    }
    VstInt32 getNumMidiInputChannels() override {
        note("getNumMidiInputChannels");
        return 16;
    }
    VstInt32 getNumMidiOutputChannels() override {
        note("getNumMidiOutputChannels");
        return 0;
    }
    float getVu() override {
        note("getVu");
        return 1.0f;
    }

    // Fixed non-null addresses that are only compared and never followed.
    VstSpeakerArrangement* inArr = reinterpret_cast<VstSpeakerArrangement*>(0x1000);
    VstSpeakerArrangement* outArr = reinterpret_cast<VstSpeakerArrangement*>(0x2000);
    // Slots whose addresses the get test sends as value and ptr.
    VstSpeakerArrangement* inSlot = nullptr;
    VstSpeakerArrangement* outSlot = nullptr;
    void* useEditor(AEffEditor* e) {
        setEditor(e);
        return nullptr;
    }
    // Exposes the record's flag word for the bit tests.
    VstInt32 flags() { return cEffect.flags; }
};

char textBuffer[256];
// T is a writable 256-byte buffer handed to every text operation. The overrides log only that it
// is non-null.
char* const T = textBuffer;

// call is the log the row expects, with an empty string for rows that must reach no operation.
// result is what the dispatcher must return.
struct DispatchCase {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;
    const char* call;
    VstIntPtr result;
};

class DispatchTest : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTest, RoutesOpcodeToOperationAndConvertsResult) {
    ScriptedHost host;
    RecordingEffect effect(ScriptedHost::callback);
    DispatchCase c = GetParam();
    // The speaker rows need this instance's own addresses, which the static table cannot hold, so
    // they are put in here over the table's zeros.
    if (c.opcode == effSetSpeakerArrangement) {
        c.value = reinterpret_cast<VstIntPtr>(effect.inArr);
        c.ptr = effect.outArr;
    }
    if (c.opcode == effGetSpeakerArrangement) {
        c.value = reinterpret_cast<VstIntPtr>(&effect.inSlot);
        c.ptr = &effect.outSlot;
    }
    AEffect* e = effect.getAeffect();
    // effClose through the trampoline would delete this stack object.
    VstIntPtr result = c.opcode == effClose ? effect.dispatcher(c.opcode, c.index, c.value, c.ptr, c.opt)
                                            : e->dispatcher(e, c.opcode, c.index, c.value, c.ptr, c.opt);
    EXPECT_EQ(result, c.result) << "opcode " << c.opcode;
    EXPECT_EQ(effect.log, c.call) << "opcode " << c.opcode;
}

// A non-null pointer for operations that take a struct. The recording overrides never read through
// it.
void* const P = reinterpret_cast<void*>(0x40);

// Rows worth noting: of the effSetProgram values, only 2 and -1 reach setProgram, while 3 and 1 <<
// 40 do not. effMainsChanged 1 resumes and 0 suspends. effSetBypass value 5 arrives as true.
// effGetProgramNameIndexed passes value first and index second, and effOfflineNotify takes its
// count from value and start from index. effGetChunk and effSetChunk take the preset flag from
// index. effIdentify answers without calling anything, and editor opcodes with no editor attached
// answer 0.
INSTANTIATE_TEST_SUITE_P(
    AllRoutedOpcodes, DispatchTest,
    ::testing::Values(
        DispatchCase{effOpen, 0, 0, nullptr, 0, "open", 0}, DispatchCase{effClose, 0, 0, nullptr, 0, "close", 0},
        DispatchCase{effSetProgram, 0, 2, nullptr, 0, "setProgram(2)", 0},
        DispatchCase{effSetProgram, 0, 3, nullptr, 0, "", 0},
        DispatchCase{effSetProgram, 0, VstIntPtr(1) << 40, nullptr, 0, "", 0},
        DispatchCase{effSetProgram, 0, -1, nullptr, 0, "setProgram(-1)", 0},
        DispatchCase{effGetProgram, 0, 0, nullptr, 0, "getProgram", -3},
        DispatchCase{effSetProgramName, 0, 0, T, 0, "setProgramName(p)", 0},
        DispatchCase{effGetProgramName, 0, 0, T, 0, "getProgramName(p)", 0},
        DispatchCase{effGetParamLabel, 4, 0, T, 0, "getParameterLabel(4,p)", 0},
        DispatchCase{effGetParamDisplay, 5, 0, T, 0, "getParameterDisplay(5,p)", 0},
        DispatchCase{effGetParamName, 6, 0, T, 0, "getParameterName(6,p)", 0},
        DispatchCase{effSetSampleRate, 0, 0, nullptr, 48000.0f, "setSampleRate(48000)", 0},
        DispatchCase{effSetBlockSize, 0, 256, nullptr, 0, "setBlockSize(256)", 0},
        DispatchCase{effMainsChanged, 0, 1, nullptr, 0, "resume", 0},
        DispatchCase{effMainsChanged, 0, 0, nullptr, 0, "suspend", 0},
        DispatchCase{effEditGetRect, 0, 0, T, 0, "", 0}, DispatchCase{effEditOpen, 0, 0, T, 0, "", 0},
        DispatchCase{effEditClose, 0, 0, nullptr, 0, "", 0}, DispatchCase{effEditIdle, 0, 0, nullptr, 0, "", 0},
        DispatchCase{effIdentify, 0, 0, nullptr, 0, "", 0x4e764566},
        DispatchCase{effGetChunk, 0, 0, T, 0, "getChunk(p,0)", -7},
        DispatchCase{effGetChunk, 1, 0, T, 0, "getChunk(p,1)", -7},
        DispatchCase{effSetChunk, 0, 12, T, 0, "setChunk(p,12,0)", 9},
        DispatchCase{effSetChunk, 1, 12, T, 0, "setChunk(p,12,1)", 9},
        DispatchCase{effProcessEvents, 0, 0, T, 0, "processEvents(p)", -2},
        DispatchCase{effCanBeAutomated, 3, 0, nullptr, 0, "canParameterBeAutomated(3)", 1},
        DispatchCase{effString2Parameter, 3, 0, T, 0, "string2parameter(3,p)", 1},
        DispatchCase{effGetProgramNameIndexed, 2, 7, T, 0, "getProgramNameIndexed(7,2,p)", 1},
        DispatchCase{effGetInputProperties, 1, 0, T, 0, "getInputProperties(1,p)", 1},
        DispatchCase{effGetOutputProperties, 1, 0, T, 0, "getOutputProperties(1,p)", 0},
        DispatchCase{effGetPlugCategory, 0, 0, nullptr, 0, "getPlugCategory", VstIntPtr(0xFFFFFFFFLL)},
        DispatchCase{effOfflineNotify, 1, 4, P, 0, "offlineNotify(p,4,1)", 1},
        DispatchCase{effOfflinePrepare, 0, 4, P, 0, "offlinePrepare(p,4)", 1},
        DispatchCase{effOfflineRun, 0, 4, P, 0, "offlineRun(p,4)", 1},
        DispatchCase{effProcessVarIo, 0, 0, P, 0, "processVariableIo(p)", 1},
        DispatchCase{effSetSpeakerArrangement, 0, 0, nullptr, 0, "setSpeakerArrangement(in,out)", 1},
        DispatchCase{effSetBypass, 0, 5, nullptr, 0, "setBypass(1)", 1},
        DispatchCase{effGetEffectName, 0, 0, T, 0, "getEffectName(p)", 1},
        DispatchCase{effGetVendorString, 0, 0, T, 0, "getVendorString(p)", 1},
        DispatchCase{effGetProductString, 0, 0, T, 0, "getProductString(p)", 1},
        DispatchCase{effGetVendorVersion, 0, 0, nullptr, 0, "getVendorVersion", -5},
        DispatchCase{effVendorSpecific, 1, 2, P, 3.0f, "vendorSpecific(1,2,p,3)", VstIntPtr(0x123456789LL)},
        DispatchCase{effCanDo, 0, 0, const_cast<char*>("bypass"), 0, "canDo(bypass)", -1},
        DispatchCase{effGetTailSize, 0, 0, nullptr, 0, "getGetTailSize", -4},
        DispatchCase{effGetParameterProperties, 2, 0, T, 0, "getParameterProperties(2,p)", 1},
        DispatchCase{effGetVstVersion, 0, 0, nullptr, 0, "getVstVersion", 2400},
        DispatchCase{effEditKeyDown, 65, 4, nullptr, 1, "", 0}, DispatchCase{effEditKeyUp, 65, 4, nullptr, 1, "", 0},
        DispatchCase{effSetEditKnobMode, 0, 2, nullptr, 0, "", 0},
        DispatchCase{effGetMidiProgramName, 9, 0, P, 0, "getMidiProgramName(9)", 11},
        DispatchCase{effGetCurrentMidiProgram, 9, 0, P, 0, "getCurrentMidiProgram(9)", -1},
        DispatchCase{effGetMidiProgramCategory, 9, 0, P, 0, "getMidiProgramCategory(9)", 12},
        DispatchCase{effHasMidiProgramsChanged, 9, 0, nullptr, 0, "hasMidiProgramsChanged(9)", 1},
        DispatchCase{effGetMidiKeyName, 9, 0, P, 0, "getMidiKeyName(9)", 1},
        DispatchCase{effBeginSetProgram, 0, 0, nullptr, 0, "beginSetProgram", 1},
        DispatchCase{effEndSetProgram, 0, 0, nullptr, 0, "endSetProgram", 1},
        DispatchCase{effGetSpeakerArrangement, 0, 0, nullptr, 0, "getSpeakerArrangement(in,out)", 1},
        DispatchCase{effShellGetNextPlugin, 0, 0, T, 0, "getNextShellPlugin(p)", 13},
        DispatchCase{effStartProcess, 0, 0, nullptr, 0, "startProcess", 14},
        DispatchCase{effStopProcess, 0, 0, nullptr, 0, "stopProcess", 15},
        DispatchCase{effSetTotalSampleToProcess, 0, 4096, nullptr, 0, "setTotalSampleToProcess(4096)", 4096},
        DispatchCase{effSetPanLaw, 0, 1, nullptr, 2.0f, "setPanLaw(1,2)", 1},
        DispatchCase{effBeginLoadBank, 0, 0, P, 0, "beginLoadBank(p)", -1},
        DispatchCase{effBeginLoadProgram, 0, 0, P, 0, "beginLoadProgram(p)", 1},
        DispatchCase{effSetProcessPrecision, 0, 1, nullptr, 0, "setProcessPrecision(1)", 1},
        DispatchCase{effGetNumMidiInputChannels, 0, 0, nullptr, 0, "getNumMidiInputChannels", 16},
        DispatchCase{effGetNumMidiOutputChannels, 0, 0, nullptr, 0, "getNumMidiOutputChannels", 0}),
    [](const ::testing::TestParamInfo<DispatchCase>& info) {
        // Several rows share an opcode, four for effSetProgram alone, so the row index is appended
        // to keep the test names apart.
        return "opcode" + std::to_string(info.param.opcode) + "_" + std::to_string(info.index);
    });

TEST(EffectLayer, OpcodesWithoutARowAnswerZeroAndCallNothing) {
    ScriptedHost host;
    RecordingEffect effect(ScriptedHost::callback);
    AEffect* e = effect.getAeffect();
    // Each opcode is sent with nonzero index, value, ptr and opt, and must still answer 0 and
    // reach no operation. The list ends with 1000 and two negative numbers.
    for (VstInt32 opcode : {9, 16, 17, 18, 20, 21, 28, 30, 31, 32, 36, 37, 43, 46, 53, 54, 55, 57, 80, 81, 1000, -1,
                            -100}) {
        EXPECT_EQ(e->dispatcher(e, opcode, 1, 1, T, 1.0f), 0) << opcode;
        EXPECT_EQ(effect.log, "") << opcode;
    }
}

TEST(EffectLayer, FreshRecordAsTheHostReadsIt) {
    // With a null host, the record is read as the constructor leaves it.
    RecordingEffect effect(nullptr);
    AEffect* e = effect.getAeffect();
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->numPrograms, 3);
    EXPECT_EQ(e->numParams, 2);
    // One input and two outputs, though the constructor was given only program and parameter
    // counts.
    EXPECT_EQ(e->numInputs, 1);
    EXPECT_EQ(e->numOutputs, 2);
    // 16 is the canProcessReplacing bit, as the flag test below shows, so a fresh effect already
    // claims it.
    EXPECT_EQ(e->flags, 16);
    EXPECT_EQ(e->ioRatio, 1.0f);
    EXPECT_EQ(e->uniqueID, 0x4e6f4566);
    EXPECT_EQ(e->version, 1);
    EXPECT_EQ(e->object, &effect);
    EXPECT_EQ(e->user, nullptr);
    EXPECT_EQ(e->resvd1, 0);
    EXPECT_EQ(e->initialDelay, 0);
    for (char b : e->future) EXPECT_EQ(b, 0);
    EXPECT_NE(e->dispatcher, nullptr);
    EXPECT_NE(e->processReplacing, nullptr);
    // These defaults are also what updateSampleRate and updateBlockSize answer with no host in the
    // host-call test.
    EXPECT_EQ(effect.getSampleRate(), 44100.0f);
    EXPECT_EQ(effect.getBlockSize(), 1024);
    EXPECT_EQ(effect.getEditor(), nullptr);
}

TEST(EffectLayer, FlagSettersSetAndClearTheirBits) {
    RecordingEffect effect(nullptr);
    struct Case {
        std::function<void(bool)> set;
        VstInt32 bit;
    } cases[] = {
        {[&](bool s) { effect.canProcessReplacing(s); }, 16},   {[&](bool s) { effect.canDoubleReplacing(s); }, 4096},
        {[&](bool s) { effect.programsAreChunks(s); }, 32},     {[&](bool s) { effect.hasVu(s); }, 4},
        {[&](bool s) { effect.hasClip(s); }, 2},                {[&](bool s) { effect.canMono(s); }, 8},
        {[&](bool s) { effect.isSynth(s); }, 256},              {[&](bool s) { effect.noTail(s); }, 512},
        {[&](bool s) { effect.wantAsyncOperation(s); }, 1024},  {[&](bool s) { effect.hasExternalBuffer(s); }, 2048},
    };
    // All rows act on one effect in turn, so each leaves its bit cleared for the rows after it.
    // Bit 16 starts set, as the record test shows.
    for (auto& c : cases) {
        c.set(true);
        EXPECT_EQ(effect.flags() & c.bit, c.bit);
        c.set(false);
        EXPECT_EQ(effect.flags() & c.bit, 0);
    }
}

TEST(EffectLayer, TrampolinesForwardToTheVirtuals) {
    RecordingEffect effect(nullptr);
    AEffect* e = effect.getAeffect();
    e->processReplacing(e, nullptr, nullptr, 64);
    e->process(e, nullptr, nullptr, 32);
    e->processDoubleReplacing(e, nullptr, nullptr, 16);
    e->setParameter(e, 1, 0.25f);
    EXPECT_EQ(e->getParameter(e, 1), 0.5f);
    // The log shows each trampoline reached its virtual once, in call order, and getParameter's
    // 0.5 came back through the record.
    EXPECT_EQ(effect.log,
              "processReplacing(64) process(32) processDoubleReplacing(16) setParameter(1,0.250000) getParameter(1)");
}

TEST(EffectLayer, CloseThroughTheTrampolineDeletesTheObject) {
    bool destroyed = false;
    auto* effect = new RecordingEffect(nullptr, &destroyed);
    AEffect* e = effect->getAeffect();
    EXPECT_EQ(effect->dispatcher(effClose, 0, 0, nullptr, 0), 0);  // the virtual alone only closes
    EXPECT_FALSE(destroyed);
    // Through the record, effClose answers 1 and deletes the object. destroyed lives on this
    // stack, so reading it afterwards touches no freed memory.
    EXPECT_EQ(e->dispatcher(e, effClose, 0, 0, nullptr, 0), 1);
    EXPECT_TRUE(destroyed);
}

TEST(EffectLayer, ExceptionsStopAtTheTrampoline) {
    RecordingEffect effect(nullptr);
    effect.throwInOpen = true;
    AEffect* e = effect.getAeffect();
    // The exception from open does not escape: the trampoline answers 0, and the log shows open
    // ran before throwing.
    EXPECT_EQ(e->dispatcher(e, effOpen, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(effect.log, "open");
}

// hostAnswer is what the scripted host returns for opcode, and expected is the method's result
// with that host. withoutHost is the result when the callback is null. index, value and opt are
// what the host must receive.
struct HostCallCase {
    const char* name;
    std::function<VstIntPtr(AudioEffectX&)> call;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    VstIntPtr hostAnswer;
    VstIntPtr expected;
    VstIntPtr withoutHost;
};

TEST(EffectLayer, HostCallsSendTheirOpcodeAndConvertTheAnswer) {
    // Static, so its address is fixed and non-null for the host to hand back as the time answer.
    static VstTimeInfo time{};
    // Rows to note: a master version of 0 reads as 1, and beginEdit turns the host's 5 into true.
    // The host's 0 for a pin makes isInputConnected true, and its 1 makes isOutputConnected false,
    // with value 1 marking the output side. Without a host, both pins read as connected, and the
    // sample rate and block size fall back to 44100 and 1024.
    const HostCallCase cases[] = {
        {"getMasterVersion", [](AudioEffectX& e) { return e.getMasterVersion(); }, audioMasterVersion, 0, 0, 0, 2400,
         2400, 1},
        {"getMasterVersion 0", [](AudioEffectX& e) { return e.getMasterVersion(); }, audioMasterVersion, 0, 0, 0, 0,
         1, 1},
        {"beginEdit", [](AudioEffectX& e) { return VstIntPtr(e.beginEdit(7)); }, audioMasterBeginEdit, 7, 0, 0, 5, 1,
         0},
        {"endEdit", [](AudioEffectX& e) { return VstIntPtr(e.endEdit(7)); }, audioMasterEndEdit, 7, 0, 0, 0, 0, 0},
        {"ioChanged", [](AudioEffectX& e) { return VstIntPtr(e.ioChanged()); }, audioMasterIOChanged, 0, 0, 0, 1, 1,
         0},
        {"getTimeInfo", [](AudioEffectX& e) { return reinterpret_cast<VstIntPtr>(e.getTimeInfo(0x402)); },
         audioMasterGetTime, 0, 0x402, 0, reinterpret_cast<VstIntPtr>(&time), reinterpret_cast<VstIntPtr>(&time), 0},
        {"getCurrentProcessLevel", [](AudioEffectX& e) { return VstIntPtr(e.getCurrentProcessLevel()); },
         audioMasterGetCurrentProcessLevel, 0, 0, 0, 4, 4, 0},
        {"wantEvents", [](AudioEffectX& e) { e.wantEvents(); return VstIntPtr(0); }, audioMasterWantMidi, 0, 1, 0, 9,
         0, 0},
        {"isInputConnected", [](AudioEffectX& e) { return VstIntPtr(e.isInputConnected(3)); },
         audioMasterPinConnected, 3, 0, 0, 0, 1, 1},
        {"isOutputConnected", [](AudioEffectX& e) { return VstIntPtr(e.isOutputConnected(2)); },
         audioMasterPinConnected, 2, 1, 0, 1, 0, 1},
        {"updateSampleRate", [](AudioEffectX& e) { return VstIntPtr(e.updateSampleRate()); },
         audioMasterGetSampleRate, 0, 0, 0, 48000, 48000, 44100},
        {"updateBlockSize", [](AudioEffectX& e) { return VstIntPtr(e.updateBlockSize()); }, audioMasterGetBlockSize,
         0, 0, 0, 256, 256, 1024},
        {"sizeWindow", [](AudioEffectX& e) { return VstIntPtr(e.sizeWindow(640, 480)); }, audioMasterSizeWindow, 640,
         480, 0, 1, 1, 0},
        {"setOutputSamplerate", [](AudioEffectX& e) { e.setOutputSamplerate(96000.0f); return VstIntPtr(0); },
         audioMasterSetOutputSampleRate, 0, 0, 96000.0f, 0, 0, 0},
        {"tempoAt", [](AudioEffectX& e) { return VstIntPtr(e.tempoAt(100)); }, audioMasterTempoAt, 0, 100, 0,
         1200000, 1200000, 0},
        {"getHostVendorVersion", [](AudioEffectX& e) { return VstIntPtr(e.getHostVendorVersion()); },
         audioMasterGetVendorVersion, 0, 0, 0, 900, 900, 0},
        {"updateDisplay", [](AudioEffectX& e) { return VstIntPtr(e.updateDisplay()); }, audioMasterUpdateDisplay, 0,
         0, 0, 1, 1, 0},
    };
    for (const HostCallCase& c : cases) {
        {
            ScriptedHost host;
            host.answers[c.opcode] = c.hostAnswer;
            RecordingEffect effect(ScriptedHost::callback);
            EXPECT_EQ(c.call(effect), c.expected) << c.name;
            auto calls = host.callsOf(c.opcode);
            // Exactly one call of the opcode, made with the effect's own record.
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_EQ(calls[0].effect, effect.getAeffect()) << c.name;
            EXPECT_EQ(calls[0].index, c.index) << c.name;
            EXPECT_EQ(calls[0].value, c.value) << c.name;
            EXPECT_EQ(calls[0].opt, c.opt) << c.name;
        }
        // With a null callback, each method must fall back to withoutHost.
        RecordingEffect alone(nullptr);
        EXPECT_EQ(c.call(alone), c.withoutHost) << c.name << " without host";
    }
}

TEST(EffectLayer, SetParameterAutomatedSetsThenTellsTheHost) {
    ScriptedHost host;
    RecordingEffect effect(ScriptedHost::callback);
    // The effect's own setParameter runs, and the host gets one audioMasterAutomate carrying the
    // index and, in opt, the value.
    effect.setParameterAutomated(2, 0.75f);
    EXPECT_EQ(effect.log, "setParameter(2,0.750000)");
    auto calls = host.callsOf(audioMasterAutomate);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 2);
    EXPECT_EQ(calls[0].opt, 0.75f);
}

TEST(EffectLayer, ResumeAsksForMidiWhenSynthOrWhenItTakesMidi) {
    struct Case {
        bool synth;
        VstInt32 canDo;
        size_t wantMidi;
    } cases[] = {{true, -1, 1}, {false, 1, 1}, {false, 0, 0}, {false, -1, 0}, {false, 2, 0}};
    for (const Case& c : cases) {
        ScriptedHost host;
        RecordingEffect effect(ScriptedHost::callback);
        effect.isSynth(c.synth);
        effect.canDoAnswer = c.canDo;
        // Qualified so the base resume runs, not the override that only logs.
        effect.AudioEffectX::resume();
        EXPECT_EQ(host.countOf(audioMasterWantMidi), c.wantMidi) << c.synth << " " << c.canDo;
    }
}

TEST(EffectLayer, EditorOpcodesReachAnAttachedEditor) {
    struct KeyEditor : AEffEditor {
        std::string& log;
        explicit KeyEditor(std::string& l) : log(l) {}
        bool onKeyDown(VstKeyCode& k) override {
            // Writes character/virt/modifier, so the test can check how the dispatcher filled the
            // key code.
            log = std::to_string(k.character) + "/" + std::to_string(k.virt) + "/" + std::to_string(k.modifier);
            return true;
        }
        bool open(void*) override { return true; }
    };
    std::string keys;
    RecordingEffect effect(nullptr);
    effect.setEditor(new KeyEditor(keys));
    // setEditor also sets effFlagsHasEditor in the record.
    EXPECT_EQ(effect.flags() & effFlagsHasEditor, effFlagsHasEditor);
    AEffect* e = effect.getAeffect();
    EXPECT_EQ(e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0), 1);
    // Index 'a' gives character 97, 0x10d gives virt 13 (its low byte), and opt 9.0 gives modifier
    // 9.
    EXPECT_EQ(e->dispatcher(e, effEditKeyDown, 'a', 0x10d, nullptr, 9.0f), 1);
    EXPECT_EQ(keys, "97/13/9");
    // An opt that is not a number, or is far out of range, is read as no modifier: each gives
    // modifier 0.
    for (float unheld : {NAN, 1e10f, -1e10f, INFINITY}) {
        EXPECT_EQ(e->dispatcher(e, effEditKeyDown, 'b', 2, nullptr, unheld), 1);
        EXPECT_EQ(keys, "98/2/0") << unheld;
    }
    // KeyEditor does not override onKeyUp, and key up through the record answers 0.
    EXPECT_EQ(e->dispatcher(e, effEditKeyUp, 'a', 13, nullptr, 0), 0);
}

// Builds an arrangement in storage: an 8-byte head plus 112 zeroed bytes per speaker, so 10
// channels take 1128 bytes. A later call reassigns storage and may move it, so a block from an
// earlier call must not be used after the next call.
VstSpeakerArrangement* speakerBlock(VstInt32 type, VstInt32 channels, std::vector<char>& storage) {
    storage.assign(8 + 112 * static_cast<size_t>(channels), 0);
    auto* a = reinterpret_cast<VstSpeakerArrangement*>(storage.data());
    a->type = type;
    a->numChannels = channels;
    return a;
}

TEST(EffectLayer, ArrangementToolsAllocateCopyAndMatch) {
    RecordingEffect effect(nullptr);
    VstSpeakerArrangement* arrangement = nullptr;
    // Allocation gives the requested channel count and type 0.
    ASSERT_TRUE(effect.allocateArrangement(&arrangement, 3));
    EXPECT_EQ(arrangement->numChannels, 3);
    EXPECT_EQ(arrangement->type, 0);
    // A failed allocation leaves the earlier arrangement in place, as the next assert checks.
    EXPECT_FALSE(effect.allocateArrangement(&arrangement, -1));  // a negative count never reaches new[]
    ASSERT_NE(arrangement, nullptr);

    std::vector<char> storage;
    VstSpeakerArrangement* from = speakerBlock(kSpeakerArr30Cine, 10, storage);
    VstSpeakerProperties* speakers = from->speakers;
    std::memset(speakers[9].name, 'x', sizeof speakers[9].name);  // no NUL: at most 63 characters come over
    speakers[9].type = 7;
    speakers[9].azimuth = 0.5f;
    // A reserved byte is set as well, so the check shows whole speaker records are copied, not
    // only the named fields.
    speakers[9].future[27] = 3;
    // Matching replaces the 3-channel arrangement with a 10-channel copy of from's type and
    // speakers.
    ASSERT_TRUE(effect.matchArrangement(&arrangement, from));
    EXPECT_EQ(arrangement->numChannels, 10);
    EXPECT_EQ(arrangement->type, kSpeakerArr30Cine);
    VstSpeakerProperties* copied = arrangement->speakers;
    EXPECT_EQ(std::strlen(copied[9].name), 63u);
    EXPECT_EQ(copied[9].type, 7);
    EXPECT_EQ(copied[9].azimuth, 0.5f);
    EXPECT_EQ(copied[9].future[27], 3);

    // A null source is refused, and so, below, is a negative channel count.
    EXPECT_FALSE(effect.matchArrangement(&arrangement, nullptr));
    // Reusing storage is fine here, as from is not read again.
    VstSpeakerArrangement* negative = speakerBlock(kSpeakerArrStereo, 0, storage);
    negative->numChannels = -5;
    EXPECT_FALSE(effect.matchArrangement(&arrangement, negative));
    EXPECT_FALSE(effect.copySpeaker(nullptr, copied));
    EXPECT_TRUE(effect.deallocateArrangement(&arrangement));
    EXPECT_EQ(arrangement, nullptr);
    // Deallocation nulls the pointer, and a second call on the null pointer still answers true.
    EXPECT_TRUE(effect.deallocateArrangement(&arrangement));
    // Both start as the non-null value 1, so reading back nulls shows the base method wrote them.
    VstSpeakerArrangement* in = reinterpret_cast<VstSpeakerArrangement*>(1);
    VstSpeakerArrangement* out = reinterpret_cast<VstSpeakerArrangement*>(1);
    EXPECT_FALSE(effect.AudioEffectX::getSpeakerArrangement(&in, &out));
    EXPECT_EQ(in, nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST(EffectLayer, TextFormatting) {
    RecordingEffect effect(nullptr);
    char text[32];
    // A gain of 0.0 prints -oo and 1.0 prints 0.00, so the argument is a linear gain shown in dB.
    effect.dB2string(0.0f, text, 8);
    EXPECT_STREQ(text, "-oo");
    effect.dB2string(1.0f, text, 8);
    EXPECT_STREQ(text, "0.00");
    // 1234567 needs seven characters, more than the five allowed, so Huge! is written instead. -42
    // fits.
    effect.int2string(1234567, text, 5);
    EXPECT_STREQ(text, "Huge!");
    effect.int2string(-42, text, 5);
    EXPECT_STREQ(text, "-42");
}

}  // namespace
