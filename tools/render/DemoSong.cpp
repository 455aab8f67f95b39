// zelvane-demo-midi OUTPUT.mid: writes the demo piece, eight bars of chords
// under a melody with the sustain pedal changed at every bar, then a final
// chord and all notes off.
#include <cstdio>
#include <vector>

#include "MidiFile.h"

namespace {

constexpr double kBeat = 60.0 / 96.0;  // seconds per beat at 96 bpm

struct Note {
    double beat, length;
    int key, velocity;
};

void addNote(std::vector<TimedMidi>& out, const Note& n)
{
    out.push_back({n.beat * kBeat, 0x90, uint8_t(n.key), uint8_t(n.velocity)});
    out.push_back({(n.beat + n.length) * kBeat, 0x80, uint8_t(n.key), 64});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.mid\n", argv[0]);
        return 2;
    }
    // Bass note, then the chord's voicing, one chord per bar.
    const std::vector<std::vector<int>> chords = {
        {41, 57, 60, 64, 67}, {40, 55, 59, 62},     {38, 53, 57, 60, 64}, {43, 53, 59, 62, 64},
        {36, 52, 55, 59, 62}, {45, 60, 64, 67, 71}, {38, 53, 57, 60},     {43, 53, 59, 62},
        {36, 52, 55, 59, 64},
    };
    // Melody as (key, beats), bar after bar.
    const std::vector<std::vector<std::pair<int, double>>> melody = {
        {{76, 1}, {79, 1}, {81, 2}},          {{79, 1.5}, {76, 0.5}, {74, 2}}, {{77, 1}, {76, 1}, {74, 1}, {72, 1}},
        {{74, 2}, {71, 1}, {67, 1}},          {{76, 1}, {79, 1}, {83, 2}},     {{81, 1.5}, {79, 0.5}, {76, 2}},
        {{77, 1}, {81, 1}, {79, 1}, {77, 1}}, {{74, 2}, {77, 1}, {71, 1}},     {{72, 4}},
    };

    std::vector<TimedMidi> events;
    for (size_t bar = 0; bar < chords.size(); ++bar) {
        const double start = 4.0 * bar;
        const bool last = bar + 1 == chords.size();
        const double length = last ? 6.0 : 3.9;
        addNote(events, {start, length, chords[bar][0], 96});
        for (size_t k = 1; k < chords[bar].size(); ++k) addNote(events, {start + 0.02 * k, length, chords[bar][k], 80 + 2 * int(k)});
        if (!last)
            for (size_t k = 1; k < chords[bar].size(); ++k) addNote(events, {start + 2.5, 0.4, chords[bar][k], 64});
        double beat = start;
        for (auto [key, beats] : melody[bar]) {
            addNote(events, {beat, beats * 0.95, key, 112});
            beat += beats;
        }
        // Pedal lifted just before each bar line and pressed just after it.
        events.push_back({(start + 0.1) * kBeat, 0xB0, 64, 127});
        if (!last) events.push_back({(start + 3.95) * kBeat, 0xB0, 64, 0});
    }
    const double end = 4.0 * (chords.size() - 1) + 7.0;
    events.push_back({end * kBeat, 0xB0, 64, 0});
    events.push_back({(end + 0.5) * kBeat, 0xB0, 123, 0});

    std::string error;
    if (!writeMidiFile(argv[1], events, error)) {
        fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
