#include "VoiceMix.h"

namespace {

// Renders one voice for up to frames frames; false when it ended on the way.
inline bool mixVoice(Voice& voice, int32_t* mix, int frames) {
    const SampleDescriptor& sample = *voice.sample;
    const int16_t* data = sample.frames;
    const int32_t frameCount = static_cast<int32_t>(sample.frameCount);
    // A loop longer than the record would step before its first frame.
    const uint32_t loop = sample.loopLength < sample.frameCount ? sample.loopLength : sample.frameCount;
    const uint32_t step = voice.step;
    const uint32_t decay = voice.decay;
    // The gain shift scales the samples (widened to 8 more bits) and the
    // silence threshold alike.
    const int32_t gain = int32_t(256u << voice.gainShift);
    const uint32_t silent = kSilentAmplitude >> voice.gainShift;
    int32_t position = voice.position;
    uint32_t fraction = voice.fraction;
    uint32_t amplitude = voice.amplitude;
    bool sounding = true;

    for (int i = 0; i < frames; ++i) {
        const int16_t* frame = data + 2 * ptrdiff_t(position);
        uint32_t f = fraction << 8;
        int32_t left = frame[0] + mulfix(frame[2] - frame[0], f);
        int32_t right = frame[1] + mulfix(frame[3] - frame[1], f);
        mix[2 * i] = int32_t(uint32_t(mix[2 * i]) + uint32_t(mulfix(left * gain, amplitude)));
        mix[2 * i + 1] = int32_t(uint32_t(mix[2 * i + 1]) + uint32_t(mulfix(right * gain, amplitude)));
        if (decay != kNoDecay) amplitude = uint32_t((uint64_t(amplitude) * decay) >> 32);
        uint32_t sum = fraction + step;
        position += int32_t(sum) >> 24;
        fraction = sum & 0xFFFFFF;
        if (position >= frameCount) {
            if (loop == 0 || amplitude <= silent) {
                sounding = false;
                break;
            }
            // A loop shorter than one step needs more than one wrap.
            do position -= int32_t(loop);
            while (position >= frameCount);
        }
    }
    voice.position = position;
    voice.fraction = fraction;
    voice.amplitude = amplitude;
    return sounding && amplitude > silent;
}

}  // namespace

void mixVoicesPlain(VoiceEngine* engine, int32_t* mix, int frames) {
    for (Voice& voice : engine->voices) {
        if (voice.state == kVoiceFree) continue;
        if (!mixVoice(voice, mix, frames)) voice.state = kVoiceFree;
    }
}

void mixVoices(VoiceEngine* engine, int32_t* mix, int frames) {
    if (!mixVoicesVector(engine, mix, frames)) mixVoicesPlain(engine, mix, frames);
}
