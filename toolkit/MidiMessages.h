// Kinds of short MIDI messages, as the event queue and the adapters tell them
// apart. Notes, the sustain pedal and the messages that end every note decide
// which notes sound: those may be delayed when a block brings more events than
// fit, but never lost.
#pragma once

#include "PluginInterface.h"

#include <cstring>

namespace midi {

constexpr uint8_t kSustainPedal = 64;

inline int kindOf(const MidiEvent& e) { return e.status & 0xF0; }
inline int channelOf(const MidiEvent& e) { return e.status & 0x0F; }

inline bool isNoteOn(const MidiEvent& e) { return kindOf(e) == 0x90 && e.data2 != 0; }
inline bool isNoteOff(const MidiEvent& e) { return kindOf(e) == 0x80 || (kindOf(e) == 0x90 && e.data2 == 0); }
inline bool isController(const MidiEvent& e, uint8_t number) { return kindOf(e) == 0xB0 && e.data1 == number; }

// The controllers on which the instrument ends every note and lifts the pedal:
// all notes off and poly mode on. All sound off and the other mode messages
// leave the notes alone, so they are ordinary controllers here.
inline bool endsAllNotes(const MidiEvent& e)
{
    return kindOf(e) == 0xB0 && (e.data1 == 123 || e.data1 == 126);
}

inline bool actsOnNotes(const MidiEvent& e)
{
    return isNoteOn(e) || isNoteOff(e) || isController(e, kSustainPedal) || endsAllNotes(e);
}

inline MidiEvent shortMessage(uint8_t status, uint8_t data1, uint8_t data2)
{
    MidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    return e;
}

}  // namespace midi
