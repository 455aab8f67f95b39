// What a careless or hostile host hands the VST 3 wrapper, fuzzed over the
// recording toolkit: state streams (whole, trickled, or failing), and blocks of
// parameter queues and events with any ids, offsets, values and sizes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FakeToolkit.h"
#include "FuzzInput.h"
#include "FuzzSeeds.h"
#include "tools/vst3host/Vst3HostObjects.h"
#include "vst3/VST3WrapperEffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// createToolkitPlugin reads gConfig each time the wrapper asks for a toolkit, so gConfig must be
// set before the wrapper is built.
FakeLog gLog;
FakeConfig gConfig;

// take copies only the bytes left and zero-fills the rest: with one byte left, a uint16_t gets
// that byte plus a zero, size drops to 0, and every later take answers 0.
struct Reader {
    const uint8_t* data;
    size_t size;
    template <class T>
    T take() {
        T value{};
        size_t n = std::min(sizeof(T), size);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

// A tagged state stream; and a block of 256 frames with a note and a
// controller move after a set-up for 128 frames.
void writeSeeds() {
    const std::string chunk("\x00Size\x04\x00\x00\x00\x00\x00\x00\x80", 13);
    writeFuzzSeed("state", chunk);
    FuzzProgram block;
    // Mode 1 picks the block path and 128 becomes maxSamplesPerBlock; then 256 frames and 2 items:
    // an event (bus 0, offset 0, type 0, channel 0, pitch 60, velocity 0.8) and a change of
    // parameter 7 at offset 10 to 0.5.
    block.byte(1).byte(128).u16(256).byte(2);
    block.byte(0).byte(0).u16(0).byte(0).u16(0).u16(60).f32(0.8f);
    block.byte(1).u16(7).u16(10).f64(0.5);
    writeFuzzSeed("block", block.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

// Each new toolkit starts with an empty log, so the log only ever shows the current toolkit.
extern "C" PluginInterface* createToolkitPlugin() {
    gLog = FakeLog();
    return new FakeToolkit(gLog, gConfig);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    // Bit 0 picks a state stream or blocks, bits 1 to 3 shape the stream, bit 4 adds two
    // parameters, and the top three bits set the MIDI inputs.
    const uint8_t mode = in.take<uint8_t>();
    gConfig = FakeConfig();
    // For example mode 0xE0 gives 7 % 3 = 1, so 2 MIDI inputs.
    gConfig.midiInputs = 1 + (mode >> 5) % 3;
    if (mode & 0x10) gConfig.parameterNames = {"A", "B"};

    auto* wrapper = new VST3WrapperEffect(createToolkitPlugin);
    vst3host::HostContext context;
    wrapper->componentFace()->initialize(&context);
    IComponent* component = wrapper->componentFace();
    IAudioProcessor* processor = wrapper->processorFace();

    if ((mode & 1) == 0) {
        vst3host::MemoryStream stream(std::string(reinterpret_cast<const char*>(in.data), in.size));
        stream.maxReadSize = (mode >> 1) & 7;
        // Only when all three bits are set, that is, when maxReadSize is 7, do the reads fail as
        // well.
        stream.failReads = (mode & 0x0E) == 0x0E;
        component->setState(&stream);
    } else {
        // The third field, the largest block, comes from a single byte, so it ranges from 0 to
        // 255.
        ProcessSetup setup{kRealtime, kSample32, in.take<uint8_t>(), 44100.0};
        processor->setupProcessing(setup);
        component->setActive(1);
        while (in.size > 0) {
            vst3host::ParameterChanges changes;
            vst3host::EventList events;
            // Blocks run from 0 to 2047 frames, regardless of the maximum that setup announced.
            const int frames = in.take<uint16_t>() % 2048;
            const int items = in.take<uint8_t>() % 64;
            for (int i = 0; i < items && in.size > 0; ++i) {
                if (in.take<uint8_t>() & 1) {
                    const ParamID id = in.take<uint16_t>() % 8400;
                    changes.add(id, in.take<int16_t>(), in.take<double>());
                } else {
                    Event e{};
                    e.busIndex = in.take<int8_t>();
                    e.sampleOffset = in.take<int16_t>();
                    e.type = in.take<uint8_t>() % 4;
                    e.noteOn.channel = in.take<int16_t>();
                    e.noteOn.pitch = in.take<int16_t>();
                    e.noteOn.velocity = in.take<float>();
                    if (e.type == Event::kDataEvent) {
                        static const uint8_t sysex[4] = {0xF0, 1, 2, 0xF7};
                        e.data.bytes = sysex;
                        // Sizes 0 to 4 stay within the four-byte message.
                        e.data.size = in.take<uint8_t>() % 5;
                    }
                    events.events.push_back(e);
                }
            }
            // One spare sample keeps the pointers non-null even for a block of 0 frames.
            std::vector<float> left(frames + 1), right(frames + 1);
            float* channels[2] = {left.data(), right.data()};
            AudioBusBuffers output{};
            output.numChannels = 2;
            output.channelBuffers32 = channels;
            ProcessData block{};
            block.numSamples = frames;
            block.numOutputs = 1;
            block.outputs = &output;
            block.inputParameterChanges = &changes;
            block.inputEvents = &events;
            processor->process(block);
        }
        component->setActive(0);
    }
    // terminate comes before the release that gives up the wrapper.
    component->terminate();
    component->release();
    return 0;
}
