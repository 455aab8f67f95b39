#include "MidiStaging.h"

MidiStaging::MidiStaging() {
    for (size_t i = 0; i < kCapacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
}

// Each cell's sequence says whose turn it is: equal to a position, the cell is
// free for the producer of that position; one past it, it holds that
// position's event for the consumer.
bool MidiStaging::push(const MidiEvent& event, size_t limit) {
    size_t pos = enqueuePos.load(std::memory_order_relaxed);
    // pos may already be behind the consumer: then the queue is nearly empty.
    const auto held = static_cast<intptr_t>(pos - dequeuePos.load(std::memory_order_relaxed));
    if (limit < kCapacity && held >= static_cast<intptr_t>(limit)) return false;
    for (;;) {
        Cell& cell = cells[pos & (kCapacity - 1)];
        size_t seq = cell.sequence.load(std::memory_order_acquire);
        auto diff = static_cast<intptr_t>(seq) - static_cast<intptr_t>(pos);
        if (diff == 0) {
            if (enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                cell.event = event;
                cell.sequence.store(pos + 1, std::memory_order_release);
                return true;
            }
        } else if (diff < 0) {
            return false;
        } else {
            pos = enqueuePos.load(std::memory_order_relaxed);
        }
    }
}

int MidiStaging::pop(MidiEvent* out, int max) {
    int n = 0;
    size_t pos = dequeuePos.load(std::memory_order_relaxed);
    while (n < max) {
        Cell& cell = cells[pos & (kCapacity - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != pos + 1) break;
        out[n++] = cell.event;
        cell.sequence.store(pos + kCapacity, std::memory_order_release);
        dequeuePos.store(++pos, std::memory_order_relaxed);
    }
    return n;
}
