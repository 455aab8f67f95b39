// Timers and the per-thread run loop. One pass of a run loop handles the
// window events that arrived, fires the timers that are due, then redraws the
// windows that asked for it, all inside an autorelease pool of its own.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Foundation.h"
#include "WindowServer.h"
#include "WindowServerBackend.h"

namespace {
// Shorter intervals would spin; the platform treats them the same way.
constexpr NSTimeInterval kShortestInterval = 0.0001;
}  // namespace

// ---- timers

NSTimer* NSTimer::schedule(NSTimeInterval interval, NSObject* target, std::function<void(NSTimer*)> action,
                           NSObject* userInfo, BOOL repeats) {
    auto* timer = new NSTimer;
    timer->interval = std::max(interval, kShortestInterval);
    timer->target = target ? target->retain() : nullptr;
    timer->info = userInfo ? userInfo->retain() : nullptr;
    timer->action = std::move(action);
    timer->repeats = repeats;
    timer->fireDate = NSDate::timeIntervalSinceReferenceDate() + timer->interval;
    NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
    timer->autorelease();
    return timer;
}

void NSTimer::invalidate() {
    if (!valid) return;
    valid = false;
    retain();  // the run loop's reference may be the last one
    if (loop) loop->removeTimer(this);
    loop = nullptr;
    NSObject* oldTarget = target;
    NSObject* oldInfo = info;
    target = nullptr;
    info = nullptr;
    action = nullptr;
    if (oldTarget) oldTarget->release();
    if (oldInfo) oldInfo->release();
    release();
}

void NSTimer::fire() {
    if (!valid) return;
    retain();
    // The action may invalidate the timer and with it the action itself.
    auto call = action;
    call(this);
    if (valid && !repeats) invalidate();
    release();
}

void NSTimer::dealloc() {
    if (target) target->release();
    if (info) info->release();
    NSObject::dealloc();
}

// ---- run loops

NSRunLoop* NSRunLoop::currentRunLoop() {
    // Lives as long as its thread's timers may; never freed.
    static thread_local NSRunLoop* loop = new NSRunLoop;
    return loop;
}

void NSRunLoop::addTimer(NSTimer* timer, const char*) {
    if (!timer || !timer->valid) return;
    if (std::find(timers.begin(), timers.end(), timer) != timers.end()) return;
    timer->retain();
    timer->loop = this;
    timers.push_back(timer);
}

void NSRunLoop::removeTimer(NSTimer* timer) {
    auto at = std::find(timers.begin(), timers.end(), timer);
    if (at == timers.end()) return;
    timers.erase(at);
    timer->release();
}

double NSRunLoop::nextTimerDate() const {
    double next = std::numeric_limits<double>::infinity();
    for (NSTimer* timer : timers) next = std::min(next, timer->fireDate);
    return next;
}

void NSRunLoop::pass() {
    auto* pool = new NSAutoreleasePool;
    WindowServer::Backend::dispatchEvents();

    const double now = NSDate::timeIntervalSinceReferenceDate();
    std::vector<NSTimer*> due;
    for (NSTimer* timer : timers) {
        if (timer->fireDate <= now) due.push_back(static_cast<NSTimer*>(timer->retain()));
    }
    for (NSTimer* timer : due) {
        if (timer->valid && timer->repeats) {
            // A late fire is not made up: the next one is the first slot after now.
            double missed = std::floor((now - timer->fireDate) / timer->interval);
            timer->fireDate += timer->interval * (missed + 1);
        }
        timer->fire();
        timer->release();
    }

    WindowServer::Backend::displayWindows();
    pool->drain();
}

void NSRunLoop::runUntilDate(NSDate* limitDate) {
    const double limit = limitDate ? limitDate->seconds : 0;
    for (;;) {
        pass();
        if (WindowServer::usesManualClock()) return;
        double now = NSDate::timeIntervalSinceReferenceDate();
        if (now >= limit) return;
        WindowServer::Backend::waitForEvents(std::min(nextTimerDate(), limit) - now);
    }
}

BOOL NSRunLoop::runMode(const char*, NSDate* limitDate) {
    if (!WindowServer::usesManualClock()) {
        double now = NSDate::timeIntervalSinceReferenceDate();
        double limit = limitDate ? limitDate->seconds : now;
        WindowServer::Backend::waitForEvents(std::min(nextTimerDate(), limit) - now);
    }
    pass();
    return YES;
}
