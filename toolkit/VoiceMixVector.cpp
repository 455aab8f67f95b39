// The voice mixer with four voices side by side in each AVX2 register, two
// registers per pass. Each voice fills two neighbouring 32-bit lanes, its left
// and its right channel, so that the 32 x 32 -> 64-bit multiplies of the even
// lanes see the voice's own factor in both halves of a 64-bit lane. The
// results are the plain mixer's, bit for bit.
#include "toolkit/VoiceMix.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <cstring>

#define AVX2_TARGET __attribute__((target("avx2")))

namespace {

constexpr int kLanes = 4;   // voices per register
constexpr int kGroups = 2;  // registers per pass

const bool kHasAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Where dead lanes read: frame 0 and its neighbour, both silent.
alignas(16) const int16_t kSilentFrames[4] = {};

struct alignas(32) Group {
    __m256i position;   // frame index, each voice twice
    __m256i fraction;   // 24-bit fraction
    __m256i step;       // 8.24
    __m256i amplitude;  // 0.32
    __m256i decay;      // 0.32
    __m256i held;       // all ones where the decay is skipped
    __m256i lastFrame;  // frameCount - 1: beyond it the record ends
    __m256i base;       // the four records' frames, as 64-bit addresses
    Voice* voices[kLanes];
    uint32_t loop[kLanes];
};

// Upper 32 bits of each lane's unsigned 64-bit product with a factor that
// is the same in both lanes of a 64-bit pair.
AVX2_TARGET inline __m256i mulhiPairs(__m256i value, __m256i pairFactor) {
    __m256i even = _mm256_mul_epu32(value, pairFactor);
    __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(value, 32), pairFactor);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// mulfix on magnitudes, with the sign put back (truncation toward zero).
AVX2_TARGET inline __m256i mulfixPairs(__m256i value, __m256i pairFactor) {
    return _mm256_sign_epi32(mulhiPairs(_mm256_abs_epi32(value), pairFactor), value);
}

AVX2_TARGET inline __m256i pairs(const uint32_t (&v)[kLanes]) {
    return _mm256_setr_epi32(int(v[0]), int(v[0]), int(v[1]), int(v[1]), int(v[2]), int(v[2]), int(v[3]), int(v[3]));
}

AVX2_TARGET void load(Group& g, Voice* const* voices, int count) {
    uint32_t position[kLanes], fraction[kLanes], step[kLanes], amplitude[kLanes], decay[kLanes], last[kLanes];
    int64_t base[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        Voice* v = j < count ? voices[j] : nullptr;
        g.voices[j] = v;
        if (v == nullptr) {
            position[j] = fraction[j] = step[j] = amplitude[j] = 0;
            decay[j] = kNoDecay;
            last[j] = INT32_MAX;
            g.loop[j] = 0;
            base[j] = int64_t(reinterpret_cast<uintptr_t>(kSilentFrames));
            continue;
        }
        const SampleDescriptor& s = *v->sample;
        position[j] = uint32_t(v->position);
        fraction[j] = v->fraction;
        step[j] = v->step;
        amplitude[j] = v->amplitude;
        decay[j] = v->decay;
        last[j] = s.frameCount - 1;
        g.loop[j] = s.loopLength < s.frameCount ? s.loopLength : s.frameCount;
        base[j] = int64_t(reinterpret_cast<uintptr_t>(s.frames));
    }
    g.position = pairs(position);
    g.fraction = pairs(fraction);
    g.step = pairs(step);
    g.amplitude = pairs(amplitude);
    g.decay = pairs(decay);
    g.held = _mm256_cmpeq_epi32(g.decay, _mm256_set1_epi32(-1));
    g.lastFrame = pairs(last);
    g.base = _mm256_setr_epi64x(base[0], base[1], base[2], base[3]);
}

// The lanes' stereo contribution at the current position and amplitude.
AVX2_TARGET inline __m256i contribution(const Group& g) {
    // Positions are never negative: the even lane times 4 is the byte offset.
    __m256i offset = _mm256_mul_epu32(g.position, _mm256_set1_epi64x(4));
    __m256i address = _mm256_add_epi64(g.base, offset);
    // Per voice the 8 bytes left0 right0 left1 right1 of frames p and p + 1.
    // Four plain loads: a gather is slower here on many processors.
    alignas(32) const double* at[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), address);
    __m128d low = _mm_loadh_pd(_mm_load_sd(at[0]), at[1]);
    __m128d high = _mm_loadh_pd(_mm_load_sd(at[2]), at[3]);
    __m256i frames = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_castpd_si128(low)), _mm_castpd_si128(high), 1);
    __m256i ordered = _mm256_shuffle_epi32(frames, _MM_SHUFFLE(3, 1, 2, 0));
    __m256i x0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(ordered, ordered), 16);
    __m256i x1 = _mm256_srai_epi32(_mm256_unpackhi_epi16(ordered, ordered), 16);
    __m256i fraction = _mm256_slli_epi32(g.fraction, 8);
    __m256i interpolated = _mm256_add_epi32(x0, mulfixPairs(_mm256_sub_epi32(x1, x0), fraction));
    return mulfixPairs(_mm256_slli_epi32(interpolated, 8), g.amplitude);
}

// Decays and advances; returns the lanes whose position passed the record.
AVX2_TARGET inline __m256i advance(Group& g) {
    __m256i product = _mm256_mul_epu32(g.amplitude, g.decay);
    __m256i decayed = _mm256_shuffle_epi32(product, _MM_SHUFFLE(3, 3, 1, 1));
    g.amplitude = _mm256_blendv_epi8(decayed, g.amplitude, g.held);
    __m256i sum = _mm256_add_epi32(g.fraction, g.step);
    g.position = _mm256_add_epi32(g.position, _mm256_srai_epi32(sum, 24));
    g.fraction = _mm256_and_si256(sum, _mm256_set1_epi32(0xFFFFFF));
    return _mm256_cmpgt_epi32(g.position, g.lastFrame);
}

AVX2_TARGET void store(const Group& g, int32_t (&position)[8], uint32_t (&fraction)[8], uint32_t (&amplitude)[8]) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(position), g.position);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(fraction), g.fraction);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(amplitude), g.amplitude);
}

AVX2_TARGET void writeBack(Voice& voice, int lane, const int32_t (&position)[8], const uint32_t (&fraction)[8],
                           const uint32_t (&amplitude)[8]) {
    voice.position = position[2 * lane];
    voice.fraction = fraction[2 * lane];
    voice.amplitude = amplitude[2 * lane];
}

// The rare frame where a lane reached its record's end: wrap it, or free it
// and turn the lane silent for the rest of the pass.
AVX2_TARGET void endLanes(Group& g) {
    int32_t position[8];
    uint32_t fraction[8], amplitude[8];
    store(g, position, fraction, amplitude);
    uint32_t p[kLanes], f[kLanes], s[kLanes], a[kLanes], d[kLanes], last[kLanes];
    int64_t base[kLanes];
    alignas(32) uint32_t stepLanes[8], decayLanes[8], lastLanes[8];
    alignas(32) int64_t baseLanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(stepLanes), g.step);
    _mm256_store_si256(reinterpret_cast<__m256i*>(decayLanes), g.decay);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lastLanes), g.lastFrame);
    _mm256_store_si256(reinterpret_cast<__m256i*>(baseLanes), g.base);
    for (int j = 0; j < kLanes; ++j) {
        p[j] = uint32_t(position[2 * j]);
        f[j] = fraction[2 * j];
        s[j] = stepLanes[2 * j];
        a[j] = amplitude[2 * j];
        d[j] = decayLanes[2 * j];
        last[j] = lastLanes[2 * j];
        base[j] = baseLanes[j];
        if (int32_t(p[j]) <= int32_t(last[j])) continue;
        Voice& voice = *g.voices[j];
        if (g.loop[j] == 0 || a[j] <= kSilentAmplitude) {
            writeBack(voice, j, position, fraction, amplitude);
            voice.state = kVoiceFree;
            g.voices[j] = nullptr;
            p[j] = f[j] = s[j] = a[j] = 0;
            d[j] = kNoDecay;
            last[j] = INT32_MAX;
            base[j] = int64_t(reinterpret_cast<uintptr_t>(kSilentFrames));
            continue;
        }
        int32_t q = int32_t(p[j]);
        do q -= int32_t(g.loop[j]);
        while (q > int32_t(last[j]));
        p[j] = uint32_t(q);
    }
    g.position = pairs(p);
    g.fraction = pairs(f);
    g.step = pairs(s);
    g.amplitude = pairs(a);
    g.decay = pairs(d);
    g.held = _mm256_cmpeq_epi32(g.decay, _mm256_set1_epi32(-1));
    g.lastFrame = pairs(last);
    g.base = _mm256_setr_epi64x(base[0], base[1], base[2], base[3]);
}

AVX2_TARGET void finish(const Group& g) {
    int32_t position[8];
    uint32_t fraction[8], amplitude[8];
    store(g, position, fraction, amplitude);
    for (int j = 0; j < kLanes; ++j) {
        Voice* voice = g.voices[j];
        if (voice == nullptr) continue;
        writeBack(*voice, j, position, fraction, amplitude);
        if (voice->amplitude <= kSilentAmplitude) voice->state = kVoiceFree;
    }
}

AVX2_TARGET void mixPass(Voice* const* voices, int count, int32_t* mix, int frames) {
    Group groups[kGroups];
    for (int k = 0; k < kGroups; ++k) {
        int first = k * kLanes;
        load(groups[k], voices + first, count > first ? count - first : 0);
    }
    for (int i = 0; i < frames; ++i) {
        __m256i sum = contribution(groups[0]);
        for (int k = 1; k < kGroups; ++k) sum = _mm256_add_epi32(sum, contribution(groups[k]));
        __m256i ended = advance(groups[0]);
        for (int k = 1; k < kGroups; ++k) ended = _mm256_or_si256(ended, advance(groups[k]));
        // Lanes are left/right pairs of four voices: fold them onto one pair.
        __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        half = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
        int32_t* out = mix + 2 * ptrdiff_t(i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                         _mm_add_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), half));
        if (__builtin_expect(!_mm256_testz_si256(ended, ended), 0)) {
            for (Group& g : groups) endLanes(g);
        }
    }
    for (const Group& g : groups) finish(g);
}

}  // namespace

bool mixVoicesVector(VoiceEngine* engine, int32_t* mix, int frames) {
    if (!kHasAvx2) return false;
    Voice* sounding[kVoiceCount];
    int count = 0;
    for (Voice& voice : engine->voices)
        if (voice.state != kVoiceFree) sounding[count++] = &voice;
    for (int first = 0; first < count; first += kLanes * kGroups)
        mixPass(sounding + first, count - first < kLanes * kGroups ? count - first : kLanes * kGroups, mix, frames);
    return true;
}

#else

bool mixVoicesVector(VoiceEngine*, int32_t*, int) { return false; }

#endif
