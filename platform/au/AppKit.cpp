/*
 * Counts NSApplicationLoad calls atomically; the load itself just reports success.
 */
#include "AppKit.h"

#include <atomic>

namespace {
std::atomic<int> loadCalls{0};
}

bool NSApplicationLoad() {
    loadCalls.fetch_add(1);
    return true;
}

int NSApplicationLoadCallCount() { return loadCalls.load(); }
