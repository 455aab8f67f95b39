/*
 * Condenses MIDI channel messages into per-channel slots that keep the latest value of each kind,
 * then replays them as short messages. add writes one slot per message: a strike velocity or a
 * release bit per key, the pedal, an end-all, or a controller value stored plus one, so that zero
 * marks an empty slot. take drains the slots channel by channel in a fixed order and leaves
 * pending set when out fills first, so a later call resumes. clear empties every slot.
 */
#include "MidiDigest.h"

#include "MidiMessages.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Fills out up to max events; full() says when to stop.
struct Writer {
    MidiEvent* out;
    int max;
    int n = 0;

    bool full() const { return n >= max; }
    void put(int status, int data1, int data2)
    {
        out[n++] = midi::shortMessage(uint8_t(status), uint8_t(data1), uint8_t(data2));
    }
};

}  // namespace

// Stores value plus one. With keepNewer the write lands only in an empty slot, so a newest-first
// replay keeps the newest value: writing 5 and then 9 into an empty slot leaves 6.
void MidiDigest::store(std::atomic<uint16_t>& slot, uint16_t value, bool keepNewer)
{
    if (!keepNewer) {
        slot.store(uint16_t(value + 1), kRelaxed);
        return;
    }
    uint16_t none = 0;
    slot.compare_exchange_strong(none, uint16_t(value + 1), kRelaxed);
}

void MidiDigest::add(const MidiEvent& e, bool keepNewer)
{
    // Only channel voice messages (status 0x80-0xEF) are kept; system messages are dropped.
    if (e.status < 0x80 || e.status >= 0xF0)
        return;
    Channel& c = channels[midi::channelOf(e)];
    const int key = e.data1 & 0x7F;
    if (midi::isNoteOff(e)) {
        c.strikes[key].store(0, kRelaxed);
        // Key 70 sets bit 6 of releases[1]; take rebuilds the key as 1 * 64 + 6.
        c.releases[key >> 6].fetch_or(uint64_t(1) << (key & 63), kRelaxed);
    } else if (midi::isNoteOn(e)) {
        c.strikes[key].store(e.data2, kRelaxed);
    } else if (midi::isController(e, midi::kSustainPedal)) {
        store(c.pedal, e.data2, keepNewer);
    } else if (midi::endsAllNotes(e)) {
        // Notes struck before it need no strike. Releases stay: a spare
        // note-off costs nothing where a lost one leaves a note sounding.
        c.endAll.store(uint16_t((e.data1 << 8 | e.data2) + 1), kRelaxed);
        for (auto& strike : c.strikes)
            strike.store(0, kRelaxed);
        // A pedal value already held when the end-all arrives is flagged, so take sends it ahead
        // of the end-all.
        if (c.pedal.load(kRelaxed) & ~kPedalFirst)
            c.pedal.fetch_or(kPedalFirst, kRelaxed);
    } else {
        switch (midi::kindOf(e)) {
        case 0xA0:
            store(c.controls[kKeyPressure + key], e.data2, keepNewer);
            break;
        case 0xB0:
            if (e.data1 < 128)
                store(c.controls[e.data1], e.data2, keepNewer);
            break;
        case 0xC0:
            store(c.controls[kProgram], e.data1, keepNewer);
            break;
        case 0xD0:
            store(c.controls[kPressure], e.data1, keepNewer);
            break;
        default:  // 0xE0
            // Pitch bend packs both 7-bit bytes: data1 0 and data2 0x40 give 0x2000, stored as
            // 0x2001.
            store(c.controls[kPitchBend], uint16_t((e.data1 & 0x7F) | (e.data2 & 0x7F) << 7), keepNewer);
            break;
        }
    }
    // Release pairs with take's acquire exchange, so the relaxed slot writes made before it are
    // seen there.
    pending.store(true, std::memory_order_release);
}

int MidiDigest::take(MidiEvent* out, int max)
{
    // A max below 1 returns at once and leaves pending set for a later call.
    if (max < 1 || !pending.exchange(false, std::memory_order_acquire))
        return 0;
    Writer w{out, max};
    for (int ch = 0; ch < kChannels; ++ch) {
        Channel& c = channels[ch];
        const int control = 0xB0 | ch;
        auto takePedal = [&] {
            if (uint16_t pedal = c.pedal.exchange(0, kRelaxed) & ~kPedalFirst)
                w.put(control, midi::kSustainPedal, pedal - 1);
        };

        // Per channel the order is: a pedal that preceded the end-all, the end-all, any later
        // pedal, controllers, releases, then strikes.
        if ((c.pedal.load(kRelaxed) & kPedalFirst) != 0) {
            if (w.full())
                goto unfinished;
            takePedal();
        }
        if (c.endAll.load(kRelaxed) != 0) {
            if (w.full())
                goto unfinished;
            const int endAll = c.endAll.exchange(0, kRelaxed) - 1;
            w.put(control, endAll >> 8, endAll & 0xFF);
        }
        if (c.pedal.load(kRelaxed) != 0) {
            if (w.full())
                goto unfinished;
            takePedal();
        }
        for (int slot = 0; slot < kControls; ++slot) {
            if (c.controls[slot].load(kRelaxed) == 0)
                continue;
            if (w.full())
                goto unfinished;
            const int v = c.controls[slot].exchange(0, kRelaxed) - 1;
            if (slot < 128)
                w.put(control, slot, v);
            else if (slot == kPressure)
                w.put(0xD0 | ch, v, 0);
            else if (slot == kPitchBend)
                w.put(0xE0 | ch, v & 0x7F, v >> 7);
            else if (slot == kProgram)
                w.put(0xC0 | ch, v, 0);
            else
                w.put(0xA0 | ch, slot - kKeyPressure, v);
        }
        for (int half = 0; half < 2; ++half) {
            uint64_t keys = c.releases[half].exchange(0, kRelaxed);
            for (; keys != 0; keys &= keys - 1) {
                if (w.full()) {
                    // Release bits not yet written go back, so the next take sends them.
                    c.releases[half].fetch_or(keys, kRelaxed);
                    goto unfinished;
                }
                w.put(0x80 | ch, half * 64 + __builtin_ctzll(keys), 0);
            }
        }
        for (int key = 0; key < 128; ++key) {
            if (c.strikes[key].load(kRelaxed) == 0)
                continue;
            if (w.full())
                goto unfinished;
            if (const uint8_t velocity = c.strikes[key].exchange(0, kRelaxed))
                w.put(0x90 | ch, key, velocity);
        }
    }
    return w.n;

unfinished:
    // Slots not yet read stay filled; pending is raised again so the next take continues from
    // them.
    pending.store(true, std::memory_order_release);
    return w.n;
}

void MidiDigest::clear()
{
    for (Channel& c : channels) {
        c.endAll.store(0, kRelaxed);
        c.pedal.store(0, kRelaxed);
        for (auto& slot : c.controls)
            slot.store(0, kRelaxed);
        c.releases[0].store(0, kRelaxed);
        c.releases[1].store(0, kRelaxed);
        for (auto& strike : c.strikes)
            strike.store(0, kRelaxed);
    }
    pending.store(false, std::memory_order_release);
}
