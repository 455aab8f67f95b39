// The toolkit's widgets on the probe panel, driven through the editor object
// against an instrument with parameters: the text editor, combo box menus,
// the slider and value box rules with their automation gestures, the toggle
// and preset buttons, the preset combo box, and painting.
#include <functional>

#include "PanelFixture.h"

namespace {

// Key codes as the tests hand them to keyDown; Enter is a code separate from Return, and both end
// an edit in the cases below.
enum Key { Backspace = 8, Tab = 9, Return = 13, Shift = 16, Control = 17, Escape = 27, End = 35, Home = 36, Left = 37,
           Up = 38, Right = 39, Down = 40, Delete = 46, Enter = 108, F1 = 112, F12 = 123 };

class Widgets : public PanelTest {
protected:
    // A single move between press and release, so the widget sees one motion step.
    void drag(int x0, int y0, int x1, int y1) {
        editor->mouseDown(x0, y0, 1);
        editor->mouseMove(x1, y1);
        editor->mouseUp(x1, y1, 1);
    }
};

TEST_F(Widgets, TextEditorKeys) {
    // One step: a key code, or text when the code is 0, and whether the editor takes it.
    struct Step {
        int key;
        const char* text;
        // A step is expected to be taken unless it says otherwise; the refused steps set this to
        // false.
        bool taken = true;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* text;
        bool editing;
    };
    // Each case begins with "hello" fully selected by startEdit, which is why plain typing
    // replaces it all and Backspace empties it.
    const Case cases[] = {
        {"typing replaces the text selected at the start", {{0, "ab"}}, "ab", true},
        {"left goes to the start", {{Left, ""}, {0, "X"}}, "Xhello", true},
        {"right goes to the end", {{Right, ""}, {0, "!"}}, "hello!", true},
        {"up goes to the start, delete takes the next character", {{Up, ""}, {Delete, ""}}, "ello", true},
        {"down, left, left, backspace", {{Down, ""}, {Left, ""}, {Left, ""}, {Backspace, ""}}, "helo", true},
        {"backspace takes the selected text", {{Backspace, ""}, {0, "new"}}, "new", true},
        {"control characters are dropped", {{0, "a\tb\n"}}, "ab", true},
        {"escape restores the text", {{0, "zz"}, {Escape, ""}}, "hello", false},
        {"return keeps it", {{0, "zz"}, {Return, ""}}, "zz", false},
        {"enter keeps it", {{0, "zz"}, {Enter, ""}}, "zz", false},
        {"keys without text keep the text and its selection",
         {{F1, "", false}, {F12, "", false}, {Home, "", false}, {End, "", false}, {Shift, "", false},
          {Control, "", false}, {Tab, "", false}, {0, "", false}, {0, "\xEF\x9C\x84", false}, {0, "\x1B", false},
          {0, "ab"}},
         "ab", true},
        {"a function key's private-use text is dropped from typed text", {{0, "a\xEF\x9C\x84" "b\xEF\xA3\xBF"}},
         "ab", true},
        {"text outside the function-key range stays", {{0, "\xEF\x80\x80\xC3\xA9"}}, "\xEF\x80\x80\xC3\xA9",
         true},
    };
    // Every case reopens the probe panel, so no text, selection or grab carries over from the case
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run("e := EditLabel(mainWidget, \"hello\")\ne.setGeometry(10, 10, 100, 20)\n"
            "e.onEnter = function(l) { record(\"kept \" + l.text) }");
        run("e.startEdit()");
        // A key of 0 means the step is text input rather than a key press.
        for (const Step& step : c.steps)
            EXPECT_EQ(step.key ? editor->keyDown(step.key) : editor->textInput(step.text), step.taken)
                << step.key << " " << step.text;
        EXPECT_EQ(eval("e.text"), c.text);
        EXPECT_EQ(eval("e.editing"), c.editing ? "true" : "false");
        // Nothing is recorded while the edit is still open or after Escape; otherwise onEnter has
        // fired, e.g. "kept zz" for the Return case.
        EXPECT_EQ(events(), c.editing || c.steps.back().key == Escape ? "" : std::string("kept ") + c.text);
        closeEditor();
    }
}

TEST_F(Widgets, TextEditorKeepsTheTextWhenAPressLandsOutside) {
    openProbe();
    run("e := EditLabel(mainWidget, \"hello\")\ne.setGeometry(10, 10, 100, 20)\ne.startEdit()");
    editor->textInput("new");
    // The press lands outside the label's 10..110 by 10..30 area.
    click(150, 100);
    EXPECT_EQ(eval("e.editing"), "false");
    EXPECT_EQ(eval("e.text"), "new");
    EXPECT_EQ(eval("mouseGrabber.len()"), "0");
    // Starting the edit made the view modal and leaving it let go, giving exactly one true
    // followed by one false.
    EXPECT_EQ(view.modal, (std::vector<bool>{true, false}));
}

// The box is bound to "mode", whose range is 0..1, so with three items a pick writes 0, 0.5 or 1:
// item 2 gives "change 2 1.0000".
class ComboMenus : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        openCombo();
    }

    void openCombo() {
        openProbe();
        run("c := ComboBox(mainWidget, ComboBox.DIRECTION_DOWN)\nc.setGeometry(10, 10, 80, 20)\n"
            "foreach (item in [\"A\", \"B\", \"C\"]) c.addItem(item)\nc.bindParam(\"mode\")\n"
            "c.onSelect = function(box) { record(\"select \" + box.currentItem + \" \" + box.currentItemText()) }\n"
            "c.onHoverChange = function(box, i) { record(\"hover \" + i) }");
    }

    // Item i of the open menu, which lies below the box, 18 pixels a row.
    int itemY(int i) { return 30 + i * 18 + 9; }

    void openMenu() {
        // Thirty ticks apart, this click is not paired with an earlier one into a double click.
        ticks(30);  // no double click with what came before
        click(20, 20);
        ASSERT_EQ(eval("c.menu != null"), "true");
    }
};

TEST_F(ComboMenus, AClickOpensTheMenuWhichHoldsTheMouseAndKeys) {
    openMenu();
    EXPECT_EQ(eval("mouseGrabber.len() == 1 && mouseGrabber[0] == c.menu"), "true");
    EXPECT_EQ(eval("keyboardGrabber == c.menu"), "true");
    // The menu's top is the box's bottom edge.
    EXPECT_EQ(eval("c.menu.y"), "30");
    editor->mouseMove(20, itemY(1));
    EXPECT_EQ(events(), "hover 1");
}

TEST_F(ComboMenus, PickingAnItemSelectsItAndWritesTheParameterInOneGesture) {
    openMenu();
    // The press alone picks the item; no release is needed.
    editor->mouseDown(20, itemY(2), 1);
    EXPECT_EQ(eval("c.menu == null"), "true");
    EXPECT_EQ(eval("c.currentItem"), "2");
    EXPECT_EQ(events(), "select 2 C");
    // The pick is one gesture on parameter 2 (mode) that writes 1.0.
    EXPECT_EQ(takeReports(), "start 2; change 2 1.0000; end 2");
    EXPECT_EQ(eval("mouseGrabber.len()"), "0");
    EXPECT_EQ(eval("keyboardGrabber == null"), "true");
}

TEST_F(ComboMenus, APressOutsideClosesTheMenuWithoutAChoice) {
    openMenu();
    editor->mouseDown(150, 120, 1);
    // The current item stays at its starting 0, and no gesture is reported.
    EXPECT_EQ(eval("c.menu == null && c.currentItem == 0"), "true");
    EXPECT_EQ(takeReports(), "");
}

TEST_F(ComboMenus, KeysMoveTheHighlightAndChooseOrClose) {
    openMenu();
    EXPECT_TRUE(editor->keyDown(Down));
    EXPECT_TRUE(editor->keyDown(Down));
    EXPECT_TRUE(editor->keyDown(Up));
    EXPECT_TRUE(editor->keyDown(Return));
    // The highlight starts at the current item 0, so Down, Down, Up goes to 1, 2 and back to 1;
    // Return then selects B, which writes 0.5.
    EXPECT_EQ(events(), "hover 1; hover 2; hover 1; select 1 B");
    EXPECT_EQ(takeReports(), "start 2; change 2 0.5000; end 2");

    openMenu();
    EXPECT_TRUE(editor->keyDown(Escape));
    // Escape closes the menu without changing the earlier choice, and afterwards the keys go
    // unanswered.
    EXPECT_EQ(eval("c.menu == null && c.currentItem == 1"), "true");
    EXPECT_FALSE(editor->keyDown(Down));
}

// The view sends keys only while the editor is modal: after a text edit
// elsewhere has let the view go, an open menu must make it modal again, and
// every way of leaving the menu lets it go.
TEST_F(ComboMenus, TheOpenMenuHoldsTheViewModalAndLeavingItLetsGo) {
    struct Case {
        const char* what;
        std::function<void()> leave;
        const char* item;
    };
    const Case cases[] = {
        {"return picks", [this] { EXPECT_TRUE(editor->keyDown(Return)); }, "1"},
        {"enter picks", [this] { EXPECT_TRUE(editor->keyDown(Enter)); }, "1"},
        {"escape closes", [this] { EXPECT_TRUE(editor->keyDown(Escape)); }, "0"},
        {"a click on an item picks", [this] { editor->mouseDown(20, itemY(2), 1); }, "2"},
        {"a press outside closes", [this] { editor->mouseDown(150, 120, 1); }, "0"},
        {"the combo box goes", [this] { run("c.destroy()"); }, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting an edit and ending it with Return gives true and then false, so the menu must
        // ask for modality a third time.
        run("e := EditLabel(mainWidget, \"edit\")\ne.setGeometry(100, 10, 60, 20)\ne.startEdit()");
        EXPECT_TRUE(editor->keyDown(Return));
        openMenu();
        EXPECT_EQ(view.modal, (std::vector<bool>{true, false, true}));
        // This Down moves the highlight to item 1, which is why Return and Enter pick 1.
        EXPECT_TRUE(editor->keyDown(Down));
        c.leave();
        EXPECT_EQ(view.modal, (std::vector<bool>{true, false, true, false}));
        // Escape, a press outside and destroying the box leave item 0; a press on item 2 picks 2.
        EXPECT_EQ(eval("c.currentItem"), c.item);
        EXPECT_EQ(eval("keyboardGrabber == null && c.menu == null"), "true");
        EXPECT_FALSE(editor->keyDown(Down));
        // Closing, clearing the record and reopening the combo gives the next case a fresh panel
        // and an empty modal list.
        closeEditor();
        view.modal.clear();
        openCombo();
    }
}

// Menus that open upwards lie above their box; both directions stay inside
// the panel (200 x 150).
TEST_F(ComboMenus, MenusOpenAboveOrBelowInsideThePanel) {
    struct Case {
        const char* direction;
        int boxY;
        int menuY;  // three rows of 18 and the edge: 55 pixels
    } cases[] = {
        {"ComboBox.DIRECTION_UP", 100, 45},
        {"ComboBox.DIRECTION_UP", 30, 0},
        {"ComboBox.DIRECTION_DOWN", 60, 80},
        {"ComboBox.DIRECTION_DOWN", 120, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.direction) + " " + std::to_string(c.boxY));
        // Replaces the combo box that SetUp built with one in the case's direction and place.
        run(std::string("c.destroy()\nc = ComboBox(mainWidget, ") + c.direction + ")\nc.setGeometry(10, " +
            std::to_string(c.boxY) + ", 80, 20)\nforeach (item in [\"A\", \"B\", \"C\"]) c.addItem(item)\n"
            "c.onSelect = function(box) { record(\"select \" + box.currentItemText()) }");
        ticks(30);
        click(20, c.boxY + 10);
        ASSERT_EQ(eval("c.menu != null"), "true");
        EXPECT_EQ(eval("c.menu.y"), std::to_string(c.menuY));
        EXPECT_EQ(eval("c.menu.h"), "55");
        editor->mouseDown(20, c.menuY + 18 + 9, 1);  // the second row
        EXPECT_EQ(events(), "select B");
    }
}

TEST_F(ComboMenus, TheWheelStepsThroughTheItems) {
    editor->mouseMove(20, 20);
    // Drains the events that came before, so only the wheel's selections are compared.
    events();
    // A negative wheel delta steps to the next item; at the last item the step is still answered
    // true but selects nothing.
    EXPECT_TRUE(editor->mouseWheel(20, 20, 1, -1.0f));
    EXPECT_TRUE(editor->mouseWheel(20, 20, 1, -1.0f));
    EXPECT_TRUE(editor->mouseWheel(20, 20, 1, -1.0f));  // already the last
    EXPECT_TRUE(editor->mouseWheel(20, 20, 1, 1.0f));
    EXPECT_EQ(events(), "select 1 B; select 2 C; select 1 B");
}

// A vertical slider on "volume" (default 0.5) whose handle is 10 pixels
// tall in 110: 100 pixels of travel. Its press point is (26, 70).
const char* volumeSlider =
    "s := Slider(mainWidget, Image(Image.ARGB32, 12, 10))\ns.setGeometry(20, 20, 12, 110)\ns.bindParam(\"volume\")";

TEST_F(Widgets, SliderRules) {
    using Action = std::function<void()>;
    struct Case {
        const char* what;
        Action setup;  // before the reports are recorded
        Action gesture;
        const char* value;
        const char* reports;
    };
    auto none = [] {};
    // The ticks after the drag keep the gesture's first click from pairing with the drag's press
    // into a double click.
    auto dragToSixTenths = [this] {
        drag(26, 70, 26, 60);
        ticks(30);
    };
    const Case cases[] = {
        {"dragging up by a tenth of the travel", none, [this] { drag(26, 70, 26, 60); }, "0.6",
         "start 0; change 0 0.6000; end 0"},
        {"dragging down", none, [this] { drag(26, 70, 26, 95); }, "0.25", "start 0; change 0 0.2500; end 0"},
        {"shift moves 3.6 times finer", none,
         [this] {
             editor->setModifiers(1);
             // With shift, 36 pixels give the same 0.1 that 10 pixels give without it.
             drag(26, 70, 26, 34);
         },
         "0.6", "start 0; change 0 0.6000; end 0"},
        {"past the top, the value turns back as soon as the pointer does", none,
         [this] {
             editor->mouseDown(26, 70, 1);
             editor->mouseMove(26, -10);
             editor->mouseMove(26, 30);
             editor->mouseUp(26, 30, 1);
         },
         "0.9", "start 0; change 0 1.0000; change 0 0.9000; end 0"},
        {"control held while dragging moves nothing", none,
         [this] {
             editor->mouseDown(26, 70, 1);
             editor->setModifiers(8);
             editor->mouseMove(26, 40);
             editor->setModifiers(0);
             editor->mouseUp(26, 40, 1);
         },
         "0.5", "start 0; end 0"},
        {"wheel", none, [this] { editor->mouseWheel(26, 70, 1, 1.0f); }, "0.536",
         "start 0; change 0 0.5360; end 0"},
        {"wheel with shift", none,
         [this] {
             editor->setModifiers(1);
             editor->mouseWheel(26, 70, 1, 1.0f);
         },
         "0.51", "start 0; change 0 0.5100; end 0"},
        {"wheel stops at the end of the range", none, [this] { editor->mouseWheel(26, 70, 1, -100.0f); },
         "0", "start 0; change 0 0.0000; end 0"},
        {"control click resets to the default", dragToSixTenths,
         [this] {
             editor->setModifiers(8);
             click(26, 70);
         },
         "0.5", "start 0; change 0 0.5000; end 0"},
        {"command click resets to the default", dragToSixTenths,
         [this] {
             editor->setModifiers(4);
             click(26, 70);
         },
         "0.5", "start 0; change 0 0.5000; end 0"},
        {"a double click resets in a gesture of its own", dragToSixTenths,
         [this] {
             click(26, 70);
             click(26, 70);
         },
         "0.5", "start 0; end 0; start 0; change 0 0.5000; end 0"},
        {"a slider whose handle fills it does not move", [this] { run("s.setGeometry(20, 20, 12, 10)"); },
         [this] { drag(26, 25, 26, 0); }, "0.5", "start 0; end 0"},
        {"the horizontal slider moves right for more",
         [this] {
             run("s = HSlider(mainWidget, Image(Image.ARGB32, 10, 12))\ns.setGeometry(20, 130, 110, 12)\n"
                   "s.bindParam(\"tone\")");
         },
         [this] { drag(70, 136, 80, 136); }, "0.35", "start 1; change 1 0.3500; end 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run(volumeSlider);
        // The pointer is over the widget before the case's setup and gesture run.
        editor->mouseMove(26, 70);
        c.setup();
        // Discards whatever the opening and the setup reported, so only the gesture's reports are
        // compared.
        takeReports();
        c.gesture();
        EXPECT_EQ(eval("s.value"), c.value);
        EXPECT_EQ(takeReports(), c.reports);
        closeEditor();
    }
}

// A value widget's gesture: what it leaves in `value` and the instrument's reports.
struct ValueCase {
    const char* what;
    std::function<void()> setup;  // before the reports are recorded
    std::function<void()> gesture;
    const char* value;
    const char* reports;
};

// A TVSlider on "volume" (default 0.5) where volumeSlider puts the Slider:
// 100 pixels of travel from y 25 (1.0) to y 125 (0.0).
TEST_F(Widgets, TVSliderJumpsToThePressThenDrags) {
    auto none = [] {};
    const ValueCase cases[] = {
        {"a press jumps the handle's middle to it", none, [this] { click(26, 45); }, "0.8",
         "start 0; change 0 0.8000; end 0"},
        {"above the travel it stops at 1", none, [this] { click(26, 21); }, "1", "start 0; change 0 1.0000; end 0"},
        {"below the travel it stops at 0", none, [this] { click(26, 129); }, "0", "start 0; change 0 0.0000; end 0"},
        {"a drag goes on from where the press jumped to", none,
         [this] {
             editor->mouseDown(26, 45, 1);
             editor->mouseMove(26, 35);
             editor->mouseUp(26, 35, 1);
         },
         "0.9", "start 0; change 0 0.8000; change 0 0.9000; end 0"},
        {"a control click resets to the default without a jump", [this] { run("s.setValue(0.9)"); },
         [this] {
             editor->setModifiers(8);
             // A press at y 120 would jump near 0.05, but the reset gives the default 0.5 with no
             // jump reported.
             click(26, 120);
         },
         "0.5", "start 0; change 0 0.5000; end 0"},
        {"a double click resets after the first click's jump", none,
         [this] {
             click(26, 45);
             click(26, 45);
         },
         "0.5", "start 0; change 0 0.8000; end 0; start 0; change 0 0.5000; end 0"},
        {"the wheel steps from the parameter", none, [this] { editor->mouseWheel(26, 70, 1, -1.0f); }, "0.464",
         "start 0; change 0 0.4640; end 0"},
        {"keys are not its", none, [this] { EXPECT_FALSE(editor->keyDown(Up)); }, "0.5", ""},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run("s := TVSlider(mainWidget, Image(Image.ARGB32, 12, 10))\ns.setGeometry(20, 20, 12, 110)\n"
            "s.bindParam(\"volume\")");
        editor->mouseMove(26, 70);
        c.setup();
        takeReports();
        c.gesture();
        EXPECT_EQ(eval("s.value"), c.value);
        EXPECT_EQ(takeReports(), c.reports);
        closeEditor();
    }
}

// An HValueBox on "tone" (0.25) at (50, 20), 60 x 20: a full range over 128
// pixels of sideways travel; a double click types a value.
TEST_F(Widgets, HValueBoxDragsSidewaysAndTakesTypedValues) {
    auto none = [] {};
    const ValueCase cases[] = {
        {"right by half the travel", none, [this] { drag(60, 30, 124, 30); }, "0.75", "start 1; change 1 0.7500; end 1"},
        {"left past the end stops at 0", none, [this] { drag(60, 30, -100, 30); }, "0",
         "start 1; change 1 0.0000; end 1"},
        {"up or down moves nothing", none, [this] { drag(60, 30, 60, -60); }, "0.25", "start 1; end 1"},
        {"the wheel", none, [this] { editor->mouseWheel(60, 30, 1, 1.0f); }, "0.286",
         "start 1; change 1 0.2860; end 1"},
        {"the wheel with shift", [this] { editor->setModifiers(1); },
         [this] { editor->mouseWheel(60, 30, 1, 1.0f); }, "0.26", "start 1; change 1 0.2600; end 1"},
        {"a control click resets to the default", [this] { run("vb.setValue(0.9)"); },
         [this] {
             // The setup's setValue(0.9) happens before the reports are cleared, so only the reset
             // to 0.25 is reported.
             editor->setModifiers(4);
             click(60, 30);
         },
         "0.25", "start 1; change 1 0.2500; end 1"},
        {"a typed value, kept with return", none,
         [this] {
             click(60, 30);
             click(60, 30);
             EXPECT_TRUE(editor->textInput("0.5"));
             // The first click is a gesture with no change; the typed 0.5 is written in a second
             // gesture once Return keeps it.
             EXPECT_TRUE(editor->keyDown(Return));
         },
         "0.5", "start 1; end 1; start 1; change 1 0.5000; end 1"},  // the first click is a press of its own
        {"a typed value, dropped with escape", none,
         [this] {
             click(60, 30);
             click(60, 30);
             EXPECT_TRUE(editor->textInput("0.9"));
             EXPECT_TRUE(editor->keyDown(Escape));
         },
         "0.25", "start 1; end 1"},
        {"keys without the text editor are not its", none, [this] { EXPECT_FALSE(editor->keyDown(Up)); }, "0.25", ""},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run("vb := HValueBox(mainWidget, null)\nvb.setGeometry(50, 20, 60, 20)\nvb.bindParam(\"tone\")");
        editor->mouseMove(60, 30);
        c.setup();
        takeReports();
        c.gesture();
        EXPECT_EQ(eval("vb.value"), c.value);
        EXPECT_EQ(takeReports(), c.reports);
        closeEditor();
    }
}

// A toggle button at (20, 20), 40 x 20, bound to a parameter or not.
TEST_F(Widgets, ToggleButtonFlipsOnAClickInOneGesture) {
    struct Case {
        const char* what;
        const char* param;  // null: unbound
        std::function<void()> gesture;
        const char* checked;
        const char* reports;
        const char* events;
    };
    const Case cases[] = {
        {"a click checks it", "mode", [this] { click(30, 30); }, "true", "start 2; change 2 1.0000; end 2",
         "changed true; clicked"},
        {"a second click later unchecks it", "mode",
         [this] {
             click(30, 30);
             ticks(30);
             click(30, 30);
         },
         "false", "start 2; change 2 1.0000; end 2; start 2; change 2 0.0000; end 2",
         "changed true; clicked; changed false; clicked"},
        {"a double click is two clicks", "mode",
         [this] {
             click(30, 30);
             click(30, 30);
         },
         "false", "start 2; change 2 1.0000; end 2; start 2; change 2 0.0000; end 2",
         "changed true; clicked; changed false; clicked"},
        {"bound to a parameter at 1, it starts checked", "drive", [this] { click(30, 30); }, "false",
         "start 3; change 3 0.0000; end 3", "changed false; clicked"},
        {"a release outside is no click", "mode",
         [this] {
             editor->mouseDown(30, 30, 1);
             editor->mouseMove(150, 100);
             editor->mouseUp(150, 100, 1);
         },
         "false", "", ""},
        {"the wheel and keys are not its", "mode",
         [this] {
             EXPECT_FALSE(editor->mouseWheel(30, 30, 1, 1.0f));
             EXPECT_FALSE(editor->keyDown(Return));
         },
         "false", "", ""},
        {"unbound, it writes no parameter", nullptr, [this] { click(30, 30); }, "true", "", "changed true; clicked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run("t := ToggleButton(mainWidget)\nt.setGeometry(20, 20, 40, 20)\n"
            "t.onChange = function(b) { record(\"changed \" + b.checked) }\n"
            "t.onClick = function(b) { record(\"clicked\") }");
        // A null param leaves the button unbound.
        if (c.param) run(std::string("t.bindParam(\"") + c.param + "\")");
        editor->mouseMove(30, 30);
        takeReports();
        // Drains the events of the opening, so only the gesture's events are compared.
        events();
        c.gesture();
        EXPECT_EQ(eval("t.checked"), c.checked);
        EXPECT_EQ(takeReports(), c.reports);
        EXPECT_EQ(events(), c.events);
        closeEditor();
    }
}

// A preset combo box over a store of the script's own: the store's system
// presets, then its user presets.
const char* presetPanel =
    "function joined(list) { var t = \"\"; foreach (i, x in list) t += (i > 0 ? \",\" : \"\") + x; return t }\n"
    "store := {system = [\"Factory/A\", \"B\"], user = [\"Mine\"],\n"
    "  function systemPresets() { return system }, function userPresets() { return user }}\n"
    "c := PresetCombo(mainWidget, store, ComboBox.DIRECTION_DOWN)\nc.setGeometry(10, 10, 80, 20)\n"
    "c.onSelect = function(box) { record(\"load \" + box.currentPresetName() + \" \" + "
    "box.isUserPreset(box.currentItem)) }";

TEST_F(Widgets, PresetComboListsTheStoresPresetsAndLoadsThePickedOne) {
    struct Case {
        const char* what;
        const char* change;
        const char* items;
        const char* current;
        int row;  // picked from the menu, or -1 when no menu opens
        const char* events;
    };
    const Case cases[] = {
        {"system presets, then the user's", "", "Factory/A,B,Mine", "0", 2, "load Mine true"},
        {"a system preset", "", "Factory/A,B,Mine", "0", 1, "load B false"},
        {"refresh reads the store again and starts at the first",
         "store.user.append(\"New\")\nc.setCurrentItem(2)\nc.refresh()", "Factory/A,B,Mine,New", "0", 3,
         "load New true"},
        {"an empty store opens no menu", "store.system.clear()\nstore.user.clear()\nc.refresh()", "", "-1", -1, ""},
        {"without a store there is nothing", "c.destroy()\nc = PresetCombo(mainWidget, null, ComboBox.DIRECTION_UP)\n"
                                             "c.setGeometry(10, 10, 80, 20)",
         "", "-1", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run(presetPanel);
        run(c.change);
        EXPECT_EQ(eval("joined(c.items)"), c.items);
        EXPECT_EQ(eval("c.currentItem"), c.current);
        click(20, 20);
        EXPECT_EQ(eval("c.menu != null"), c.row >= 0 ? "true" : "false");
        // Rows lie 18 pixels apart under the box's bottom edge at y 30; this presses the middle of
        // the chosen row.
        if (c.row >= 0) editor->mouseDown(20, 30 + c.row * 18 + 9, 1);
        EXPECT_EQ(events(), c.events);
        closeEditor();
    }
}

TEST_F(Widgets, PresetButtonsStepThePresetComboBox) {
    struct Case {
        const char* what;
        const char* setup;
        int clicks;
        const char* current;
        const char* events;
    };
    const Case cases[] = {
        {"next", "b.setCombo(c, 1)", 1, "1", "load B false; clicked"},
        {"next twice", "b.setCombo(c, 1)", 2, "2", "load B false; clicked; load Mine true; clicked"},
        {"next stops at the last", "b.setCombo(c, 1)\nc.setCurrentItem(2)", 1, "2", "clicked"},
        {"previous", "b.setCombo(c, -1)\nc.setCurrentItem(2)", 1, "1", "load B false; clicked"},
        {"previous stops at the first", "b.setCombo(c, -1)", 1, "0", "clicked"},
        {"a direction of 0 is next", "b.setCombo(c, 0)", 1, "1", "load B false; clicked"},
        {"without a combo box it only clicks", "", 1, "0", "clicked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run(presetPanel);
        run("b := PresetButton(mainWidget)\nb.setGeometry(120, 10, 20, 20)\n"
            "b.onClick = function(button) { record(\"clicked\") }");
        run(c.setup);
        for (int i = 0; i < c.clicks; ++i) {
            // Thirty ticks before each click keep two clicks in a row from counting as a double
            // click.
            ticks(30);
            click(130, 20);
        }
        EXPECT_EQ(eval("c.currentItem"), c.current);
        EXPECT_EQ(events(), c.events);
        EXPECT_FALSE(editor->mouseWheel(130, 20, 1, 1.0f));
        EXPECT_FALSE(editor->keyDown(Return));
        closeEditor();
    }
}

TEST_F(Widgets, SliderPressWhilePressedIsRefused) {
    openProbe();
    run(volumeSlider);
    editor->mouseDown(26, 70, 1);
    // These calls go straight to the slider in its own coordinates, bypassing the editor; while
    // the editor's press is held, the second press is refused.
    EXPECT_EQ(eval("s.mouseDown(6, 50, 1)"), "false");
    editor->mouseUp(26, 70, 1);
    EXPECT_EQ(eval("s.mouseUp(6, 50, 1)"), "false");
    // The press and release without a move form one gesture with no change.
    EXPECT_EQ(takeReports(), "start 0; end 0");
}

TEST_F(Widgets, ValueBoxTakesATypedValueInOneGesture) {
    openProbe();
    run("vb := ValueBox(mainWidget, null)\nvb.setGeometry(50, 20, 60, 20)\nvb.bindParam(\"tone\")");
    click(60, 30);
    click(60, 30);
    // The double click opens the value's text editor with tone shown to three decimals and hands
    // it the keyboard.
    EXPECT_EQ(eval("vb.editLabel.text"), "0.250");
    EXPECT_EQ(eval("keyboardGrabber == vb.editLabel"), "true");
    takeReports();
    editor->textInput("0.8");
    EXPECT_TRUE(editor->keyDown(Return));
    EXPECT_EQ(takeReports(), "start 1; change 1 0.8000; end 1");
    EXPECT_EQ(eval("vb.value"), "0.8");
    // The text editor leaves the box's children only after a tick.
    editor->tick();
    EXPECT_EQ(eval("vb.children.len()"), "0");
    EXPECT_EQ(view.modal, (std::vector<bool>{true, false}));
}

TEST_F(Widgets, ValueBoxDragsOverItsOwnTravel) {
    openProbe();
    run("vb := ValueBox(mainWidget, null)\nvb.setGeometry(50, 20, 60, 20)\nvb.bindParam(\"tone\")");
    // Unlike HValueBox, this box follows upward motion: 64 pixels up is half of 128, taking 0.25
    // to 0.75.
    drag(60, 30, 60, -34);  // half of 128 pixels
    EXPECT_EQ(eval("vb.value"), "0.75");
    EXPECT_EQ(takeReports(), "start 1; change 1 0.7500; end 1");
}

TEST_F(Widgets, PdfOutputIsRefusedWithAClearError) {
    openProbe();
    EXPECT_EQ(eval("OutputPDF(\"panel.pdf\", 100, 100)"),
              "error: OutputPDF: PDF output is not available (cannot write \"panel.pdf\")");
}

TEST_F(Widgets, AMouseDownAnswerThatIsNoBoolIsWarnedAbout) {
    openProbe();
    run("class Sloppy extends Widget { function mouseDown(x, y, b) { return null } }\n"
        "Sloppy(mainWidget).setGeometry(10, 10, 20, 20)");
    capture([&] { editor->mouseDown(15, 15, 1); });
    // A mouseDown answering null is read as false, and a warning is printed.
    EXPECT_EQ(out, "warning: mouseDown should return a boolean value, assuming false\n");
}

// A paint redraws only what changed; a cached widget draws itself and its
// static-content children into its image again only when one of them changed.
TEST_F(Widgets, PaintsRedrawWhatChangedAndCachesStaticContent) {
    openProbe();
    run("class Counting extends Widget {\n"
        "  name = \"\"\n"
        "  constructor(par, n) { Widget.constructor(par)\nname = n }\n"
        "  function paint(p) { record(name) }\n"
        "}\n"
        "c := Counting(mainWidget, \"cached\")\nc.setGeometry(10, 10, 60, 60)\nc.isCached = true\n"
        "s := Counting(c, \"static\")\ns.setGeometry(5, 5, 10, 10)\ns.isStaticContent = true\n"
        "l := Counting(c, \"live\")\nl.setGeometry(30, 30, 10, 10)\n"
        "o := Counting(mainWidget, \"other\")\no.setGeometry(100, 10, 20, 20)");
    struct Step {
        const char* change;
        const char* painted;
    };
    // The first paint draws everything; a second paint with no change draws nothing.
    const Step steps[] = {
        {"", "cached; static; live; other"},
        {"", ""},
        {"s.update()", "cached; static; live"},
        {"l.update()", "live"},
        {"o.update()", "other"},
        {"updateRegion(95, 5, 10, 10)", "other"},
        {"o.hide()", ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        run(step.change);
        editor->paint();
        EXPECT_EQ(events(), step.painted);
    }
}

TEST_F(Widgets, APaintThatFailsLeavesLaterPaintsWhole) {
    openProbe();
    // The background fills the whole panel in blue (0, 0, 1).
    run("mainWidget.ownerDraw = function(w, p) { p.setColor(0, 0, 1)\np.paint() }\n"
        "class Faulty extends Widget {\n"
        "  function paint(p) { p.push()\np.rect(0, 0, 1, 1)\np.clip()\nthrow \"broken paint\" }\n"
        "}\n"
        "Faulty(mainWidget).setGeometry(10, 10, 20, 20)");
    capture([&] { editor->paint(); });
    EXPECT_NE(out.find("broken paint"), std::string::npos) << out;
    // After the faulty widget is gone, a full repaint must reach (100, 100) despite the push and
    // clip left when the paint threw.
    run("mainWidget.children.top().destroy()\nmainWidget.update()");
    editor->paint();
    uint32_t pixel;
    memcpy(&pixel, editor->pixels + 100 * editor->stride + 100 * 4, 4);
    // Only the colour bits are checked, and they must be pure blue.
    EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu);
}

// A screen larger than anything the panel draws on.
TEST_F(Widgets, TheFirstFrameIsOpaqueEverywhere) {
    // The editor takes its size from the 120 by 80 screen, not from the 30 by 20 main widget, and
    // every pixel of the first frame must be opaque.
    AudioPluginEditor& e = open(
        "screen := Image(Image.RGB24, 120, 80)\np := Painter(screen)\n"
        "function init() { mainWidget = Widget(null)\nmainWidget.setGeometry(10, 10, 30, 20) }\n");
    ASSERT_EQ(e.getWidth(), 120);
    ASSERT_EQ(e.getHeight(), 80);
    int notOpaque = 0;
    for (int y = 0; y < e.getHeight(); ++y)
        for (int x = 0; x < e.getWidth(); ++x) {
            uint32_t pixel;
            memcpy(&pixel, e.pixels + y * e.stride + x * 4, 4);
            notOpaque += (pixel >> 24) != 0xFF;
        }
    EXPECT_EQ(notOpaque, 0);
}

// A cached widget that draws on only part of itself, on an RGB24 screen
// after the first frame: every pixel the editor hands on is opaque.
TEST_F(Widgets, CachedWidgetsHandOnOpaquePixels) {
    for (bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "not opaque");
        AudioPluginEditor& e = openProbe();
        run(std::string("c := Widget(mainWidget)\nc.setGeometry(10, 10, 60, 40)\nc.isCached = true\nc.opaque = ") +
            (opaque ? "true" : "false") +
            "\nc.ownerDraw = function(w, p) { p.setColor(0.2, 0.4, 0.6, 0.5)\np.rect(0, 0, 30, 40)\np.fill() }");
        e.paint();
        int notOpaque = 0;
        // The whole cached widget area, painted and unpainted, is checked for an alpha of 0xFF,
        // with the opaque flag set and unset.
        for (int y = 10; y < 50; ++y)
            for (int x = 10; x < 70; ++x) {
                uint32_t pixel;
                memcpy(&pixel, e.pixels + y * e.stride + x * 4, 4);
                notOpaque += (pixel >> 24) != 0xFF;
            }
        EXPECT_EQ(notOpaque, 0);
        closeEditor();
    }
}

// Every class of the toolkit with the constructor its name is known by,
// made, laid out, hovered, pressed and painted without a script error.
TEST_F(Widgets, EveryClassBuildsAndPaints) {
    const char* constructions[] = {
        "Widget(mainWidget)",
        "TooltipWidget(mainWidget)",
        "Label(mainWidget, \"label\")",
        "EditLabel(mainWidget, \"edit\")",
        "ImageWidget(mainWidget, Image(Image.ARGB32, 8, 8))",
        "Button(mainWidget)",
        "ToggleButton(mainWidget)",
        "PresetButton(mainWidget)",
        "Slider(mainWidget, null)",
        "HSlider(mainWidget, null)",
        "TVSlider(mainWidget, null)",
        "HTVSlider(mainWidget, null)",
        "TPLabel(mainWidget, \"tp\")",
        "ValueBox(mainWidget, null)",
        "HValueBox(mainWidget, Image(Image.RGB24, 8, 8))",
        "ComboBoxMenu(mainWidget, ComboBox(mainWidget, ComboBox.DIRECTION_UP))",
        "Menu(mainWidget, [\"one\", {text = \"two\", items = [\"three\"]}], null)",
        "ComboBox(mainWidget, ComboBox.DIRECTION_DOWN)",
        ("PresetCombo(mainWidget, {function systemPresets() { return [\"A\"] }, "
         "function userPresets() { return [\"B\"] }}, ComboBox.DIRECTION_DOWN)"),
        "ThemeButton(mainWidget, Image(Image.ARGB32, 8, 8), null, Color(0xFF0000))",
        "TPLabel2(mainWidget, \"tp2\")",
        "PresetFlash(mainWidget, \"saved\")",
        "GlassPane(mainWidget)",
    };
    for (const char* construction : constructions) {
        SCOPED_TRACE(construction);
        openProbe();
        // run answering an empty string means the construction, layout, binding and tooltip
        // produced no script error.
        EXPECT_EQ(run(std::string("w := ") + construction + "\nw.setGeometry(20, 20, 60, 40)\n"
                      "w.isCached = true\nw.bindParam(\"tone\")\nw.setTooltip(\"tip\")"),
                  "");
        capture([&] {
            editor->mouseMove(30, 30);
            // The hover, click, wheel step, ticks and paint must all pass without printing ERROR.
            click(30, 30);
            editor->mouseWheel(30, 30, 1, 1.0f);
            ticks(40);
            editor->paint();
        });
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
        closeEditor();
    }
}

TEST_F(Widgets, MenuOpensSubmenusOnHoverAndRunsTheChosenAction) {
    openProbe();
    run("m := Menu(mainWidget, [\"plain\", {text = \"more\", items = [\"x\", "
        "{text = \"deep\", action = function(item) { record(\"ran \" + item.text) }}]}], null)\n"
        "m.popup(10, 10)\nm.onClick = function(menu, i) { record(\"clicked \" + i) }");
    EXPECT_EQ(eval("mouseGrabber.len() == 1 && mouseGrabber[0] == m"), "true");
    // Rows are 18 pixels tall from the popup's y 10, so y 37 is the middle of the second row,
    // "more".
    editor->mouseMove(20, 10 + 18 + 9);  // "more"
    // The submenu opens on hover alone, overlapping the parent menu's right edge by 2 pixels.
    EXPECT_EQ(eval("m.subMenu != null && m.subMenu.x == m.x + m.w - 2"), "true");
    int subX = std::stoi(eval("m.subMenu.x")) + 5;
    // y 55 is the middle of the submenu's second row, which sits one row below the top of the
    // hovered row.
    editor->mouseMove(subX, 10 + 18 + 18 + 9);  // "deep", the submenu's second row
    editor->mouseDown(subX, 10 + 18 + 18 + 9, 1);
    // The item's own action runs before the menu's onClick.
    EXPECT_EQ(events(), "ran deep; clicked 1");
    EXPECT_EQ(eval("mouseGrabber.len()"), "0");
    // After the choice, every menu has released the mouse and been removed from the main widget.
    EXPECT_EQ(eval("mainWidget.children.len()"), "0");
}

}  // namespace
