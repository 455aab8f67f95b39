// Views in a headless window: coordinates, where events go, pointer
// tracking, and drawing in each view's own coordinates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Cocoa.h"
#include "WindowServer.h"

namespace {

// Records the events it receives and fills its bounds' lower left 4 x 4
// pixels when drawn.
class Probe : public NSView {
public:
    Probe(std::vector<std::string>* log, const char* name, bool flipped = false, bool firstMouse = true)
        : log(log), name(name), flipped(flipped), firstMouse(firstMouse) {}

    BOOL isFlipped() override { return flipped; }
    BOOL acceptsFirstMouse(NSEvent*) override { return firstMouse; }
    void mouseDown(NSEvent* e) override { note("mouseDown", e); }
    void rightMouseDown(NSEvent* e) override { note("rightMouseDown", e); }
    void mouseUp(NSEvent* e) override { note("mouseUp", e); }
    void mouseDragged(NSEvent* e) override { note("mouseDragged", e); }
    void mouseMoved(NSEvent* e) override { note("mouseMoved", e); }
    void mouseEntered(NSEvent* e) override {
        note("mouseEntered", e);
        if (onEntered) onEntered();
    }
    void mouseExited(NSEvent* e) override { note("mouseExited", e); }
    void scrollWheel(NSEvent* e) override { note("scrollWheel", e); }
    void keyDown(NSEvent* e) override { note("keyDown", e); }
    void keyUp(NSEvent* e) override { noteKey("keyUp", e); }
    void flagsChanged(NSEvent* e) override { noteKey("flagsChanged", e); }
    void drawRect(NSRect) override {
        log->push_back(std::string(name) + " drawRect");
        if (onDraw) onDraw();
        auto context = static_cast<CGContextRef>(NSGraphicsContext::currentContext()->graphicsPort());
        CGContextSetRGBFillColor(context, 1, 0, 0, 1);
        CGContextFillRect(context, CGRectMake(0, 0, 4, 4));
    }

    std::function<void()> onEntered;
    std::function<void()> onDraw;

private:
    void note(const char* what, NSEvent* e) {
        NSPoint p = convertPoint(e->locationInWindow(), nullptr);
        char line[96];
        std::snprintf(line, sizeof line, "%s %s %g %g", name, what, p.x, p.y);
        log->push_back(line);
    }
    void noteKey(const char* what, NSEvent* e) {
        char line[96];
        std::snprintf(line, sizeof line, "%s %s %u \"%s\" %lx", name, what, unsigned(e->keyCode()),
                      e->characters() ? e->characters()->UTF8String() : "", e->modifierFlags() >> 16);
        log->push_back(line);
    }
    std::vector<std::string>* log;
    const char* name;
    bool flipped;
    bool firstMouse;
};

class Views : public ::testing::Test {
protected:
    void SetUp() override {
        WindowServer::setHeadless(true);
        pool = new NSAutoreleasePool;
    }
    void TearDown() override {
        if (window) {
            window->setContentView(nullptr);
            window->release();
        }
        pool->drain();
    }

    // A 100 x 80 window whose unflipped content holds a flipped child A at
    // (10, 20, 50, 40), which holds an unflipped child B at (5, 5, 20, 10).
    void build(bool firstMouse = true) {
        window = (new NSWindow)->initWithContentRect(NSMakeRect(0, 0, 100, 80), NSWindowStyleMaskTitled,
                                                      NSBackingStoreBuffered, NO);
        content = (new Probe(&log, "content"))->initWithFrame(NSMakeRect(0, 0, 100, 80));
        a = (new Probe(&log, "A", true, firstMouse))->initWithFrame(NSMakeRect(10, 20, 50, 40));
        b = (new Probe(&log, "B", false))->initWithFrame(NSMakeRect(5, 5, 20, 10));
        a->addSubview(b);
        b->release();
        content->addSubview(a);
        a->release();
        window->setContentView(content);
        content->release();
    }

    void send(NSEventType type, NSPoint p) { window->sendEvent(NSEvent::mouseEventWithType(type, p, 0, window)); }

    NSAutoreleasePool* pool = nullptr;
    NSWindow* window = nullptr;
    NSView *content = nullptr, *a = nullptr, *b = nullptr;
    std::vector<std::string> log;
};

struct PointCase {
    const char* name;
    int view;  // 0 content, 1 A, 2 B
    NSPoint inWindow;
    NSPoint expected;
};

class Coordinates : public Views, public ::testing::WithParamInterface<PointCase> {};

TEST_P(Coordinates, WindowPointInView) {
    build();
    NSView* views[] = {content, a, b};
    NSPoint p = views[GetParam().view]->convertPoint(GetParam().inWindow, nullptr);
    EXPECT_DOUBLE_EQ(p.x, GetParam().expected.x);
    EXPECT_DOUBLE_EQ(p.y, GetParam().expected.y);
    // And back out again through another view.
    NSPoint back = content->convertPoint(p, views[GetParam().view]);
    EXPECT_DOUBLE_EQ(back.x, GetParam().inWindow.x);
    EXPECT_DOUBLE_EQ(back.y, GetParam().inWindow.y);
}

INSTANTIATE_TEST_SUITE_P(Views, Coordinates,
                         ::testing::Values(PointCase{"Content", 0, {15, 50}, {15, 50}},
                                           PointCase{"FlippedChild", 1, {15, 50}, {5, 10}},
                                           PointCase{"FlippedChildTop", 1, {10.5, 59.5}, {0.5, 0.5}},
                                           PointCase{"UnflippedInFlipped", 2, {17, 47}, {2, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Views, ClickGoesToTheDeepestViewAndItsDragAndUpFollowIt) {
    build();
    window->makeKeyAndOrderFront(nullptr);
    send(NSEventTypeLeftMouseDown, NSMakePoint(17, 47));  // inside B
    send(NSEventTypeLeftMouseDragged, NSMakePoint(95, 5));  // outside A and B
    send(NSEventTypeLeftMouseUp, NSMakePoint(95, 5));
    send(NSEventTypeLeftMouseDown, NSMakePoint(95, 5));
    window->sendEvent(NSEvent::scrollWheelEventWithLocation(NSMakePoint(12, 58), 0, window, 0, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"B mouseDown 2 2", "B mouseDragged 80 -40", "B mouseUp 80 -40",
                                             "content mouseDown 95 5", "A scrollWheel 2 2"}));
}

// The view that took a press may leave the window before the buttons go up:
// it still hears its drag and release, and the next press finds the window's
// views as they are now.
TEST_F(Views, APressOutlivesItsViewLeavingTheWindow) {
    build();
    window->makeKeyAndOrderFront(nullptr);
    send(NSEventTypeLeftMouseDown, NSMakePoint(17, 47));  // inside B
    b->removeFromSuperview();                              // A held B's last reference
    send(NSEventTypeLeftMouseDragged, NSMakePoint(95, 5));
    send(NSEventTypeLeftMouseUp, NSMakePoint(95, 5));
    send(NSEventTypeLeftMouseDown, NSMakePoint(17, 47));

    auto* other = (new Probe(&log, "other"))->initWithFrame(NSMakeRect(0, 0, 100, 80));
    window->setContentView(other);  // while A holds the press
    other->release();
    send(NSEventTypeRightMouseDown, NSMakePoint(17, 47));
    EXPECT_EQ(log, (std::vector<std::string>{"B mouseDown 2 2", "B mouseDragged 90 0", "B mouseUp 90 0",
                                             "A mouseDown 7 13", "other rightMouseDown 17 47"}));
}

TEST_F(Views, FirstClickOnAnInactiveWindowNeedsTheViewsConsent) {
    build(/*firstMouse*/ false);
    send(NSEventTypeLeftMouseDown, NSMakePoint(12, 58));  // A refuses the first click
    EXPECT_TRUE(window->isKeyWindow());
    send(NSEventTypeLeftMouseUp, NSMakePoint(12, 58));
    send(NSEventTypeLeftMouseDown, NSMakePoint(12, 58));
    EXPECT_EQ(log, (std::vector<std::string>{"A mouseUp 2 2", "A mouseDown 2 2"}));
}

TEST_F(Views, KeysGoToTheFirstResponder) {
    build();
    auto key = [&] {
        window->sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSMakePoint(0, 0), 0, window,
                                                    NSString::stringWithUTF8String("x"), 7));
    };
    key();  // the window itself
    EXPECT_TRUE(window->makeFirstResponder(b));
    key();
    window->makeFirstResponder(nullptr);
    EXPECT_EQ(window->firstResponder(), window);
    key();
    EXPECT_EQ(log, (std::vector<std::string>{"B keyDown -15 -45"}));
}

// The window holds no reference to its first responder, so a first
// responder that leaves the window gives the keys back to the window.
TEST_F(Views, AFirstResponderLeavingTheWindowHandsKeysBackToIt) {
    build();
    ASSERT_TRUE(window->makeFirstResponder(b));
    a->removeFromSuperview();  // content held A's last reference, and A held B's
    EXPECT_EQ(window->firstResponder(), window);
    window->sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSMakePoint(0, 0), 0, window,
                                                NSString::stringWithUTF8String("x"), 7));
    EXPECT_TRUE(log.empty());
}

// Keys and modifiers still down when the window stops being the key window
// are let go to the first responder: their real releases go elsewhere.
struct ResignCase {
    const char* name;
    std::function<void(NSWindow*)> resign;
};

class HeldKeys : public Views, public ::testing::WithParamInterface<ResignCase> {};

TEST_P(HeldKeys, AreReleasedWhenTheWindowResigns) {
    build();
    window->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(window->makeFirstResponder(b));
    auto key = [&](NSEventType type, unsigned short code, const char* text, NSEventModifierFlags flags) {
        window->sendEvent(NSEvent::keyEventWithType(type, NSMakePoint(0, 0), flags, window,
                                                    text ? NSString::stringWithUTF8String(text) : nullptr, code));
    };
    const NSEventModifierFlags shift = NSEventModifierFlagShift;
    key(NSEventTypeKeyDown, 0, "a", 0);
    key(NSEventTypeKeyUp, 0, "a", 0);  // let go: nothing to release later
    key(NSEventTypeFlagsChanged, 56, nullptr, shift);
    key(NSEventTypeKeyDown, 36, "\r", shift);
    key(NSEventTypeKeyDown, 36, "\r", shift);  // a repeat of the same key
    key(NSEventTypeKeyDown, WindowServer::kNoKeyCode, "\xC3\xA9", shift);
    log.clear();
    GetParam().resign(window);
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_EQ(log, (std::vector<std::string>{"B keyUp 36 \"\r\" 2", "B keyUp 255 \"\xC3\xA9\" 2",
                                             "B flagsChanged 255 \"\" 0"}));
    // Released once only.
    log.clear();
    window->becomeKeyWindow();
    window->resignKeyWindow();
    EXPECT_TRUE(log.empty());
}

INSTANTIATE_TEST_SUITE_P(Views, HeldKeys,
                         ::testing::Values(ResignCase{"Resign", [](NSWindow* w) { w->resignKeyWindow(); }},
                                           ResignCase{"OrderOut", [](NSWindow* w) { w->orderOut(nullptr); }},
                                           ResignCase{"AnotherWindowBecomesKey",
                                                      [](NSWindow*) {
                                                          NSWindow* other = (new NSWindow)->initWithContentRect(
                                                              NSMakeRect(0, 0, 10, 10), NSWindowStyleMaskTitled,
                                                              NSBackingStoreBuffered, NO);
                                                          other->makeKeyAndOrderFront(nullptr);
                                                          other->close();
                                                          other->release();
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Views, TrackingAreaHearsEnterMoveAndExitInTheKeyWindow) {
    build();
    auto* area = (new NSTrackingArea)
                     ->initWithRect(NSMakeRect(0, 0, 50, 40),
                                    NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveInKeyWindow,
                                    a, nullptr);
    a->addTrackingArea(area);
    area->release();
    send(NSEventTypeMouseMoved, NSMakePoint(12, 58));  // window not key: area inactive
    window->makeKeyAndOrderFront(nullptr);
    send(NSEventTypeMouseMoved, NSMakePoint(12, 58));
    send(NSEventTypeMouseMoved, NSMakePoint(13, 58));
    send(NSEventTypeMouseMoved, NSMakePoint(95, 5));
    // Moves no area takes reach the first responder when the window asks for them.
    window->setAcceptsMouseMovedEvents(YES);
    window->makeFirstResponder(content);
    send(NSEventTypeMouseMoved, NSMakePoint(95, 6));
    EXPECT_EQ(log, (std::vector<std::string>{"A mouseEntered 2 2", "A mouseMoved 2 2", "A mouseMoved 3 2",
                                             "A mouseExited 85 55", "content mouseMoved 95 6"}));
}

// A's handler takes B, and B's tracking area, out of the window in the middle
// of the move that entered both: B hears nothing of it.
TEST_F(Views, TrackingPassesOverAViewAHandlerTookAway) {
    build();
    window->makeKeyAndOrderFront(nullptr);
    for (NSView* view : {a, b}) {
        auto* area = (new NSTrackingArea)
                         ->initWithRect(view->bounds(), NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved |
                                                            NSTrackingActiveAlways,
                                        view, nullptr);
        view->addTrackingArea(area);
        area->release();
    }
    static_cast<Probe*>(a)->onEntered = [&] { b->removeFromSuperview(); };  // A held B's last reference
    send(NSEventTypeMouseMoved, NSMakePoint(17, 47));                       // inside B
    EXPECT_EQ(log, (std::vector<std::string>{"A mouseEntered 7 13", "A mouseMoved 7 13"}));
}

TEST_F(Views, EachViewDrawsInItsOwnCoordinates) {
    build();
    window->makeKeyAndOrderFront(nullptr);
    NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
    EXPECT_EQ(log, (std::vector<std::string>{"content drawRect", "A drawRect", "B drawRect"}));
    WindowServer::Image image;
    ASSERT_TRUE(WindowServer::captureWindow(window, image));
    auto at = [&](int x, int yFromTop) { return image.pixels[size_t(yFromTop) * 100 + size_t(x)]; };
    EXPECT_EQ(at(0, 79), 0xFF0000u);   // content: bottom left
    EXPECT_EQ(at(10, 20), 0xFF0000u);  // A (flipped): its top left
    EXPECT_EQ(at(10, 24), 0x000000u);
    EXPECT_EQ(at(15, 34), 0xFF0000u);  // B: its bottom left
    EXPECT_EQ(at(15, 30), 0x000000u);

    // Nothing asked for display: the next pass draws nothing.
    log.clear();
    NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
    EXPECT_TRUE(log.empty());
    b->setNeedsDisplay(YES);
    NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
    EXPECT_EQ(log, (std::vector<std::string>{"B drawRect"}));
}

// A's drawing takes its sibling C out of the window before C's turn: C does
// not draw in it any more.
TEST_F(Views, ASiblingTakenAwayWhileAViewDrawsIsPassedOver) {
    build();
    NSView* c = (new Probe(&log, "C"))->initWithFrame(NSMakeRect(70, 0, 20, 20));
    content->addSubview(c);
    c->release();
    window->makeKeyAndOrderFront(nullptr);
    static_cast<Probe*>(a)->onDraw = [&] { c->removeFromSuperview(); };  // content held C's last reference
    window->display();
    EXPECT_EQ(log, (std::vector<std::string>{"content drawRect", "A drawRect", "B drawRect"}));
}

// A's drawing lets go of a later window while the run loop draws the windows.
TEST_F(Views, AWindowReleasedWhileWindowsDrawIsNotUsedAfterwards) {
    build();
    window->makeKeyAndOrderFront(nullptr);
    NSWindow* other = (new NSWindow)->initWithContentRect(NSMakeRect(0, 0, 20, 20), NSWindowStyleMaskTitled,
                                                          NSBackingStoreBuffered, NO);
    NSView* view = (new Probe(&log, "other"))->initWithFrame(NSMakeRect(0, 0, 20, 20));
    other->setContentView(view);
    view->release();
    other->makeKeyAndOrderFront(nullptr);
    static_cast<Probe*>(a)->onDraw = [&] { other->release(); };  // its last reference
    NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
    // The other window still drew in that pass; it went once the pass was over.
    EXPECT_EQ(log, (std::vector<std::string>{"content drawRect", "A drawRect", "B drawRect", "other drawRect"}));
    EXPECT_EQ(NSWindow::windows().size(), 1u);
}

TEST_F(Views, HiddenWindowsDoNotDraw) {
    build();
    NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
    EXPECT_TRUE(log.empty());
}

}  // namespace
