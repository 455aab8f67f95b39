/*
 * Checks what the wrapper's process path hands the fake toolkit. Parameter points on MIDI
 * controller ids and host note events become MidiEvents, merged in frame order and compared as
 * Midi records; bypass drops note-ons, settles held notes afterwards and fades the audio; long
 * host blocks are sliced to the toolkit's block size with positions and offsets rebased. Other
 * tests cover setup, activation, latency reports from another thread, parameter texts, read-back
 * and the controller and audio threads sharing values.
 */
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "Vst3TestSupport.h"

namespace vst3test {
namespace {

// The defaulted == lets whole vectors of these be compared in one expectation.
struct Midi {
    int32_t offset, port;
    int status, data1, data2;
    bool operator==(const Midi&) const = default;
};

// Status in hex, then decimal again for the data bytes, so failure messages read as MIDI.
std::ostream& operator<<(std::ostream& os, const Midi& m) {
    return os << "{" << m.offset << " p" << m.port << " " << std::hex << m.status << std::dec << " " << m.data1 << " "
              << m.data2 << "}";
}

// Also checks that data3 and the reserved bytes are left zero.
std::vector<Midi> queued(const std::vector<MidiEvent>& events) {
    std::vector<Midi> out;
    for (const MidiEvent& e : events) {
        EXPECT_EQ(e.data3, 0);
        EXPECT_EQ(e.reserved[0] | e.reserved[1] | e.reserved[2], 0u);
        out.push_back({e.frameOffset, e.port, e.status, e.data1, e.data2});
    }
    return out;
}

class Vst3ProcessTest : public Vst3Test {
protected:
    // Clears recorded blocks first; if the toolkit rendered none, the events still waiting in
    // gLog.queue are returned, otherwise only those of the last slice rendered.
    std::vector<Midi> run(Block& block) {
        gLog.blocks.clear();
        EXPECT_EQ(instance->processor->process(block.data), kResultOk);
        if (gLog.blocks.empty()) return queued(gLog.queue);
        return queued(gLog.blocks.back().events);
    }
    void start() {
        instance = std::make_unique<Instance>();
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(instance->processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(instance->component->setActive(1), kResultOk);
    }
    std::unique_ptr<Instance> instance;
};

// Each channel spans 130 ids: controllers 0 to 127, channel pressure at 128 and pitch bend at 129,
// so 130 + 64 is controller 64 on channel 2 and 2079 = 15 × 130 + 129 is pitch bend on channel 16.
// Pitch bend sends its 14 bits low byte first: 0.5 gives 8192, bytes 0 and 64. A controller value
// of 0.5 × 127 = 63.5 rounds to 64, and values outside 0 to 1 are clamped.
TEST_F(Vst3ProcessTest, ControllerParametersBecomeMidi) {
    start();
    struct Case {
        ParamID id;
        double value;
        Midi expected;
    } cases[] = {
        {7, 1.0, {5, 0, 0xB0, 7, 127}},         {7, 0.5, {5, 0, 0xB0, 7, 64}},   {7, 0.0, {5, 0, 0xB0, 7, 0}},
        {130 + 64, 1.0, {5, 0, 0xB1, 64, 127}}, {128, 0.5, {5, 0, 0xD0, 64, 0}}, {129, 1.0, {5, 0, 0xE0, 127, 127}},
        {129, 0.5, {5, 0, 0xE0, 0, 64}},        {2079, 0.5, {5, 0, 0xEF, 0, 64}}, {7, 1.7, {5, 0, 0xB0, 7, 127}},
        {7, -0.3, {5, 0, 0xB0, 7, 0}},  // clamped
        {129, 2.0, {5, 0, 0xE0, 127, 127}},
    };
    for (const Case& c : cases) {
        Block block;
        block.changes.add(c.id, 5, c.value);
        EXPECT_EQ(run(block), std::vector<Midi>{c.expected}) << c.id << " " << c.value;
    }
}

// 0.2 × 127 = 25.4 gives 25; id 2081, 0xFFFFFFFF and a null queue yield nothing, and controller
// ids never reach the toolkit's setParameter.
TEST_F(Vst3ProcessTest, EveryPointIsItsOwnEventAndUnknownIdsAreIgnored) {
    start();
    Block block;
    block.changes.add(7, 0, 0.2);
    block.changes.add(7, 10, 0.5);
    block.changes.add(7, 20, 1.0);
    block.changes.add(2081, 3, 1.0);  // past bypass: no parameter
    block.changes.add(0xFFFFFFFF, 3, 1.0);
    block.changes.queues.push_back(nullptr);
    std::vector<Midi> expected = {{0, 0, 0xB0, 7, 25}, {10, 0, 0xB0, 7, 64}, {20, 0, 0xB0, 7, 127}};
    EXPECT_EQ(run(block), expected);
    EXPECT_TRUE(gLog.setParameterCalls.empty());

    Block failing;
    failing.changes.add(7, 0, 0.2);
    failing.changes.add(7, 1, 0.4);
    // The unreadable first point is skipped; the second, 0.4 × 127 = 50.8, gives 51.
    failing.changes.queues[0]->failingPoint = 0;
    EXPECT_EQ(run(failing), (std::vector<Midi>{{1, 0, 0xB0, 7, 51}}));
}

TEST_F(Vst3ProcessTest, SecondPortControllersCarryThePort) {
    gConfig.midiInputs = 2;
    start();
    Block block;
    // With two MIDI inputs, port 1's ids follow port 0's 2080: 2471 is port 1, channel 4,
    // controller 1.
    block.changes.add(2080 + 130 * 3 + 1, 2, 1.0);
    EXPECT_EQ(run(block), (std::vector<Midi>{{2, 1, 0xB3, 1, 127}}));
}

// Note-on velocity 0.5 gives 63, not the 64 a controller gets; velocities 0 and 0.005 both give 1,
// as a velocity of 0 would end the note, and 1.5 clamps to 127. Pitches outside 0 to 127 produce
// nothing.
TEST_F(Vst3ProcessTest, NoteEvents) {
    start();
    struct Case {
        Event event;
        std::vector<Midi> expected;
    } cases[] = {
        {vst3host::EventList::noteOn(3, 60, 0.5f), {{3, 0, 0x90, 60, 63}}},
        {vst3host::EventList::noteOn(3, 60, 1.0f), {{3, 0, 0x90, 60, 127}}},
        {vst3host::EventList::noteOn(3, 60, 0.0f), {{3, 0, 0x90, 60, 1}}},  // never a note off
        {vst3host::EventList::noteOn(3, 60, 0.005f), {{3, 0, 0x90, 60, 1}}},
        {vst3host::EventList::noteOn(3, 60, 1.5f, 17, 0), {{3, 0, 0x91, 60, 127}}},
        {vst3host::EventList::noteOn(3, 128, 0.5f), {}},
        {vst3host::EventList::noteOn(3, -1, 0.5f), {}},
        {vst3host::EventList::noteOff(9, 60, 0.5f, 2), {{9, 0, 0x82, 60, 63}}},
        {vst3host::EventList::noteOff(9, 300, 0.5f), {}},
    };
    for (Case& c : cases) {
        Block block;
        block.events.events.push_back(c.event);
        EXPECT_EQ(run(block), c.expected) << c.event.type << " " << c.event.noteOn.pitch;
    }

    // The data event goes to the toolkit as 3 bytes of sysex, poly pressure yields nothing, and
    // the note-on at index 2 cannot be fetched, so no MIDI results.
    Block other;
    Event sysex{};
    sysex.type = Event::kDataEvent;
    const uint8 bytes[] = {0xF0, 0x7E, 0xF7};
    sysex.data.bytes = bytes;
    sysex.data.size = 3;
    Event pressure{};
    pressure.type = Event::kPolyPressureEvent;
    other.events.events = {sysex, pressure, vst3host::EventList::noteOn(1, 40, 0.5f)};
    other.events.failingEvent = 2;
    EXPECT_TRUE(run(other).empty());
    EXPECT_EQ(gLog.sysexSizes, std::vector<int>{3});
}

TEST_F(Vst3ProcessTest, EventsOfOneBlockActInFrameOrder) {
    start();
    Block block;
    block.changes.add(64, 400, 1.0);  // sustain pedal down at 400
    block.changes.add(1, 0, 0.5);
    block.events.events = {vst3host::EventList::noteOn(0, 60, 1.0f), vst3host::EventList::noteOff(100, 60)};
    // At equal offsets the controller precedes the note-on; the pedal point at 400, past the
    // 64-frame block, still comes last.
    std::vector<Midi> expected = {
        {0, 0, 0xB0, 1, 64}, {0, 0, 0x90, 60, 127}, {100, 0, 0x80, 60, 0}, {400, 0, 0xB0, 64, 127}};
    EXPECT_EQ(run(block), expected);
}

// With one toolkit parameter, id 0 is that parameter: it makes no MIDI and one setParameter call
// with the last point, 0.9.
TEST_F(Vst3ProcessTest, ToolkitParametersTakeTheLastPointAtTheStart) {
    gConfig.parameterNames = {"Gain"};
    start();
    Block block;
    block.changes.add(0, 0, 0.1);
    block.changes.add(0, 30, 0.9);
    EXPECT_TRUE(run(block).empty());
    ASSERT_EQ(gLog.setParameterCalls.size(), 1u);
    EXPECT_FLOAT_EQ(gLog.setParameterCalls[0].second, 0.9f);
    EXPECT_TRUE(instance->handler.snapshot().empty());  // not echoed to the host
    EXPECT_FLOAT_EQ(static_cast<float>(instance->controller->getParamNormalized(0)), 0.9f);
}

// While bypassed the toolkit hears no note-ons, however many the host plays,
// and renders only while its output fades out; the first block after hears only what settles the notes that
// were held before: the host's releases and its last pedal value.
TEST_F(Vst3ProcessTest, BypassDropsNoteOnsAndSettlesHeldNotesAfterwards) {
    start();
    Block before;
    // Notes 60 and 62 are held before the bypass.
    before.events.events = {vst3host::EventList::noteOn(0, 60, 1.0f), vst3host::EventList::noteOn(0, 62, 1.0f)};
    before.changes.add(64, 0, 1.0);  // sustain pedal down
    run(before);

    Block bypassed;
    bypassed.changes.add(2080, 0, 1.0);
    bypassed.changes.add(2080, 10, 0.3);  // the last point counts
    bypassed.changes.add(64, 20, 0.0);
    bypassed.events.events = {vst3host::EventList::noteOff(5, 60), vst3host::EventList::noteOn(6, 64, 1.0f)};
    // 1500 note-ons of pitch 70, each released a frame later, all inside the bypass.
    for (int i = 0; i < 1500; ++i) {
        bypassed.events.events.push_back(vst3host::EventList::noteOn(30, 70, 1.0f));
        bypassed.events.events.push_back(vst3host::EventList::noteOff(31, 70));
    }
    gLog.blocks.clear();
    EXPECT_EQ(instance->processor->process(bypassed.data), kResultOk);
    ASSERT_EQ(gLog.blocks.size(), 1u);  // the toolkit renders only its fade-out
    EXPECT_TRUE(gLog.blocks[0].events.empty());
    // Nothing waits in the queue either, so the note-ons are dropped, not deferred.
    EXPECT_TRUE(gLog.queue.empty());
    EXPECT_EQ(instance->controller->getParamNormalized(2080), 0.3);

    Block after;
    after.changes.add(2080, 0, 0.0);
    after.events.events = {vst3host::EventList::noteOn(10, 67, 1.0f)};
    // The pedal's last value and the release of 60, let go during the bypass, come first at offset
    // 0; 64 was played only while bypassed, so it gets no release.
    EXPECT_EQ(run(after), (std::vector<Midi>{{0, 0, 0xB0, 64, 0}, {0, 0, 0x80, 60, 0}, {10, 0, 0x90, 67, 127}}));

    Block later;
    EXPECT_TRUE(run(later).empty());  // 62 is still held by the host: it is not released
}

// An inactive component hears nothing, so what it held when deactivated may
// have been released meanwhile: the first block after reactivation releases it.
TEST_F(Vst3ProcessTest, ReactivationReleasesWhatWasHeld) {
    start();
    Block held;
    held.events.events = {vst3host::EventList::noteOn(0, 60, 1.0f), vst3host::EventList::noteOn(0, 61, 1.0f),
                          vst3host::EventList::noteOff(1, 61)};
    held.changes.add(130 + 64, 0, 1.0);  // pedal down on channel 2
    run(held);
    ASSERT_EQ(instance->component->setActive(0), kResultOk);
    ASSERT_EQ(instance->component->setActive(1), kResultOk);
    Block next;
    // 61 was released before deactivation, so only 60 and the pedal on channel 2 are settled.
    EXPECT_EQ(run(next), (std::vector<Midi>{{0, 0, 0x80, 60, 0}, {0, 0, 0xB1, 64, 0}}));
}

TEST_F(Vst3ProcessTest, BypassPassesAudioInputsThrough) {
    gConfig.inputMask = 3;
    start();
    instance->controller->setParamNormalized(2080, 1.0);
    Block block(8);
    std::vector<float> left(8, 0.5f), right(8, -0.5f);
    float* inputPointers[2] = {left.data(), right.data()};
    AudioBusBuffers inputBus{};
    inputBus.numChannels = 2;
    inputBus.channelBuffers32 = inputPointers;
    block.data.inputs = &inputBus;
    block.data.numInputs = 1;
    instance->processor->process(block.data);
    // The last of 8 frames already equals the input, so a bypass set through the controller before
    // the first block applies without a fade.
    EXPECT_EQ(block.channels[0][7], 0.5f);
    EXPECT_EQ(block.channels[1][7], -0.5f);
}

// One host channel feeds each toolkit input; in the second block, with no input bus, the toolkit
// reads silence.
TEST_F(Vst3ProcessTest, MonoHostInputFeedsEveryInputAndMissingInputsAreSilent) {
    gConfig.inputMask = 3;
    start();
    std::vector<float> mono(64, 0.7f);
    float* monoPointer[1] = {mono.data()};
    AudioBusBuffers inputBus{};
    inputBus.numChannels = 1;
    inputBus.channelBuffers32 = monoPointer;
    Block block;
    block.data.inputs = &inputBus;
    block.data.numInputs = 1;
    run(block);
    ASSERT_EQ(gLog.blocks.size(), 1u);
    EXPECT_EQ(gLog.blocks[0].firstInput, 0.7f);

    Block none;
    run(none);
    EXPECT_EQ(gLog.blocks[0].firstInput, 0.0f);
}

// The fake renders 0.25; one host channel still gets it, and with no output bus the toolkit still
// renders one block.
TEST_F(Vst3ProcessTest, MissingOutputsGoToScratch) {
    start();
    Block block(64, 1);
    run(block);
    EXPECT_EQ(block.channels[0][0], 0.25f);
    Block noBus;
    noBus.data.numOutputs = 0;
    noBus.data.outputs = nullptr;
    run(noBus);
    EXPECT_EQ(gLog.blocks.size(), 1u);
}

TEST_F(Vst3ProcessTest, Transport) {
    start();
    Block none;
    run(none);
    // No process context gives position -1 and no tempo or playing calls.
    EXPECT_EQ(gLog.blocks[0].position, -1);
    EXPECT_EQ(std::count(gLog.calls.begin(), gLog.calls.end(), "setTempo"), 0);
    EXPECT_EQ(std::count(gLog.calls.begin(), gLog.calls.end(), "setPlaying"), 0);

    Block rolling;
    rolling.data.processContext = &rolling.context;
    rolling.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
    rolling.context.tempo = 96.0;
    rolling.context.projectTimeSamples = 4800;
    run(rolling);
    EXPECT_EQ(gLog.blocks[0].position, 4800);
    EXPECT_EQ(gLog.tempo, 96.0);
    EXPECT_TRUE(gLog.playing);

    Block stopped;
    stopped.data.processContext = &stopped.context;
    // Without kTempoValid the 50 is ignored, while playing follows the state flags, here clear.
    stopped.context.tempo = 50.0;  // not valid
    run(stopped);
    EXPECT_EQ(gLog.tempo, 96.0);
    EXPECT_FALSE(gLog.playing);
}

// 80 frames at 32 per slice give 32, 32 and 16, at 1000, 1032 and 1064. Offsets are rebased per
// slice, 40 - 32 = 8 and 79 - 64 = 15, and the 500 beyond the block lands in the last slice at
// 436.
TEST_F(Vst3ProcessTest, BlocksLongerThanTheToolkitBlockAreSliced) {
    start();
    gLog.blockSize = 32;  // as if the toolkit had been set to 32 frames
    Block block(80);
    block.data.processContext = &block.context;
    block.context.projectTimeSamples = 1000;
    block.events.events = {vst3host::EventList::noteOn(10, 60, 1.0f), vst3host::EventList::noteOn(40, 62, 1.0f),
                           vst3host::EventList::noteOn(79, 64, 1.0f), vst3host::EventList::noteOn(500, 65, 1.0f)};
    instance->processor->process(block.data);
    ASSERT_EQ(gLog.blocks.size(), 3u);
    EXPECT_EQ(gLog.blocks[0].position, 1000);
    EXPECT_EQ(gLog.blocks[1].position, 1032);
    EXPECT_EQ(gLog.blocks[2].position, 1064);
    EXPECT_EQ(gLog.blocks[2].frames, 16);
    EXPECT_EQ(queued(gLog.blocks[0].events), (std::vector<Midi>{{10, 0, 0x90, 60, 127}}));
    EXPECT_EQ(queued(gLog.blocks[1].events), (std::vector<Midi>{{8, 0, 0x90, 62, 127}}));
    EXPECT_EQ(queued(gLog.blocks[2].events), (std::vector<Midi>{{15, 0, 0x90, 64, 127}, {436, 0, 0x90, 65, 127}}));
    EXPECT_EQ(block.channels[1][79], 0.25f);
}

// A block without audio applies its events at once, at no frames, so that none
// waits to act in the next block at an offset meant for this one.
TEST_F(Vst3ProcessTest, EmptyBlocksApplyTheirEventsAtOnce) {
    // Each case gives one toolkit call of 0 frames carrying the event at its offset 30, and the
    // next block finds nothing left.
    start();
    struct Case {
        const char* what;
        int32 frames;
        SymbolicSampleSizes sampleSize;
    } cases[] = {{"no frames", 0, kSample32}, {"negative frames", -5, kSample32}, {"64-bit samples", 64, kSample64}};
    for (const Case& c : cases) {
        Block empty(64);
        empty.data.numSamples = c.frames;
        empty.data.symbolicSampleSize = c.sampleSize;
        empty.events.events = {vst3host::EventList::noteOn(30, 60, 1.0f)};
        EXPECT_EQ(run(empty), (std::vector<Midi>{{30, 0, 0x90, 60, 127}})) << c.what;
        ASSERT_EQ(gLog.blocks.size(), 1u) << c.what;
        EXPECT_EQ(gLog.blocks[0].frames, 0) << c.what;
        Block next;
        EXPECT_TRUE(run(next).empty()) << c.what;
    }
}

TEST_F(Vst3ProcessTest, SetupAndActivationReachTheToolkit) {
    instance = std::make_unique<Instance>();
    ProcessSetup setup{kOffline, kSample64, 256, 96000.0};
    // Refused, yet its block size, rate and offline flag reach the toolkit.
    EXPECT_EQ(instance->processor->setupProcessing(setup), kResultFalse);
    EXPECT_EQ(gLog.blockSize, 256);
    EXPECT_EQ(gLog.rate, 96000.0f);
    EXPECT_EQ(gLog.offline, 1);

    // Activation uses the last stored setup: the refused one was not stored.
    EXPECT_EQ(instance->component->setActive(1), kResultOk);
    EXPECT_EQ(gLog.blockSize, 1024);
    EXPECT_EQ(gLog.rate, 44100.0f);
    EXPECT_EQ(gLog.offline, 0);
    EXPECT_TRUE(gLog.active);

    ProcessSetup zero{kRealtime, kSample32, 0, 48000.0};
    // Accepted, but the block size stays 1024; the 48 kHz rate is applied at the next activation.
    EXPECT_EQ(instance->processor->setupProcessing(zero), kResultOk);
    EXPECT_EQ(gLog.blockSize, 1024);  // a block size below 1 is ignored
    EXPECT_EQ(instance->component->setActive(0), kResultOk);
    EXPECT_EQ(instance->component->setActive(1), kResultOk);
    EXPECT_EQ(gLog.blockSize, 1024);
    EXPECT_EQ(gLog.rate, 48000.0f);
    EXPECT_EQ(instance->component->setActive(0), kResultOk);
    EXPECT_FALSE(gLog.active);
}

// Tail is latency plus the toolkit's tail, 64 + 100 = 164. The latencies hold three changes after
// activation's report, and reports may merge, so 1 to 4 handler calls are allowed.
TEST_F(Vst3ProcessTest, LatencyAndTail) {
    gConfig.latency = 64;
    gConfig.tail = 100;
    start();  // activation reports the first latency
    EXPECT_EQ(instance->processor->getLatencySamples(), 64u);
    EXPECT_EQ(instance->processor->getTailSamples(), 164u);
    for (int latency : {128, 128, 256, 512}) {
        gFake->config.latency = latency;
        Block block;
        run(block);
    }
    // terminate waits for the notification thread; quick changes may share a report.
    instance->controller->terminate();
    auto calls = instance->handler.snapshot();
    EXPECT_GE(calls.size(), 1u);
    EXPECT_LE(calls.size(), 4u);
    instance.reset();
}

// 10, 10, 20, 30 make three changes, so at most three reports. After each block the test polls up
// to 200 times at 1 ms, since reports come from another thread; every call must be a
// kLatencyChanged restart.
TEST_F(Vst3ProcessTest, LatencyChangesAreReportedFromAnotherThread) {
    gConfig.latency = 0;
    start();
    vst3host::ComponentHandler& handler = instance->handler;
    EXPECT_TRUE(handler.snapshot().empty());  // a latency of 0 is never reported
    int reports = 0;
    for (int latency : {10, 10, 20, 30}) {
        gFake->config.latency = latency;
        Block block;
        run(block);
        for (int i = 0; i < 200; ++i) {
            auto calls = handler.snapshot();
            reports = static_cast<int>(calls.size());
            if (reports > 0 && calls.back().value == double(kLatencyChanged)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_GE(reports, 1);
    EXPECT_LE(reports, 3);
    for (auto& call : handler.snapshot()) {
        EXPECT_EQ(call.what, "restart");
        EXPECT_EQ(call.value, double(kLatencyChanged));
    }
}

// One toolkit parameter moves bypass to 2081. Gain at 0.5 shows "5.000" and "2.5" parses to 0.25;
// controller ids 5 and 7 have no text either way, and a refused parse leaves value at -5.
TEST_F(Vst3ProcessTest, ParameterTexts) {
    gConfig.parameterNames = {"Gain"};
    start();
    String128 text;
    EXPECT_EQ(instance->controller->getParamStringByValue(2081, 0.7, text), kResultOk);
    EXPECT_EQ(narrow(text), "On");
    EXPECT_EQ(instance->controller->getParamStringByValue(2081, 0.0, text), kResultOk);
    EXPECT_EQ(narrow(text), "Off");
    EXPECT_EQ(instance->controller->getParamStringByValue(0, 0.5, text), kResultOk);
    EXPECT_EQ(narrow(text), "5.000");
    EXPECT_EQ(instance->controller->getParamStringByValue(5, 0.5, text), kResultFalse);

    struct Case {
        ParamID id;
        const char* text;
        tresult result;
        double value;
    } cases[] = {
        {2081, "On", kResultOk, 1.0},    {2081, "1", kResultOk, 1.0}, {2081, "off", kResultOk, 0.0},
        {2081, "yes", kResultFalse, -5}, {0, "2.5", kResultOk, 0.25}, {0, "loud", kResultFalse, -5},
        {7, "1", kResultFalse, -5},
    };
    for (const Case& c : cases) {
        std::u16string wide = u16(c.text);
        ParamValue value = -5;
        EXPECT_EQ(instance->controller->getParamValueByString(c.id, wide.data(), value), c.result) << c.text;
        EXPECT_NEAR(value, c.value, 1e-6) << c.text;
    }
}

// What getParamNormalized answers after the host set a parameter through the
// controller or through the process queues.
TEST_F(Vst3ProcessTest, ParametersReadBackWhatWasLastSet) {
    // Controller values are clamped as they are set; a queue's last readable point counts, so with
    // point 1 failing 0.3 is read back. Without toolkit parameters 2081 is past bypass: refused,
    // reading 0.
    start();
    enum How { kController, kProcess };
    struct Case {
        const char* name;
        How how;
        ParamID id;
        std::vector<double> values;  // points of one queue, or one controller call
        double readBack;
        int failingPoint = -1;
    } cases[] = {
        {"controller parameter", kController, 7, {0.5}, 0.5},
        {"controller parameter above 1", kController, 7, {1.7}, 1.0},
        {"pitch bend of channel 16", kController, 2079, {0.25}, 0.25},
        {"processed, last point", kProcess, 7, {0.2, 0.6}, 0.6},
        {"processed, last point unreadable", kProcess, 7, {0.3, 0.4}, 0.3, 1},
        {"processed pitch bend", kProcess, 2079, {0.75}, 0.75},
        {"bypass", kController, 2080, {0.2}, 0.2},
        {"bypass below 0", kController, 2080, {-1.0}, 0.0},
        {"processed bypass", kProcess, 2080, {1.0, 0.3}, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.how == kController) {
            EXPECT_EQ(instance->controller->setParamNormalized(c.id, c.values[0]), kResultOk);
        } else {
            Block block;
            for (size_t i = 0; i < c.values.size(); ++i) block.changes.add(c.id, int32(i), c.values[i]);
            block.changes.queues[0]->failingPoint = c.failingPoint;
            run(block);
        }
        EXPECT_EQ(instance->controller->getParamNormalized(c.id), c.readBack);
    }
    EXPECT_EQ(instance->controller->setParamNormalized(2081, 0.5), kResultFalse);
    EXPECT_EQ(instance->controller->getParamNormalized(2081), 0.0);
}

// A change to the value a controller parameter already has reaches the
// instrument as nothing. What the controller was told is not what the
// instrument heard, and a deactivated instrument starts its controllers over.
// A value dropped by a bypass was not heard; a pedal value settled after it was.
TEST_F(Vst3ProcessTest, RepeatedValuesSendNothing) {
    // Steps share one instance, each seeing what the earlier ones sent. 0.6 × 127 = 76.2 gives 76,
    // 0.3 gives 38, 0.4 gives 51; 1.7 clamps to the 127 already sent, so nothing goes out. Telling
    // the controller a value is not sending it; after reactivation the held pedal is released at 0
    // before 127 is sent again; channels are tracked apart; a value dropped while bypassed is sent
    // afterwards, and the pedal 0 settled when bypass ends makes the later 0 at offset 3 a repeat.
    start();
    struct Point {
        ParamID id;
        int32 offset;
        double value;
    };
    enum Before { kNothing, kTellController, kReactivate, kBypass };
    struct Step {
        const char* name;
        Before before;
        std::vector<Point> points;
        std::vector<Midi> expected;
    } steps[] = {
        {"the default", kNothing, {{7, 0, 0.0}}, {}},
        {"a change", kNothing, {{7, 0, 0.5}}, {{0, 0, 0xB0, 7, 64}}},
        {"the same in the next block", kNothing, {{7, 4, 0.5}}, {}},
        {"twice in one queue", kNothing, {{7, 0, 0.6}, {7, 10, 0.6}}, {{0, 0, 0xB0, 7, 76}}},
        {"full scale", kNothing, {{7, 0, 1.0}}, {{0, 0, 0xB0, 7, 127}}},
        {"clamped to full scale", kNothing, {{7, 0, 1.7}}, {}},
        {"told to the controller first", kTellController, {{7, 0, 0.3}}, {{0, 0, 0xB0, 7, 38}}},
        {"pedal down", kNothing, {{64, 0, 1.0}}, {{0, 0, 0xB0, 64, 127}}},
        {"pedal again after reactivation", kReactivate, {{64, 2, 1.0}}, {{0, 0, 0xB0, 64, 0}, {2, 0, 0xB0, 64, 127}}},
        {"another channel", kNothing, {{130 + 7, 0, 0.5}}, {{0, 0, 0xB1, 7, 64}}},
        {"again after a bypass that dropped it", kBypass, {{7, 0, 0.4}}, {{0, 0, 0xB0, 7, 51}}},
        {"pedal again after a bypass that settled it", kBypass, {{64, 3, 0.0}}, {{0, 0, 0xB0, 64, 0}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (const Point& p : step.points) {
            if (step.before == kTellController) instance->controller->setParamNormalized(p.id, p.value);
        }
        if (step.before == kReactivate) {
            instance->component->setActive(0);
            instance->component->setActive(1);
        }
        if (step.before == kBypass) {
            Block bypassed;
            bypassed.changes.add(2080, 0, 1.0);
            for (const Point& p : step.points) bypassed.changes.add(p.id, p.offset, p.value);
            run(bypassed);
        }
        Block block;
        if (step.before == kBypass) block.changes.add(2080, 0, 0.0);
        for (const Point& p : step.points) block.changes.add(p.id, p.offset, p.value);
        EXPECT_EQ(run(block), step.expected);
    }
}

// A host that re-sends every parameter each block, unchanged, plays a chord as
// if it had sent nothing else.
TEST_F(Vst3ProcessTest, ResentParametersLeaveAChordAlone) {
    // All 2080 controller ids are resent unchanged each round, 7 at 0.5 and the rest at 0, plus
    // bypass off; only the three note-ons may come out.
    start();
    Block first;
    first.changes.add(7, 0, 0.5);
    run(first);
    for (int round = 0; round < 2; ++round) {
        Block block;
        for (ParamID id = 0; id < 2080; ++id) block.changes.add(id, round * 7, id == 7 ? 0.5 : 0.0);
        block.changes.add(2080, 0, 0.0);
        block.events.events = {vst3host::EventList::noteOn(3, 60, 1.0f), vst3host::EventList::noteOn(3, 64, 1.0f),
                               vst3host::EventList::noteOn(3, 67, 1.0f)};
        EXPECT_EQ(run(block), (std::vector<Midi>{{3, 0, 0x90, 60, 127}, {3, 0, 0x90, 64, 127}, {3, 0, 0x90, 67, 127}}))
            << round;
    }
}

// Switching bypass fades between the instrument (the fake renders 0.25) and the
// dry signal over about a block and at most 10 ms, from wherever the fade
// stands; without a switch the instrument's output is left untouched.
TEST_F(Vst3ProcessTest, BypassFadesBetweenInstrumentAndDrySignal) {
    struct Case {
        const char* name;
        double rate;
        int32 blockSize, hostFrames;
        int fadeFrames;
        bool withInputs;
        std::vector<int> bypass;  // per host block
    } cases[] = {
        {"10 ms in short blocks", 48000, 512, 64, 480, false, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a block, sliced", 44100, 256, 512, 256, false, {0, 1, 1, 0, 0}},
        {"10 ms at a low rate", 8000, 512, 100, 80, false, {0, 1, 1, 0, 0}},
        {"toggled every block", 48000, 512, 64, 480, false, {0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"to the inputs", 48000, 128, 128, 128, true, {0, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gConfig = FakeConfig();
        gConfig.inputMask = c.withInputs ? 3 : 0;
        instance = std::make_unique<Instance>();
        ProcessSetup setup{kRealtime, kSample32, c.blockSize, c.rate};
        ASSERT_EQ(instance->processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(instance->component->setActive(1), kResultOk);
        // The dry signal is the input, -0.5, or silence when there are no inputs.
        const float dry = c.withInputs ? -0.5f : 0.0f;
        std::vector<float> input(size_t(c.hostFrames), dry);
        float* inputPointers[2] = {input.data(), input.data()};
        AudioBusBuffers inputBus{};
        inputBus.numChannels = 2;
        inputBus.channelBuffers32 = inputPointers;

        // Expected fade: each frame moves mix by 1/fadeFrames toward the side bypass asks for,
        // clamped to 0..1, so a toggle reverses from where it stands. fadeFrames is the lesser of
        // the setup block size and 10 ms: 480 at 48 kHz with 512, 256 at 44.1 kHz since 441 > 256,
        // 80 at 8 kHz.
        double mix = 0.0;  // 0 instrument, 1 dry
        // Starts at the instrument's 0.25 so the first frame's jump is measured too.
        float previous = 0.25f, largestStep = 0.0f;
        for (size_t b = 0; b < c.bypass.size(); ++b) {
            Block block(c.hostFrames);
            if (c.withInputs) {
                block.data.inputs = &inputBus;
                block.data.numInputs = 1;
            }
            block.changes.add(2080, 0, c.bypass[b]);
            ASSERT_EQ(instance->processor->process(block.data), kResultOk);
            for (int i = 0; i < c.hostFrames; ++i) {
                mix = std::clamp(mix + (c.bypass[b] ? 1.0 : -1.0) / c.fadeFrames, 0.0, 1.0);
                const float expected = static_cast<float>(0.25 * (1.0 - mix) + dry * mix);
                ASSERT_NEAR(block.channels[0][i], expected, 1e-6) << "block " << b << " frame " << i;
                ASSERT_EQ(block.channels[1][i], block.channels[0][i]);
                largestStep = std::max(largestStep, std::fabs(block.channels[0][i] - previous));
                previous = block.channels[0][i];
            }
            // Once back at the instrument the last frame is exactly 0.25, untouched.
            if (mix == 0.0) {
                EXPECT_EQ(block.channels[0][c.hostFrames - 1], 0.25f) << "block " << b;
            }
        }
        // No step between frames may exceed one increment of the whole distance, plus 0.1% for
        // rounding: 0.25 / 480 at 48 kHz without inputs.
        EXPECT_LE(largestStep, (0.25f - dry) / c.fadeFrames * 1.001f);
        instance.reset();
    }
}

// The toolkit counts on from the host's position, slice by slice; a position
// it could not count from without overflowing lets it count from its own (-1).
TEST_F(Vst3ProcessTest, HostPositionsNearThe64BitLimit) {
    // From 2^62 up, and below 0, every slice gets -1; kLimit - 1 may still count past 2^62 within
    // the block, to kLimit + 63.
    start();
    gLog.blockSize = 32;  // slices of 32 frames
    constexpr int64 kMax = std::numeric_limits<int64>::max();
    constexpr int64 kLimit = int64(1) << 62;
    struct Case {
        int64 projectTime;
        std::vector<int64> positions;
    } cases[] = {
        {4800, {4800, 4832, 4864}},
        {kLimit - 1, {kLimit - 1, kLimit + 31, kLimit + 63}},
        {kLimit, {-1, -1, -1}},
        {kMax - 40, {-1, -1, -1}},
        {kMax, {-1, -1, -1}},
        {-5, {-1, -1, -1}},
        {std::numeric_limits<int64>::min(), {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        Block block(80);
        block.data.processContext = &block.context;
        block.context.projectTimeSamples = c.projectTime;
        gLog.blocks.clear();
        ASSERT_EQ(instance->processor->process(block.data), kResultOk);
        std::vector<int64> positions;
        for (const auto& b : gLog.blocks) positions.push_back(b.position);
        EXPECT_EQ(positions, c.positions) << c.projectTime;
    }
}

// The controller thread sets, reads and saves parameters while the audio
// thread processes changes to the same ones (a race here shows under TSan).
TEST_F(Vst3ProcessTest, ControllerAndAudioThreadsShareParameterValues) {
    gConfig.recordBlocks = false;
    start();
    // 300 blocks change controller 7, the pedal and bypass while this thread sets, reads, saves
    // and restores the same values.
    std::thread audio([this] {
        for (int i = 0; i < 300; ++i) {
            Block block;
            block.changes.add(7, 0, (i % 10) / 10.0);
            block.changes.add(64, 5, i % 2);
            block.changes.add(2080, 0, i % 3 == 0);
            block.events.events = {vst3host::EventList::noteOn(0, int16(60 + i % 12), 1.0f)};
            instance->processor->process(block.data);
        }
    });
    for (int i = 0; i < 300; ++i) {
        instance->controller->setParamNormalized(7, 0.5);
        instance->controller->setParamNormalized(2080, i % 2);
        instance->controller->getParamNormalized(64);
        vst3host::MemoryStream controllerState, componentState;
        instance->controller->getState(&controllerState);
        controllerState.position = 0;
        instance->controller->setState(&controllerState);
        instance->component->getState(&componentState);
        componentState.position = 0;
        instance->controller->setComponentState(&componentState);
    }
    audio.join();
    // After the join one more block sets 7 and bypass, and the controller must read those values
    // back.
    Block last;
    last.changes.add(7, 0, 0.3);
    last.changes.add(2080, 0, 0.0);
    run(last);
    EXPECT_EQ(instance->controller->getParamNormalized(7), 0.3);
    EXPECT_EQ(instance->controller->getParamNormalized(2080), 0.0);
}

}  // namespace
}  // namespace vst3test
