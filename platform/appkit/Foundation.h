// The Foundation part of the windowing layer: reference-counted objects with
// autorelease pools, strings, dates, timers on a per-thread run loop, and
// bundles with a registry of the classes their images define.
//
// Objects follow the platform's ownership rules: `new` (alloc) and the init
// methods hand the caller one reference, `retain` adds one, `release` drops
// one and the last release sends `dealloc`; the class factory methods
// (`stringWithUTF8String`, `date`, `scheduledTimer...`) answer autoreleased
// objects that live until the innermost autorelease pool drains.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

typedef bool BOOL;
inline constexpr BOOL YES = true;
inline constexpr BOOL NO = false;
typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;

class NSString;
class NSRunLoop;

class NSObject {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    NSObject* retain();
    void release();
    // Hands one reference to the innermost autorelease pool of this thread.
    NSObject* autorelease();
    NSUInteger retainCount() const { return references.load(); }

    virtual NSString* description();
    // Formal protocols a class adopts, by name.
    virtual bool conformsToProtocol(const char* protocolName) const { return false; }

protected:
    virtual ~NSObject() = default;
    // Sent by the last release; subclasses free their own state and end with
    // their superclass's dealloc, which frees the object.
    virtual void dealloc();

private:
    std::atomic<NSUInteger> references{1};
};

class NSAutoreleasePool : public NSObject {
public:
    // Becomes the innermost pool of the calling thread.
    NSAutoreleasePool();
    // Releases every object handed to the pool, then the pool itself.
    void drain();

    static void addObject(NSObject* object);

private:
    std::vector<NSObject*> objects;
};

class NSString : public NSObject {
public:
    static NSString* stringWithUTF8String(const char* text);
    // printf-style, where %@ takes an NSObject* and inserts its description;
    // %s, %d and %% are the other conversions understood.
    static NSString* stringWithFormat(const char* format, ...);

    NSString* initWithUTF8String(const char* text);
    const char* UTF8String() const { return text.c_str(); }
    NSUInteger length() const { return text.size(); }
    bool isEqualToString(const NSString* other) const { return other && other->text == text; }

    NSString* description() override { return this; }

private:
    std::string text;
};

class NSDate : public NSObject {
public:
    static NSDate* date();
    static NSDate* dateWithTimeIntervalSinceNow(NSTimeInterval seconds);
    static NSDate* distantFuture();
    static NSDate* distantPast();
    // Seconds since 1 January 2001, 00:00 UTC, from the layer's clock.
    static NSTimeInterval timeIntervalSinceReferenceDate();

    NSTimeInterval timeIntervalSinceNow() const { return seconds - timeIntervalSinceReferenceDate(); }
    NSTimeInterval timeIntervalSinceDate(const NSDate* other) const { return seconds - other->seconds; }

private:
    friend class NSRunLoop;
    double seconds = 0;
};

class NSTimer : public NSObject {
public:
    // A timer that sends selector to target every interval seconds (once
    // when repeats is NO), scheduled on the current thread's run loop. The
    // timer keeps target and userInfo alive until it is invalidated.
    template <class Target>
    static NSTimer* scheduledTimerWithTimeInterval(NSTimeInterval interval, Target* target,
                                                   void (Target::*selector)(NSTimer*), NSObject* userInfo,
                                                   BOOL repeats) {
        return schedule(interval, target, [target, selector](NSTimer* timer) { (target->*selector)(timer); }, userInfo,
                        repeats);
    }

    // Removes the timer from its run loop and lets go of its target.
    void invalidate();
    bool isValid() const { return valid; }
    NSTimeInterval timeInterval() const { return interval; }
    NSObject* userInfo() const { return info; }
    // Sends the action now, outside the schedule.
    void fire();

private:
    friend class NSRunLoop;
    static NSTimer* schedule(NSTimeInterval interval, NSObject* target, std::function<void(NSTimer*)> action,
                             NSObject* userInfo, BOOL repeats);
    void dealloc() override;

    NSRunLoop* loop = nullptr;
    NSObject* target = nullptr;
    NSObject* info = nullptr;
    std::function<void(NSTimer*)> action;
    NSTimeInterval interval = 0;
    double fireDate = 0;
    bool repeats = false;
    bool valid = true;
};

inline constexpr const char* NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";

class NSRunLoop : public NSObject {
public:
    static NSRunLoop* currentRunLoop();

    void addTimer(NSTimer* timer, const char* mode);
    // Handles window events, fires the timers that are due and redraws what
    // asked for it, waiting for the next of these until limitDate; always
    // makes at least one pass. Under the manual clock it makes exactly one.
    void runUntilDate(NSDate* limitDate);
    // One pass, waiting at most until limitDate for something to do first.
    BOOL runMode(const char* mode, NSDate* limitDate);

private:
    void pass();
    double nextTimerDate() const;
    void removeTimer(NSTimer* timer);
    friend class NSTimer;

    std::vector<NSTimer*> timers;
};

// A class that its image registers by name when the image is loaded, as an
// Objective-C image does; a host finds it in a loaded bundle by its name.
struct NSClassRecord {
    const char* name;
    NSObject* (*allocInit)();
    std::string image;  // the file the class's code was loaded from
};
typedef const NSClassRecord* Class;

Class NSClassFromString(NSString* name);
NSString* NSStringFromClass(Class cls);

// Registers a class of this image for as long as the image stays loaded.
class NSClassRegistration {
public:
    NSClassRegistration(const char* name, NSObject* (*allocInit)());
    ~NSClassRegistration();
    Class record() const { return cls; }

private:
    Class cls;
};

// Inside a class body: declares the class object accessor.
#define NS_CLASS_INTERFACE static Class classObject()
// In the class's source file: registers Type under its own name.
#define NS_CLASS_IMPLEMENTATION(Type)                                                                 \
    namespace {                                                                                       \
    const NSClassRegistration Type##Registration(#Type, []() -> NSObject* { return new Type(); });    \
    }                                                                                                 \
    Class Type::classObject() { return Type##Registration.record(); }

// A bundle: a folder laid out as Name.ext/Contents/x86_64-linux/Name.so, or a
// single library file standing for itself.
class NSBundle : public NSObject {
public:
    // Answers nil when nothing is at path.
    static NSBundle* bundleWithPath(NSString* path);
    // The bundle whose executable holds the class's code.
    static NSBundle* bundleForClass(Class cls);

    NSString* bundlePath() const;
    NSString* executablePath() const;
    // Loads the executable (once); answers whether it is loaded.
    BOOL load();
    BOOL isLoaded() const { return handle != nullptr; }
    // A class the bundle's executable defines; loads the bundle first.
    Class classNamed(NSString* name);

private:
    void dealloc() override;

    std::string path;
    std::string executable;
    void* handle = nullptr;
};
