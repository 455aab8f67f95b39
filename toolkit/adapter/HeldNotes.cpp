/*
 * Keeps, per MIDI channel, the keys and pedal the instrument has been given, turns what arrives
 * during a pause into pending releases, pedal values and resets, and hands them over once as a
 * catch-up. sent runs while input flows, paused or releaseAll during a pause, and takeCatchUp or
 * sendCatchUp afterwards, which clears everything pending.
 */
#include "HeldNotes.h"

#include "toolkit/MidiMessages.h"

using midi::endsAllNotes;
using midi::isController;
using midi::isNoteOff;
using midi::isNoteOn;
using midi::kSustainPedal;
using midi::shortMessage;

void HeldNotes::sent(const MidiEvent& e) {
    // The status byte's low four bits pick one of the 16 channel entries.
    Channel& c = channels[e.status & 0x0F];
    if (isNoteOn(e))
        c.held.set(e.data1 & 0x7F);
    else if (isNoteOff(e))
        c.held.reset(e.data1 & 0x7F);
    else if (isController(e, kSustainPedal))
        c.pedal = e.data2;
    else if (endsAllNotes(e))
        c.held.reset();
}

void HeldNotes::paused(const MidiEvent& e) {
    Channel& c = channels[e.status & 0x0F];
    if (isNoteOff(e)) {
        const int key = e.data1 & 0x7F;
        // A release for a key the instrument never got, such as one whose note-on was dropped in
        // the pause, needs no catch-up.
        if (!c.held.test(key)) return;
        c.held.reset(key);
        c.released.set(key);
    } else if (isController(e, kSustainPedal)) {
        c.pendingPedal = e.data2;
    } else if (endsAllNotes(e)) {
        // The instrument never saw this reset, so every key it still holds becomes a release.
        c.released |= c.held;
        c.held.reset();
        c.pendingReset = e.data1;
        c.pendingResetValue = e.data2;
    } else {
        return;  // note-ons and everything else are not replayed
    }
    pending = true;
}

void HeldNotes::releaseAll() {
    for (Channel& c : channels) {
        // A channel with no key down and the pedal up has nothing to undo.
        if (c.held.none() && c.pedal == 0) continue;
        c.released |= c.held;
        c.held.reset();
        if (c.pedal != 0) c.pendingPedal = 0;
        pending = true;
    }
}

// Per channel: the all-notes-off message first (it may reset more than keys),
// then the pedal, so that a key released under a pedal pressed during the
// pause keeps sounding as the host means it to, then the releases.
int HeldNotes::takeCatchUp(MidiEvent* out) {
    int n = 0;
    if (!pending) return 0;
    for (int channel = 0; channel < kChannels; ++channel) {
        Channel& c = channels[channel];
        const uint8_t controlChange = uint8_t(0xB0 | channel);
        if (c.pendingReset >= 0) out[n++] = shortMessage(controlChange, uint8_t(c.pendingReset), c.pendingResetValue);
        // Only a value differing from the instrument's is sent, and c.pedal follows it.
        if (c.pendingPedal >= 0 && c.pendingPedal != c.pedal) {
            c.pedal = uint8_t(c.pendingPedal);
            out[n++] = shortMessage(controlChange, kSustainPedal, c.pedal);
        }
        // At most 1 reset + 1 pedal + 64 releases = 66 events per channel, matching
        // kMaxCatchUpEvents.
        if (int(c.released.count()) > kMaxReleasesPerChannel) {
            out[n++] = shortMessage(controlChange, 123, 0);
        } else {
            for (int key = 0; key < 128; ++key)
                if (c.released.test(key)) out[n++] = shortMessage(uint8_t(0x80 | channel), uint8_t(key), 0);
        }
        c.released.reset();
        c.pendingPedal = -1;
        c.pendingReset = -1;
    }
    pending = false;
    return n;
}

void HeldNotes::sendCatchUp(PluginInterface& plugin) {
    // Avoids handing the instrument an empty batch.
    if (!pending) return;
    plugin.sendMidiEvents(catchUp, takeCatchUp(catchUp));
}
