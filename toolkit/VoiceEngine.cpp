#include "VoiceEngine.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "MidiMessages.h"
#include "PluginInterface.h"
#include "VoiceMix.h"

namespace {

constexpr double kTwo32 = 4294967296.0;
constexpr float kOutputScale = 0x1p-25f;
// Rates below this get no further pitch or level compensation.
constexpr double kLowestRate = 8000.0;
constexpr uint32_t kUnitStep = 0x1000000u;  // 8.24: one frame per output sample
// Keeps fraction + step below 2^31, so a voice never moves backwards.
constexpr uint32_t kMaxStep = 0x7EFFFFFFu;
// The output curve 2(f - 0.12 f^3) peaks here and folds back beyond it.
constexpr float kCurvePeak = 5.0f / 3.0f;

// Low 32 bits of trunc(x) for the non-negative values the engine forms.
uint32_t truncLow32(double x) {
    if (!(x >= 0.0)) return 0;
    if (x >= 18446744073709551616.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(static_cast<uint64_t>(x));
}

uint32_t mulhi(uint32_t a, uint32_t b) { return static_cast<uint32_t>((uint64_t(a) * b) >> 32); }

// The rate the rate-dependent formulas use: the engine's rate, held at the
// lowest supported rate (also when it is not a number).
double effectiveRate(const VoiceEngine* engine) {
    double rate = engine->sampleRate;
    return rate >= kLowestRate ? rate : kLowestRate;
}

// Coefficient whose time constant matches 0.99 at 44100 Hz: (1 - c) * rate = 441.
uint32_t coefficientForTimeConstant(double rate) { return truncLow32(std::floor((1.0 - 441.0 / rate) * kTwo32)); }

void releaseVoice(VoiceEngine* engine, Voice& voice) {
    voice.state = kVoiceReleased;
    if (engine->sustain == 0) voice.decay = releaseDecayFor(engine, *voice.sample);
}

void releaseVoicesAfterPedal(VoiceEngine* engine) {
    for (Voice& voice : engine->voices)
        if (voice.state == kVoiceReleased) voice.decay = releaseDecayFor(engine, *voice.sample);
}

Voice& chooseVoice(VoiceEngine* engine) {
    for (Voice& voice : engine->voices)
        if (voice.state == kVoiceFree) return voice;
    int oldest = 0;
    int32_t oldestAge = static_cast<int32_t>(engine->voices[0].age);
    for (int i = 1; i < kVoiceCount; ++i) {
        int32_t age = static_cast<int32_t>(engine->voices[i].age);
        if (age < oldestAge) {
            oldestAge = age;
            oldest = i;
        }
    }
    return engine->voices[oldest];
}

// A voice's level: the 0.32 amplitude and the shift that carries what does
// not fit it.
struct Level {
    uint32_t amplitude;
    uint32_t shift;
};

// Shifts of up to 3 cover 44100 / 8000; a few more keep the mixers' sums in
// range whatever a voice was given.
constexpr uint32_t kMaxGainShift = 7;

Level splitLevel(uint64_t wide) {
    uint32_t shift = 0;
    while (wide > 0xFFFFFFFFu && shift < kMaxGainShift) {
        wide >>= 1;
        ++shift;
    }
    return {wide > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(wide), shift};
}

// The amplitude scaled by 44100 / rate, against the output integrator's gain,
// which grows with the rate. Below 44100 Hz it outgrows 32 bits.
Level levelAtRate(const VoiceEngine* engine, uint32_t amplitude) {
    if (engine->sampleRate >= 44100.0f) return {truncLow32(amplitude * 44100.0 / engine->sampleRate), 0};
    double wide = amplitude * 44100.0 / effectiveRate(engine);
    return splitLevel(uint64_t(wide));
}

// The record a voice of this step reads: below 44100 Hz a voice faster than
// one frame per output sample takes the band-limited copy when there is one.
const SampleDescriptor* recordFor(const VoiceEngine* engine, int index, uint32_t step) {
    if (engine->lowRatePitch != 0 && step > kUnitStep && engine->bandLimited[index].frames != nullptr)
        return &engine->bandLimited[index];
    return &engine->descriptors[index];
}

void startVoice(VoiceEngine* engine, const KeyLayer& layer, int note, unsigned velocity) {
    int32_t index = layer.sampleIndex[note];
    if (index < 0 || index >= kDescriptorCount) return;
    const SampleDescriptor& sample = engine->descriptors[index];
    // A descriptor without frames (a failed load) would be read before its end check.
    if (sample.frames == nullptr || sample.frameCount == 0) return;

    engine->noteCounter += 1;
    Voice& voice = chooseVoice(engine);
    voice.state = kVoiceHeld;
    voice.note = note;
    voice.age = engine->noteCounter;
    voice.position = 0;
    voice.fraction = 0;
    voice.decay = sample.heldDecay;

    const Level full = levelAtRate(engine, sample.amplitude);
    voice.gainShift = full.shift;
    if (velocity >= 127) {
        voice.amplitude = full.amplitude;
    } else {
        uint32_t curve = (velocity + 1) * (velocity + 1) << 18;
        voice.amplitude = mulhi(full.amplitude, curve) / 100 * 69;
    }

    voice.step = voiceStep(engine, sample.step, layer.pitchRatio[note]);
    voice.sample = recordFor(engine, index, voice.step);
}

}  // namespace

VoiceEngine* createVoiceEngine() {
    void* memory = std::calloc(1, sizeof(VoiceEngine));
    if (memory == nullptr) return nullptr;
    auto* engine = static_cast<VoiceEngine*>(memory);
    clearVoiceEngine(engine);
    return engine;
}

void destroyVoiceEngine(VoiceEngine* engine) {
    if (engine == nullptr) return;
    delete[] engine->sampleMemory;
    delete[] engine->bandLimitedMemory;
    std::free(engine);
}

void clearVoiceEngine(VoiceEngine* engine) {
    engine->layerTable = nullptr;
    for (Voice& voice : engine->voices) voice.state = kVoiceFree;
    engine->noteCounter = 0;
    engine->sustain = 0;
    engine->integratorLeft = 0;
    engine->integratorRight = 0;
    delete[] engine->sampleMemory;
    engine->sampleMemory = nullptr;
    engine->pitchRatio = kNoPitchRatio;
    engine->coefficient = kDefaultCoefficient;
    engine->lowRatePitch = 0;
    // The copies were made from the sample memory just freed.
    delete[] engine->bandLimitedMemory;
    engine->bandLimitedMemory = nullptr;
    engine->bandLimitedCapacity = 0;
    std::memset(engine->bandLimited, 0, sizeof engine->bandLimited);
    std::memset(engine->bandLimitedStep, 0, sizeof engine->bandLimitedStep);
    std::memset(engine->bandLimitedSource, 0, sizeof engine->bandLimitedSource);
}

namespace {

// Which table a voice's record is in, and its number there; -1 for neither.
int recordIndex(const VoiceEngine* engine, const SampleDescriptor* record) {
    for (const SampleDescriptor* table : {engine->descriptors, engine->bandLimited})
        if (record >= table && record < table + kDescriptorCount) return int(record - table);
    return -1;
}

// A voice sounding when the rate changes goes on at the new rate with the
// same pitch and level (both scale with the rate), and a released one with a
// release as long in seconds as before.
void carryVoicesOver(VoiceEngine* engine, double oldRate) {
    const double newRate = effectiveRate(engine);
    const double ratio = oldRate / newRate;
    for (Voice& voice : engine->voices) {
        if (voice.state == kVoiceFree) continue;
        if (ratio != 1.0) {
            double step = std::floor(voice.step * ratio);
            voice.step = step < kMaxStep ? uint32_t(step) : kMaxStep;
            const double level = double(uint64_t(voice.amplitude) << voice.gainShift) * ratio;
            const Level carried = splitLevel(uint64_t(std::floor(level)));
            voice.amplitude = carried.amplitude;
            voice.gainShift = carried.shift;
            if (voice.state == kVoiceReleased && engine->sustain == 0)
                voice.decay = releaseDecayFor(engine, *voice.sample);
        }
        const int index = recordIndex(engine, voice.sample);
        if (index >= 0) voice.sample = recordFor(engine, index, voice.step);
    }
}

}  // namespace

void prepareVoiceEngine(VoiceEngine* engine, float rate) {
    const double oldRate = effectiveRate(engine);
    double r = rate;
    engine->sampleRate = rate;
    engine->lowRatePitch = 0;
    engine->pitchRatio = kNoPitchRatio;

    if (!(r >= 44100.0)) {
        // Raise the pitch by 44100 / rate; the level follows per voice (levelAtRate).
        double low = r >= kLowestRate ? r : kLowestRate;
        engine->coefficient = coefficientForTimeConstant(low);
        engine->lowRatePitch = truncLow32(std::floor(44100.0 * 268435456.0 / low));
        prepareBandLimitedRecords(engine);
        carryVoicesOver(engine, oldRate);
        return;
    }

    if (r <= 44104.0) engine->coefficient = kDefaultCoefficient;
    else if (r < 46000.0) engine->coefficient = coefficientForTimeConstant(r);
    if (r >= 46000.0) engine->coefficient = 0xFDA7298Fu;
    if (r >= 50000.0) engine->coefficient = 0xFDFCA869u;
    if (r >= 60000.0) engine->coefficient = 0xFE3CDA75u;
    if (r >= 75000.0) engine->coefficient = 0xFEB853C8u;
    if (r >= 86000.0) engine->coefficient = 0xFED2E3B1u;
    if (r >= 128000.0) engine->coefficient = 0xFF694579u;

    if (r > 44104.0) engine->pitchRatio = truncLow32(std::floor(44100.0 * kTwo32 / r));
    carryVoicesOver(engine, oldRate);
}

uint32_t voiceStep(const VoiceEngine* engine, uint32_t baseStep, uint32_t ratio) {
    uint32_t step = mulhi(baseStep * 8u, ratio);
    if (engine->pitchRatio != kNoPitchRatio) {
        step = mulhi(step, engine->pitchRatio);
    } else if (engine->lowRatePitch != 0) {
        uint64_t raised = (uint64_t(step) * engine->lowRatePitch) >> 28;
        step = raised > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(raised);
    }
    step >>= 1;
    return step < kMaxStep ? step : kMaxStep;
}

uint32_t releaseDecayFor(const VoiceEngine* engine, const SampleDescriptor& descriptor) {
    double perSample = std::pow(descriptor.releaseDecay / kTwo32, 44100.0 / effectiveRate(engine));
    return truncLow32(perSample * kTwo32);
}

void noteEvent(VoiceEngine* engine, const KeyLayer* layerTable, int note, unsigned velocity) {
    if (engine == nullptr || layerTable == nullptr) return;

    if (velocity == 0) {
        for (Voice& voice : engine->voices)
            if (voice.state != kVoiceFree && (note == -1 || voice.note == note)) releaseVoice(engine, voice);
        return;
    }
    if (note < 0 || note >= kLayerNotes) return;

    // A chain visits each layer at most once, whatever the module says.
    uint64_t visited = 0;
    int index = 0;
    for (;;) {
        const KeyLayer& layer = layerTable[index];
        visited |= uint64_t(1) << index;
        startVoice(engine, layer, note, velocity);
        int32_t next = layer.nextLayer[note];
        if (next < 0 || next >= kLayerCount || (visited >> next) & 1) break;
        index = next;
    }
}

void sustainPedal(VoiceEngine* engine, int value) {
    engine->sustain = value;
    if (value == 0) releaseVoicesAfterPedal(engine);
}

void allNotesOff(VoiceEngine* engine) {
    noteEvent(engine, engine->layerTable, -1, 0);
    engine->sustain = 0;
    releaseVoicesAfterPedal(engine);
}

void applyMidiEvent(VoiceEngine* engine, const MidiEvent& event) {
    switch (event.status & 0xF0) {
        case 0xB0:
            if (event.data1 == midi::kSustainPedal) sustainPedal(engine, event.data2);
            else if (midi::endsAllNotes(event)) allNotesOff(engine);
            break;
        case 0x90:
            noteEvent(engine, engine->layerTable, event.data1 & 127, event.data2 & 127);
            break;
        case 0x80:
            noteEvent(engine, engine->layerTable, event.data1 & 127, 0);
            break;
        default:  // pitch bend included: the engine has no pitch modulation
            break;
    }
}

namespace {

int32_t integrate(int32_t state, int32_t input, uint32_t coefficient) {
    // Saturates instead of wrapping: a wrapped integrator flips polarity.
    int64_t sum = int64_t(input) + mulfix(state, coefficient);
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

float shape(int32_t state) {
    float f = static_cast<float>(state) * kOutputScale;
    if (f > kCurvePeak) f = kCurvePeak;
    else if (f < -kCurvePeak) f = -kCurvePeak;
    return 2 * (f + f * f * f * -0.12f);
}

}  // namespace

void renderVoices(VoiceEngine* engine, int32_t* mix, float* left, float* right, int frames, int stride) {
    if (frames <= 0) return;
    std::memset(mix, 0, sizeof(int32_t) * 2 * size_t(frames));
    mixVoices(engine, mix, frames);

    int32_t integratorLeft = engine->integratorLeft;
    int32_t integratorRight = engine->integratorRight;
    const uint32_t coefficient = engine->coefficient;
    for (int i = 0; i < frames; ++i) {
        integratorLeft = integrate(integratorLeft, mix[2 * i], coefficient);
        integratorRight = integrate(integratorRight, mix[2 * i + 1], coefficient);
        if (left) left[ptrdiff_t(i) * stride] = shape(integratorLeft);
        if (right) right[ptrdiff_t(i) * stride] = shape(integratorRight);
    }
    engine->integratorLeft = integratorLeft;
    engine->integratorRight = integratorRight;
}

namespace {

void silence(float* channel, int stride, int start, int count) {
    if (channel == nullptr) return;
    for (int i = start; i < start + count; ++i) channel[ptrdiff_t(i) * stride] = 0.0f;
}

void renderRun(VoiceEngine* engine, int32_t* mix, int mixCapacity, float* left, float* right, int stride, int start,
               int count) {
    if (mix == nullptr || mixCapacity <= 0) {
        silence(left, stride, start, count);
        silence(right, stride, start, count);
        return;
    }
    // The mix buffer may be smaller than the run: render it piece by piece.
    while (count > 0) {
        int piece = count < mixCapacity ? count : mixCapacity;
        ptrdiff_t offset = ptrdiff_t(start) * stride;
        renderVoices(engine, mix, left ? left + offset : nullptr, right ? right + offset : nullptr, piece, stride);
        start += piece;
        count -= piece;
    }
}

}  // namespace

void renderBlock(VoiceEngine* engine, int32_t* mix, int mixCapacity, const MidiEvent* events, int eventCount,
                 float** outputs, int stride, int frames) {
    float* left = outputs ? outputs[0] : nullptr;
    float* right = outputs ? outputs[1] : nullptr;
    if (engine == nullptr) {
        silence(left, stride, 0, frames);
        silence(right, stride, 0, frames);
        return;
    }
    if (eventCount < 1 || events == nullptr) {
        if (frames >= 1) renderRun(engine, mix, mixCapacity, left, right, stride, 0, frames);
        return;
    }
    int done = 0;
    for (int i = 0; i < eventCount; ++i) {
        int until = events[i].frameOffset < frames ? events[i].frameOffset : frames;
        int64_t run = int64_t(until) - done;
        // A run of a single frame goes with the next run: the event acts one frame early.
        if (run > 1) {
            renderRun(engine, mix, mixCapacity, left, right, stride, done, int(run));
            done += int(run);
        }
        applyMidiEvent(engine, events[i]);
    }
    if (frames > done) renderRun(engine, mix, mixCapacity, left, right, stride, done, frames - done);
}
