// Objects and pools, strings, the clock, timers on the run loop, and bundles
// with their classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation.h"
#include "WindowServer.h"

namespace {

// Notes its own end.
class Tracked : public NSObject {
public:
    explicit Tracked(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void fired(NSTimer*) { log->push_back(std::string(name) + " fired"); }

protected:
    // Logs before chaining to NSObject::dealloc, while name and log are still usable.
    void dealloc() override {
        log->push_back(std::string(name) + " dealloc");
        NSObject::dealloc();
    }

private:
    std::vector<std::string>* log;
    const char* name;
};

class Foundation : public ::testing::Test {
protected:
    // Headless and on a manual clock fixed at 500 seconds, so timers fire only when runFor moves
    // time; the pool catches each test's autoreleased objects.
    void SetUp() override {
        WindowServer::setHeadless(true);
        WindowServer::useManualClock(500.0);
        pool = new NSAutoreleasePool;
    }
    void TearDown() override {
        pool->drain();
        WindowServer::useSystemClock();
    }
    // Moves the clock forward, then runs the run loop until the new now, so every timer due by
    // then gets one pass without waiting.
    void runFor(double seconds) {
        WindowServer::advanceClock(seconds);
        NSRunLoop::currentRunLoop()->runUntilDate(NSDate::date());
    }

    NSAutoreleasePool* pool = nullptr;
    std::vector<std::string> log;
};

TEST_F(Foundation, InnermostPoolReleasesWhatItWasGiven) {
    auto* outer = new Tracked(&log, "outer");
    outer->autorelease();
    auto* inner = new NSAutoreleasePool;
    auto* kept = new Tracked(&log, "kept");
    // Retain count 2, so draining the inner pool takes it down to 1 and it survives.
    kept->retain();
    kept->autorelease();
    (new Tracked(&log, "dropped"))->autorelease();
    // Only objects autoreleased after inner was made are released; outer belongs to the fixture's
    // pool.
    inner->drain();
    EXPECT_EQ(log, (std::vector<std::string>{"dropped dealloc"}));
    EXPECT_EQ(kept->retainCount(), 1u);
    kept->release();
    pool->drain();
    // A fresh pool for TearDown to drain.
    pool = new NSAutoreleasePool;
    // kept ended with its own release, and outer ended when the fixture's pool drained.
    EXPECT_EQ(log, (std::vector<std::string>{"dropped dealloc", "kept dealloc", "outer dealloc"}));
}

TEST_F(Foundation, FormatInsertsDescriptions) {
    NSString* name = NSString::stringWithUTF8String("Piano");
    // %@ writes an object's description and writes (null) for a null object; %s, %d and %% behave
    // as in printf.
    EXPECT_STREQ(NSString::stringWithFormat("%@ (%s) %d%% %@", name, "x", 42, nullptr)->UTF8String(),
                 "Piano (x) 42% (null)");
}

TEST_F(Foundation, ManualClockMovesOnlyWhenAdvanced) {
    EXPECT_EQ(NSDate::timeIntervalSinceReferenceDate(), 500.0);
    WindowServer::advanceClock(0.25);
    EXPECT_EQ(NSDate::timeIntervalSinceReferenceDate(), 500.25);
    WindowServer::useSystemClock();
    // 2001-01-01 is in the past and 2100 in the future.
    EXPECT_GT(NSDate::timeIntervalSinceReferenceDate(), 7e8);
    EXPECT_LT(NSDate::timeIntervalSinceReferenceDate(), 3.2e9);
}

// ---- timers

struct TimerCase {
    const char* name;
    bool repeats;
    std::vector<double> steps;  // clock advances, one run-loop pass after each
    int fires;
};

class Timers : public Foundation, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(Timers, FireOnSchedule) {
    auto* target = new Tracked(&log, "t");
    // A 0.1 second interval on a clock at 500, so the first firing is due at 500.1.
    NSTimer* timer = NSTimer::scheduledTimerWithTimeInterval(0.1, target, &Tracked::fired, nullptr, GetParam().repeats);
    // The test's own reference keeps the pointer usable through invalidate.
    timer->retain();
    for (double step : GetParam().steps) runFor(step);
    EXPECT_EQ(int(std::count(log.begin(), log.end(), "t fired")), GetParam().fires);
    timer->invalidate();
    timer->release();
    target->release();
    EXPECT_EQ(log.back(), "t dealloc");  // the timer let go of its target
}

// LateFireIsNotMadeUp: the pass at 500.35 fires once although three intervals passed, and the next
// firing stays on the 500.1 + k x 0.1 grid at 500.4. So 500.36 does not fire but 500.41 does, two
// in all. OneShotFiresOnce fires at 500.1 only.
INSTANTIATE_TEST_SUITE_P(Foundation, Timers,
                         ::testing::Values(TimerCase{"NotYetDue", true, {0.05}, 0},
                                           TimerCase{"OncePerInterval", true, {0.1, 0.1, 0.1}, 3},
                                           TimerCase{"LateFireIsNotMadeUp", true, {0.35, 0.01, 0.05}, 2},
                                           TimerCase{"OneShotFiresOnce", false, {0.1, 0.1, 0.1}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Foundation, TimerKeepsItsTargetUntilInvalidated) {
    auto* target = new Tracked(&log, "t");
    // The timer holds its own reference to target, so this release does not end it.
    NSTimer* timer = NSTimer::scheduledTimerWithTimeInterval(0.1, target, &Tracked::fired, nullptr, YES);
    target->release();
    runFor(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"t fired"}));
    // Invalidating drops the timer's reference, the last one, so target deallocs at once.
    timer->invalidate();
    EXPECT_EQ(log.back(), "t dealloc");
    EXPECT_FALSE(timer->isValid());
    // An invalidated timer does not fire again, so the log keeps its two entries.
    runFor(0.1);
    EXPECT_EQ(log.size(), 2u);
}

// ---- bundles

// Same name as the bundle's class.
class AppKitTestClass : public NSObject {
public:
    NS_CLASS_INTERFACE;
    NSString* description() override { return NSString::stringWithUTF8String("from the program"); }
};

TEST_F(Foundation, BundleFindsTheClassOfItsOwnExecutable) {
    NSString* name = NSString::stringWithUTF8String("AppKitTestClass");
    NSBundle* bundle = NSBundle::bundleWithPath(NSString::stringWithUTF8String(APPKIT_TEST_BUNDLE));
    ASSERT_NE(bundle, nullptr);
    // The executable is looked for under Contents/x86_64-linux inside the bundle folder.
    EXPECT_STREQ(bundle->executablePath()->UTF8String(), APPKIT_TEST_BUNDLE "/Contents/x86_64-linux/Test Bundle.so");
    // Nothing is loaded until a class is asked for.
    EXPECT_FALSE(bundle->isLoaded());
    // Lookup through this bundle's image finds the bundle's class, not the program's class of the
    // same name.
    Class cls = bundle->classNamed(name);
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(bundle->isLoaded());
    NSObject* object = cls->allocInit();
    EXPECT_STREQ(object->description()->UTF8String(), "from the bundle");
    object->release();
    // Each class knows the image it came from.
    EXPECT_EQ(NSBundle::bundleForClass(cls), bundle);
    NSBundle* program = NSBundle::bundleForClass(AppKitTestClass::classObject());
    ASSERT_NE(program, nullptr);
    // The program's own class maps to a bundle at the test executable's path.
    EXPECT_NE(std::string(program->bundlePath()->UTF8String()).find("appkit_tests"), std::string::npos);
    // Asking again for the same path returns the same NSBundle object.
    EXPECT_EQ(NSBundle::bundleWithPath(NSString::stringWithUTF8String(APPKIT_TEST_BUNDLE)), bundle);
}

TEST_F(Foundation, LibraryOutsideABundleStandsForItself) {
    const char* path = APPKIT_TEST_BUNDLE "/Contents/x86_64-linux/Test Bundle.so";
    NSBundle* bundle = NSBundle::bundleWithPath(NSString::stringWithUTF8String(path));
    ASSERT_NE(bundle, nullptr);
    // A path to the library itself serves as both the bundle path and the executable path.
    EXPECT_STREQ(bundle->bundlePath()->UTF8String(), path);
    EXPECT_STREQ(bundle->executablePath()->UTF8String(), path);
}

TEST_F(Foundation, MissingBundlesAndClasses) {
    // A missing path and an unknown class name both give nullptr.
    EXPECT_EQ(NSBundle::bundleWithPath(NSString::stringWithUTF8String("/nonexistent/X.bundle")), nullptr);
    EXPECT_EQ(NSClassFromString(NSString::stringWithUTF8String("NoSuchClass")), nullptr);
    // A folder without an executable loads nothing.
    NSBundle* empty = NSBundle::bundleWithPath(NSString::stringWithUTF8String(APPKIT_TEST_EMPTY_BUNDLE));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->classNamed(NSString::stringWithUTF8String("AppKitTestClass")), nullptr);
}

}  // namespace

// Registers the program's AppKitTestClass, the one that bundleForClass maps to the test
// executable.
NS_CLASS_IMPLEMENTATION(AppKitTestClass)
