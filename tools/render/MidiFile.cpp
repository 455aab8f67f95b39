/*
 * Reads Standard MIDI Files into a flat, time-ordered list of channel messages stamped in seconds,
 * and writes such a list back through libsmf. On reading, readMidiFile loads the bytes and
 * parseMidi checks the header and derives the length of a tick from the division. It then runs
 * TrackReader over each MTrk chunk, merges every track's events by tick and turns ticks into
 * seconds with the tempo changes met along the way. On writing, every event goes onto one track at
 * its time in seconds. Both functions report failure through their error string.
 */
#include "MidiFile.h"

#include <smf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct SmfDeleter {
    // Lets unique_ptr call smf_delete on every return path.
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// Big-endian: the bytes 00 00 00 06 read as 6.
unsigned be32(const unsigned char* p) { return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3]; }
unsigned be16(const unsigned char* p) { return unsigned(p[0]) << 8 | p[1]; }

bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    bytes.clear();
    unsigned char chunk[65536];
    size_t got;
    // Reads 64 KiB at a time and stops adding once 1 GiB is held. The size check comes before each
    // read, so the total can pass the limit by up to one chunk. An empty file succeeds here and is
    // rejected by parseMidi.
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() < (1u << 30))
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool ok = !ferror(file);
    fclose(file);
    return ok;
}

struct TickEvent {
    uint64_t tick;
    // A nonzero tempo marks the event as a tempo change; zero tempos are never stored, which keeps
    // the two kinds apart.
    uint32_t tempo;  // microseconds per quarter note; 0 for a channel message
    uint8_t status, data1, data2;
};

// Files are read here rather than through libsmf, which asserts and reads
// past its buffers on malformed tracks: every length is checked against the
// bytes that are there.
class TrackReader {
public:
    TrackReader(const unsigned char* begin, const unsigned char* end) : p(begin), end(end) {}

    bool read(std::vector<TickEvent>& out, std::string& why)
    {
        uint64_t tick = 0;
        uint8_t running = 0;
        while (p < end) {
            uint32_t delta;
            // The track must still have a byte after the delta time, so a track that ends right
            // after a delta fails.
            if (!number(delta) || p >= end) return fail(why, "cut-off event");
            tick += delta;
            const uint8_t lead = *p++;
            if (lead == 0xFF) {
                uint32_t length;
                if (p >= end) return fail(why, "cut-off meta event");
                const uint8_t type = *p++;
                if (!number(length) || length > uint32_t(end - p)) return fail(why, "meta event longer than its track");
                // End-of-track finishes the track even if bytes follow it.
                if (type == 0x2F) return true;
                // Only a 3-byte tempo with a nonzero value is kept.
                if (type == 0x51 && length == 3 && (p[0] | p[1] | p[2])) out.push_back({tick, uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], 0, 0, 0});
                p += length;
            } else if (lead == 0xF0 || lead == 0xF7) {
                uint32_t length;
                if (!number(length) || length > uint32_t(end - p)) return fail(why, "system-exclusive message longer than its track");
                p += length;
            } else if (lead >= 0xF0) {
                return fail(why, "system message inside a track");
            } else {
                uint8_t status = lead;
                if (lead < 0x80) {
                    // Running status: a data byte reuses the last channel status, and p steps back
                    // so the byte is read as the first data byte.
                    if (!running) return fail(why, "data byte without a status");
                    status = running;
                    --p;
                }
                running = status;
                // 0xC0 to 0xDF (program change and channel pressure) carry one data byte; the
                // other channel messages carry two. Data bytes are masked to 7 bits.
                const int dataBytes = (status & 0xE0) == 0xC0 ? 1 : 2;
                if (end - p < dataBytes) return fail(why, "cut-off channel message");
                const uint8_t d1 = p[0] & 0x7F, d2 = dataBytes == 2 ? p[1] & 0x7F : 0;
                p += dataBytes;
                out.push_back({tick, 0, status, d1, d2});
            }
        }
        return true;  // a missing end-of-track event is forgiven
    }

private:
    // A variable-length number of at most four 7-bit groups, so at most 0x0FFFFFFF. The bytes 81
    // 48 give (1 << 7) | 0x48 = 200. A fifth continuation byte or the track's end fails.
    bool number(uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p >= end) return false;
            const uint8_t b = *p++;
            value = value << 7 | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    static bool fail(std::string& why, const char* what)
    {
        why = what;
        return false;
    }

    const unsigned char* p;
    const unsigned char* end;
};

bool parseMidi(const std::vector<unsigned char>& b, std::vector<TimedMidi>& events, std::string& why)
{
    // The header length must be at least 6, and headerEnd skips any longer header.
    if (b.size() < 14 || memcmp(b.data(), "MThd", 4) != 0 || be32(&b[4]) < 6) return (why = "no MThd header"), false;
    const unsigned headerEnd = 8 + be32(&b[4]);
    const unsigned format = be16(&b[8]), division = be16(&b[12]);
    if (format > 2 || headerEnd > b.size()) return (why = "bad MThd header"), false;
    double secondsPerTickAtTempo = 0;  // for ticks per quarter note, times the tempo in microseconds
    double secondsPerTickFixed = 0;    // for SMPTE time
    if (division & 0x8000) {
        // The high byte holds the negative frame rate: 0xE7 becomes -25, so 25 fps. A rate of 29
        // stands for 29.97. At 25 fps with 40 ticks per frame, a tick lasts 1/1000 s.
        const int framesPerSecond = -int(int8_t(division >> 8));
        const int ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0) return (why = "bad SMPTE division"), false;
        secondsPerTickFixed = 1.0 / ((framesPerSecond == 29 ? 29.97 : framesPerSecond) * ticksPerFrame);
    } else {
        if (division == 0) return (why = "zero ticks per quarter note"), false;
        // A tick lasts tempo × 1e-6 / division seconds. At the default 500000 µs and 480 ticks per
        // quarter note, that is about 1.04 ms.
        secondsPerTickAtTempo = 1e-6 / division;
    }

    std::vector<TickEvent> all;
    int tracks = 0;
    size_t at = headerEnd;
    // Chunks other than MTrk are skipped by their length. The number in error messages counts
    // every chunk after the header.
    for (int track = 1; at < b.size(); ++track) {
        if (b.size() - at < 8) return (why = "cut-off chunk header"), false;
        const size_t length = be32(&b[at + 4]);
        if (length > b.size() - at - 8) return (why = "chunk longer than the file"), false;
        if (memcmp(&b[at], "MTrk", 4) == 0) {
            std::vector<TickEvent> trackEvents;
            if (!TrackReader(&b[at + 8], &b[at + 8] + length).read(trackEvents, why)) {
                why = "track " + std::to_string(track) + ": " + why;
                return false;
            }
            all.insert(all.end(), trackEvents.begin(), trackEvents.end());
            ++tracks;
        }
        at += 8 + length;
    }
    if (tracks == 0) return (why = "no tracks"), false;
    // The stable sort keeps each track's own order and puts earlier tracks first among events on
    // the same tick.
    std::stable_sort(all.begin(), all.end(), [](const TickEvent& x, const TickEvent& y) { return x.tick < y.tick; });

    events.clear();
    uint32_t tempo = 500000;
    uint64_t tempoTick = 0;
    double tempoSeconds = 0;
    // Each tempo change anchors a (tick, seconds) pair, and later ticks are measured from the last
    // anchor. With division 480 and a change from 500000 to 250000 at tick 960, tick 960 falls at
    // 1.0 s and tick 1440 at 1.25 s. SMPTE files ignore tempo entirely.
    for (const TickEvent& e : all) {
        const double seconds = secondsPerTickFixed > 0 ? double(e.tick) * secondsPerTickFixed
                                                       : tempoSeconds + double(e.tick - tempoTick) * tempo * secondsPerTickAtTempo;
        if (e.tempo) {
            tempoSeconds = seconds;
            tempoTick = e.tick;
            tempo = e.tempo;
        } else {
            events.push_back({seconds, e.status, e.data1, e.data2});
        }
    }
    return true;
}

}  // namespace

// Errors are prefixed with the path. A parse failure also carries the reason, including the track
// number when a track is at fault.
bool readMidiFile(const std::string& path, std::vector<TimedMidi>& events, std::string& error)
{
    std::vector<unsigned char> bytes;
    if (!readWholeFile(path, bytes)) {
        error = path + ": cannot read";
        return false;
    }
    std::string why;
    if (!parseMidi(bytes, events, why)) {
        error = path + ": not a readable Standard MIDI File (" + why + ")";
        return false;
    }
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
        // Messages from 0xC0 to 0xDF are sent as two bytes, with -1 for the absent third byte.
        const int length = (m.status & 0xE0) == 0xC0 ? 2 : 3;
        smf_event_t* event = smf_event_new_from_bytes(m.status, m.data1, length == 3 ? m.data2 : -1);
        if (!event) {
            error = "bad MIDI message";
            return false;
        }
        // libsmf places each event by its time in seconds. The first event it rejects ends the
        // write before anything is saved.
        smf_track_add_event_seconds(track, event, m.seconds);
    }
    if (smf_save(smf.get(), path.c_str()) != 0) {
        error = path + ": cannot write";
        return false;
    }
    return true;
}
