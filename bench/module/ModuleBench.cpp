// Load time of the module embedded in the plug-in, and the render speed of
// the demo piece through the direct driver.
#include <benchmark/benchmark.h>

#include <string>

#include "MidiFile.h"
#include "Renderer.h"
#include "toolkit/SampleModule.h"
#include "toolkit/VoiceEngine.h"

static void BM_LoadModuleFromPlugin(benchmark::State& state)
{
    VoiceEngine* engine = createVoiceEngine();
    for (auto _ : state)
        if (!loadModule(engine, ZELVANE_PLUGIN_PATH)) state.SkipWithError("module did not load");
    destroyVoiceEngine(engine);
}
BENCHMARK(BM_LoadModuleFromPlugin)->Unit(benchmark::kMillisecond);

// Items are rendered frames: items per second over the rate is the speed as
// a multiple of real time.
static void BM_RenderDemo(benchmark::State& state)
{
    std::vector<TimedMidi> events;
    std::string error;
    if (!readMidiFile(ZELVANE_DEMO_MIDI, events, error)) return state.SkipWithError(error.c_str());
    auto driver = makeHostDriver("direct");
    if (!driver->open(ZELVANE_PLUGIN_PATH, 44100, 512, error)) return state.SkipWithError(error.c_str());
    RenderOptions options;
    int64_t frames = 0;
    for (auto _ : state) frames += int64_t(renderMidi(*driver, events, options).left.size());
    state.SetItemsProcessed(frames);
    state.counters["x_real_time"] = benchmark::Counter(double(frames) / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderDemo)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
