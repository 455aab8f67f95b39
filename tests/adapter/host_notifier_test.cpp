/*
 * Checks that HostNotifier runs its callback, with the given context pointer, on a thread other
 * than the caller's after request(). It also checks that requests made before start() or just
 * before stop() are still delivered, and that several requests may share one callback. Recorder
 * counts the callbacks and notes whether any ran on the thread that built it.
 */
#include "toolkit/adapter/HostNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Recorder {
    std::atomic<int> calls{0};
    std::atomic<bool> onCaller{false};
    // Taken when the Recorder is built on the test thread, so notify can tell whether a callback
    // ran on the caller.
    std::thread::id caller = std::this_thread::get_id();

    static void notify(void* context) {
        auto* r = static_cast<Recorder*>(context);
        if (std::this_thread::get_id() == r->caller) r->onCaller = true;
        ++r->calls;
    }
    bool waitFor(int n) {
        // Polls about once a millisecond for up to 2000 tries, roughly two seconds, then reports
        // whether n was reached.
        for (int i = 0; i < 2000 && calls.load() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return calls.load() >= n;
    }
};

TEST(HostNotifier, NotifiesOnItsOwnThread) {
    Recorder recorder;
    HostNotifier notifier(Recorder::notify, &recorder);
    ASSERT_TRUE(notifier.start());
    notifier.request();
    EXPECT_TRUE(recorder.waitFor(1));
    notifier.request();
    EXPECT_TRUE(recorder.waitFor(2));
    EXPECT_FALSE(recorder.onCaller.load());
}

// Requests made before the thread runs, or just before it stops, are not lost;
// requests made before a notification runs share it.
TEST(HostNotifier, RequestsAreNeverLostAndMayShare) {
    Recorder recorder;
    {
        HostNotifier notifier(Recorder::notify, &recorder);
        notifier.request();
        ASSERT_TRUE(notifier.start());
        EXPECT_TRUE(recorder.waitFor(1));
        for (int i = 0; i < 100; ++i) notifier.request();
        notifier.stop();
        EXPECT_GE(recorder.calls.load(), 2);
        // The first callback plus anywhere from one shared callback for all 100 requests to one
        // callback each.
        EXPECT_LE(recorder.calls.load(), 101);
        const int afterStop = recorder.calls.load();
        notifier.request();  // waits for the next start
        ASSERT_TRUE(notifier.start());
        EXPECT_TRUE(recorder.waitFor(afterStop + 1));
    }
    EXPECT_FALSE(recorder.onCaller.load());
}

}  // namespace
