#include "MidiStaging.h"

MidiStaging::MidiStaging() {
    for (size_t i = 0; i < kCapacity; ++i) cells[i].sequence.store(i, std::memory_order_relaxed);
}

// Each cell's sequence says whose turn it is: equal to a position, the cell is
// free for the producer of that position; one past it, it holds that
// position's event for the consumer.
bool MidiStaging::push(const MidiEvent& event) {
    size_t pos = enqueuePos.load(std::memory_order_relaxed);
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
    while (n < max) {
        Cell& cell = cells[dequeuePos & (kCapacity - 1)];
        if (cell.sequence.load(std::memory_order_acquire) != dequeuePos + 1) break;
        out[n++] = cell.event;
        cell.sequence.store(dequeuePos + kCapacity, std::memory_order_release);
        ++dequeuePos;
    }
    return n;
}
