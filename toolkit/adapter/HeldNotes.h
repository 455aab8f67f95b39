// What the instrument has been told about keys and sustain pedals, per MIDI
// channel, so that an adapter can pause the instrument's MIDI input (a bypass,
// a suspension) without replaying afterwards what the host played meanwhile,
// and without leaving a note sounding that the host has released.
//
// While paused, note-ons are dropped; releases, pedal moves and all-notes-off
// messages are remembered and handed to the instrument as one catch-up at
// frame 0 of the first block after the pause. Fixed size, no allocation and
// no lock: one thread (the one that hands events to the instrument) uses it.
#pragma once

#include <bitset>
#include <cstdint>

#include "toolkit/PluginInterface.h"

class HeldNotes {
public:
    static constexpr int kChannels = 16;
    // Past this many keys to release on one channel, the catch-up releases the
    // channel with one all-notes-off instead, so a catch-up always fits the
    // instrument's queue.
    static constexpr int kMaxReleasesPerChannel = 64;
    static constexpr int kMaxCatchUpEvents = kChannels * (kMaxReleasesPerChannel + 2);

    // An event on its way to the instrument.
    void sent(const MidiEvent& event);
    // An event the host sent while the input is paused.
    void paused(const MidiEvent& event);
    // For a pause in which the host tells nothing (a deactivation): every held
    // key and pedal counts as released.
    void releaseAll();

    bool hasCatchUp() const { return pending; }
    // Writes the catch-up into out (room for kMaxCatchUpEvents) and answers
    // how many events it holds; they are sent with it.
    int takeCatchUp(MidiEvent* out);
    // Queues the catch-up, if there is one, into the instrument: it acts at
    // frame 0, ahead of the block's own events.
    void sendCatchUp(PluginInterface& plugin);

private:
    struct Channel {
        std::bitset<128> held;      // keys the instrument holds
        std::bitset<128> released;  // held keys the host released during the pause
        uint8_t pedal = 0;          // the pedal value the instrument has
        int16_t pendingPedal = -1;  // the host's pedal value after the pause, or -1
        int16_t pendingReset = -1;  // the last all-notes-off controller of the pause, or -1
        uint8_t pendingResetValue = 0;
    };

    Channel channels[kChannels];
    bool pending = false;
    MidiEvent catchUp[kMaxCatchUpEvents];
};
