// The audio thread's process path allocates nothing, starts or joins no thread
// and waits for no lock: with notes, controller points, bypass on and off, a
// block without audio, a block longer than the toolkit's, latency changes, and
// before activation.
#include <chrono>
#include <thread>

#include "RealTimeWatch.h"
#include "Vst3TestSupport.h"

namespace vst3test {
namespace {

TEST_F(Vst3Test, ProcessingStaysRealTimeSafe) {
    gConfig.recordBlocks = false;
    Instance instance;
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(instance.processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance.component->setActive(1), kResultOk);

    std::vector<std::unique_ptr<Block>> blocks;
    auto block = [&](int frames) -> Block& { return *blocks.emplace_back(std::make_unique<Block>(frames)); };
    Block& notes = block(256);
    notes.events.events = {vst3host::EventList::noteOn(0, 60, 1.0f), vst3host::EventList::noteOn(9, 64, 0.5f)};
    notes.changes.add(64, 3, 1.0);
    notes.changes.add(7, 5, 0.5);
    Block& bypassOn = block(256);
    bypassOn.changes.add(2080, 0, 1.0);
    bypassOn.events.events = {vst3host::EventList::noteOff(4, 60), vst3host::EventList::noteOn(8, 67, 1.0f)};
    Block& bypassOff = block(256);
    bypassOff.changes.add(2080, 0, 0.0);
    Block& empty = block(0);
    empty.events.events = {vst3host::EventList::noteOff(0, 64)};
    Block& longer = block(1200);
    longer.events.events = {vst3host::EventList::noteOn(700, 62, 1.0f)};

    RealTimeCounts counts;
    {
        RealTimeWatch watch;
        int latency = 0;
        for (auto& b : blocks) {
            gFake->config.latency = latency += 32;
            if (instance.processor->process(b->data) != kResultOk) ADD_FAILURE() << "process";
        }
        counts = RealTimeWatch::counts();
    }
    EXPECT_EQ(counts, RealTimeCounts{});

    // The latency changes still reach the host, from another thread.
    bool reported = false;
    for (int i = 0; i < 2000 && !reported; ++i) {
        reported = !instance.handler.snapshot().empty();
        if (!reported) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(reported);
}

// A host that processes before it activates the component (and before any
// setupProcessing) gets silence without the process path allocating.
TEST_F(Vst3Test, ProcessingBeforeActivationStaysRealTimeSafe) {
    gConfig.recordBlocks = false;
    Instance instance;
    Block block(512);
    block.events.events = {vst3host::EventList::noteOn(0, 60, 1.0f), vst3host::EventList::noteOff(9, 60)};
    block.changes.add(7, 5, 0.5);
    RealTimeCounts counts;
    {
        RealTimeWatch watch;
        for (int i = 0; i < 3; ++i)
            if (instance.processor->process(block.data) != kResultOk) ADD_FAILURE() << "process";
        counts = RealTimeWatch::counts();
    }
    EXPECT_EQ(counts, RealTimeCounts{});
}

}  // namespace
}  // namespace vst3test
