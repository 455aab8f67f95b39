#include "MidiFile.h"

#include <smf.h>

#include <algorithm>
#include <memory>

namespace {

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

}  // namespace

bool readMidiFile(const std::string& path, std::vector<TimedMidi>& events, std::string& error)
{
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_load(path.c_str()));
    if (!smf) {
        error = path + ": not a readable Standard MIDI File";
        return false;
    }
    events.clear();
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        if (smf_event_is_metadata(event) || smf_event_is_sysex(event)) continue;
        const unsigned char* b = event->midi_buffer;
        const int length = event->midi_buffer_length;
        if (length < 1 || b[0] < 0x80 || b[0] >= 0xF0) continue;
        events.push_back({event->time_seconds, b[0], uint8_t(length > 1 ? b[1] : 0), uint8_t(length > 2 ? b[2] : 0)});
    }
    std::stable_sort(events.begin(), events.end(), [](const TimedMidi& a, const TimedMidi& b) { return a.seconds < b.seconds; });
    return true;
}

bool writeMidiFile(const std::string& path, const std::vector<TimedMidi>& events, std::string& error)
{
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_new());
    smf_track_t* track = smf ? smf_track_new() : nullptr;
    if (!track) {
        error = "out of memory";
        return false;
    }
    smf_add_track(smf.get(), track);
    for (const TimedMidi& m : events) {
        const int length = (m.status & 0xE0) == 0xC0 ? 2 : 3;
        smf_event_t* event = smf_event_new_from_bytes(m.status, m.data1, length == 3 ? m.data2 : -1);
        if (!event) {
            error = "bad MIDI message";
            return false;
        }
        smf_track_add_event_seconds(track, event, m.seconds);
    }
    if (smf_save(smf.get(), path.c_str()) != 0) {
        error = path + ": cannot write";
        return false;
    }
    return true;
}
