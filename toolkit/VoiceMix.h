// Internals of the voice render, shared by the plain and the vector mixers and
// by the tests that hold one against the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VoiceEngine.h"

// Signed value times a 0.32 factor, truncated toward zero, without a branch:
// a negative product is biased by 2^32 - 1 before the arithmetic shift.
inline int32_t mulfix(int32_t value, uint32_t factor) {
    int64_t product = int64_t(value) * int64_t(factor);
    int64_t bias = int64_t(uint32_t(value >> 31));
    return static_cast<int32_t>((product + bias) >> 32);
}

// Adds every sounding voice into mix (frames left/right pairs, already
// zeroed) and advances, decays and frees the voices.
void mixVoices(VoiceEngine* engine, int32_t* mix, int frames);

// The two implementations behind mixVoices; they give identical results.
void mixVoicesPlain(VoiceEngine* engine, int32_t* mix, int frames);
// Returns false (doing nothing) when the processor lacks the instructions.
bool mixVoicesVector(VoiceEngine* engine, int32_t* mix, int frames);
