// The toolkit's event dispatch as the host drives it through the editor
// object: double clicks, mouse grabs, wheel focus, the keyboard grabber, the
// two poll lists and tooltips.
#include "PanelFixture.h"

namespace {

// Adds addProbe to the panel fixture so tests can place named Probe widgets on mainWidget.
class Dispatch : public PanelTest {
protected:
    // Builds two statements; for example, "a" at 10,10 of size 50×40 gives: a := Probe(mainWidget,
    // "a") and a.setGeometry(10, 10, 50, 40). The new slot makes the probe reachable by name in
    // later statements.
    void addProbe(const char* name, int x, int y, int w, int h) {
        run(std::string(name) + " := Probe(mainWidget, \"" + name + "\")\n" + name + ".setGeometry(" +
            std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) + ")");
    }
};

TEST_F(Dispatch, SecondClickIsDoubleWithin24TicksAnd5PixelsOfTheSameButton) {
    struct Case {
        const char* what;
        int ticksBetween;
        int dx, dy;
        int button;
        bool isDouble;
    };
    // Both limits are inclusive: 24 ticks and 5 pixels on each axis still count as a double click,
    // while 25 ticks, 6 pixels or another button make the second press a plain down.
    const Case cases[] = {
        {"same point, 24 ticks later", 24, 0, 0, 1, true},
        {"same point, 25 ticks later", 25, 0, 0, 1, false},
        {"5 pixels off on both axes", 0, 5, -5, 1, true},
        {"6 pixels off", 0, 6, 0, 1, false},
        {"another button", 0, 0, 0, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens a new editor and closes it at the end, so the first click of one case is
        // never paired with a click left over from an earlier case.
        openProbe();
        addProbe("a", 10, 10, 50, 40);
        click(15, 15);
        // Probe coordinates are local to the widget: the press at 15,15 on a widget at 10,10
        // arrives as 5,5.
        EXPECT_EQ(events(), "a down 5,5 1; a up 5,5");
        ticks(c.ticksBetween);
        click(15 + c.dx, 15 + c.dy, c.button);
        // For the case 5 pixels off on both axes, the second press lands at 20,10 and arrives as
        // 10,0.
        std::string point = std::to_string(5 + c.dx) + "," + std::to_string(5 + c.dy);
        // A double click replaces the down event of the second press, while its release is still
        // reported as a plain up.
        std::string press = (c.isDouble ? "a double " : "a down ") + point + " " + std::to_string(c.button);
        EXPECT_EQ(events(), press + "; a up " + point);
        closeEditor();
    }
}

TEST_F(Dispatch, AThirdClickAfterADoubleClickIsSingleAgain) {
    openProbe();
    addProbe("a", 10, 10, 50, 40);
    click(15, 15);
    click(15, 15);
    click(15, 15);
    // Once a double click is reported, the third click starts a new pair and arrives as a single
    // down.
    EXPECT_EQ(events(), "a down 5,5 1; a up 5,5; a double 5,5 1; a up 5,5; a down 5,5 1; a up 5,5");
}

TEST_F(Dispatch, MouseEventsGoToTheLastGrabberElseDownTheTree) {
    openProbe();
    addProbe("a", 10, 10, 50, 40);
    addProbe("b", 100, 10, 50, 40);

    // 150,100 lies outside both probes, so main receives the click.
    click(150, 100);
    EXPECT_EQ(events(), "main down 150,100 1; main up 150,100");
    click(20, 20);  // a takes the press and holds the mouse until the release
    EXPECT_EQ(events(), "a down 10,10 1; a up 10,10");
    // The hold that lasts from press to release leaves mouseGrabber empty afterwards; only an
    // explicit grabMouse adds to it.
    EXPECT_EQ(eval("mouseGrabber.len()"), "0");

    run("a.grabMouse()");
    editor->mouseMove(150, 100);
    // While a holds the mouse, points are given in a's coordinates: 120,20 minus a's origin 10,10
    // is 110,10, and the move to 150,100 arrives as 140,90.
    click(120, 20);  // over b, but a holds the mouse, in its own coordinates
    EXPECT_EQ(events(), "a move 140,90; a down 110,10 1; a up 110,10");
    EXPECT_EQ(eval("mouseGrabber.len()"), "1");

    // Grabs stack. The latest grabber gets the events, so b sees 20,20 as -80,10, and releasing b
    // hands the mouse back to a.
    run("b.grabMouse()");
    editor->mouseMove(20, 20);
    EXPECT_EQ(events(), "b move -80,10");
    run("b.releaseMouse()");
    editor->mouseMove(20, 20);
    EXPECT_EQ(events(), "a move 10,10");
    run("a.releaseMouse()");
    editor->mouseMove(150, 100);
    EXPECT_EQ(events(), "main move 150,100");
}

TEST_F(Dispatch, WheelGoesToTheHoveredWidgetThatTakesIt) {
    openProbe();
    addProbe("w", 10, 10, 50, 40);
    run("w.acceptsWheel = true");

    // The pointer has not yet been over w, so no widget takes the wheel and the call answers
    // false.
    EXPECT_FALSE(editor->mouseWheel(150, 100, 1, 1.0f));
    EXPECT_EQ(events(), "");
    editor->mouseMove(20, 20);
    events();
    EXPECT_TRUE(editor->mouseWheel(20, 20, 1, 1.5f));
    EXPECT_EQ(events(), "w wheel 10,10 1.5");
    // A wheel event at a point outside w clears wheelFocus and answers false, with no mouseMove in
    // between.
    EXPECT_FALSE(editor->mouseWheel(150, 100, 1, 1.0f));  // the pointer left it first
    EXPECT_EQ(eval("wheelFocus == null"), "true");
}

TEST_F(Dispatch, KeysGoOnlyToTheKeyboardGrabberWhichHoldsTheViewModal) {
    openProbe();
    // With no keyboard grabber, keys and text all answer false.
    EXPECT_FALSE(editor->keyDown(13));
    EXPECT_FALSE(editor->keyUp(13));
    EXPECT_FALSE(editor->textInput("a"));

    run("e := EditLabel(mainWidget, \"hello\")\ne.setGeometry(10, 10, 100, 20)");
    // The second click is a double click, which starts editing: the label grabs the keyboard and
    // asks the view to become modal.
    click(20, 15);
    click(20, 15);
    EXPECT_EQ(eval("keyboardGrabber == e"), "true");
    EXPECT_EQ(view.modal, std::vector<bool>{true});
    // Left (37) moves the cursor to the start, so the X is inserted before "hello".
    EXPECT_TRUE(editor->keyDown(37));  // left
    EXPECT_TRUE(editor->textInput("X"));
    // The label leaves tab unhandled and the call answers false, yet the grab stays in place.
    EXPECT_FALSE(editor->keyDown(9));  // tab is not the editor's
    EXPECT_EQ(eval("e.text"), "Xhello");

    // Return ends editing: the view is made non-modal, after which keys and text go nowhere and
    // the text stays as it was.
    EXPECT_TRUE(editor->keyDown(13));
    EXPECT_EQ(view.modal, (std::vector<bool>{true, false}));
    EXPECT_FALSE(editor->keyDown(37));
    EXPECT_FALSE(editor->textInput("Y"));
    EXPECT_EQ(eval("e.text"), "Xhello");
}

TEST_F(Dispatch, TickRunsTheOnceListThenThePollListThenCounts) {
    openProbe();
    addProbe("a", 10, 10, 50, 40);
    run("enablePoll(a)\n"
        "executeLater(function() { record(\"once\") })\n"
        "enablePoll(function() { record(\"poll fn\") })");
    EXPECT_EQ(eval("a.hasPoll"), "true");
    editor->tick();
    // The once list runs first and is emptied, then the poll list runs in the order its entries
    // were enabled.
    EXPECT_EQ(events(), "once; a tick; poll fn");
    editor->tick();
    EXPECT_EQ(events(), "a tick; poll fn");
    // frameCounter counts the tick calls made so far.
    EXPECT_EQ(eval("frameCounter"), "2");

    // What a once-entry schedules waits for the next tick.
    run("executeLater(function() { record(\"first\"); executeLater(function() { record(\"second\") }) })");
    // An entry scheduled while the once list runs is kept for the next tick, so "second" appears
    // one tick after "first".
    editor->tick();
    EXPECT_EQ(events(), "first; a tick; poll fn");
    editor->tick();
    EXPECT_EQ(events(), "second; a tick; poll fn");

    run("a.disablePoll()");
    editor->tick();
    // After disablePoll, only the function entry remains.
    EXPECT_EQ(events(), "poll fn");
    EXPECT_EQ(eval("a.hasPoll"), "false");
}

TEST_F(Dispatch, TooltipShowsAfter30TicksOfHoverAndHidesOnAPress) {
    openProbe();
    addProbe("t", 10, 10, 50, 40);
    run("t.setTooltip(\"Volume\")");

    editor->mouseMove(20, 20);
    // 29 ticks of hover are not enough; the 30th tick shows the tooltip.
    ticks(29);
    EXPECT_EQ(eval("tooltipWidget.visible"), "false");
    editor->tick();
    EXPECT_EQ(eval("tooltipWidget.visible"), "true");
    EXPECT_EQ(eval("tooltipWidget.text"), "Volume");
    editor->mouseDown(20, 20, 1);
    EXPECT_EQ(eval("tooltipWidget.visible"), "false");
    editor->mouseUp(20, 20, 1);

    // Leaving before the delay starts it again on the next hover.
    editor->mouseMove(150, 100);
    editor->mouseMove(20, 20);
    // The hover delay restarts on each hover, so 20 + 20 ticks split by a departure never reach
    // 30. Ten more ticks complete 30 since the last hover began.
    ticks(20);
    editor->mouseMove(150, 100);
    editor->mouseMove(20, 20);
    ticks(20);
    EXPECT_EQ(eval("tooltipWidget.visible"), "false");
    ticks(10);
    EXPECT_EQ(eval("tooltipWidget.visible"), "true");
}

TEST_F(Dispatch, EnterAndExitFollowThePointerThroughTheTree) {
    openProbe();
    addProbe("a", 10, 10, 80, 60);
    run("b := Probe(a, \"b\")\nb.setGeometry(10, 10, 20, 20)\nmainWidget.logHover = a.logHover = b.logHover = true");
    editor->mouseMove(150, 100);
    editor->mouseMove(25, 25);
    editor->mouseMove(60, 50);
    editor->mouseMove(150, 100);
    // On the first move, main gets enter and then the move. At 25,25 the pointer enters a and then
    // b, which lies at 20..40 in view coordinates, and only b gets the move, at local 5,5. At
    // 60,50 it leaves b and a gets 50,40.
    EXPECT_EQ(events(), "main enter; main move 150,100; a enter; b enter; b move 5,5; b exit; a move 50,40; a exit; "
                        "main move 150,100");
}

TEST_F(Dispatch, ParamAtAnswersTheParameterOfTheWidgetUnderThePoint) {
    openProbe();
    run("s := Slider(mainWidget, null)\ns.setGeometry(20, 20, 12, 110)\ns.bindParam(\"tone\")");
    // Inside the slider bound to "tone", paramAt answers 1. Where no bound widget lies, it answers
    // -1.
    EXPECT_EQ(editor->paramAt(25, 50), 1);
    EXPECT_EQ(editor->paramAt(150, 50), -1);
    // An unknown parameter name only prints this line; run answers what the statements printed.
    EXPECT_EQ(run("Widget(mainWidget).bindParam(\"nope\")"), "parameter not found: nope\n");
}

}  // namespace
