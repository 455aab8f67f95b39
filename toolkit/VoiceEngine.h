// The electric piano's sound generation: sample descriptors and key layers
// filled once from the sample module, 64 playback voices and the stereo output
// stage. Everything per sample is integer fixed-point arithmetic:
//   0.32  unsigned 32-bit fraction (value / 2^32)
//   8.24  unsigned with 24 fraction bits
//   2.30  unsigned with 30 fraction bits
// Only the set-up that depends on the sample rate and the final conversion to
// float use floating point.
#pragma once

#include <cstddef>
#include <cstdint>

struct MidiEvent;

constexpr int kDescriptorCount = 256;
constexpr int kLayerCount = 64;
constexpr int kVoiceCount = 64;
constexpr int kLayerNotes = 128;

// Voice states.
constexpr uint32_t kVoiceFree = 0;
constexpr uint32_t kVoiceHeld = 1;
constexpr uint32_t kVoiceReleased = 2;

constexpr uint32_t kNoDecay = 0xFFFFFFFFu;          // decay value that skips the multiply
constexpr uint32_t kNoPitchRatio = 0xFFFFFFFFu;     // engine pitchRatio meaning "none"
constexpr uint32_t kDefaultCoefficient = 0xFD70A3D7u;  // 0.99
constexpr uint32_t kSilentAmplitude = 1358186u;     // at or below this (70 dB under 2^32) a voice is freed

// One loaded sample record.
struct SampleDescriptor {
    const int16_t* frames;  // stereo int16 frames (left, right); frameCount + 1 readable (guard frame)
    uint32_t frameCount;
    uint32_t loopLength;    // 0: not looped; else the loop is the last loopLength frames
    uint32_t step;          // 8.24 base playback step
    uint32_t amplitude;     // 0.32 base amplitude
    uint32_t heldDecay;     // 0.32 per-sample multiplier while held; kNoDecay: none
    uint32_t releaseDecay;  // 0.32 per-sample multiplier after release, valid at 44100 Hz
};

// One key layer; its byte image is the sample module's layer format.
struct KeyLayer {
    int32_t sampleIndex[kLayerNotes];  // descriptor index 0-255
    uint32_t pitchRatio[kLayerNotes];  // 2.30; 0x40000000 plays the record at its speed at 44100 Hz
    int32_t nextLayer[kLayerNotes];    // next layer of the note's chain; -1 or the layer itself ends it
};
static_assert(sizeof(KeyLayer) == 3 * 128 * 4);

struct Voice {
    const SampleDescriptor* sample;
    int32_t position;   // frame index
    uint32_t fraction;  // fraction of a frame, 24 bits used
    uint32_t step;      // 8.24 frames per output sample
    uint32_t amplitude; // 0.32 gain
    uint32_t decay;     // 0.32 per-sample multiplier; kNoDecay: none
    uint32_t state;     // kVoiceFree, kVoiceHeld, kVoiceReleased
    int32_t note;
    uint32_t age;       // noteCounter when the voice started
    // Below 44100 Hz the rate's level compensation no longer fits the 0.32
    // amplitude: the voice's samples are shifted left by this much more.
    uint32_t gainShift;
};

// One allocation, zero-filled when made (createVoiceEngine).
struct VoiceEngine {
    SampleDescriptor descriptors[kDescriptorCount];
    KeyLayer layers[kLayerCount];
    int16_t* sampleMemory;  // owned (new[]), every record's frames; null until a module is loaded
    KeyLayer* layerTable;   // null after clearing; layers once initialisation has run
    Voice voices[kVoiceCount];
    uint32_t noteCounter;
    int32_t sustain;        // last value of controller 64
    int32_t integratorLeft;
    int32_t integratorRight;
    float sampleRate;
    uint32_t pitchRatio;    // 0.32 step compensation above 44104 Hz; kNoPitchRatio: none
    uint32_t coefficient;   // 0.32 output integrator coefficient

    // Below 44100 Hz a 0.32 ratio cannot raise the pitch.
    uint32_t lowRatePitch;  // 4.28 step multiplier (44100 / rate); 0: unused

    // Below 44100 Hz a voice stepping faster than one frame per output sample
    // plays a copy of its record low-passed below the output's Nyquist
    // frequency, so that nothing folds down (and the integrator's gain at low
    // frequencies has nothing to raise). Made by prepareVoiceEngine, off the
    // audio thread; a copy has its record's frame numbering, so a voice can
    // move between the two at any frame.
    SampleDescriptor bandLimited[kDescriptorCount];  // frames null: no copy
    uint32_t bandLimitedStep[kDescriptorCount];      // 8.24 step each copy was made for
    const int16_t* bandLimitedSource[kDescriptorCount];
    int16_t* bandLimitedMemory;                      // owned (new[]); one copy of the records at most
    size_t bandLimitedCapacity;                      // frames
};

// Allocates a zero-filled, cleared engine; null when out of memory.
VoiceEngine* createVoiceEngine();
// Frees the sample memory and the engine; null is ignored.
void destroyVoiceEngine(VoiceEngine* engine);

// Silences and empties the engine for a (re)load: layerTable null, voices
// free, counters, sustain and integrators 0, sample memory freed, no pitch
// compensation, default coefficient. Descriptors, layers and sampleRate stay.
void clearVoiceEngine(VoiceEngine* engine);

// Rate-dependent set-up (coefficient, pitch compensation, sampleRate, the
// band-limited copies below 44100 Hz). Voices, sustain and integrators carry
// over; a voice sounding when the rate changes goes on at the new rate with
// the same pitch and level. Allocates: never call it from the audio thread.
void prepareVoiceEngine(VoiceEngine* engine, float rate);

// The band-limited copies for the engine's rate: every record some key plays
// faster than one frame per output sample gets one, filtered for the fastest
// such key. Called by prepareVoiceEngine; records whose copy is current are
// kept.
void prepareBandLimitedRecords(VoiceEngine* engine);

// Note on (velocity 1-127), note off (velocity 0), or release of every voice
// (note -1, velocity 0), starting each chain at layerTable.
void noteEvent(VoiceEngine* engine, const KeyLayer* layerTable, int note, unsigned velocity);

// Controller 64.
void sustainPedal(VoiceEngine* engine, int value);
// Controllers 123 and 126: release every voice and lift the pedal.
void allNotesOff(VoiceEngine* engine);
// Applies one queued short MIDI message (the channel is ignored).
void applyMidiEvent(VoiceEngine* engine, const MidiEvent& event);

// The 8.24 step of a voice started at the engine's rate from a descriptor's
// base step and a key layer's 2.30 ratio.
uint32_t voiceStep(const VoiceEngine* engine, uint32_t baseStep, uint32_t ratio);

// The per-sample multiplier of a released voice of this descriptor at the
// engine's rate, so that the release lasts as long in seconds at any rate.
uint32_t releaseDecayFor(const VoiceEngine* engine, const SampleDescriptor& descriptor);

// Renders frames (at most the mix buffer's frames) into left and right, sample
// i at index i * stride. mix holds 2 * frames int32 (left/right pairs).
void renderVoices(VoiceEngine* engine, int32_t* mix, float* left, float* right, int frames, int stride);

// Renders one block: walks the queued events in order and renders between
// them, in pieces of at most mixCapacity frames. Writes outputs[0] and [1].
void renderBlock(VoiceEngine* engine, int32_t* mix, int mixCapacity, const MidiEvent* events, int eventCount,
                 float** outputs, int stride, int frames);
