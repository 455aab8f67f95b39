// The voice mixer with four voices side by side in each AVX2 register, two
// registers per pass. Each voice fills one 64-bit lane: its left and right
// channel in the two 32-bit halves, its factors (fraction, amplitude, decay)
// in the lower half, where the 32 x 32 -> 64-bit multiplies read them for
// both channels. The results are the plain mixer's, bit for bit.
#include "VoiceMix.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#include <algorithm>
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
    __m256i cursor;      // per voice 32.32: position, then the fraction as 0.32 (24 bits used)
    __m256i step;        // per voice 8.24 step in the cursor's form
    __m256i lastCursor;  // the cursor of the record's last frame's last fraction
    __m256i amplitude;   // 0.32, in each voice's even lane
    __m256i decay;       // 0.32, in each voice's even lane
    __m256i held;        // all ones where the decay is skipped
    __m256i base;        // the records' frames, as 64-bit addresses
    __m256i shift;       // per voice 8 + its gain shift, in both halves (shifted passes only)
    Voice* voices[kLanes];
    uint32_t loop[kLanes];
};

// Upper 32 bits of each lane's unsigned 64-bit product with a factor taken
// from the even lane of each 64-bit pair.
AVX2_TARGET inline __m256i mulhiPairs(__m256i value, __m256i pairFactor) {
    __m256i even = _mm256_mul_epu32(value, pairFactor);
    __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(value, 32), pairFactor);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

// mulfix on magnitudes, with the sign put back (truncation toward zero).
AVX2_TARGET inline __m256i mulfixPairs(__m256i value, __m256i pairFactor) {
    return _mm256_sign_epi32(mulhiPairs(_mm256_abs_epi32(value), pairFactor), value);
}

// The fields of a group, one 64-bit entry per voice (amplitude and decay in
// the low half), for the set-up and the rare scalar work.
struct alignas(32) Unpacked {
    int64_t cursor[kLanes], step[kLanes], lastCursor[kLanes], base[kLanes];
    uint64_t amplitude[kLanes], decay[kLanes];

    void silence(int j) {
        cursor[j] = step[j] = 0;
        lastCursor[j] = INT64_MAX;
        base[j] = int64_t(reinterpret_cast<uintptr_t>(kSilentFrames));
        amplitude[j] = 0;
        decay[j] = kNoDecay;
    }
};

AVX2_TARGET inline __m256i loadLanes(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
AVX2_TARGET inline void storeLanes(void* p, __m256i v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }

AVX2_TARGET void pack(Group& g, const Unpacked& u) {
    g.cursor = loadLanes(u.cursor);
    g.step = loadLanes(u.step);
    g.lastCursor = loadLanes(u.lastCursor);
    g.base = loadLanes(u.base);
    g.amplitude = loadLanes(u.amplitude);
    g.decay = loadLanes(u.decay);
    g.held = _mm256_cmpeq_epi32(g.decay, _mm256_set1_epi32(-1));
}

AVX2_TARGET void unpack(const Group& g, Unpacked& u) {
    storeLanes(u.cursor, g.cursor);
    storeLanes(u.step, g.step);
    storeLanes(u.lastCursor, g.lastCursor);
    storeLanes(u.base, g.base);
    storeLanes(u.amplitude, _mm256_and_si256(g.amplitude, _mm256_set1_epi64x(0xFFFFFFFF)));
    storeLanes(u.decay, _mm256_and_si256(g.decay, _mm256_set1_epi64x(0xFFFFFFFF)));
}

void writeBack(Voice& voice, const Unpacked& u, int j) {
    voice.position = int32_t(u.cursor[j] >> 32);
    voice.fraction = uint32_t(u.cursor[j]) >> 8;
    voice.amplitude = uint32_t(u.amplitude[j]);
}

// One lane's starting values; a missing voice gives a silent lane.
struct Lane {
    int64_t cursor, step, lastCursor, base;
    uint64_t amplitude, decay;
    uint32_t loop;
};

inline Lane laneOf(const Voice* v) {
    if (v == nullptr)
        return Lane{0, 0, INT64_MAX, int64_t(reinterpret_cast<uintptr_t>(kSilentFrames)), 0, kNoDecay, 0};
    const SampleDescriptor& s = *v->sample;
    // One 64-bit add per frame does the 24-bit fraction's carry into the
    // position, as long as fraction + step stays below 2^31 (noteEvent's limit).
    return Lane{int64_t(uint64_t(int64_t(v->position)) << 32) + (v->fraction << 8),
                int64_t(uint64_t(v->step >> 24) << 32) + ((v->step & 0xFFFFFF) << 8),
                int64_t(uint64_t(s.frameCount) << 32) - 1,
                int64_t(reinterpret_cast<uintptr_t>(s.frames)),
                v->amplitude,
                v->decay,
                s.loopLength < s.frameCount ? s.loopLength : s.frameCount};
}

// Built from registers: a wide load right after the narrow stores that wrote
// its lanes would wait for them to reach the cache.
template <bool Shifted>
AVX2_TARGET void load(Group& g, Voice* const* voices, int count) {
    for (int j = 0; j < kLanes; ++j) g.voices[j] = j < count ? voices[j] : nullptr;
    const Lane a = laneOf(g.voices[0]), b = laneOf(g.voices[1]), c = laneOf(g.voices[2]), d = laneOf(g.voices[3]);
    g.cursor = _mm256_setr_epi64x(a.cursor, b.cursor, c.cursor, d.cursor);
    g.step = _mm256_setr_epi64x(a.step, b.step, c.step, d.step);
    g.lastCursor = _mm256_setr_epi64x(a.lastCursor, b.lastCursor, c.lastCursor, d.lastCursor);
    g.base = _mm256_setr_epi64x(a.base, b.base, c.base, d.base);
    g.amplitude = _mm256_setr_epi64x(int64_t(a.amplitude), int64_t(b.amplitude), int64_t(c.amplitude),
                                     int64_t(d.amplitude));
    g.decay = _mm256_setr_epi64x(int64_t(a.decay), int64_t(b.decay), int64_t(c.decay), int64_t(d.decay));
    g.held = _mm256_cmpeq_epi32(g.decay, _mm256_set1_epi32(-1));
    g.loop[0] = a.loop;
    g.loop[1] = b.loop;
    g.loop[2] = c.loop;
    g.loop[3] = d.loop;
    if (Shifted) {
        int shift[kLanes];
        for (int j = 0; j < kLanes; ++j) shift[j] = 8 + int(g.voices[j] ? g.voices[j]->gainShift : 0);
        g.shift = _mm256_setr_epi32(shift[0], shift[0], shift[1], shift[1], shift[2], shift[2], shift[3], shift[3]);
    }
}

// The lanes' stereo contribution at the current position and amplitude.
// Shifted: some voice of the pass has a gain shift (below 44100 Hz only).
template <bool Shifted>
AVX2_TARGET inline __m256i contribution(const Group& g) {
    __m256i offset = _mm256_and_si256(_mm256_srli_epi64(g.cursor, 30), _mm256_set1_epi64x(~int64_t(3)));
    __m256i address = _mm256_add_epi64(g.base, offset);
    // Per voice the 8 bytes left0 right0 left1 right1 of frames p and p + 1,
    // by four plain loads: a gather is slower on many processors, and so is
    // taking the addresses out of the register lane by lane.
    alignas(32) const int16_t* at[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), address);
    asm("" : "+m"(at));
    auto eight = [](const int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
    __m256i ac = _mm256_blend_epi32(_mm256_castsi128_si256(eight(at[0])), _mm256_broadcastq_epi64(eight(at[2])), 0xF0);
    __m256i bd = _mm256_blend_epi32(_mm256_castsi128_si256(eight(at[1])), _mm256_broadcastq_epi64(eight(at[3])), 0xF0);
    // Frame p of voices a and b, then frame p + 1 of both (c and d above).
    __m256i ordered = _mm256_unpacklo_epi32(ac, bd);
    __m256i x0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(ordered, ordered), 16);
    __m256i x1 = _mm256_srai_epi32(_mm256_unpackhi_epi16(ordered, ordered), 16);
    // The cursor's even lane is the fraction as 0.32.
    __m256i interpolated = _mm256_add_epi32(x0, mulfixPairs(_mm256_sub_epi32(x1, x0), g.cursor));
    const __m256i widened = Shifted ? _mm256_sllv_epi32(interpolated, g.shift) : _mm256_slli_epi32(interpolated, 8);
    return mulfixPairs(widened, g.amplitude);
}

// Which lanes of a pass decay: none, all (silent lanes count as either, their
// amplitude is 0), or some.
enum class Decay { None, All, Some };

// Decays and advances.
template <Decay Kind>
AVX2_TARGET inline void advance(Group& g) {
    if (Kind != Decay::None) {
        __m256i decayed = _mm256_srli_epi64(_mm256_mul_epu32(g.amplitude, g.decay), 32);
        g.amplitude = Kind == Decay::All ? decayed : _mm256_blendv_epi8(decayed, g.amplitude, g.held);
    }
    g.cursor = _mm256_add_epi64(g.cursor, g.step);
}

// How many frames can pass before a lane of the group could pass its
// record's end (one fewer than the quotient, against rounding).
AVX2_TARGET int64_t quietFrames(const Group& g, int frames) {
    // Usually every lane stays inside its record for all the frames asked.
    const __m256i n = _mm256_set1_epi64x(frames);
    __m256i travel = _mm256_add_epi64(_mm256_mul_epu32(g.step, n),
                                      _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(g.step, 32), n), 32));
    __m256i beyond = _mm256_cmpgt_epi64(_mm256_add_epi64(g.cursor, travel), g.lastCursor);
    if (_mm256_testz_si256(beyond, beyond)) return frames;

    alignas(32) int64_t cursor[kLanes], step[kLanes], last[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(cursor), g.cursor);
    _mm256_store_si256(reinterpret_cast<__m256i*>(step), g.step);
    _mm256_store_si256(reinterpret_cast<__m256i*>(last), g.lastCursor);
    int64_t quiet = INT32_MAX;
    for (int j = 0; j < kLanes; ++j) {
        if (step[j] == 0) continue;
        double ahead = double(last[j] - cursor[j]) / double(step[j]) - 1.0;
        if (ahead < double(quiet)) quiet = ahead > 0.0 ? int64_t(ahead) : 0;
    }
    return quiet;
}

// The rare frame where a lane reached its record's end: wrap it, or free it
// and turn the lane silent for the rest of the pass.
AVX2_TARGET void endLanes(Group& g) {
    Unpacked u;
    unpack(g, u);
    for (int j = 0; j < kLanes; ++j) {
        if (u.cursor[j] <= u.lastCursor[j]) continue;
        Voice& voice = *g.voices[j];
        if (g.loop[j] == 0 || uint32_t(u.amplitude[j]) <= kSilentAmplitude >> voice.gainShift) {
            writeBack(voice, u, j);
            voice.state = kVoiceFree;
            g.voices[j] = nullptr;
            u.silence(j);
            continue;
        }
        const int64_t loop = int64_t(uint64_t(g.loop[j]) << 32);
        do u.cursor[j] -= loop;
        while (u.cursor[j] > u.lastCursor[j]);
    }
    pack(g, u);
}

// Writes the lanes back; the quiet voices are freed only when the render ends.
template <bool Shifted>
AVX2_TARGET void finish(const Group& g, bool renderEnds) {
    Unpacked u;
    unpack(g, u);
    for (int j = 0; j < kLanes; ++j) {
        Voice* voice = g.voices[j];
        if (voice == nullptr) continue;
        writeBack(*voice, u, j);
        const uint32_t silent = Shifted ? kSilentAmplitude >> voice->gainShift : kSilentAmplitude;
        if (renderEnds && voice->amplitude <= silent) voice->state = kVoiceFree;
    }
}

template <Decay Kind, bool Shifted>
AVX2_TARGET inline void mixFrame(Group (&groups)[kGroups], __m256i& sum) {
    __m256i frame = contribution<Shifted>(groups[0]);
    for (int k = 1; k < kGroups; ++k) frame = _mm256_add_epi32(frame, contribution<Shifted>(groups[k]));
    for (int k = 0; k < kGroups; ++k) advance<Kind>(groups[k]);
    sum = _mm256_add_epi32(sum, frame);
}

// Adds up to eight voices into sums, one register of four left/right pairs
// per frame.
template <Decay Kind, bool Shifted>
AVX2_TARGET void mixPass(Voice* const* voices, int count, __m256i* sums, int frames, bool renderEnds) {
    Group groups[kGroups];
    for (int k = 0; k < kGroups; ++k) {
        int first = k * kLanes;
        load<Shifted>(groups[k], voices + first, count > first ? count - first : 0);
    }
    int i = 0;
    while (i < frames) {
        // Frames in which no lane can reach its record's end need no check.
        int64_t quiet = quietFrames(groups[0], frames - i);
        for (int k = 1; k < kGroups; ++k) quiet = std::min(quiet, quietFrames(groups[k], frames - i));
        int stop = quiet < frames - i ? i + int(quiet) : frames;
        for (; i < stop; ++i) mixFrame<Kind, Shifted>(groups, sums[i]);
        if (i == frames) break;
        mixFrame<Kind, Shifted>(groups, sums[i++]);
        __m256i ended = _mm256_cmpgt_epi64(groups[0].cursor, groups[0].lastCursor);
        for (int k = 1; k < kGroups; ++k)
            ended = _mm256_or_si256(ended, _mm256_cmpgt_epi64(groups[k].cursor, groups[k].lastCursor));
        if (!_mm256_testz_si256(ended, ended))
            for (Group& g : groups) endLanes(g);
    }
    for (const Group& g : groups) finish<Shifted>(g, renderEnds);
}

// Frames per round of passes: the sums stay in the first-level cache.
constexpr int kChunk = 128;

template <bool Shifted>
AVX2_TARGET void mixPasses(Voice* const* sounding, int count, int decaying, __m256i* sums, int frames,
                           bool renderEnds) {
    for (int first = 0; first < count; first += kLanes * kGroups) {
        int n = count - first < kLanes * kGroups ? count - first : kLanes * kGroups;
        if (first + n <= decaying) mixPass<Decay::All, Shifted>(sounding + first, n, sums, frames, renderEnds);
        else if (first >= decaying) mixPass<Decay::None, Shifted>(sounding + first, n, sums, frames, renderEnds);
        else mixPass<Decay::Some, Shifted>(sounding + first, n, sums, frames, renderEnds);
    }
}

AVX2_TARGET void mixChunk(VoiceEngine* engine, int32_t* mix, int frames, bool renderEnds) {
    // Decaying voices first, then held ones, so that most passes are all of
    // one kind; the order of the voices does not change the sums.
    Voice* sounding[kVoiceCount];
    int decaying = 0, held = kVoiceCount;
    uint32_t shifts = 0;
    for (Voice& voice : engine->voices) {
        if (voice.state == kVoiceFree) continue;
        if (voice.decay != kNoDecay) sounding[decaying++] = &voice;
        else sounding[--held] = &voice;
        shifts |= voice.gainShift;
    }
    int count = decaying;
    for (int i = held; i < kVoiceCount; ++i) sounding[count++] = sounding[i];
    if (count == 0) return;

    __m256i sums[kChunk];
    for (int i = 0; i < frames; ++i) sums[i] = _mm256_setzero_si256();
    if (shifts != 0) mixPasses<true>(sounding, count, decaying, sums, frames, renderEnds);
    else mixPasses<false>(sounding, count, decaying, sums, frames, renderEnds);
    // Fold each register's four pairs onto one left/right pair.
    for (int i = 0; i < frames; ++i) {
        __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sums[i]), _mm256_extracti128_si256(sums[i], 1));
        half = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
        int32_t* out = mix + 2 * ptrdiff_t(i);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                         _mm_add_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), half));
    }
}

}  // namespace

bool mixVoicesVector(VoiceEngine* engine, int32_t* mix, int frames) {
    if (!kHasAvx2) return false;
    for (int start = 0; start < frames; start += kChunk) {
        int n = frames - start < kChunk ? frames - start : kChunk;
        mixChunk(engine, mix + 2 * ptrdiff_t(start), n, start + n >= frames);
    }
    return true;
}

#else

bool mixVoicesVector(VoiceEngine*, int32_t*, int) { return false; }

#endif
