// A bounded queue of MIDI events between the threads a host delivers MIDI on
// and the render thread. Any number of producers; one consumer, which never
// waits: it takes whatever has been published when it looks.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "toolkit/PluginInterface.h"

class MidiStaging {
public:
    // What the instrument keeps of one block at the events' own frames: its
    // queue and its backlog.
    static constexpr size_t kCapacity = 4096;

    MidiStaging();

    // False when the queue is full, or already holds limit events (or about
    // that many, while the consumer takes); the event is then not queued.
    bool push(const MidiEvent& event, size_t limit = kCapacity);
    // Moves up to max events, oldest first, into out; answers how many.
    int pop(MidiEvent* out, int max);

private:
    struct Cell {
        std::atomic<size_t> sequence;
        MidiEvent event;
    };
    static_assert((kCapacity & (kCapacity - 1)) == 0);

    Cell cells[kCapacity];
    alignas(64) std::atomic<size_t> enqueuePos{0};
    alignas(64) std::atomic<size_t> dequeuePos{0};  // written by the consumer only
};
