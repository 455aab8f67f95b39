// The last word of each MIDI message kind, for events that find no room in a
// queue: per channel the last all-notes-off message, the sustain pedal, the
// last value of every other controller, pressure, pitch bend and program, and
// per key whether it was released and struck again since. Replayed in that
// order, it leaves the instrument where the events themselves would have left
// it, except that notes struck and released inside the digest never sound and
// every note acts at once. System messages carry no lasting state and are not
// kept.
//
// Fixed size and lock-free: any number of threads may add while one thread
// takes.
#pragma once

#include "PluginInterface.h"

#include <atomic>

class MidiDigest {
public:
    static constexpr int kChannels = 16;

    // When keepNewer is set, a value already held for the event's controller
    // stays (the event is older than what the digest holds).
    void add(const MidiEvent& event, bool keepNewer = false);

    bool empty() const { return !pending.load(std::memory_order_acquire); }

    // Writes at most max events, all at frame 0, into out and answers how
    // many; what did not fit stays for the next call.
    int take(MidiEvent* out, int max);

    // Only while no other thread adds.
    void clear();

private:
    // Controller slots after the 128 controllers.
    static constexpr int kPressure = 128;
    static constexpr int kPitchBend = 129;
    static constexpr int kProgram = 130;
    static constexpr int kKeyPressure = 131;  // 128 slots, one per key
    static constexpr int kControls = kKeyPressure + 128;
    // Set in pedal when the pedal moved before the channel's all-notes-off.
    static constexpr uint16_t kPedalFirst = 0x200;

    // Each value is stored plus one, so that 0 means nothing held.
    struct Channel {
        std::atomic<uint16_t> endAll{0};  // controller << 8 | value
        std::atomic<uint16_t> pedal{0};
        std::atomic<uint16_t> controls[kControls] = {};
        std::atomic<uint64_t> releases[2] = {};  // keys to release
        std::atomic<uint8_t> strikes[128] = {};  // velocity of a key to strike after its release
    };

    void store(std::atomic<uint16_t>& slot, uint16_t value, bool keepNewer);

    Channel channels[kChannels];
    std::atomic<bool> pending{false};
};
