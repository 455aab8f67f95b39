#include <chrono>
#include <limits>
#include <thread>

#include "Vst3TestSupport.h"

namespace vst3test {
namespace {

struct Midi {
    int32_t offset, port;
    int status, data1, data2;
    bool operator==(const Midi&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Midi& m) {
    return os << "{" << m.offset << " p" << m.port << " " << std::hex << m.status << std::dec << " " << m.data1 << " "
              << m.data2 << "}";
}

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

TEST_F(Vst3ProcessTest, ControllerParametersBecomeMidi) {
    start();
    struct Case {
        ParamID id;
        double value;
        Midi expected;
    } cases[] = {
        {7, 1.0, {5, 0, 0xB0, 7, 127}},         {7, 0.5, {5, 0, 0xB0, 7, 64}},   {7, 0.0, {5, 0, 0xB0, 7, 0}},
        {130 + 64, 1.0, {5, 0, 0xB1, 64, 127}}, {128, 0.5, {5, 0, 0xD0, 64, 0}}, {129, 0.5, {5, 0, 0xE0, 0, 64}},
        {129, 1.0, {5, 0, 0xE0, 127, 127}},     {2079, 0.0, {5, 0, 0xEF, 0, 0}}, {7, 1.7, {5, 0, 0xB0, 7, 127}},
        {7, -0.3, {5, 0, 0xB0, 7, 0}},  // clamped
        {129, 2.0, {5, 0, 0xE0, 127, 127}},
    };
    for (const Case& c : cases) {
        Block block;
        block.changes.add(c.id, 5, c.value);
        EXPECT_EQ(run(block), std::vector<Midi>{c.expected}) << c.id << " " << c.value;
    }
}

TEST_F(Vst3ProcessTest, EveryPointIsItsOwnEventAndUnknownIdsAreIgnored) {
    start();
    Block block;
    block.changes.add(7, 0, 0.0);
    block.changes.add(7, 10, 0.5);
    block.changes.add(7, 20, 1.0);
    block.changes.add(2081, 3, 1.0);  // past bypass: no parameter
    block.changes.add(0xFFFFFFFF, 3, 1.0);
    block.changes.queues.push_back(nullptr);
    std::vector<Midi> expected = {{0, 0, 0xB0, 7, 0}, {10, 0, 0xB0, 7, 64}, {20, 0, 0xB0, 7, 127}};
    EXPECT_EQ(run(block), expected);
    EXPECT_TRUE(gLog.setParameterCalls.empty());

    Block failing;
    failing.changes.add(7, 0, 0.2);
    failing.changes.add(7, 1, 0.4);
    failing.changes.queues[0]->failingPoint = 0;
    EXPECT_EQ(run(failing), (std::vector<Midi>{{1, 0, 0xB0, 7, 51}}));
}

TEST_F(Vst3ProcessTest, SecondPortControllersCarryThePort) {
    gConfig.midiInputs = 2;
    start();
    Block block;
    block.changes.add(2080 + 130 * 3 + 1, 2, 1.0);
    EXPECT_EQ(run(block), (std::vector<Midi>{{2, 1, 0xB3, 1, 127}}));
}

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
    std::vector<Midi> expected = {
        {0, 0, 0xB0, 1, 64}, {0, 0, 0x90, 60, 127}, {100, 0, 0x80, 60, 0}, {400, 0, 0xB0, 64, 127}};
    EXPECT_EQ(run(block), expected);
}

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

// While bypassed the toolkit neither renders nor hears note-ons, however many
// the host plays; the first block after hears only what settles the notes that
// were held before: the host's releases and its last pedal value.
TEST_F(Vst3ProcessTest, BypassDropsNoteOnsAndSettlesHeldNotesAfterwards) {
    start();
    Block before;
    before.events.events = {vst3host::EventList::noteOn(0, 60, 1.0f), vst3host::EventList::noteOn(0, 62, 1.0f)};
    before.changes.add(64, 0, 1.0);  // sustain pedal down
    run(before);

    Block bypassed;
    bypassed.changes.add(2080, 0, 1.0);
    bypassed.changes.add(2080, 10, 0.3);  // the last point counts
    bypassed.changes.add(64, 20, 0.0);
    bypassed.events.events = {vst3host::EventList::noteOff(5, 60), vst3host::EventList::noteOn(6, 64, 1.0f)};
    for (int i = 0; i < 1500; ++i) {
        bypassed.events.events.push_back(vst3host::EventList::noteOn(30, 70, 1.0f));
        bypassed.events.events.push_back(vst3host::EventList::noteOff(31, 70));
    }
    gLog.blocks.clear();
    EXPECT_EQ(instance->processor->process(bypassed.data), kResultOk);
    EXPECT_TRUE(gLog.blocks.empty());  // the toolkit did not render
    EXPECT_TRUE(gLog.queue.empty());
    EXPECT_EQ(bypassed.channels[0][0], 0.0f);
    EXPECT_EQ(bypassed.channels[1][63], 0.0f);
    EXPECT_EQ(instance->controller->getParamNormalized(2080), 1.0);

    Block after;
    after.changes.add(2080, 0, 0.0);
    after.events.events = {vst3host::EventList::noteOn(10, 67, 1.0f)};
    EXPECT_EQ(run(after), (std::vector<Midi>{{0, 0, 0xB0, 64, 0}, {0, 0, 0x80, 60, 0}, {10, 0, 0x90, 67, 127}}));
    EXPECT_EQ(after.channels[0][0], 0.25f);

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
    EXPECT_EQ(block.channels[0][7], 0.5f);
    EXPECT_EQ(block.channels[1][7], -0.5f);
}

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
    stopped.context.tempo = 50.0;  // not valid
    run(stopped);
    EXPECT_EQ(gLog.tempo, 96.0);
    EXPECT_FALSE(gLog.playing);
}

// Slices of a block count on from its project time; a time no count can go
// on from is no position at all.
TEST_F(Vst3ProcessTest, ProjectTimesBeyondTheCountGiveNoPosition) {
    const struct {
        int64 projectTime;
        int64 first, second;
    } cases[] = {{(int64(1) << 62) - 1, (int64(1) << 62) - 1, (int64(1) << 62) + 31},
                 {int64(1) << 62, -1, -1},
                 {std::numeric_limits<int64>::max(), -1, -1},
                 {-5, -1, -1}};
    start();
    gLog.blockSize = 32;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projectTime);
        gLog.blocks.clear();
        Block block(64);
        block.data.processContext = &block.context;
        block.context.projectTimeSamples = c.projectTime;
        instance->processor->process(block.data);
        ASSERT_EQ(gLog.blocks.size(), 2u);
        EXPECT_EQ(gLog.blocks[0].position, c.first);
        EXPECT_EQ(gLog.blocks[1].position, c.second);
    }
}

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
    EXPECT_EQ(instance->processor->setupProcessing(zero), kResultOk);
    EXPECT_EQ(gLog.blockSize, 1024);  // a block size below 1 is ignored
    EXPECT_EQ(instance->component->setActive(0), kResultOk);
    EXPECT_EQ(instance->component->setActive(1), kResultOk);
    EXPECT_EQ(gLog.blockSize, 1024);
    EXPECT_EQ(gLog.rate, 48000.0f);
    EXPECT_EQ(instance->component->setActive(0), kResultOk);
    EXPECT_FALSE(gLog.active);
}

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
    EXPECT_EQ(instance->controller->getParamNormalized(7), 0.0);
    EXPECT_EQ(instance->controller->setParamNormalized(7, 0.5), kResultFalse);
    EXPECT_EQ(instance->controller->setParamNormalized(2081, 0.2), kResultOk);
    EXPECT_EQ(instance->controller->getParamNormalized(2081), 1.0);
}

}  // namespace
}  // namespace vst3test
