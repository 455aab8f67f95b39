#include "EventBacklog.h"

#include "MidiMessages.h"

#include <algorithm>
#include <cstring>

void EventBacklog::add(const MidiEvent& e)
{
    if (midi::actsOnNotes(e)) {
        if (!digestHoldsNotes) {
            if (count == kCapacity)
                foldControllers();
            if (count < kCapacity) {
                events[count++] = e;
                return;
            }
        }
        digest.add(e);
        digestHoldsNotes = true;
        return;
    }
    // A controller the digest holds an older value of must not act before it.
    if (count < kCapacity && digest.empty()) {
        events[count++] = e;
        return;
    }
    digest.add(e);
}

void EventBacklog::foldControllers()
{
    // Newest first, so that each controller's last value is the one kept.
    for (int i = count - 1; i >= 0; --i)
        if (!midi::actsOnNotes(events[i]))
            digest.add(events[i], true);
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (midi::actsOnNotes(events[i]))
            events[kept++] = events[i];
    count = kept;
}

void EventBacklog::settle(MidiEvent* queue, int& queued, int capacity)
{
    if (count == 0)
        return;
    const int total = queued + count;
    int notes = 0;
    for (int i = 0; i < queued; ++i)
        notes += midi::actsOnNotes(queue[i]);
    for (int i = 0; i < count; ++i)
        notes += midi::actsOnNotes(events[i]);
    const int keptNotes = std::min(notes, capacity);
    const int keptOthers = std::min(total, capacity) - keptNotes;

    // One pass in arrival order: what stays is written back into the queue
    // (never ahead of where it is read), what waits goes to scratch.
    int noteSeen = 0, otherSeen = 0, kept = 0, waiting = 0;
    auto place = [&](const MidiEvent& e) {
        const bool keep = midi::actsOnNotes(e) ? noteSeen++ < keptNotes : otherSeen++ < keptOthers;
        if (keep)
            queue[kept++] = e;
        else
            scratch[waiting++] = e;
    };
    for (int i = 0; i < queued; ++i)
        place(queue[i]);
    for (int i = 0; i < count; ++i)
        place(events[i]);
    queued = kept;
    std::memcpy(events, scratch, sizeof(MidiEvent) * size_t(waiting));
    count = waiting;
}

int EventBacklog::carry(MidiEvent* queue, int capacity)
{
    int n = std::min(count, capacity);
    std::memcpy(queue, events, sizeof(MidiEvent) * size_t(n));
    count -= n;
    std::memmove(events, events + n, sizeof(MidiEvent) * size_t(count));
    if (count == 0)
        n += digest.take(queue + n, capacity - n);
    count += digest.take(events + count, kCapacity - count);
    if (digest.empty())
        digestHoldsNotes = false;
    // Everything here belongs to a block already played.
    for (int i = 0; i < n; ++i)
        queue[i].frameOffset = 0;
    for (int i = 0; i < count; ++i)
        events[i].frameOffset = 0;
    return n;
}

void EventBacklog::clear()
{
    count = 0;
    digest.clear();
    digestHoldsNotes = false;
}
