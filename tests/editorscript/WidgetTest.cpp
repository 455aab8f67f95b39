// The toolkit's widgets on the probe panel, driven through the editor object
// against an instrument with parameters: the text editor, combo box menus,
// the slider and value box rules with their automation gestures.
#include <functional>

#include "PanelFixture.h"

namespace {

enum Key { Backspace = 8, Tab = 9, Return = 13, Escape = 27, Left = 37, Up = 38, Right = 39, Down = 40,
           Delete = 46, Enter = 108 };

class Widgets : public PanelTest {
protected:
    void drag(int x0, int y0, int x1, int y1) {
        editor->mouseDown(x0, y0, 1);
        editor->mouseMove(x1, y1);
        editor->mouseUp(x1, y1, 1);
    }
};

TEST_F(Widgets, TextEditorKeys) {
    // One step: a key code, or text when the code is 0.
    struct Step {
        int key;
        const char* text;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* text;
        bool editing;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openProbe();
        run("e := EditLabel(mainWidget, \"hello\")\ne.setGeometry(10, 10, 100, 20)\n"
            "e.onEnter = function(l) { record(\"kept \" + l.text) }");
        run("e.startEdit()");
        for (const Step& step : c.steps)
            EXPECT_TRUE(step.key ? editor->keyDown(step.key) : editor->textInput(step.text));
        EXPECT_EQ(eval("e.text"), c.text);
        EXPECT_EQ(eval("e.editing"), c.editing ? "true" : "false");
        EXPECT_EQ(events(), c.editing || c.steps.back().key == Escape ? "" : std::string("kept ") + c.text);
        closeEditor();
    }
}

TEST_F(Widgets, TextEditorKeepsTheTextWhenAPressLandsOutside) {
    openProbe();
    run("e := EditLabel(mainWidget, \"hello\")\ne.setGeometry(10, 10, 100, 20)\ne.startEdit()");
    editor->textInput("new");
    click(150, 100);
    EXPECT_EQ(eval("e.editing"), "false");
    EXPECT_EQ(eval("e.text"), "new");
    EXPECT_EQ(eval("mouseGrabber.len()"), "0");
    EXPECT_EQ(view.modal, (std::vector<bool>{true, false}));
}

class ComboMenus : public Widgets {
protected:
    void SetUp() override {
        Widgets::SetUp();
        openProbe();
        run("c := ComboBox(mainWidget, ComboBox.DIRECTION_DOWN)\nc.setGeometry(10, 10, 80, 20)\n"
            "foreach (item in [\"A\", \"B\", \"C\"]) c.addItem(item)\nc.bindParam(\"mode\")\n"
            "c.onSelect = function(box) { record(\"select \" + box.currentItem + \" \" + box.currentItemText()) }\n"
            "c.onHoverChange = function(box, i) { record(\"hover \" + i) }");
    }

    // Item i of the open menu, which lies below the box, 18 pixels a row.
    int itemY(int i) { return 30 + i * 18 + 9; }

    void openMenu() {
        ticks(30);  // no double click with what came before
        click(20, 20);
        ASSERT_EQ(eval("c.menu != null"), "true");
    }
};

TEST_F(ComboMenus, AClickOpensTheMenuWhichHoldsTheMouseAndKeys) {
    openMenu();
    EXPECT_EQ(eval("mouseGrabber.len() == 1 && mouseGrabber[0] == c.menu"), "true");
    EXPECT_EQ(eval("keyboardGrabber == c.menu"), "true");
    EXPECT_EQ(eval("c.menu.y"), "30");
    editor->mouseMove(20, itemY(1));
    EXPECT_EQ(events(), "hover 1");
}

TEST_F(ComboMenus, PickingAnItemSelectsItAndWritesTheParameterInOneGesture) {
    openMenu();
    editor->mouseDown(20, itemY(2), 1);
    EXPECT_EQ(eval("c.menu == null"), "true");
    EXPECT_EQ(eval("c.currentItem"), "2");
    EXPECT_EQ(events(), "select 2 C");
    EXPECT_EQ(takeReports(), "start 2; change 2 1.0000; end 2");
    EXPECT_EQ(eval("mouseGrabber.len()"), "0");
    EXPECT_EQ(eval("keyboardGrabber == null"), "true");
}

TEST_F(ComboMenus, APressOutsideClosesTheMenuWithoutAChoice) {
    openMenu();
    editor->mouseDown(150, 120, 1);
    EXPECT_EQ(eval("c.menu == null && c.currentItem == 0"), "true");
    EXPECT_EQ(takeReports(), "");
}

TEST_F(ComboMenus, KeysMoveTheHighlightAndChooseOrClose) {
    openMenu();
    EXPECT_TRUE(editor->keyDown(Down));
    EXPECT_TRUE(editor->keyDown(Down));
    EXPECT_TRUE(editor->keyDown(Up));
    EXPECT_TRUE(editor->keyDown(Return));
    EXPECT_EQ(events(), "hover 1; hover 2; hover 1; select 1 B");
    EXPECT_EQ(takeReports(), "start 2; change 2 0.5000; end 2");

    openMenu();
    EXPECT_TRUE(editor->keyDown(Escape));
    EXPECT_EQ(eval("c.menu == null && c.currentItem == 1"), "true");
    EXPECT_FALSE(editor->keyDown(Down));
}

TEST_F(ComboMenus, TheWheelStepsThroughTheItems) {
    editor->mouseMove(20, 20);
    events();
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
        editor->mouseMove(26, 70);
        c.setup();
        takeReports();
        c.gesture();
        EXPECT_EQ(eval("s.value"), c.value);
        EXPECT_EQ(takeReports(), c.reports);
        closeEditor();
    }
}

TEST_F(Widgets, SliderPressWhilePressedIsRefused) {
    openProbe();
    run(volumeSlider);
    editor->mouseDown(26, 70, 1);
    EXPECT_EQ(eval("s.mouseDown(6, 50, 1)"), "false");
    editor->mouseUp(26, 70, 1);
    EXPECT_EQ(eval("s.mouseUp(6, 50, 1)"), "false");
    EXPECT_EQ(takeReports(), "start 0; end 0");
}

TEST_F(Widgets, ValueBoxTakesATypedValueInOneGesture) {
    openProbe();
    run("vb := ValueBox(mainWidget, null)\nvb.setGeometry(50, 20, 60, 20)\nvb.bindParam(\"tone\")");
    click(60, 30);
    click(60, 30);
    EXPECT_EQ(eval("vb.editLabel.text"), "0.250");
    EXPECT_EQ(eval("keyboardGrabber == vb.editLabel"), "true");
    takeReports();
    editor->textInput("0.8");
    EXPECT_TRUE(editor->keyDown(Return));
    EXPECT_EQ(takeReports(), "start 1; change 1 0.8000; end 1");
    EXPECT_EQ(eval("vb.value"), "0.8");
    editor->tick();
    EXPECT_EQ(eval("vb.children.len()"), "0");
    EXPECT_EQ(view.modal, (std::vector<bool>{true, false}));
}

TEST_F(Widgets, ValueBoxDragsOverItsOwnTravel) {
    openProbe();
    run("vb := ValueBox(mainWidget, null)\nvb.setGeometry(50, 20, 60, 20)\nvb.bindParam(\"tone\")");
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
    run("mainWidget.ownerDraw = function(w, p) { p.setColor(0, 0, 1)\np.paint() }\n"
        "class Faulty extends Widget {\n"
        "  function paint(p) { p.push()\np.rect(0, 0, 1, 1)\np.clip()\nthrow \"broken paint\" }\n"
        "}\n"
        "Faulty(mainWidget).setGeometry(10, 10, 20, 20)");
    capture([&] { editor->paint(); });
    EXPECT_NE(out.find("broken paint"), std::string::npos) << out;
    run("mainWidget.children.top().destroy()\nmainWidget.update()");
    editor->paint();
    uint32_t pixel;
    memcpy(&pixel, editor->pixels + 100 * editor->stride + 100 * 4, 4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu);
}

// A screen larger than anything the panel draws on.
TEST_F(Widgets, TheFirstFrameIsOpaqueEverywhere) {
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
        EXPECT_EQ(run(std::string("w := ") + construction + "\nw.setGeometry(20, 20, 60, 40)\n"
                      "w.isCached = true\nw.bindParam(\"tone\")\nw.setTooltip(\"tip\")"),
                  "");
        capture([&] {
            editor->mouseMove(30, 30);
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
    editor->mouseMove(20, 10 + 18 + 9);  // "more"
    EXPECT_EQ(eval("m.subMenu != null && m.subMenu.x == m.x + m.w - 2"), "true");
    int subX = std::stoi(eval("m.subMenu.x")) + 5;
    editor->mouseMove(subX, 10 + 18 + 18 + 9);  // "deep", the submenu's second row
    editor->mouseDown(subX, 10 + 18 + 18 + 9, 1);
    EXPECT_EQ(events(), "ran deep; clicked 1");
    EXPECT_EQ(eval("mouseGrabber.len()"), "0");
    EXPECT_EQ(eval("mainWidget.children.len()"), "0");
}

}  // namespace
