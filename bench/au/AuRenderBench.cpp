// Cost of a block through the Audio Unit against the same block through the
// toolkit directly, with the built plug-in playing an eight-note chord.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "tools/hosting/HostDriver.h"

namespace {

// Opens the built plug-in through the named driver at 48 kHz, with the benchmark argument as the
// block size. The chord starts once, before timing. The timed loop then renders blocks with no
// events, so each iteration pays only for the sounding voices and for the driver's path.
void renderBlocks(benchmark::State& state, const char* interfaceName) {
    const int frames = int(state.range(0));
    auto driver = makeHostDriver(interfaceName);
    std::string error;
    if (!driver || !driver->open(ZELVANE_PLUGIN_PATH, 48000, frames, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<MidiEvent> chord(8);
    for (int i = 0; i < 8; ++i) {
        std::memset(&chord[size_t(i)], 0, sizeof(MidiEvent));
        chord[size_t(i)].status = 0x90;
        // The keys are 48, 51 and so on up to 69, three semitones apart (48 + 3 × 7 = 69), all at
        // velocity 100.
        chord[size_t(i)].data1 = uint8_t(48 + 3 * i);
        chord[size_t(i)].data2 = 100;
    }
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    driver->render(chord.data(), int(chord.size()), left.data(), right.data(), frames);
    for (auto _ : state) {
        driver->render(nullptr, 0, left.data(), right.data(), frames);
        benchmark::DoNotOptimize(left.data());
    }
    // Items are frames, so the reported rate is rendered frames per second. That lets block sizes
    // and drivers be compared directly.
    state.SetItemsProcessed(state.iterations() * frames);
    driver->close();
}

void BM_DirectBlock(benchmark::State& state) { renderBlocks(state, "direct"); }
void BM_AudioUnitBlock(benchmark::State& state) { renderBlocks(state, "au"); }

BENCHMARK(BM_DirectBlock)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_AudioUnitBlock)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace
