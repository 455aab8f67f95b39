/*
 * Keeps one process-wide list of (callback, user data) pairs behind a mutex. Add appends and
 * allows duplicates, and Remove erases the first exact pair. Notify calls each entry in order
 * while it holds the lock, so a callback that called Add or Remove would lock the same mutex
 * again.
 */
#include "AUEventListener.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Registry {
    std::mutex lock;
    std::vector<std::pair<AUEventListenerProc, void*>> listeners;
};

// Built on first use by whichever of the three calls comes first.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

OSStatus AUEventListenerNotify(void*, void* inSendingObject, const AudioUnitEvent* inEvent) {
    if (!inEvent) return kAudio_ParamError;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (auto& [proc, user] : r.listeners) proc(user, inSendingObject, inEvent);
    return noErr;
}

OSStatus AUEventListenerAdd(AUEventListenerProc proc, void* userData) {
    if (!proc) return kAudio_ParamError;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.listeners.emplace_back(proc, userData);
    return noErr;
}

OSStatus AUEventListenerRemove(AUEventListenerProc proc, void* userData) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Both the function and the user data must match; with duplicates only the earliest goes.
    auto it = std::find(r.listeners.begin(), r.listeners.end(), std::make_pair(proc, userData));
    if (it == r.listeners.end()) return kAudio_ParamError;
    r.listeners.erase(it);
    return noErr;
}
