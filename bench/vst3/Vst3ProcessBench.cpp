// Cost of a block through the VST 3 processor against the same block through
// the toolkit directly, with the built plug-in playing an eight-note chord;
// and the cost of a block that carries many events and controller points,
// which the wrapper turns into MIDI records and sorts by frame.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "tools/hosting/HostDriver.h"
#include "tools/vst3host/Vst3HostObjects.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// One instance driven through its processor face, host objects reused.
struct Vst3Instance {
    explicit Vst3Instance(int frames) {
        library = dlopen(ZELVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(library, "GetPluginFactory"));
        moduleEntry(library);
        factory = getFactory();
        PClassInfo info;
        factory->getClassInfo(0, &info);
        void* obj = nullptr;
        factory->createInstance(info.cid, IComponent::iid.toTUID(), &obj);
        component = static_cast<IComponent*>(obj);
        component->initialize(&context);
        component->queryInterface(IAudioProcessor::iid.toTUID(), &obj);
        processor = static_cast<IAudioProcessor*>(obj);
        ProcessSetup setup{kRealtime, kSample32, frames, 48000.0};
        processor->setupProcessing(setup);
        component->setActive(1);
        left.resize(size_t(frames));
        right.resize(size_t(frames));
        channels[0] = left.data();
        channels[1] = right.data();
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        data.numSamples = frames;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputEvents = &events;
        data.inputParameterChanges = &changes;
    }
    ~Vst3Instance() {
        if (!component) return;
        component->setActive(0);
        component->terminate();
        processor->release();
        component->release();
        factory->release();
        reinterpret_cast<bool (*)()>(dlsym(library, "ModuleExit"))();
        dlclose(library);
    }

    void* library = nullptr;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    vst3host::HostContext context;
    vst3host::EventList events;
    vst3host::ParameterChanges changes;
    std::vector<float> left, right;
    float* channels[2];
    AudioBusBuffers output{};
    ProcessData data{};
};

void chord(vst3host::EventList& events, int offset) {
    for (int i = 0; i < 8; ++i) events.events.push_back(vst3host::EventList::noteOn(offset, int16(48 + 3 * i), 0.8f));
}

void BM_Vst3Block(benchmark::State& state) {
    const int frames = int(state.range(0));
    Vst3Instance vst3(frames);
    if (!vst3.processor) return state.SkipWithError("cannot load the plug-in");
    chord(vst3.events, 0);
    vst3.processor->process(vst3.data);
    vst3.events.events.clear();
    for (auto _ : state) {
        vst3.processor->process(vst3.data);
        benchmark::DoNotOptimize(vst3.left.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// The chord block again, now with 64 note offs of silent keys in reverse frame
// order and three controllers of 16 points each: 112 records to build and
// sort, which cost the engine next to nothing to apply.
void BM_Vst3BusyBlock(benchmark::State& state) {
    const int frames = 512;
    Vst3Instance vst3(frames);
    if (!vst3.processor) return state.SkipWithError("cannot load the plug-in");
    chord(vst3.events, 0);
    vst3.processor->process(vst3.data);
    vst3.events.events.clear();
    for (int i = 63; i >= 0; --i)
        vst3.events.events.push_back(vst3host::EventList::noteOff(i * 8, int16(100 + i % 20)));
    for (ParamID id : {1u, 2u, 128u})
        for (int p = 0; p < 16; ++p) vst3.changes.add(id, p * 32, p / 15.0);
    for (auto _ : state) {
        vst3.processor->process(vst3.data);
        benchmark::DoNotOptimize(vst3.left.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void BM_DirectBlock(benchmark::State& state) {
    const int frames = int(state.range(0));
    auto driver = makeHostDriver("direct");
    std::string error;
    if (!driver || !driver->open(ZELVANE_PLUGIN_PATH, 48000, frames, error)) return state.SkipWithError(error.c_str());
    std::vector<MidiEvent> notes(8);
    for (int i = 0; i < 8; ++i) {
        std::memset(&notes[size_t(i)], 0, sizeof(MidiEvent));
        notes[size_t(i)].status = 0x90;
        notes[size_t(i)].data1 = uint8_t(48 + 3 * i);
        notes[size_t(i)].data2 = 102;
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    driver->render(notes.data(), 8, left.data(), right.data(), frames);
    for (auto _ : state) {
        driver->render(nullptr, 0, left.data(), right.data(), frames);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    driver->close();
}

BENCHMARK(BM_DirectBlock)->Arg(64)->Arg(512);
BENCHMARK(BM_Vst3Block)->Arg(64)->Arg(512);
BENCHMARK(BM_Vst3BusyBlock);

}  // namespace
