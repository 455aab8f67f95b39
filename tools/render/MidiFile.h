// Standard MIDI Files in and out, as timed short messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimedMidi {
    double seconds;
    uint8_t status, data1, data2;
};

// Reads the channel messages of every track in time order, following tempo
// changes (meta events and system-exclusive messages are skipped otherwise).
// On a malformed file returns false with why.
bool readMidiFile(const std::string& path, std::vector<TimedMidi>& events, std::string& error);

// Writes the messages as a one-track file at the given tempo.
bool writeMidiFile(const std::string& path, const std::vector<TimedMidi>& events, std::string& error);
