/*
 * Delivers host notifications on a worker thread woken by a semaphore: request sets a flag and
 * posts, the thread clears the flag and calls notify, and stop posts once more so the thread ends
 * after a last delivery.
 */
#include "HostNotifier.h"

#include <cerrno>

HostNotifier::HostNotifier(Notify notify, void* context) : notify(notify), context(context) { sem_init(&wake, 0, 0); }

HostNotifier::~HostNotifier() {
    stop();
    sem_destroy(&wake);
}

bool HostNotifier::start() {
    if (running) return true;
    quitting = false;
    // A request made while no thread ran is still counted by the semaphore.
    running = pthread_create(&thread, nullptr, run, this) == 0;
    return running;
}

void HostNotifier::stop() {
    if (!running) return;
    quitting = true;
    sem_post(&wake);
    pthread_join(thread, nullptr);
    running = false;
}

void HostNotifier::request() {
    requested.store(true);
    sem_post(&wake);
}

void* HostNotifier::run(void* self) {
    auto* notifier = static_cast<HostNotifier*>(self);
    for (;;) {
        while (sem_wait(&notifier->wake) != 0 && errno == EINTR) {
        }
        // The flag is checked before quitting, so a request still pending at stop is delivered.
        // Three requests before one wake post three times but notify once, because the next two
        // wakes find the flag already false.
        if (notifier->requested.exchange(false)) notifier->notify(notifier->context);
        if (notifier->quitting.load()) return nullptr;
    }
}
