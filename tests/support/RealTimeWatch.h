// Counts what an audio thread must never do while a watch is open on it:
// allocate, start or join a thread, or wait for a mutex (a try-lock is fine).
// Linking this object replaces the program's operator new and, outside the
// sanitizer builds, its pthread_create, pthread_join and pthread_mutex_lock;
// the sanitizers bring their own, so there only allocations are counted and
// the other counts stay 0.
#pragma once

#include <ostream>

struct RealTimeCounts {
    int allocations = 0;
    int threadsStarted = 0;
    int threadsJoined = 0;
    int lockWaits = 0;
    bool operator==(const RealTimeCounts&) const = default;
    RealTimeCounts& operator+=(const RealTimeCounts& other) {
        allocations += other.allocations;
        threadsStarted += other.threadsStarted;
        threadsJoined += other.threadsJoined;
        lockWaits += other.lockWaits;
        return *this;
    }
    friend std::ostream& operator<<(std::ostream& os, const RealTimeCounts& c) {
        return os << c.allocations << " allocations, " << c.threadsStarted << " threads started, " << c.threadsJoined
                  << " joined, " << c.lockWaits << " lock waits";
    }
};

class RealTimeWatch {
public:
    // Counts from zero, on the calling thread only, until the watch ends.
    RealTimeWatch();
    ~RealTimeWatch();
    RealTimeWatch(const RealTimeWatch&) = delete;
    RealTimeWatch& operator=(const RealTimeWatch&) = delete;

    static RealTimeCounts counts();
};
