/*
 * Keeps reference counts, a per-thread stack of autorelease pools, a small format-string builder
 * and the clock that dates read. Objects start with one reference. autorelease moves that
 * reference to the pool on top of the calling thread's stack, and drain releases those objects and
 * then the pool itself. The string and date factories build an object and autorelease it, so a
 * pool must be in place first; otherwise the object is never released. The clock reports either
 * wall time shifted to the 2001 reference date or a value set by hand that only advanceClock
 * moves.
 */
#include "Foundation.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "WindowServer.h"

// ---- objects and pools

NSObject* NSObject::retain() {
    // Relaxed ordering is enough for an increment because the caller already holds a reference, so
    // the object cannot be freed meanwhile.
    references.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void NSObject::release() {
    // fetch_sub returns the count before the decrement, so only the call that takes it from 1 to 0
    // deallocs. acq_rel makes earlier writes by other releasers visible to dealloc.
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) dealloc();
}

NSObject* NSObject::autorelease() {
    // Adds no reference: the caller's own reference passes to the pool, which gives it back on
    // drain.
    NSAutoreleasePool::addObject(this);
    return this;
}

void NSObject::dealloc() { delete this; }

NSString* NSObject::description() { return NSString::stringWithFormat("<object %p>", static_cast<void*>(this)); }

namespace {
// The innermost pool sits at the back. Each thread has its own stack, so a pool only collects
// objects from its own thread.
thread_local std::vector<NSAutoreleasePool*> poolStack;
}

NSAutoreleasePool::NSAutoreleasePool() { poolStack.push_back(this); }

void NSAutoreleasePool::drain() {
    // Releasing may autorelease more into this pool; drain until it stays empty.
    while (!objects.empty()) {
        std::vector<NSObject*> batch;
        // Swapping empties objects before any release runs, so objects autoreleased by a dealloc
        // land in the fresh vector and the next round picks them up.
        batch.swap(objects);
        for (NSObject* object : batch) object->release();
    }
    // The search starts from the top, where the pool usually is, but a pool drained out of order
    // is still found and removed.
    for (auto at = poolStack.end(); at != poolStack.begin();) {
        if (*--at == this) {
            poolStack.erase(at);
            break;
        }
    }
    // Drops the reference that new gave, which frees the pool, so the pool must not be used after
    // drain.
    release();
}

void NSAutoreleasePool::addObject(NSObject* object) {
    if (poolStack.empty()) {
        std::fprintf(stderr, "appkit: object %p autoreleased with no pool in place - just leaking\n",
                     static_cast<void*>(object));
        return;
    }
    poolStack.back()->objects.push_back(object);
}

// ---- strings

NSString* NSString::initWithUTF8String(const char* utf8) {
    // Null becomes an empty string here, while stringWithUTF8String answers nil for null.
    text = utf8 ? utf8 : "";
    return this;
}

NSString* NSString::stringWithUTF8String(const char* utf8) {
    if (!utf8) return nullptr;
    auto* s = (new NSString)->initWithUTF8String(utf8);
    s->autorelease();
    return s;
}

NSString* NSString::stringWithFormat(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; ++p) {
        // A lone % at the end is copied literally, so the loop never reads past the terminator.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        switch (*++p) {
            case '@': {
                NSObject* object = va_arg(args, NSObject*);
                NSString* text = object ? object->description() : nullptr;
                out += text ? text->UTF8String() : "(null)";
                break;
            }
            case 's': {
                const char* text = va_arg(args, const char*);
                out += text ? text : "(null)";
                break;
            }
            case 'd':
                out += std::to_string(va_arg(args, int));
                break;
            case '%':
                out += '%';
                break;
            // Unknown conversions are copied through with their percent sign and take no argument,
            // so "%x" stays "%x".
            default:
                out += '%';
                out += *p;
        }
    }
    va_end(args);
    return stringWithUTF8String(out.c_str());
}

// ---- the clock

namespace {
std::atomic<bool> manualClock{false};
std::atomic<double> manualSeconds{0};
// 1 January 2001 in seconds of the Unix epoch.
constexpr double kReferenceDateInUnixTime = 978307200.0;
}  // namespace

double WindowServer::clockNow() {
    if (manualClock.load()) return manualSeconds.load();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Example: tv_sec 978307260 and tv_nsec 500000000 give 60.5 seconds after the reference date.
    return double(now.tv_sec) - kReferenceDateInUnixTime + double(now.tv_nsec) * 1e-9;
}

void WindowServer::useManualClock(double seconds) {
    // The seconds are stored before the flag, so a reader that sees the flag on also sees the new
    // value.
    manualSeconds = seconds;
    manualClock = true;
}

// Only moves the stored value; time keeps following the system clock until useManualClock is
// called.
void WindowServer::advanceClock(double seconds) { manualSeconds = manualSeconds.load() + seconds; }

void WindowServer::useSystemClock() { manualClock = false; }

bool WindowServer::usesManualClock() { return manualClock.load(); }

// ---- dates

NSTimeInterval NSDate::timeIntervalSinceReferenceDate() { return WindowServer::clockNow(); }

NSDate* NSDate::dateWithTimeIntervalSinceNow(NSTimeInterval offset) {
    auto* date = new NSDate;
    // The offset adds to the clock's current reading, so offset 5 at clock 100 gives 105.
    date->seconds = timeIntervalSinceReferenceDate() + offset;
    date->autorelease();
    return date;
}

NSDate* NSDate::date() { return dateWithTimeIntervalSinceNow(0); }

NSDate* NSDate::distantFuture() {
    auto* date = new NSDate;
    date->seconds = 63113904000.0;  // about two thousand years on
    date->autorelease();
    return date;
}

NSDate* NSDate::distantPast() {
    auto* date = new NSDate;
    date->seconds = -63114076800.0;
    date->autorelease();
    return date;
}
