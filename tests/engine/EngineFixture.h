// Engines filled by hand: the same samples and layers go into a VoiceEngine
// and into the reference model.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "PluginInterface.h"
#include "ReferenceModel.h"
#include "VoiceEngine.h"

struct EngineDeleter {
    void operator()(VoiceEngine* engine) const { destroyVoiceEngine(engine); }
};
using EnginePtr = std::unique_ptr<VoiceEngine, EngineDeleter>;

// Deterministic sample content: a noisy wave of the given peak.
inline std::vector<int16_t> noiseFrames(uint32_t frameCount, int peak, uint32_t seed) {
    std::vector<int16_t> frames(2 * (frameCount + 1));
    uint32_t x = seed;
    for (auto& value : frames) {
        x = x * 1664525u + 1013904223u;
        value = int16_t(int32_t(x >> 16) % (2 * peak + 1) - peak);
    }
    return frames;
}

inline std::vector<int16_t> constantFrames(uint32_t frameCount, int16_t left, int16_t right) {
    std::vector<int16_t> frames(2 * (frameCount + 1));
    for (size_t i = 0; i < frames.size(); i += 2) {
        frames[i] = left;
        frames[i + 1] = right;
    }
    return frames;
}

// Every layer defaults to descriptor 0 at recorded speed with no next layer.
inline std::vector<model::Layer> plainLayers(int count = 3) {
    std::vector<model::Layer> layers(count);
    for (auto& layer : layers)
        for (int k = 0; k < 128; ++k) {
            layer.sampleIndex[k] = 0;
            layer.pitchRatio[k] = 0x40000000;
            layer.nextLayer[k] = -1;
        }
    return layers;
}

// Copies the model's tables into a fresh engine whose frames point into the
// model's own sample vectors (which must outlive the engine).
inline EnginePtr makeEngine(const model::Piano& piano, float rate) {
    EnginePtr engine(createVoiceEngine());
    for (size_t i = 0; i < piano.samples.size(); ++i) {
        const model::Sample& s = piano.samples[i];
        SampleDescriptor& d = engine->descriptors[i];
        d.frames = s.frames.data();
        d.frameCount = s.frameCount;
        d.loopLength = s.loopLength;
        d.step = s.step;
        d.amplitude = s.amplitude;
        d.heldDecay = s.heldDecay;
        d.releaseDecay = s.releaseDecay;
    }
    for (size_t i = 0; i < piano.layers.size(); ++i) {
        static_assert(sizeof(KeyLayer) == sizeof(model::Layer));
        std::memcpy(&engine->layers[i], &piano.layers[i], sizeof(KeyLayer));
    }
    engine->layerTable = engine->layers;
    prepareVoiceEngine(engine.get(), rate);
    return engine;
}

inline MidiEvent midi(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
    MidiEvent event{};
    event.frameOffset = offset;
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    return event;
}

// Renders one block of the engine into interleaved-by-stride channels.
struct Block {
    std::vector<float> left, right;
    std::vector<int32_t> mix;
    Block(int frames, int stride) : left(size_t(frames) * stride, -7.0f), right(size_t(frames) * stride, -7.0f) {}
};

inline void renderEngineBlock(VoiceEngine* engine, const std::vector<MidiEvent>& events, Block& block, int frames,
                              int stride, int capacity = 0) {
    if (capacity == 0) capacity = frames;
    block.mix.assign(2 * size_t(capacity > 0 ? capacity : 1), 0);
    float* outputs[2] = {block.left.data(), block.right.data()};
    renderBlock(engine, block.mix.data(), capacity, events.data(), int(events.size()), outputs, stride, frames);
}
