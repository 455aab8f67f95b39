/*
 * Counts heap allocations, thread starts, thread joins and mutex locks made by any thread while a
 * RealTimeWatch is alive on it. Constructing a watch zeroes the shared atomic counters and sets a
 * thread_local flag. The replacement global operator new and the pthread wrappers add to a counter
 * only while that flag is set, then hand the call on to malloc or to the next definition of the
 * symbol. counts() reads the counters, and the destructor clears the flag.
 */
#include "RealTimeWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// With either sanitizer this flag drops the pthread wrappers below, so thread and lock counts stay
// zero in those builds.
#define ZELVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZELVANE_SANITIZED 1
#endif
#endif

namespace {

thread_local bool watching = false;
std::atomic<int> allocations{0}, threadsStarted{0}, threadsJoined{0}, lockWaits{0};

}  // namespace

void* operator new(std::size_t size) {
    if (watching) ++allocations;
    // A request of zero bytes becomes one, so that even new of size 0 gets a distinct non-null
    // pointer.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Array new goes through scalar new, so each array is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// Every delete form uses free, to match the malloc in operator new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#ifndef ZELVANE_SANITIZED
namespace {

// Looked up before main, so that no look-up happens on a watched thread.
template <class F>
F next(const char* name) {
    // RTLD_NEXT skips this object's own wrappers and finds the library's definition; finding the
    // wrapper itself would make each call recurse.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using Join = int (*)(pthread_t, void**);
using Lock = int (*)(pthread_mutex_t*);
const Create realCreate = next<Create>("pthread_create");
const Join realJoin = next<Join>("pthread_join");
const Lock realLock = next<Lock>("pthread_mutex_lock");

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    if (watching) ++threadsStarted;
    return realCreate(thread, attr, start, arg);
}

extern "C" int pthread_join(pthread_t thread, void** result) {
    if (watching) ++threadsJoined;
    return realJoin(thread, result);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    if (watching) ++lockWaits;
    return realLock(mutex);
}
#endif

RealTimeWatch::RealTimeWatch() {
    // Counters are reset before the flag is set, so a watch starts from zero.
    allocations = threadsStarted = threadsJoined = lockWaits = 0;
    watching = true;
}

RealTimeWatch::~RealTimeWatch() { watching = false; }

// Each counter is loaded on its own; the four values are not read as one atomic snapshot.
RealTimeCounts RealTimeWatch::counts() {
    return {allocations.load(), threadsStarted.load(), threadsJoined.load(), lockWaits.load()};
}
