// The editor view through the windowing layer: window events to editor calls,
// the tick clock, refreshes, the repaint chain, the unit going away, teardown,
// and the factory a host asks for the view.
#include <cmath>
#include <thread>

#include "ViewFixture.h"

namespace {

using Calls = std::vector<std::string>;

// ---- event mapping

struct EventCase {
    // One event sent through the window. make builds the event for the window at the window point
    // given by at, viewPoint is that point in view coordinates, and expected lists the editor
    // calls the event must produce.
    const char* name;
    std::function<NSEvent*(NSWindow*, NSPoint)> make;
    NSPoint viewPoint;
    Calls expected;
};

// Builds a mouse event at window point p with the given modifier flags.
NSEvent* mouse(NSEventType type, NSPoint p, NSWindow* w, NSEventModifierFlags flags = 0) {
    return NSEvent::mouseEventWithType(type, p, flags, w);
}

// Builds a key event from a key code and typed text. The location is always the origin, since the
// key cases pass no point.
NSEvent* key(NSEventType type, unsigned short code, const char* text, NSWindow* w, NSEventModifierFlags flags = 0) {
    return NSEvent::keyEventWithType(type, NSMakePoint(0, 0), flags, w, NSString::stringWithUTF8String(text), code);
}

// In every case the editor's point is the view point less 1 in x and 2 in y, truncated toward
// zero. 10.9, 20.5 gives 9, 18, and 0.5, 1.5 gives 0, 0 because -0.5 truncates to 0. Buttons
// arrive as 1 for left, 2 for right and 4 for other. Each event first sends the modifiers, and
// drags send them twice before the move. A wheel event makes one call per nonzero axis, horizontal
// (0) before vertical (1). NaN is not equal to zero, so it counts as moved. Key codes 36 and 76
// both map to return.
const EventCase kEventCases[] = {
    {"ClickTruncatesTowardZero", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeLeftMouseDown, p, w); },
     {10.9, 20.5}, {"setModifiers 0", "mouseDown 9 18 1"}},
    {"ClickNearTheCorner", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeLeftMouseDown, p, w); },
     {0.5, 1.5}, {"setModifiers 0", "mouseDown 0 0 1"}},
    {"RightDown", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeRightMouseDown, p, w); },
     {30, 40}, {"setModifiers 0", "mouseDown 29 38 2"}},
    {"OtherDown", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeOtherMouseDown, p, w); },
     {30, 40}, {"setModifiers 0", "mouseDown 29 38 4"}},
    {"LeftUp", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeLeftMouseUp, p, w); },
     {30, 40}, {"setModifiers 0", "mouseUp 29 38 1"}},
    {"RightUp", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeRightMouseUp, p, w); },
     {30, 40}, {"setModifiers 0", "mouseUp 29 38 2"}},
    {"OtherUp", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeOtherMouseUp, p, w); },
     {30, 40}, {"setModifiers 0", "mouseUp 29 38 4"}},
    {"Move", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeMouseMoved, p, w); },
     {50, 60}, {"setModifiers 0", "mouseMove 49 58"}},
    {"LeftDragMoves", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeLeftMouseDragged, p, w); },
     {50, 60}, {"setModifiers 0", "setModifiers 0", "mouseMove 49 58"}},
    {"RightDragMoves", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeRightMouseDragged, p, w); },
     {50, 60}, {"setModifiers 0", "setModifiers 0", "mouseMove 49 58"}},
    {"OtherDragMoves", [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeOtherMouseDragged, p, w); },
     {50, 60}, {"setModifiers 0", "setModifiers 0", "mouseMove 49 58"}},
    {"WheelBothAxesHorizontalFirst",
     [](NSWindow* w, NSPoint p) { return NSEvent::scrollWheelEventWithLocation(p, 0, w, 1.5, -2); },
     {10, 20}, {"setModifiers 0", "mouseWheel 9 18 0 1.5", "mouseWheel 9 18 1 -2"}},
    {"WheelVerticalOnly",
     [](NSWindow* w, NSPoint p) { return NSEvent::scrollWheelEventWithLocation(p, 0, w, 0, 0.25); },
     {10, 20}, {"setModifiers 0", "mouseWheel 9 18 1 0.25"}},
    {"WheelNaNCountsAsMoved",
     [](NSWindow* w, NSPoint p) { return NSEvent::scrollWheelEventWithLocation(p, 0, w, std::nan(""), 0); },
     {10, 20}, {"setModifiers 0", "mouseWheel 9 18 0 nan"}},
    {"ReturnDown", [](NSWindow* w, NSPoint) { return key(NSEventTypeKeyDown, 36, "\r", w); },
     {}, {"setModifiers 0", "keyDown return"}},
    {"KeypadEnterDown", [](NSWindow* w, NSPoint) { return key(NSEventTypeKeyDown, 76, "\x03", w); },
     {}, {"setModifiers 0", "keyDown return"}},
    {"UpArrowUp", [](NSWindow* w, NSPoint) { return key(NSEventTypeKeyUp, 126, "", w); },
     {}, {"setModifiers 0", "keyUp up"}},
    {"LetterDownIsText", [](NSWindow* w, NSPoint) { return key(NSEventTypeKeyDown, 0, "a", w); },
     {}, {"setModifiers 0", "textInput a"}},
    {"LetterUpSendsNothing", [](NSWindow* w, NSPoint) { return key(NSEventTypeKeyUp, 0, "a", w); },
     {}, {"setModifiers 0"}},
    {"ShiftAndCommand",
     [](NSWindow* w, NSPoint) {
         // Shift with command maps to 5. Shift alone gives 1 in the last case, so command
         // contributes 4.
         return key(NSEventTypeFlagsChanged, 56, nullptr, w, NSEventModifierFlagShift | NSEventModifierFlagCommand);
     },
     {}, {"setModifiers 5"}},
    {"OptionAndControl",
     [](NSWindow* w, NSPoint) {
         // Option with control maps to 10.
         return key(NSEventTypeFlagsChanged, 58, nullptr, w, NSEventModifierFlagOption | NSEventModifierFlagControl);
     },
     {}, {"setModifiers 10"}},
    {"OtherFlagsIgnored",
     [](NSWindow* w, NSPoint) {
         // Caps lock, keypad and function flags add nothing, so the mask stays 0.
         return key(NSEventTypeFlagsChanged, 57, nullptr, w,
                    NSEventModifierFlagCapsLock | NSEventModifierFlagNumericPad | NSEventModifierFlagFunction);
     },
     {}, {"setModifiers 0"}},
    {"ClickCarriesItsModifiers",
     [](NSWindow* w, NSPoint p) { return mouse(NSEventTypeLeftMouseDown, p, w, NSEventModifierFlagShift); },
     {5, 5}, {"setModifiers 1", "mouseDown 4 3 1"}},
};

class EventMapping : public ViewTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventMapping, ReachesTheEditor) {
    show();
    // Drains the calls made while showing, so only the event's own calls are compared.
    calls();
    const EventCase& c = GetParam();
    window->sendEvent(c.make(window, at(c.viewPoint.x, c.viewPoint.y)));
    EXPECT_EQ(calls(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(View, EventMapping, ::testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A window that stops being the key window lets go of what is held down: the
// editor hears the key come up and the modifiers cleared.
TEST_F(ViewTest, KeysHeldWhenTheWindowResignsAreReleasedToTheEditor) {
    show();
    // Shift pressed and then return held down are both still held when the window resigns.
    // Resigning releases return first, then clears the modifiers.
    window->sendEvent(key(NSEventTypeFlagsChanged, 56, nullptr, window, NSEventModifierFlagShift));
    window->sendEvent(key(NSEventTypeKeyDown, 36, "\r", window, NSEventModifierFlagShift));
    calls();
    window->resignKeyWindow();
    EXPECT_EQ(calls(), (Calls{"setModifiers 1", "keyUp return", "setModifiers 0"}));
}

// A drag keeps going to the view however far the pointer goes.
TEST_F(ViewTest, DragFarOutsideClampsToTheEditorsIntegers) {
    show();
    window->sendEvent(mouse(NSEventTypeLeftMouseDown, at(10, 10), window));
    calls();
    // A point a trillion units out in each direction maps to the int32 limits, 2147483647 and
    // -2147483648, instead of overflowing.
    window->sendEvent(mouse(NSEventTypeLeftMouseDragged, at(1e12, -1e12), window));
    EXPECT_EQ(calls(), (Calls{"setModifiers 0", "setModifiers 0", "mouseMove 2147483647 -2147483648"}));
}

// ---- the tick clock

struct Fire {
    double secondsAfterPrevious;  // NAN for the first fire after the timer started
    int ticks;
    double remainder;
};

struct ClockCase {
    const char* name;
    std::vector<Fire> fires;
};

// The expected values follow one rule at 60 ticks per second. Each fire adds elapsed seconds times
// 60 to the remainder. It ticks once when the remainder reaches 1, subtracts 1, and keeps at most
// 1. A steady 0.020 s adds 1.2, so 1.0 + 1.2 ticks once and is held to 1.0. From 1.0, a fire
// 0.2/60 s later gives 1.2, one tick, 0.2 left; 0.010 s more adds 0.6 for 0.8 and no tick. A clock
// set back resets the remainder to 0; 0.020 s later it is 1.2, one tick, 0.2 left.
const ClockCase kClockCases[] = {
    {"FirstFireTicks", {{NAN, 1, 1.0}}},
    {"SteadyFiresTickOnceEach", {{NAN, 1, 1.0}, {0.020, 1, 1.0}, {0.020, 1, 1.0}}},
    {"LateFireTicksOnceAndCarriesOne", {{NAN, 1, 1.0}, {0.050, 1, 1.0}}},
    {"EarlyFireCarriesItsFraction", {{NAN, 1, 1.0}, {0.2 / 60, 1, 0.2}, {0.010, 0, 0.8}}},
    {"ClockSetBackDoesNotStall", {{NAN, 1, 1.0}, {-3600, 0, 0.0}, {0.020, 1, 0.2}, {0.020, 1, 0.4}}},
};

class TickClock : public ViewTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(TickClock, TicksPerFire) {
    // The probe is not in a window, so it has no timer. Each fire here is a direct tick call on
    // the manual clock.
    ViewProbe* probe = makeProbe();
    calls();
    double now = kStart;
    for (const Fire& fire : GetParam().fires) {
        // The first fire stays at kStart.
        if (!std::isnan(fire.secondsAfterPrevious)) now += fire.secondsAfterPrevious;
        WindowServer::useManualClock(now);
        probe->tick(nullptr);
        const Calls seen = calls();
        EXPECT_EQ(int(std::count(seen.begin(), seen.end(), "tick")), fire.ticks) << fire.secondsAfterPrevious;
        EXPECT_NEAR(probe->tickRemainder, fire.remainder, 1e-9) << fire.secondsAfterPrevious;
        // previousClock follows the manual clock on every fire, including one that went back.
        EXPECT_EQ(probe->previousClock, now);
    }
}

INSTANTIATE_TEST_SUITE_P(View, TickClock, ::testing::ValuesIn(kClockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, TimerRunsWhileTheViewIsInAWindow) {
    ViewProbe* probe = makeProbe();
    // The timer exists only once the view is in a window.
    EXPECT_EQ(probe->tickTimer, nullptr);
    show();
    ASSERT_NE(probe->tickTimer, nullptr);
    EXPECT_TRUE(window->acceptsMouseMovedEvents());
    // The timer fires 60 times a second.
    EXPECT_NEAR(probe->tickTimer->timeInterval(), 1.0 / 60, 1e-12);
    calls();
    // Two runs of 0.02 s give exactly two ticks.
    runFor(0.02);
    runFor(0.02);
    const Calls seen = calls();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "tick"), 2);

    // Taking the view out of the window stops and clears the timer, and later run time makes no
    // editor calls at all.
    window->setContentView(nullptr);
    EXPECT_EQ(probe->tickTimer, nullptr);
    calls();
    runFor(0.05);
    EXPECT_TRUE(calls().empty());
}

// ---- refreshes

TEST_F(ViewTest, HostParameterChangeReachesTheEditorBeforeItsTick) {
    ViewProbe* probe = makeProbe();
    double now = kStart;
    auto fireAfter = [&](double seconds) {
        now += seconds;
        WindowServer::useManualClock(now);
        probe->tick(nullptr);
        return calls();
    };
    // The first fire ticks at kStart; the next, 0.2/60 s later, ticks and leaves 0.2.
    fireAfter(0);
    fireAfter(0.2 / 60);  // leaves 0.2 of a tick

    // Setting a parameter through the unit raises refreshRequested.
    ASSERT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    EXPECT_TRUE(wrapper()->refreshRequested.load());
    // A fire too early to tick leaves the refresh waiting.
    EXPECT_TRUE(fireAfter(0.001).empty());
    EXPECT_TRUE(wrapper()->refreshRequested.load());

    // 0.030 s adds 1.8 to the 0.26 left, so this fire ticks. It hands the refresh on before the
    // tick and clears the flag.
    EXPECT_EQ(fireAfter(0.030), (Calls{"updateParams", "tick"}));
    EXPECT_FALSE(wrapper()->refreshRequested.load());
    // With no new refresh, the next fire only ticks.
    EXPECT_EQ(fireAfter(0.030), (Calls{"tick"}));
}

// Refreshes the host raises on its own thread reach the editor: those raised
// while the view ticks, and one raised while the editor is still busy with
// the refresh before it, which the next tick must hand on.
TEST_F(ViewTest, RefreshesFromAnotherThreadAreNotLost) {
    ViewProbe* probe = makeProbe();
    double now = kStart;
    auto fire = [&] {
        now += 0.02;
        WindowServer::useManualClock(now);
        probe->tick(nullptr);
        return calls();
    };
    std::atomic<bool> done{false};
    // The host thread sends 2000 refreshes while the main thread keeps firing. The one extra fire
    // after the join takes any refresh still raised, so the flag ends clear.
    std::thread host([&] {
        for (int i = 0; i < 2000; ++i) fake->send(CALLBACK_REFRESH, nullptr, 0);
        done = true;
    });
    while (!done.load()) fire();
    host.join();
    fire();
    EXPECT_FALSE(wrapper()->refreshRequested.load());
    // Drains the calls from the flood so the next checks see only their own fires.
    calls();

    bool raisedDuring = false;
    // While the editor handles its first updateParams, one refresh is raised from another thread
    // and joined, so it lands while the previous refresh is still being handled.
    PanelInstrument::onNote = [&](const std::string& note) {
        if (note != "updateParams" || raisedDuring) return;
        raisedDuring = true;
        std::thread([&] { fake->send(CALLBACK_REFRESH, nullptr, 0); }).join();
    };
    std::thread([&] { fake->send(CALLBACK_REFRESH, nullptr, 0); }).join();
    // The refresh raised just before this fire gives updateParams, then tick.
    EXPECT_EQ(fire(), (Calls{"updateParams", "tick"}));
    ASSERT_TRUE(raisedDuring);
    // The refresh raised during the first updateParams is handed on at the next fire. The third
    // fire only ticks.
    EXPECT_EQ(fire(), (Calls{"updateParams", "tick"}));
    EXPECT_EQ(fire(), (Calls{"tick"}));
}

// ---- the repaint chain

TEST_F(ViewTest, RedrawRequestShowsAtTheNextTickAfterAPaint) {
    show();
    runFor(0.02);  // first fire: display, paint, copy
    // The first paint fills the whole 200 by 100 image with 0x102030.
    EXPECT_EQ(shownPixel(0, 0), 0x102030u);
    EXPECT_EQ(shownPixel(199, 99), 0x102030u);

    fake->parameterValues = {64 / 255.0f, 1};  // a new colour, and redraw requests after events
    calls();
    window->sendEvent(mouse(NSEventTypeLeftMouseDown, at(10, 10), window));
    ASSERT_EQ(calls(), (Calls{"setModifiers 0", "mouseDown 9 8 1"}));
    // flushRedraw -> windowUpdate: nothing shows before the next fire.
    runFor(0);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(shownPixel(0, 0), 0x102030u);

    // Stopping further requests means the fire below paints once; 64/255 shows as 0x40 in the red
    // byte.
    fake->parameterValues[1] = 0;
    runFor(0.02);
    // The pending request is drawn at this fire: tick, then paint, and the shown and editor pixels
    // agree.
    EXPECT_EQ(calls(), (Calls{"tick", "paint"}));
    EXPECT_EQ(shownPixel(0, 0), 0x402030u);
    EXPECT_EQ(editorPixel(0, 0), 0x402030u);
    // Without a new request the next fire neither displays nor paints.
    runFor(0.02);
    EXPECT_EQ(calls(), (Calls{"tick"}));
}

TEST_F(ViewTest, ImageIsUpright) {
    show();
    runFor(0.02);
    auto* probe = static_cast<ViewProbe*>(view);
    // The editor bitmap is row-major at 200 words per row, so row 99, column 199 is word
    // 200*99+199.
    auto* words = reinterpret_cast<uint32_t*>(probe->ed->getBitmap());
    words[0] = 0xFFFF0000;              // top left of the editor
    words[200 * 99 + 199] = 0xFF0000FF;  // bottom right
    window->display();
    // The shown pixel drops the top byte (0xFFFF0000 shows as 0xFF0000) and appears at the top
    // left, so rows are not flipped.
    EXPECT_EQ(shownPixel(0, 0), 0xFF0000u);
    EXPECT_EQ(shownPixel(199, 99), 0x0000FFu);
    // The pixel next to the written one keeps the background, so only the written word changed.
    EXPECT_EQ(shownPixel(1, 0), 0x102030u);
}

// A panel that paints red at first and, after a click, answers a new surface
// that nothing has painted: all zero bytes.
const char* const kFreshSurfacePanel = R"(
screens := [];
fresh := false;
function newScreen() {
    var s = cairo_image_surface_create(FORMAT, 200, 100);
    autodelete(s, "cairo_surface_t");
    screens.append(s);
    return s;
}
function init() {
    var cr = cairo_create(newScreen());
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
}
function paint() { return fresh ? newScreen() : screens[0]; }
function mouseDown(x, y, b) { fresh = true; update(); }
function tick() {}
function setModifiers(mask) {}
)";

// format is the name of a cairo format constant, pasted into the panel as FORMAT.
struct FreshSurfaceCase {
    const char* name;
    const char* format;
};

class FreshSurface : public ViewTest, public ::testing::WithParamInterface<FreshSurfaceCase> {};

// The view is opaque: an unpainted surface shows black, whether its top
// bytes are unused (RGB24) or a clear alpha (ARGB32), never the former picture.
TEST_P(FreshSurface, ShowsBlackNotTheFormerPicture) {
    // The FORMAT line is put before the panel, so newScreen creates its surfaces in that format.
    usePanel(std::string("FORMAT := ") + GetParam().format + ";\n" + kFreshSurfacePanel);
    show();
    runFor(0.02);
    // The first fire shows the red the panel painted at init.
    ASSERT_EQ(shownPixel(0, 0), 0xFF0000u);

    // The click sets fresh and asks for an update, so the next paint returns a surface nothing has
    // painted.
    window->sendEvent(mouse(NSEventTypeLeftMouseDown, at(10, 10), window));
    runFor(0.02);
    EXPECT_EQ(shownPixel(0, 0), 0x000000u);
    EXPECT_EQ(shownPixel(199, 99), 0x000000u);
}

INSTANTIATE_TEST_SUITE_P(View, FreshSurface,
                         ::testing::Values(FreshSurfaceCase{"Rgb24", "CAIRO_FORMAT_RGB24"},
                                           FreshSurfaceCase{"Argb32", "CAIRO_FORMAT_ARGB32"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An editor whose first paint made no buffer, or a zero-sized one: drawing
// the view leaves the window as it was.
struct NoPixelsCase {
    const char* name;
    Rect defaultRect;
    bool buffer;        // whether the editor has a (zero-sized) buffer
    BOOL repaintLeft;   // whether the repaint request waits for a later draw
};

class EditorWithoutPixels : public ViewTest, public ::testing::WithParamInterface<NoPixelsCase> {};

TEST_P(EditorWithoutPixels, DrawingLeavesTheWindowAsItWas) {
    show();
    runFor(0.02);
    ASSERT_EQ(shownPixel(5, 5), 0x102030u);

    // An editor without a script takes the place of the view's own.
    ViewProbe* p = probe();
    auto* editor = new AudioPluginEditor(nullptr);
    editor->defaultRect = GetParam().defaultRect;
    // os is taken from the old editor before that editor closes its script and is deleted, so the
    // new editor still has it.
    editor->os = p->ed->os;
    p->ed->closeScript();
    delete p->ed;
    p->ed = editor;
    // Forcing a repaint makes display go through the new editor's paint.
    p->needsRepaint = YES;
    window->display();

    // A rect of -1, -1 makes no buffer and leaves the repaint request set. A rect of 0, 0 makes a
    // zero-sized buffer and clears it. In both cases width and height read 0 and the shown image
    // is unchanged.
    EXPECT_EQ(editor->pixels != nullptr, GetParam().buffer);
    EXPECT_EQ(editor->getWidth(), 0);
    EXPECT_EQ(editor->getHeight(), 0);
    EXPECT_EQ(p->needsRepaint, GetParam().repaintLeft);
    EXPECT_EQ(shownPixel(5, 5), 0x102030u);
    EXPECT_EQ(shownPixel(199, 99), 0x102030u);
}

INSTANTIATE_TEST_SUITE_P(View, EditorWithoutPixels,
                         ::testing::Values(NoPixelsCase{"NoBuffer", {0, 0, -1, -1}, false, YES},
                                           NoPixelsCase{"ZeroSized", {0, 0, 0, 0}, true, NO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, ModalMakesTheViewFirstResponder) {
    show();
    auto* probe = static_cast<ViewProbe*>(view);
    ASSERT_NE(probe->ed->os, nullptr);
    // setModal returns 0 both ways. Not modal leaves the window as first responder; modal makes
    // the view first responder.
    EXPECT_EQ(probe->ed->os->setModal(false), 0);
    EXPECT_EQ(window->firstResponder(), window);
    EXPECT_EQ(probe->ed->os->setModal(true), 0);
    EXPECT_EQ(window->firstResponder(), view);
    // Keys reach the editor only while the view is first responder.
    probe->ed->os->setModal(false);
    calls();
    // After leaving modal, a key down makes no editor call, not even setModifiers.
    window->sendEvent(key(NSEventTypeKeyDown, 0, "a", window));
    EXPECT_TRUE(calls().empty());
}

// ---- the unit going away

struct DeletedCase {
    const char* name;
    bool ownWrapper;
};

class WrapperDeleted : public ViewTest, public ::testing::WithParamInterface<DeletedCase> {};

TEST_P(WrapperDeleted, OnlyItsOwnUnitMakesTheViewInert) {
    show();
    runFor(0.02);
    calls();
    int other = 0;
    // Passes either this view's wrapper or an address that is not this view's wrapper.
    view->wrapperDeleted(GetParam().ownWrapper ? wrapper() : reinterpret_cast<AUWrapper*>(&other));
    // Forcing a repaint lets the display below show whether paint still runs.
    static_cast<ViewProbe*>(view)->needsRepaint = YES;

    window->sendEvent(mouse(NSEventTypeLeftMouseDown, at(10, 10), window));
    window->sendEvent(NSEvent::scrollWheelEventWithLocation(at(10, 10), 0, window, 0, 1));
    window->sendEvent(key(NSEventTypeKeyDown, 36, "\r", window));
    runFor(0.02);
    window->display();
    const Calls seen = calls();
    // Only the deletion of its own wrapper silences every event, the tick and the paint. Another
    // wrapper's deletion leaves all of them, with the wheel's vertical axis as 1.
    if (GetParam().ownWrapper) {
        EXPECT_TRUE(seen.empty());
    } else {
        EXPECT_EQ(seen, (Calls{"setModifiers 0", "mouseDown 9 8 1", "setModifiers 0", "mouseWheel 9 8 1 1",
                               "setModifiers 0", "keyDown return", "tick", "paint"}));
    }
}

INSTANTIATE_TEST_SUITE_P(View, WrapperDeleted, ::testing::Values(DeletedCase{"Own", true}, DeletedCase{"Other", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewTest, ClosingTheUnitFirstLeavesAnInertView) {
    show();
    runFor(0.02);
    // Closing the unit while the view is shown leaves the view in the open list, passing nothing
    // on to the editor.
    close();
    calls();
    window->sendEvent(mouse(NSEventTypeLeftMouseDown, at(10, 10), window));
    runFor(0.02);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(openCocoaViews().size(), 1u);
}

// ---- teardown

TEST_F(ViewTest, ReleaseLeavesTheListThenClosesTheEditor) {
    show();
    runFor(0.02);
    ASSERT_EQ(openCocoaViews().size(), 1u);
    closeWindow();  // the timer lets go of the view when it leaves the window
    calls();
    // Nothing has closed before the release.
    EXPECT_TRUE(PanelInstrument::closings.empty());
    // The release drops the view. view is cleared afterwards so it is not used again.
    view->release();
    view = nullptr;
    // The view left the list before its editor closed the interpreter.
    EXPECT_EQ(PanelInstrument::closings, (Calls{"closed"}));
    EXPECT_TRUE(openCocoaViews().empty());
    EXPECT_TRUE(calls().empty());
}

// ---- the factory

TEST_F(ViewTest, FactoryMakesAViewOfTheUnit) {
    // The factory is looked up by its class name string, which must give the same class object the
    // code defines.
    Class cls = NSClassFromString(NSString::stringWithUTF8String("ZelvaneEPianoCocoaViewFactory"));
    ASSERT_EQ(cls, ZelvaneEPianoCocoaViewFactory::classObject());
    // allocInit returns an object this test owns and releases at the end.
    NSObject* object = cls->allocInit();
    ASSERT_TRUE(object->conformsToProtocol("AUCocoaUIBase"));
    auto* factory = static_cast<AUCocoaUIBase*>(object);
    EXPECT_EQ(factory->interfaceVersion(), 0u);
    EXPECT_STREQ(factory->description()->UTF8String(), "Zelvane E-Piano (Cocoa)");

    // The requested 10 by 10 size has no effect: the view comes out 200 by 100.
    NSView* made = factory->uiViewForAudioUnit(unit, NSMakeSize(10, 10));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(CGRectEqualToRect(made->frame(), NSMakeRect(0, 0, 200, 100)));
    EXPECT_FALSE(made->isHidden());
    EXPECT_TRUE(made->postsFrameChangedNotifications());
    ASSERT_EQ(made->trackingAreas().size(), 1u);
    EXPECT_EQ(made->trackingAreas()[0]->options(), 0x23u);
    // One tracking area covers the whole view.
    EXPECT_TRUE(CGRectEqualToRect(made->trackingAreas()[0]->rect(), NSMakeRect(0, 0, 200, 100)));
    ASSERT_EQ(openCocoaViews().size(), 1u);
    // The made view is the one now in the open list.
    EXPECT_EQ(openCocoaViews()[0], static_cast<ZelvaneEPianoCocoaView*>(made));
    object->release();
}

// A unit whose private properties fail or answer null.
struct PropertyCase {
    // A nonzero status makes that property fail; a true null flag makes it succeed with a null
    // pointer.
    const char* name;
    OSStatus pluginStatus;
    bool pluginNull;
    OSStatus wrapperStatus;
    bool wrapperNull;
};

// Each test sets this before opening the component, because the entry reads it on every property
// get.
const PropertyCase* currentPropertyCase = nullptr;

// Intercepts property gets for the two private properties, where params[0] holds the property ID
// and params[3] the out pointer the value is written through. Any other call, and any case with no
// failure for the asked property, goes on to FakeUnitEntry.
ComponentResult PropertyFailingEntry(ComponentParameters* params, void* storage) {
    if (params->what == kAudioUnitGetPropertySelect) {
        const auto id = AudioUnitPropertyID(params->params[0]);
        const PropertyCase& c = *currentPropertyCase;
        if (id == kWrapperProperty_PluginInterface || id == kWrapperProperty_Wrapper) {
            const bool plugin = id == kWrapperProperty_PluginInterface;
            // The status is checked first, so a case with both a status and a null flag returns
            // the status.
            if (OSStatus status = plugin ? c.pluginStatus : c.wrapperStatus) return status;
            if (plugin ? c.pluginNull : c.wrapperNull) {
                *reinterpret_cast<void**>(params->params[3]) = nullptr;
                return noErr;
            }
        }
    }
    return FakeUnitEntry(params, storage);
}

class FactoryProperties : public ViewTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(FactoryProperties, MissingPropertyGivesNoView) {
    // The fixture's unit is closed so unit can hold the one opened with the failing entry.
    close();
    currentPropertyCase = &GetParam();
    ASSERT_EQ(OpenAComponent(PropertyFailingEntry, kFakeDescription, &unit), noErr);
    auto* factory = new ZelvaneEPianoCocoaViewFactory;
    // Each failing or null property makes the factory return null, add no view to the list, and
    // make no editor call.
    EXPECT_EQ(factory->uiViewForAudioUnit(unit, NSMakeSize(0, 0)), nullptr);
    factory->release();
    EXPECT_TRUE(openCocoaViews().empty());
    EXPECT_TRUE(calls().empty());
}

INSTANTIATE_TEST_SUITE_P(View, FactoryProperties,
                         ::testing::Values(PropertyCase{"PluginRefused", kAudioUnitErr_InvalidProperty, false, 0, false},
                                           PropertyCase{"PluginNull", 0, true, 0, false},
                                           PropertyCase{"WrapperRefused", 0, false, kAudioUnitErr_InvalidProperty, false},
                                           PropertyCase{"WrapperNull", 0, false, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
