#include "MidiFile.h"

#include <smf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

unsigned be32(const unsigned char* p) { return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3]; }
unsigned be16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

// The header and the chunk framing, checked before libsmf sees the bytes:
// libsmf copies chunks by their stated length and does not free its work when
// it rejects a header.
bool hasSoundFraming(const std::vector<unsigned char>& b)
{
    if (b.size() < 14 || b.size() > (1u << 30) || memcmp(b.data(), "MThd", 4) != 0 || be32(&b[4]) != 6) return false;
    const unsigned format = be16(&b[8]), tracks = be16(&b[10]), division = be16(&b[12]);
    if (format > 2 || tracks < 1 || division == 0 || (division & 0x8000)) return false;
    size_t at = 14;
    while (at < b.size()) {
        if (b.size() - at < 8 || be32(&b[at + 4]) > b.size() - at - 8) return false;
        at += 8 + be32(&b[at + 4]);
    }
    return true;
}

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

}  // namespace

bool readMidiFile(const std::string& path, std::vector<TimedMidi>& events, std::string& error)
{
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, bytes)) {
        error = path + ": cannot read";
        return false;
    }
    std::unique_ptr<smf_t, SmfDeleter> smf(hasSoundFraming(bytes) ? smf_load_from_memory(bytes.data(), int(bytes.size())) : nullptr);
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
