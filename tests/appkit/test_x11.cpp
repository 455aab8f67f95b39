// Windows on a real X display (a private Xvfb): what the window shows, and
// pointer, wheel and key input made by the XTest extension arriving as
// window events.
#include <gtest/gtest.h>
// After gtest, whose names the X headers' macros would replace.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "../support/XvfbServer.h"
#include "Cocoa.h"
#include "WindowServer.h"

namespace {

// Records its events as text and draws a red square at its top left on black.
class Recorder : public NSView {
public:
    // Returning YES puts the view's origin at its top left with y growing downward, so the view's
    // coordinates read the same way as the X offsets given to moveTo: moveTo(30, 40) is logged as
    // "mouseMoved 30 40".
    BOOL isFlipped() override { return YES; }
    // Returning YES lets a click delivered while the window is not key still reach mouseDown.
    BOOL acceptsFirstMouse(NSEvent*) override { return YES; }
    void mouseDown(NSEvent* e) override { note("mouseDown", e); }
    void rightMouseDown(NSEvent* e) override { note("rightMouseDown", e); }
    void otherMouseDown(NSEvent* e) override { note("otherMouseDown", e); }
    void mouseUp(NSEvent* e) override { note("mouseUp", e); }
    void mouseDragged(NSEvent* e) override { note("mouseDragged", e); }
    void mouseMoved(NSEvent* e) override { note("mouseMoved", e); }
    void scrollWheel(NSEvent* e) override {
        char line[64];
        // %g prints whole deltas without a decimal point, so one wheel step is logged as
        // "scrollWheel 0 1".
        std::snprintf(line, sizeof line, "scrollWheel %g %g", e->deltaX(), e->deltaY());
        log.push_back(line);
    }
    void keyDown(NSEvent* e) override { noteKey("keyDown", e); }
    void keyUp(NSEvent* e) override { noteKey("keyUp", e); }
    void flagsChanged(NSEvent* e) override { noteKey("flagsChanged", e); }
    // Fills a 10 x 10 red square at the top left and one blue pixel at (20, 30);
    // WindowShowsWhatTheViewDrew expects black everywhere else.
    void drawRect(NSRect) override {
        auto context = static_cast<CGContextRef>(NSGraphicsContext::currentContext()->graphicsPort());
        CGContextSetRGBFillColor(context, 1, 0, 0, 1);
        CGContextFillRect(context, CGRectMake(0, 0, 10, 10));
        CGContextSetRGBFillColor(context, 0, 0, 1, 1);
        CGContextFillRect(context, CGRectMake(20, 30, 1, 1));
    }

    // One line per event in arrival order; the tests compare it whole and may clear it first.
    std::vector<std::string> log;

private:
    void note(const char* what, NSEvent* e) {
        // With nullptr as the source view, the window location is converted into this view's
        // coordinates, so positions are logged relative to the flipped view.
        NSPoint p = convertPoint(e->locationInWindow(), nullptr);
        char line[64];
        std::snprintf(line, sizeof line, "%s %g %g", what, p.x, p.y);
        log.push_back(line);
    }
    void noteKey(const char* what, NSEvent* e) {
        char line[96];
        // Shifting by 16 drops the low bits of the flags, so shift (1 << 17) prints as 2; a null
        // characters() string prints as "".
        std::snprintf(line, sizeof line, "%s %u \"%s\" %lx", what, unsigned(e->keyCode()),
                      e->characters() ? e->characters()->UTF8String() : "", e->modifierFlags() >> 16);
        log.push_back(line);
    }
};

// All tests in the suite share one Xvfb server and one extra Xlib connection, while each test gets
// a fresh 120 x 80 window in SetUp.
class X11 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // The error text is streamed into the assertion message when the server fails to start.
        ASSERT_TRUE(server.start(error)) << error;
        ASSERT_TRUE(WindowServer::connect());
        // This second connection is separate from the window server's and only injects XTest input
        // and queries geometry; XOpenDisplay gives null on failure.
        input = XOpenDisplay(server.display.c_str());
        ASSERT_NE(input, nullptr);
    }
    static void TearDownTestSuite() {
        if (input) XCloseDisplay(input);
        input = nullptr;
    }

    void SetUp() override {
        pool = new NSAutoreleasePool;
        window = (new NSWindow)->initWithContentRect(NSMakeRect(0, 0, 120, 80), NSWindowStyleMaskTitled,
                                                      NSBackingStoreBuffered, NO);
        view = static_cast<Recorder*>((new Recorder)->initWithFrame(NSMakeRect(0, 0, 120, 80)));
        window->setContentView(view);
        view->release();
        window->setAcceptsMouseMovedEvents(YES);
        window->makeFirstResponder(view);
        window->makeKeyAndOrderFront(nullptr);
        WindowServer::Image image;
        // Waits up to 200 tries of 10 ms, about two seconds, for the window to become capturable,
        // running one non-blocking run-loop pass after each try so the window can be mapped and
        // drawn.
        for (int i = 0; i < 200 && !WindowServer::captureWindow(window, image); ++i) {
            usleep(10000);
            NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
        }
        NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
        Window child;
        // Finds the root-window position of the native window's (0, 0) so that moveTo can add view
        // offsets: a window at (50, 60) turns moveTo(30, 40) into a fake motion at (80, 100).
        XTranslateCoordinates(input, Window(WindowServer::nativeWindow(window)), DefaultRootWindow(input), 0, 0,
                              &originX, &originY, &child);
    }

    // The close comes first, then the release that balances the alloc/init in SetUp, and last the
    // drain of the pool SetUp made.
    void TearDown() override {
        window->close();
        window->release();
        pool->drain();
    }

    // Lets the display handle the fake input, then hands its events to the window.
    void deliver() {
        // XSync flushes the fake events and waits until the server has processed them, so they are
        // already queued before synchronize hands them to the window.
        XSync(input, False);
        WindowServer::synchronize();
    }
    void moveTo(int x, int y) {
        // Motion coordinates are absolute on the screen, hence the origin added; CurrentTime lets
        // the server stamp the event.
        XTestFakeMotionEvent(input, DefaultScreen(input), originX + x, originY + y, CurrentTime);
        deliver();
    }
    void click(unsigned button, bool down) {
        // By X convention, buttons 1, 2 and 3 are left, middle and right, 4 and 5 are the vertical
        // wheel and 6 and 7 the horizontal one; down true presses and false releases.
        XTestFakeButtonEvent(input, button, down, CurrentTime);
        deliver();
    }
    void key(KeySym sym, bool down) {
        // The keysym is mapped through the server's current keyboard mapping to the keycode XTest
        // needs.
        XTestFakeKeyEvent(input, XKeysymToKeycode(input, sym), down, CurrentTime);
        deliver();
    }

    // Inline statics give one server and one input connection for the whole suite.
    static inline XvfbServer server;
    static inline Display* input = nullptr;
    NSAutoreleasePool* pool = nullptr;
    NSWindow* window = nullptr;
    Recorder* view = nullptr;
    int originX = 0, originY = 0;
};

TEST_F(X11, WindowShowsWhatTheViewDrew) {
    WindowServer::Image image;
    ASSERT_TRUE(WindowServer::captureWindow(window, image));
    ASSERT_EQ(image.width, 120);
    ASSERT_EQ(image.height, 80);
    // Pixels are row-major, 120 per row, stored as 0xRRGGBB with no alpha.
    auto at = [&](int x, int y) { return image.pixels[size_t(y) * 120 + size_t(x)]; };
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    // (9, 9) is the last pixel inside the square and (10, 10) the first outside it.
    EXPECT_EQ(at(9, 9), 0xFF0000u);
    EXPECT_EQ(at(10, 10), 0x000000u);
    EXPECT_EQ(at(20, 30), 0x0000FFu);
    EXPECT_EQ(at(119, 79), 0x000000u);
}

TEST_F(X11, PointerAndWheel) {
    moveTo(30, 40);
    click(1, true);
    moveTo(32, 41);
    click(1, false);
    click(3, true);
    click(3, false);
    click(2, true);
    click(2, false);
    for (unsigned button : {4u, 5u, 6u, 7u}) {
        click(button, true);
        click(button, false);
    }
    // Releases of buttons 2 and 3 log nothing because Recorder overrides no handler for them; each
    // wheel press and release pair yields one scrollWheel line, and moving with button 1 held
    // gives mouseDragged.
    EXPECT_EQ(view->log, (std::vector<std::string>{"mouseMoved 30 40", "mouseDown 30 40", "mouseDragged 32 41",
                                                   "mouseUp 32 41", "rightMouseDown 32 41", "otherMouseDown 32 41",
                                                   "scrollWheel 0 1", "scrollWheel 0 -1", "scrollWheel 1 0",
                                                   "scrollWheel -1 0"}));
}

TEST_F(X11, KeysAndModifiers) {
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Shift_L, true);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Shift_L, false);
    key(XK_Return, true);
    // Return and Left stay down until after the check, so only their keyDown lines appear;
    // keyCodes are 0 for a, 56 for shift, 36 for Return and 123 for Left, and shift turns "a" into
    // "A" without changing the keyCode.
    key(XK_Left, true);
    // Flags in the last column, shifted down by 16 bits: 2 is shift.
    EXPECT_EQ(view->log, (std::vector<std::string>{"keyDown 0 \"a\" 0", "keyUp 0 \"a\" 0", "flagsChanged 56 \"\" 2",
                                                   "keyDown 0 \"A\" 2", "keyUp 0 \"A\" 2", "flagsChanged 56 \"\" 0",
                                                   "keyDown 36 \"\r\" 0", "keyDown 123 \"\" 0"}));
    // Releases them here because the server and its key state carry over into the next test.
    key(XK_Return, false);
    key(XK_Left, false);
}

// Keys still down when another window takes the focus never send their
// releases here: the window lets them go itself.
TEST_F(X11, KeysHeldWhenTheFocusLeavesAreReleased) {
    key(XK_Shift_L, true);
    key(XK_Return, true);
    // Clears the log so that only what the focus change produces is compared.
    view->log.clear();
    Window other = XCreateSimpleWindow(input, DefaultRootWindow(input), 300, 300, 10, 10, 0, 0, 0);
    XSelectInput(input, other, StructureNotifyMask);
    XMapWindow(input, other);
    XEvent e;
    // Waits for MapNotify because X refuses to focus a window that is not yet viewable.
    do XWindowEvent(input, other, StructureNotifyMask, &e);
    while (e.type != MapNotify);
    XSetInputFocus(input, other, RevertToParent, CurrentTime);
    deliver();
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_EQ(view->log, (std::vector<std::string>{"keyUp 36 \"\r\" 2", "flagsChanged 255 \"\" 0"}));
    // These releases happen on the X server after the focus has moved, so the view's log stays as
    // checked above.
    key(XK_Return, false);
    key(XK_Shift_L, false);
    XDestroyWindow(input, other);
    // The sync makes the destruction take effect before the next test starts.
    XSync(input, False);
}

TEST_F(X11, CloseButtonClosesTheWindow) {
    // Zero-initialised, then filled in as the WM_PROTOCOLS / WM_DELETE_WINDOW client message a
    // window manager sends for its close button; format 32 means data.l holds the atom.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(WindowServer::nativeWindow(window));
    e.xclient.message_type = XInternAtom(input, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(input, "WM_DELETE_WINDOW", False));
    // With no event mask, the event goes to the client that created the window.
    XSendEvent(input, e.xclient.window, False, NoEventMask, &e);
    deliver();
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
