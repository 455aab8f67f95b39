// 64 sounding voices rendered in 512-frame blocks: held and looped, released
// and decaying, and a full process call with 16 queued events per block, at
// rates where voices read their records and where they read band-limited
// copies. The counter "ns_per_voice_sample" is the figure to watch.
//
//   cmake --build build --target engine_bench && build/bench/engine/engine_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "AudioPluginFinal.h"
#include "PluginInstrument.h"
#include "VoiceEngine.h"
#include "VoiceMix.h"

namespace {

constexpr int kBlock = 512;
constexpr int kRecords = 16;
constexpr uint32_t kRecordFrames = 44100;

// Sixteen one-second noisy records, looped over their second half, on keys
// whose ratios spread the voices' speeds between about 0.6 and 1.6.
struct Module {
    std::vector<int16_t> memory;
    Module() : memory(size_t(kRecords) * 2 * (kRecordFrames + 1)) {
        uint32_t x = 12345;
        for (auto& v : memory) {
            x = x * 1664525u + 1013904223u;
            v = int16_t(int32_t(x >> 16) % 16001 - 8000);
        }
    }
    void fill(VoiceEngine* engine) {
        for (int i = 0; i < kRecords; ++i)
            engine->descriptors[i] = SampleDescriptor{memory.data() + size_t(i) * 2 * (kRecordFrames + 1),
                                                      kRecordFrames, kRecordFrames / 2, 0x1000000, 0x80000000u,
                                                      kNoDecay, 0xFFF5BC3Fu};
        uint32_t x = 777;
        for (KeyLayer& layer : engine->layers)
            for (int k = 0; k < 128; ++k) {
                x = x * 1664525u + 1013904223u;
                layer.sampleIndex[k] = k % kRecords;
                layer.pitchRatio[k] = 0x28000000u + (x >> 6);
                layer.nextLayer[k] = -1;
            }
        engine->layerTable = engine->layers;
    }
};

Module& module() {
    static Module m;
    return m;
}

void report(benchmark::State& state, int voices) {
    state.counters["ns_per_voice_sample"] = benchmark::Counter(
        double(state.iterations()) * voices * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Starts 64 voices spread over their records, then optionally releases them.
void startVoices(VoiceEngine* engine, bool release) {
    for (int k = 0; k < 64; ++k) noteEvent(engine, engine->layerTable, 30 + k, 100);
    for (int i = 0; i < 64; ++i) engine->voices[i].position = int32_t((i * 7919u) % (kRecordFrames - 600));
    if (release) noteEvent(engine, engine->layerTable, -1, 0);
}

void renderVoicesBench(benchmark::State& state, bool release, bool plain) {
    VoiceEngine* engine = createVoiceEngine();
    module().fill(engine);
    prepareVoiceEngine(engine, float(state.range(0)));
    startVoices(engine, release);
    Voice start[64];
    std::memcpy(start, engine->voices, sizeof start);
    std::vector<int32_t> mix(2 * kBlock);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        // Restarting keeps released voices audible and positions in range.
        std::memcpy(engine->voices, start, sizeof start);
        if (plain) {
            std::memset(mix.data(), 0, mix.size() * 4);
            mixVoicesPlain(engine, mix.data(), kBlock);
        } else if (state.range(1) > 0) {
            for (int at = 0; at < kBlock; at += int(state.range(1)))
                renderVoices(engine, mix.data(), left.data() + at, right.data() + at, int(state.range(1)), 1);
        } else {
            renderVoices(engine, mix.data(), left.data(), right.data(), kBlock, 1);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(mix.data());
    }
    report(state, 64);
    destroyVoiceEngine(engine);
}

void BM_HeldLooped(benchmark::State& state) { renderVoicesBench(state, false, false); }
void BM_Released(benchmark::State& state) { renderVoicesBench(state, true, false); }
void BM_HeldLoopedPlainMix(benchmark::State& state) { renderVoicesBench(state, false, true); }
void BM_ReleasedPlainMix(benchmark::State& state) { renderVoicesBench(state, true, true); }

class BenchInstrument : public AudioPluginFinal<PluginInstrument> {
public:
    VoiceEngine* voiceEngine() { return engine; }
};

void BM_Process(benchmark::State& state) {
    BenchInstrument plugin;
    module().fill(plugin.voiceEngine());
    plugin.setRate(float(state.range(0)));
    plugin.setBlockSize(kBlock);
    plugin.activate();
    startVoices(plugin.voiceEngine(), false);

    // 8 note-ons and 8 note-offs per block, spread over the block.
    std::vector<MidiEvent> events(16);
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    int key = 0;
    Voice start[64];
    std::memcpy(start, plugin.voiceEngine()->voices, sizeof start);
    long sounding = 0;
    for (auto _ : state) {
        std::memcpy(plugin.voiceEngine()->voices, start, sizeof start);
        for (int i = 0; i < 16; ++i) {
            MidiEvent& e = events[i];
            std::memset(&e, 0, sizeof e);
            e.frameOffset = i * (kBlock / 16);
            e.status = i % 2 ? 0x80 : 0x90;
            e.data1 = uint8_t(30 + (key + i / 2 * 5) % 64);
            e.data2 = 100;
        }
        key = (key + 1) % 64;
        plugin.sendMidiEvents(events.data(), 16);
        plugin.process(-1, nullptr, outputs, 1, kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    for (const Voice& v : plugin.voiceEngine()->voices) sounding += v.state != 0;
    state.counters["voices"] = double(sounding);
    report(state, 64);
}

}  // namespace

// Second argument: frames per render call (0: the whole block at once). At
// 22050 Hz every voice steps faster than one frame per sample and plays a
// band-limited copy of its record.
BENCHMARK(BM_HeldLooped)->Args({44100, 0})->Args({48000, 0})->Args({22050, 0})->Args({44100, 32});
BENCHMARK(BM_Released)->Args({44100, 0})->Args({48000, 0})->Args({22050, 0});
BENCHMARK(BM_Process)->Arg(44100)->Arg(48000)->Arg(22050);
BENCHMARK(BM_HeldLoopedPlainMix)->Args({44100, 0})->Args({48000, 0});
BENCHMARK(BM_ReleasedPlainMix)->Args({44100, 0})->Args({48000, 0});
