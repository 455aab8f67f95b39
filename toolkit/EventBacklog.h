// The events that did not fit into the instrument's queue for the coming block.
//
// When a block brings more events than the queue holds, the block keeps its
// notes, pedal moves and all-notes-off messages (they decide what sounds) at
// their frames, then as many other events as there is room for, earliest
// first; the rest act at frame 0 of the following blocks, in the order they
// came. Past the backlog's own room the digest keeps the last word of every
// kind of message. Fixed size, no allocation; one thread adds, settles and
// carries.
#pragma once

#include "MidiDigest.h"

class EventBacklog {
public:
    static constexpr int kCapacity = 2048;

    bool empty() const { return count == 0 && digest.empty(); }

    // An event that came after everything queued and everything waiting here.
    void add(const MidiEvent& event);

    // Before a block: makes queue (holding queued events, at most capacity)
    // the block's share of the queued and waiting events.
    void settle(MidiEvent* queue, int& queued, int capacity);

    // After a block, with the queue emptied: moves what waits, as far as it
    // fits, into the queue for frame 0 of the next block; answers how many.
    int carry(MidiEvent* queue, int capacity);

    void clear();

private:
    // Makes room for notes: the controllers waiting here go to the digest,
    // which keeps their last values.
    void foldControllers();

    MidiEvent events[kCapacity];
    int count = 0;
    MidiEvent scratch[kCapacity];
    MidiDigest digest;
    // The digest holds notes, a pedal move or an all-notes-off: anything
    // that comes later must follow them there.
    bool digestHoldsNotes = false;
};
