// The audio thread's calls (processEvents, processReplacing) allocate nothing,
// start or join no thread and wait for no lock: before the first resume, with
// notes, a catch-up after a suspension and latency changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "FakeToolkit.h"
#include "RealTimeWatch.h"
#include "vst2/VST2WrapperEffect.h"

namespace {

// A host that answers the audio thread's questions without allocating.
std::atomic<int> ioChanges{0};
// A static record, so the host can return its address from audioMasterGetTime without allocating.
VstTimeInfo timeInfo{};

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(&timeInfo);
        case audioMasterIOChanged:
            // Counts latency reports; the test waits up to about 2 seconds for one, so it need not
            // arrive during an audio call.
            ++ioChanges;
            return 1;
        default:
            return 0;
    }
}

FakeToolkit* made = nullptr;
PluginInterface* makeToolkit() { return made = new FakeToolkit(); }

VstMidiEvent midi(int delta, uint8_t status, uint8_t data1, uint8_t data2) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof e;
    e.deltaFrames = delta;
    e.midiData[0] = char(status);
    e.midiData[1] = char(data1);
    e.midiData[2] = char(data2);
    return e;
}

TEST(Vst2RealTime, AudioCallsStayRealTimeSafe) {
    timeInfo.flags = kVstTempoValid | kVstTransportPlaying;
    timeInfo.tempo = 100.0;
    AEffect* effect = VST2WrapperEffect::createEffect(quietHost, makeToolkit);
    ASSERT_NE(effect, nullptr);
    FakeToolkit& toolkit = *made;
    // The fake records events, positions and buffers while the audio calls are watched, so
    // capacity is reserved beforehand.
    toolkit.events.reserve(4096);
    toolkit.positions.reserve(64);
    toolkit.lastInputs.reserve(8);
    toolkit.lastOutputs.reserve(8);
    effect->dispatcher(effect, effSetBlockSize, 0, 256, nullptr, 0.0f);

    VstMidiEvent notes[] = {midi(0, 0x90, 60, 100), midi(5, 0xB0, 64, 127), midi(9, 0x80, 60, 0)};
    // Laid out like VstEvents but with three inline entries instead of two.
    struct {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[3];
    } list{3, 0, {reinterpret_cast<VstEvent*>(&notes[0]), reinterpret_cast<VstEvent*>(&notes[1]),
                  reinterpret_cast<VstEvent*>(&notes[2])}};
    std::vector<float> left(256), right(256);
    float* outputs[] = {left.data(), right.data()};

    // total sums the counts of each watched section; every count must stay zero.
    RealTimeCounts total;
    {  // a host that processes before it resumes the effect
        RealTimeWatch watch;
        effect->dispatcher(effect, effProcessEvents, 0, 0, &list, 0.0f);
        effect->processReplacing(effect, nullptr, outputs, 256);
        total += RealTimeWatch::counts();
    }
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    for (int block = 0; block < 6; ++block) {
        if (block == 3) {  // the host's own thread suspends and resumes
            effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        }
        // Latency goes 0, 16, 32 … 80 over the six blocks, so every block after the first reports
        // a change.
        toolkit.latency = 16 * block;
        RealTimeWatch watch;
        effect->dispatcher(effect, effProcessEvents, 0, 0, &list, 0.0f);
        effect->processReplacing(effect, nullptr, outputs, 256);
        total += RealTimeWatch::counts();
    }
    EXPECT_EQ(total, RealTimeCounts{});
    // Seven processReplacing calls are made, but only the six after resuming are expected to reach
    // the toolkit.
    EXPECT_EQ(toolkit.processCalls, 6);
    for (int i = 0; i < 2000 && ioChanges.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(ioChanges.load(), 1);
    // The effect is closed only after the wait, once the latency report has been counted.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
