// Tells the host of a change from a thread of its own. The audio thread only
// raises a request: it never creates, joins or waits for a thread, and never
// calls into the host for it. Requests made before the notification runs
// share it.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>

class HostNotifier {
public:
    using Notify = void (*)(void* context);

    HostNotifier(Notify notify, void* context);
    ~HostNotifier();
    HostNotifier(const HostNotifier&) = delete;
    HostNotifier& operator=(const HostNotifier&) = delete;

    // Not on the audio thread. Starts the thread unless it runs; false when it
    // cannot be started (requests then wait for a later start).
    bool start();
    // Not on the audio thread. Delivers a pending request, then ends the thread.
    void stop();
    // Any thread; lock-free and allocation-free.
    void request();

private:
    static void* run(void* self);

    Notify notify;
    void* context;
    sem_t wake;
    pthread_t thread{};
    bool running = false;
    std::atomic<bool> requested{false};
    std::atomic<bool> quitting{false};
};
