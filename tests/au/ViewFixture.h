// A unit over FakeInstrument with its editor view in a headless window, on
// the windowing layer's manual clock. What the editor was asked to do reads
// back as lines of editorCalls().
#pragma once

#include <string>
#include <vector>

#include "Cocoa.h"
#include "UnitFixture.h"
#include "WindowServer.h"
#include "ZelvaneEPianoCocoaView.h"
#include "ZelvaneEPianoCocoaViewFactory.h"

std::vector<std::string>& editorLog();
extern uint32_t standInColour;
extern bool standInRedraws;

// Reaches the view's state and the bridge the editor calls.
class ViewProbe : public ZelvaneEPianoCocoaView {
public:
    using ZelvaneEPianoCocoaView::ed;
    using ZelvaneEPianoCocoaView::needsRepaint;
    using ZelvaneEPianoCocoaView::needsUpdate;
    using ZelvaneEPianoCocoaView::previousClock;
    using ZelvaneEPianoCocoaView::tickRemainder;
    using ZelvaneEPianoCocoaView::tickTimer;
};

class ViewTest : public UnitTest {
protected:
    static constexpr double kStart = 1000.0;  // seconds since the reference date

    void SetUp() override {
        WindowServer::setHeadless(true);
        WindowServer::useManualClock(kStart);
        pool = new NSAutoreleasePool;
        editorLog().clear();
        standInRedraws = false;
        standInColour = 0xFF102030;
        open();
    }

    void TearDown() override {
        closeWindow();
        if (view) view->release();
        view = nullptr;
        pool->drain();
        UnitTest::TearDown();
        EXPECT_TRUE(openCocoaViews().empty());
        WindowServer::useSystemClock();
    }

    // A view made directly, so that its state can be read.
    ViewProbe* makeProbe() {
        auto* probe = new ViewProbe;
        probe->initWithPlugin(fake, wrapper());
        view = probe;
        return probe;
    }

    // The view in a window of its size, key, with the view as first
    // responder, as a host shows it.
    void show() {
        if (!view) makeProbe();
        NSRect frame = view->frame();
        window = (new NSWindow)->initWithContentRect(frame, NSWindowStyleMaskTitled, NSBackingStoreBuffered, NO);
        window->setContentView(view);
        window->makeKeyAndOrderFront(nullptr);
        window->makeFirstResponder(view);
    }

    void closeWindow() {
        if (!window) return;
        window->close();
        window->setContentView(nullptr);
        window->release();
        window = nullptr;
    }

    // Moves the clock on and lets the run loop make one pass.
    void runFor(double seconds) {
        WindowServer::advanceClock(seconds);
        NSRunLoop::currentRunLoop()->runUntilDate(NSDate::date());
    }

    // A point of the (flipped) view in the window's coordinates.
    NSPoint at(CGFloat x, CGFloat y) { return NSMakePoint(x, view->frame().size.height - y); }

    std::vector<std::string> takeCalls() {
        std::vector<std::string> calls;
        calls.swap(editorLog());
        return calls;
    }

    uint32_t shownPixel(int x, int y) {
        WindowServer::Image image;
        EXPECT_TRUE(WindowServer::captureWindow(window, image));
        return image.pixels.at(size_t(y) * size_t(image.width) + size_t(x));
    }

    NSAutoreleasePool* pool = nullptr;
    ZelvaneEPianoCocoaView* view = nullptr;
    NSWindow* window = nullptr;
};
