// The editor object and PluginGui: key names, the call protocol of the
// script functions, redraw flushing and paint sizing.
#include <cairo.h>

#include <cstring>
#include <functional>

#include "EditorFixture.h"
#include "editor/PluginGui.h"

namespace {

// Only the low byte of the code is read, so 13, 269 (13 + 256) and 13 - 256 all name "return". A
// code with no name gives "", and one-character keys such as 65, 48, 0xFF or 0xE4 are named by
// that single byte.
TEST(KeyNames, LowByteOfTheCodeNamesTheKey) {
    struct Case {
        int key;
        const char* name;
    } cases[] = {
        {13, "return"}, {269, "return"}, {13 - 256, "return"}, {21, "kana"}, {25, "hanja"},     {108, "enter"},
        {112, "f1"},    {135, "f24"},    {254, "oem_clear"},   {65, "A"},    {48, "0"},         {0, ""},
        {255, "\xFF"},  {93, "apps"},    {94, "^"},            {96, "numpad0"}, {228, "\xE4"},
    };
    // The code is streamed into the failure message, so a failing case shows which key it was.
    for (const Case& c : cases) EXPECT_STREQ(getKeyName(c.key), c.name) << c.key;
}

// The keys the view sends as key codes (every other key arrives as text),
// each with the name the script receives in keyDown and keyUp.
class ViewKeys : public EditorTest {};

// Each view key code must reach keyDown and keyUp under the same name. "return" and "keypad enter"
// share code 13, so the script receives "return" for both.
TEST_F(ViewKeys, EachReachesTheScriptByItsName) {
    struct Case {
        const char* key;
        int code;
        const char* name;
    } cases[] = {
        {"return", 13, "return"},       {"keypad enter", 13, "return"}, {"tab", 9, "tab"},
        {"backspace", 8, "backspace"},  {"escape", 27, "escape"},       {"help", 47, "help"},
        {"home", 36, "home"},           {"page up", 33, "pageup"},      {"forward delete", 46, "delete"},
        {"end", 35, "end"},             {"page down", 34, "pagedown"},  {"left arrow", 37, "left"},
        {"right arrow", 39, "right"},   {"down arrow", 40, "down"},     {"up arrow", 38, "up"},
    };
    AudioPluginEditor& e = open("function keyDown(k) { print(\"down \" + k + \"\\n\"); return true; }\n"
                                "function keyUp(k) { print(\"up \" + k + \"\\n\"); return true; }");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The comparison after the block expects out to hold only this key's two lines.
        capture([&] {
            EXPECT_TRUE(e.keyDown(c.code));
            EXPECT_TRUE(e.keyUp(c.code));
        });
        EXPECT_EQ(out, std::string("down ") + c.name + "\nup " + c.name + "\n");
    }
}

// One-character names come from a fixed slot per low byte. 65 and 65 + 512 return the very same
// pointer, while 66 returns another, so a call for a different key does not overwrite an earlier
// name.
TEST(KeyNames, OneCharacterNamesKeepTheirSlot) {
    const char* first = getKeyName(65);
    EXPECT_EQ(getKeyName(65 + 512), first);
    EXPECT_NE(getKeyName(66), first);
}

// Every event operation with the script's answer read as the editor reads it.
struct ProtocolCase {
    // A null body means the script defines no such function at all.
    const char* body;  // the script function's body
    const char* function;
    // Runs the editor operation and turns its answer into an int, so boolean operations compare as
    // 1 or 0.
    std::function<int(AudioPluginEditor&)> call;
    int expected;
};

int asInt(bool b) { return b ? 1 : 0; }

class CallProtocol : public EditorTest {};

// paramAt truncates numbers toward zero (2.9 to 2, -2.9 to -2) and clamps them to the int range
// (1e30 to 2147483647, minus infinity to the minimum). It answers -1 for NaN, a string, a boolean,
// a throw or a missing function. The boolean operations accept only a real true, so 1, 1.0, null,
// an error or a missing function all answer false.
TEST_F(CallProtocol, ResultsAreCoercedAndDefaultsAnswerMissingOrFailingFunctions) {
    auto paramAt = [](AudioPluginEditor& e) { return e.paramAt(1, 2); };
    auto keyDown = [](AudioPluginEditor& e) { return asInt(e.keyDown(13)); };
    auto wheel = [](AudioPluginEditor& e) { return asInt(e.mouseWheel(1, 2, 1, 0.5f)); };
    auto text = [](AudioPluginEditor& e) { return asInt(e.textInput("abc")); };
    auto modifiers = [](AudioPluginEditor& e) { return asInt(e.setModifiers(3)); };
    ProtocolCase cases[] = {
        {"return 7;", "paramAt", paramAt, 7},
        {"return 2.9;", "paramAt", paramAt, 2},
        {"return -2.9;", "paramAt", paramAt, -2},
        {"return 1.0e30;", "paramAt", paramAt, 2147483647},
        {"var zero = 0.0; return -1.0 / zero;", "paramAt", paramAt, -2147483647 - 1},
        {"var zero = 0.0; return zero / zero;", "paramAt", paramAt, -1},
        {"return \"7\";", "paramAt", paramAt, -1},
        {"return true;", "paramAt", paramAt, -1},
        {"throw \"no\";", "paramAt", paramAt, -1},
        {nullptr, "paramAt", paramAt, -1},
        {"return true;", "keyDown", keyDown, 1},
        {"return 1;", "keyDown", keyDown, 0},
        {"return null;", "keyDown", keyDown, 0},
        {"throw \"no\";", "keyDown", keyDown, 0},
        {nullptr, "keyDown", keyDown, 0},
        {"return true;", "mouseWheel", wheel, 1},
        {"return true;", "textInput", text, 1},
        {"return 1.0;", "textInput", text, 0},
        {"return true;", "setModifiers", modifiers, 1},
        {"return undefinedName;", "setModifiers", modifiers, 0},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(std::string(c.function) + ": " + (c.body ? c.body : "(missing)"));
        std::string source;
        // The function is declared with (...) so the same source works for every operation,
        // whatever arguments it passes. A null body leaves the source empty, so nothing is
        // defined.
        if (c.body) source = std::string("function ") + c.function + "(...) { " + c.body + " }";
        AudioPluginEditor& e = open(source);
        // The stack top is taken before the call to check that every outcome, including a throw,
        // leaves the interpreter stack as it found it.
        SQInteger top = sq_gettop(e.vm);
        int answer = 0;
        capture([&] { answer = c.call(e); });
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(sq_gettop(e.vm), top);
        // Each case gets a fresh editor and interpreter, so a function from one case cannot answer
        // for the next.
        closeEditor();
    }
}

// A throwing function and a missing one are both reported in the captured output, and the editor
// still dispatches later events: mouseMove then runs normally.
TEST_F(CallProtocol, MissingAndFailingFunctionsAreReportedAndLeaveTheEditorUsable) {
    AudioPluginEditor& e = open("function tick() { throw \"broken tick\"; }\n"
                                "function mouseMove(x, y) { print(\"move \" + x + \",\" + y + \"\\n\"); }");
    capture([&] { e.tick(); });
    EXPECT_NE(out.find("AN ERROR HAS OCCURED [broken tick]"), std::string::npos) << out;
    capture([&] { e.updateParams(); });
    EXPECT_NE(out.find("the index 'updateParams' does not exist"), std::string::npos) << out;
    capture([&] { e.mouseMove(4, 5); });
    EXPECT_EQ(out, "move 4,5\n");
}

// These calls go through PluginGui rather than the editor, so the gui's conversions are checked as
// well. Coordinates and buttons arrive as integers, the wheel axis 3.0 arrives as integer 1 and
// the delta keeps its float. Key codes arrive as names (13 + 256 as "return", 65 as "A"), and text
// passes through byte for byte.
TEST_F(CallProtocol, ArgumentsReachTheScriptAsTheViewGivesThem) {
    open("function show(name, args) { var s = name; foreach (a in args) s += \" \" + typeof a + \":\" + a; "
         "print(s + \"\\n\"); }\n"
         "function mouseDown(x, y, b) { show(\"down\", [x, y, b]); }\n"
         "function mouseUp(x, y, b) { show(\"up\", [x, y, b]); }\n"
         "function mouseWheel(x, y, axis, d) { show(\"wheel\", [x, y, axis, d]); }\n"
         "function keyDown(k) { show(\"key\", [k]); }\n"
         "function keyUp(k) { show(\"keyup\", [k]); }\n"
         "function textInput(t) { show(\"text\", [t]); }\n"
         "function setModifiers(m) { show(\"mods\", [m]); }\n");
    PluginGui gui;
    // The gui borrows the fixture's editor for these calls.
    gui.editor = editor;
    capture([&] {
        gui.mouseDown(10, 20, 2);
        gui.mouseUp(11, 21, 4);
        gui.mouseWheel(3, 4, 3.0f, -1.5f);
        gui.keyDown(13 + 256);
        gui.keyUp(65);
        gui.textInput("h\xC3\xA9");
        // Empty or null text is answered false, and the output below has no "text" line for
        // either.
        EXPECT_FALSE(gui.textInput(""));  // a key without text is no text input
        EXPECT_FALSE(gui.textInput(nullptr));
        gui.setModifiers(9);
    });
    // Detached before the gui is destroyed, leaving the editor with the fixture.
    gui.editor = nullptr;
    EXPECT_EQ(out,
              "down integer:10 integer:20 integer:2\n"
              "up integer:11 integer:21 integer:4\n"
              "wheel integer:3 integer:4 integer:1 float:-1.5\n"
              "key string:return\n"
              "keyup string:A\n"
              "text string:h\xC3\xA9\n"
              "mods integer:9\n");
}

class Redraw : public EditorTest {};

// Every script function is ask, which calls update() only while wanted is true. Each event
// operation flushes a set flag into exactly one windowUpdate and clears it. paint and paramAt
// leave a set flag for a later event to flush.
TEST_F(Redraw, EveryEventFlushesASetFlagOnceAndPaintAndParamAtLeaveIt) {
    AudioPluginEditor& e = open("wanted := true;\n"
                                "function ask(...) { if (wanted) update(); return true; }\n"
                                "tick := ask; updateParams := ask; mouseMove := ask; mouseDown := ask;\n"
                                "mouseUp := ask; mouseWheel := ask; keyDown := ask; keyUp := ask;\n"
                                "textInput := ask; setModifiers := ask; paramAt := ask; paint := ask;\n");
    EXPECT_TRUE(e.redraw);  // set by initScript; "init" and the first paint leave it
    EXPECT_EQ(view.updates, 0);
    // The first event flushes the flag left by initScript, giving the first windowUpdate.
    capture([&] { e.tick(); });
    EXPECT_EQ(view.updates, 1);
    EXPECT_FALSE(e.redraw);

    struct Operation {
        const char* name;
        std::function<void()> call;
        bool flushes;
    } operations[] = {
        {"tick", [&] { e.tick(); }, true},
        {"updateParams", [&] { e.updateParams(); }, true},
        {"mouseMove", [&] { e.mouseMove(1, 2); }, true},
        {"mouseDown", [&] { e.mouseDown(1, 2, 1); }, true},
        {"mouseUp", [&] { e.mouseUp(1, 2, 1); }, true},
        {"mouseWheel", [&] { e.mouseWheel(1, 2, 1, 1.0f); }, true},
        {"keyDown", [&] { e.keyDown(13); }, true},
        {"keyUp", [&] { e.keyUp(13); }, true},
        {"textInput", [&] { e.textInput("a"); }, true},
        {"setModifiers", [&] { e.setModifiers(1); }, true},
        {"paramAt", [&] { e.paramAt(1, 2); }, false},
        {"paint", [&] { e.paint(); }, false},
    };
    for (const Operation& op : operations) {
        for (bool wanted : {true, false}) {
            SCOPED_TRACE(std::string(op.name) + (wanted ? " asking for an update" : " asking for none"));
            // run changes the script variable between cases without reopening the editor.
            run(wanted ? "wanted = true" : "wanted = false");
            // The flag is cleared first, so any update counted below comes from this operation's
            // own update() call.
            e.redraw = false;
            int before = view.updates;
            capture(op.call);
            // With wanted true, a flushing operation adds one update and leaves the flag clear,
            // while paint or paramAt adds none and leaves it set. With wanted false, neither the
            // count nor the flag changes.
            EXPECT_EQ(view.updates, before + (wanted && op.flushes ? 1 : 0));
            EXPECT_EQ(e.redraw, wanted && !op.flushes);
        }
    }
}

// An editor made from the instrument alone has no view, yet flushRedraw still clears the flag,
// which starts out set.
TEST_F(Redraw, WithoutAViewTheFlagIsClearedAlone) {
    AudioPluginEditor e(&instrument);
    ASSERT_TRUE(e.redraw);
    e.flushRedraw();
    EXPECT_FALSE(e.redraw);
}

class Paint : public EditorTest {
protected:
    // Checks every byte of stride times height, row padding included, against 0xFF, the white fill
    // used when no script surface is shown.
    static bool allWhite(const AudioPluginEditor& e) {
        for (int i = 0; i < e.stride * e.height; ++i)
            if (static_cast<unsigned char>(e.pixels[i]) != 0xFF) return false;
        return true;
    }
};

// Worked case: {5, 5, 100, 50} ignores the origin and gives a 100 by 50 buffer with rows of 100 ×
// 4 = 400 bytes. An empty rect gives zero sizes but still allocates a buffer, and a negative width
// leaves no buffer at all.
TEST_F(Paint, FirstPaintWithoutASurfaceSizesFromTheDefaultRectangle) {
    struct Case {
        Rect rect;
        int width, height, stride;
    } cases[] = {
        {{0, 0, 0, 0}, 0, 0, 0},
        {{5, 5, 100, 50}, 100, 50, 400},
        {{0, 0, -3, 10}, 0, 0, 0},  // refused like a failed allocation: nothing painted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.w);
        AudioPluginEditor& e = open("function paint() { return null; }", c.rect);
        EXPECT_EQ(e.width, c.width);
        EXPECT_EQ(e.height, c.height);
        EXPECT_EQ(e.stride, c.stride);
        // A pixel buffer exists exactly when the width is non-negative, the zero-size case
        // included.
        EXPECT_EQ(e.pixels != nullptr, c.rect.w >= 0);
        if (e.pixels) {
            EXPECT_TRUE(allWhite(e));
        }
        closeEditor();
    }
}

// A panel whose paint returns a blue surface of size, or null when size is null. A non-zero stride
// paints into a byte buffer owned by the script instead of a surface that cairo allocates.
const char* const surfacePanel =
    "size := [40, 30];\n"
    "format := CAIRO_FORMAT_ARGB32;\n"
    "stride := 0;\n"  // rows of this many bytes in a buffer of the script's, when not 0
    "surfaces := [];\n"  // kept alive by the script, with their buffers
    "function paint() {\n"
    "  if (size == null) return null;\n"
    "  var s = null;\n"
    "  if (stride > 0) {\n"
    "    var rows = cairo_byteptr_create(stride * size[1]);\n"
    "    autodelete(rows, \"byteptr\");\n"
    "    surfaces.append(rows);\n"
    "    s = cairo_image_surface_create_for_data(rows, format, size[0], size[1], stride);\n"
    "  } else {\n"
    "    s = cairo_image_surface_create(format, size[0], size[1]);\n"
    "  }\n"
    "  autodelete(s, \"cairo_surface_t\");\n"
    "  var cr = cairo_create(s);\n"
    "  cairo_set_source_rgb(cr, 0, 0, 1);\n"
    "  cairo_paint(cr);\n"
    "  cairo_destroy(cr);\n"
    "  surfaces.append(s);\n"
    "  return s;\n"
    "}\n";

// The first paint fixes the editor at 40 by 30 with a stride of 40 × 4 = 160. cairo's ARGB32
// pixels are native 32-bit words, so copying one into a uint32_t reads 0xFF0000FF for opaque blue.
TEST_F(Paint, TheSurfaceIsShownInPlaceAndLaterSurfacesMustKeepTheFirstSize) {
    AudioPluginEditor& e = open(surfacePanel);
    ASSERT_EQ(e.width, 40);
    ASSERT_EQ(e.height, 30);
    EXPECT_EQ(e.stride, 160);
    uint32_t pixel;
    memcpy(&pixel, e.pixels, 4);
    EXPECT_EQ(pixel, 0xFF0000FFu);

    struct Case {
        const char* change;
        bool shownInPlace;
    } cases[] = {
        {"size = [40, 30];", true},
        {"size = [80, 30];", false},
        {"size = [40, 31];", false},
        {"size = [40, 30]; format = CAIRO_FORMAT_A8;", false},
        {"size = [40, 30]; format = CAIRO_FORMAT_RGB24;", true},
        {"size = [40, 30]; format = CAIRO_FORMAT_ARGB32; stride = 160;", true},
        {"size = [40, 30]; stride = 176;", false},  // rows longer than width x 4
        {"size = null;", false},
    };
    // A later surface is shown only if it keeps the first size, a four-byte format and rows of
    // exactly 160 bytes. RGB24 and an explicit stride of 160 pass, while A8, a stride of 176,
    // another size or null fall back to white. Width and height never change.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        run(c.change);
        capture([&] { e.paint(); });
        EXPECT_EQ(e.width, 40);
        EXPECT_EQ(e.height, 30);
        if (c.shownInPlace) {
            memcpy(&pixel, e.pixels, 4);
            // RGB24 leaves the top byte unspecified, so only the colour bytes are compared.
            EXPECT_EQ(pixel & 0xFFFFFF, 0x0000FFu);
        } else {
            EXPECT_TRUE(allWhite(e));
        }
    }
}

// When paint falls back to white, the editor switches to its own buffer instead of filling the
// script's surface.
TEST_F(Paint, WhiteFillNeverWritesIntoTheScriptsSurface) {
    AudioPluginEditor& e = open(surfacePanel);
    char* scriptPixels = e.pixels;
    run("size = null;");
    capture([&] { e.paint(); });
    EXPECT_NE(e.pixels, scriptPixels);
    EXPECT_TRUE(allWhite(e));
    // 0xFF0000FF read as a signed 32-bit int is -16776961, so the surface is still opaque blue.
    EXPECT_EQ(run("print(cairo_image_get_pixel(surfaces[0], 0, 0) + \"\\n\");"), "-16776961\n");  // still blue
}

// The script drops its surface and the interpreter is closed, yet the editor still shows the last
// pixels, so it must hold its own copy. getSize with no interpreter opens one, paints and closes
// it again, leaving vm null.
TEST_F(Paint, ThePixelsOutliveTheInterpreterAndTheScriptsHandles) {
    AudioPluginEditor& e = open(surfacePanel);
    run("surfaces.clear();");  // the script drops the surface it returned
    e.closeScript();
    uint32_t pixel;
    // The last row reaches the end of the buffer, where a freed or short buffer would be reported
    // by the address sanitizer.
    memcpy(&pixel, e.pixels + (e.height - 1) * e.stride, 4);  // read under ASan
    EXPECT_EQ(pixel, 0xFF0000FFu);

    Rect size{};
    capture([&] { size = e.getSize(); });  // opens, paints and closes again
    EXPECT_EQ(size.w, 40);
    EXPECT_EQ(size.h, 30);
    EXPECT_EQ(e.vm, nullptr);
    memcpy(&pixel, e.pixels, 4);
    EXPECT_EQ(pixel, 0xFF0000FFu);
}

// Once the script finishes its surface, getBitmap no longer shows it and returns the editor's own
// white buffer.
TEST_F(Paint, AFinishedSurfaceFallsBackToTheEditorsBuffer) {
    AudioPluginEditor& e = open(surfacePanel);
    run("cairo_surface_finish(surfaces[0]);");
    char* bitmap = e.getBitmap();
    EXPECT_EQ(bitmap, e.pixels);
    EXPECT_TRUE(allWhite(e));
}

// A byteptr, a raw pointer, a number or a cairo context returned from paint is not shown as a
// surface. Each case falls back to the 8 by 8 white buffer from the default rect, and keep holds
// the handle alive meanwhile.
TEST_F(Paint, HandlesOfOtherKindsAreNotTakenAsSurfaces) {
    const char* results[] = {
        "var b = cairo_byteptr_create(4096); autodelete(b, \"byteptr\"); keep = b; return b;",
        "var b = cairo_byteptr_create(8); autodelete(b, \"byteptr\"); keep = b; return userdata_ptr(b);",
        "return 5;",
        ("var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4); autodelete(s, \"cairo_surface_t\");"
         "var cr = cairo_create(s); autodelete(cr, \"cairo_t\"); keep = cr; return cr;"),
    };
    for (const char* body : results) {
        SCOPED_TRACE(body);
        AudioPluginEditor& e = open(std::string("keep := null; function paint() { ") + body + " }", {0, 0, 8, 8});
        EXPECT_EQ(e.width, 8);
        EXPECT_TRUE(allWhite(e));
        closeEditor();
    }
}

// While reserved is non-null, getSize answers an empty rect even though a 40 by 30 panel is open.
TEST_F(Paint, GetSizeIsEmptyWhileTheReservedPointerIsSet) {
    AudioPluginEditor& e = open(surfacePanel);
    int marker = 0;
    e.reserved = &marker;
    Rect size = e.getSize();
    EXPECT_EQ(size.w, 0);
    EXPECT_EQ(size.h, 0);
}

class Gui : public EditorTest {};

// A gui fresh from createToolkitPluginGui has no editor. Every query answers false, -1 or null,
// and setPlugin changes nothing. setModifiers still stores its value, and the user pointer
// round-trips.
TEST_F(Gui, BeforeOpenEveryOperationAnswersItsDefault) {
    auto* gui = static_cast<PluginGui*>(createToolkitPluginGui());
    ASSERT_NE(gui, nullptr);
    // pixels and width start at values the gui should never write, which shows that getBitmap
    // leaves its out arguments alone when it fails.
    void* pixels = &gui;
    int width = -1;
    EXPECT_FALSE(gui->getBitmap(&pixels, &width, nullptr, nullptr));
    EXPECT_EQ(width, -1);
    EXPECT_FALSE(gui->mouseDown(1, 1, 1));
    EXPECT_FALSE(gui->mouseWheel(1, 1, 0, 1));
    EXPECT_FALSE(gui->keyDown(13));
    EXPECT_FALSE(gui->textInput("a"));
    EXPECT_EQ(gui->paramAt(1, 1), -1);
    EXPECT_FALSE(gui->setModifiers(6));
    EXPECT_EQ(gui->modifiers, 6);  // stored before the check
    gui->tick();
    gui->paint();
    gui->setPlugin(&instrument);  // no editor: nothing changes
    EXPECT_EQ(gui->getPlugin(), nullptr);
    EXPECT_EQ(gui->getOSInterface(), nullptr);
    int user = 0;
    gui->setUserPointer(&user);
    EXPECT_EQ(gui->getUserPointer(), &user);
    gui->close();
}

// open runs the script, paints and records the view. getBitmap fills only the out pointers it is
// given, so any of them may be null.
TEST_F(Gui, OpenRunsTheScriptAndGetBitmapReportsTheBuffer) {
    useScript(surfacePanel);
    auto* gui = static_cast<PluginGui*>(createToolkitPluginGui());
    capture([&] { EXPECT_TRUE(gui->open(&instrument, &view)); });
    ASSERT_NE(gui->editor, nullptr);
    EXPECT_EQ(gui->getOSInterface(), &view);
    EXPECT_EQ(gui->editor->plugin, &instrument);

    int width = 0, height = 0, stride = 0;
    EXPECT_TRUE(gui->getBitmap(nullptr, &width, &height, &stride));
    EXPECT_EQ(width, 40);
    void* pixels = nullptr;
    EXPECT_TRUE(gui->getBitmap(&pixels, nullptr, &height, &stride));
    EXPECT_EQ(pixels, gui->editor->pixels);
    EXPECT_EQ(height, 30);
    EXPECT_EQ(stride, 160);

    RecordingInstrument other;
    gui->setPlugin(&other);
    EXPECT_EQ(gui->editor->plugin, &other);
    gui->setOSInterface(nullptr);
    EXPECT_EQ(gui->getOSInterface(), nullptr);

    // A second open ends the first editor and its interpreter (which ASan
    // checks are freed) and makes new ones for what it is given: nothing of
    // the first carries over, whatever address the new editor gets.
    HSQUIRRELVM firstVm = gui->editor->vm;
    sq_pushroottable(firstVm);
    sq_pushstring(firstVm, "fromTheFirst", -1);
    sq_pushinteger(firstVm, 1);
    sq_newslot(firstVm, -3, SQFalse);
    sq_pop(firstVm, 1);
    // reserved and redraw are changed on the old editor, so the new one must come back with
    // reserved null and redraw set.
    gui->editor->reserved = &other;
    gui->editor->redraw = false;
    RecordingView otherView;
    capture([&] { EXPECT_TRUE(gui->open(&other, &otherView)); });
    ASSERT_NE(gui->editor, nullptr);
    EXPECT_EQ(gui->editor->reserved, nullptr);
    EXPECT_EQ(gui->editor->plugin, &other);
    EXPECT_EQ(gui->getOSInterface(), &otherView);
    EXPECT_TRUE(gui->editor->redraw);
    HSQUIRRELVM v = gui->editor->vm;
    ASSERT_NE(v, nullptr);
    sq_pushroottable(v);
    sq_pushstring(v, "fromTheFirst", -1);
    EXPECT_TRUE(SQ_FAILED(sq_get(v, -2)));
    // Resets the stack to the root table alone, discarding what the failed lookup left.
    sq_settop(v, 1);
    EXPECT_TRUE(gui->getBitmap(&pixels, &width, &height, &stride));
    EXPECT_EQ(width, 40);
    gui->close();
}

// Without a view, setModal answers false. With one, the request is passed on and the view's answer
// becomes the bool result.
TEST_F(Gui, SetModalAsksTheView) {
    AudioPluginEditor e(&instrument);
    EXPECT_FALSE(e.setModal(true));
    e.os = &view;
    view.modalAnswer = 1;
    EXPECT_TRUE(e.setModal(true));
    view.modalAnswer = 0;
    EXPECT_FALSE(e.setModal(false));
    EXPECT_EQ(view.modalAsked, (std::vector<bool>{true, false}));
}

}  // namespace
