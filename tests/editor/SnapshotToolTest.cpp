// zelvane-snapshot end to end: a small panel of the test's own, the built-in
// editor script, and the ways the tool refuses its input.
#include <cairo.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "editor/AudioPluginEditor.h"

namespace fs = std::filesystem;

namespace {

// Result of one tool run. status is the exit code, or -1 when the process did not exit normally,
// so a crash never matches an expected 0, 1 or 2; out and err hold everything the run wrote to
// each stream.
struct ToolRun {
    int status;
    std::string out, err;
};

// Each test gets a new temporary folder for its scripts, event files, PNG output and the captured
// streams, and TearDown removes it with everything in it.
class SnapshotTool : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so after the call pattern holds the created
        // folder's name; if creation fails, the ASSERT stops SetUp.
        char pattern[] = "/tmp/zelvane-snapshot-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path write(const std::string& name, const std::string& content) {
        fs::path path = folder / name;
        // Binary mode writes bytes such as NUL, 0x7F or a byte-order mark unchanged. The temporary
        // stream is flushed and closed at the end of the statement, so the file is complete before
        // the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs the tool through the shell, sending its standard output and error to files in the
    // folder, then reads both back. Each run overwrites the previous run's files. The arguments
    // are pasted into the command as given.
    ToolRun tool(const std::string& arguments) {
        std::string command = std::string(ZELVANE_SNAPSHOT_TOOL) + " " + arguments + " >" + (folder / "out").string() +
                              " 2>" + (folder / "err").string();
        int status = std::system(command.c_str());
        // std::system answers a wait status, so WIFEXITED and WEXITSTATUS are needed to recover
        // the plain exit code.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(folder / "out"), slurp(folder / "err")};
    }
};

// A 4 × 2 picture: opaque red, half-transparent green, clear, then blue.
const char* const smallPanel = R"(
picture := null;
function init() {
    picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
    autodelete(picture, "cairo_surface_t");
    var cr = cairo_create(picture);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_rectangle(cr, 0, 0, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 1, 0, 0.5);
    cairo_rectangle(cr, 1, 0, 1, 1);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_rectangle(cr, 2, 0, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    print("init\n");
}
function paint() { return picture; }
function keyDown(key) { print("key " + key + "\n"); return key == "return"; }
function textInput(text) { print("text [" + text + "]\n"); return true; }
function paramAt(x, y) { return x * 10 + y; }
function mouseDown(x, y, b) { print("down " + x + " " + y + " " + b + "\n"); }
function mouseWheel(x, y, axis, d) { print("wheel " + axis + " " + d + "\n"); return true; }
function tick() { print("tick\n"); }
)";

// Each line of the events file calls the panel function of that name. After each call the tool
// prints "name -> result". tick prints no such line, and a function the panel lacks still reports
// true after the interpreter's error. paint writes nothing to standard output.
TEST_F(SnapshotTool, ReplaysEventsOnASmallPanelAndWritesItsPixels) {
    fs::path script = write("panel.nut", smallPanel);
    // Comment lines and blank lines are skipped, and a trailing "# ..." is dropped from most
    // lines. textInput keeps the rest of its line, so its text is "hello # world". "tick 2" calls
    // tick twice. The panel defines no setModifiers, so that line fails in the interpreter.
    fs::path events = write("events.txt",
                            "# a comment line\n"
                            "keyDown 13   # a trailing comment\n"
                            "keyDown 65\n"
                            "\n"
                            "textInput hello # world\n"
                            "paramAt 3 4\n"
                            "mouseDown 1 2 4\n"
                            "mouseWheel 5 6 3.0 -1.5\n"
                            "tick 2\n"
                            "setModifiers 1\n"
                            "paint\n");
    fs::path png = folder / "panel.png";
    ToolRun r = tool("--script " + script.string() + " --events " + events.string() + " " + png.string());
    EXPECT_EQ(r.status, 0) << r.err;
    // Traced against the panel: key 13 reaches it as "return", so keyDown answers true, while 65
    // is "A" and answers false. paramAt 3 4 answers 3*10+4 = 34. mouseDown returns nothing yet is
    // reported true. The wheel axis given as 3.0 is printed as 1.
    EXPECT_EQ(r.out,
              "init\n"
              "key return\nkeyDown -> true\n"
              "key A\nkeyDown -> false\n"
              "text [hello # world]\ntextInput -> true\n"
              "paramAt 3 4 -> 34\n"
              "down 1 2 4\nmouseDown -> true\n"
              "wheel 1 -1.5\nmouseWheel -> true\n"
              "tick\ntick\n"
              "\nAN ERROR HAS OCCURED [the index 'setModifiers' does not exist]\nsetModifiers -> true\n");

    // Reads the PNG back so the test checks the pixels actually written to disk, not the panel's
    // surface.
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 4);
    EXPECT_EQ(cairo_image_surface_get_height(image), 2);
    // cairo reads the straight RGBA back as premultiplied ARGB words.
    const uint32_t expected[] = {0xFFFF0000u, 0x80008000u, 0x00000000u, 0xFF0000FFu};
    // Only the first row is checked: init painted the whole surface blue and then overwrote only x
    // = 0..2 of row 0, so x = 3 stays blue.
    const unsigned char* data = cairo_image_surface_get_data(image);
    for (int x = 0; x < 4; ++x) {
        uint32_t pixel;
        // memcpy reads each 4-byte pixel as one native-endian word, the layout of cairo's ARGB32
        // data, without assuming alignment.
        memcpy(&pixel, data + x * 4, 4);
        // Alpha is compared within 1 because 0.5 opacity can round to 0x7F or 0x80. The colour
        // bits must match exactly: half-transparent green premultiplies to 0x008000.
        EXPECT_NEAR(static_cast<double>(pixel >> 24), expected[x] >> 24, 1) << x;
        EXPECT_EQ(pixel & 0xFFFFFF, expected[x] & 0xFFFFFF) << x;
    }
    cairo_surface_destroy(image);
}

// Integers are decimal, or hexadecimal after 0x: a leading zero makes no octal number.
TEST_F(SnapshotTool, IntegersAreDecimalOrHexadecimal) {
    fs::path script = write("panel.nut", smallPanel);
    // Expected values: 010 is 10, not 8; 0x1F is 31; -0X10 is -16, since an upper-case X is
    // accepted; 08 is 8; +9 is 9.
    fs::path events = write("events.txt",
                            "mouseDown 010 0x1F 1\n"
                            "mouseDown -010 -0X10 2\n"
                            "mouseDown 08 +9 4\n");
    ToolRun r = tool("--script " + script.string() + " --events " + events.string() + " " + (folder / "p.png").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "init\n"
              "down 10 31 1\nmouseDown -> true\n"
              "down -10 -16 2\nmouseDown -> true\n"
              "down 8 9 4\nmouseDown -> true\n");
}

// Renders the built-in script with the tool, then paints it in an editor in this process and
// requires the same colours at every pixel.
TEST_F(SnapshotTool, TheBuiltInScriptLooksAsTheEditorShowsIt) {
    fs::path png = folder / "editor.png";
    // Given only an output path, the tool uses the built-in script and replays no events.
    ToolRun r = tool(png.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // No plugin is attached, and the built-in image loads because no other image has been set.
    AudioPluginEditor editor(nullptr);
    testing::internal::CaptureStdout();
    editor.initScript();
    // The captured output is discarded. Capturing only keeps the script's prints out of the test
    // log.
    testing::internal::GetCapturedStdout();
    cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(image), editor.width);
    ASSERT_EQ(cairo_image_surface_get_height(image), editor.height);
    // Without this check, an empty editor buffer whose size matched an empty PNG would pass with
    // no pixel compared.
    ASSERT_GT(editor.width, 0);
    const unsigned char* data = cairo_image_surface_get_data(image);
    int differing = 0;
    for (int y = 0; y < editor.height; ++y)
        for (int x = 0; x < editor.width; ++x) {
            uint32_t shown, written;
            // The editor's buffer and the PNG surface each have their own stride, so each row is
            // addressed with its own buffer's stride.
            memcpy(&shown, editor.pixels + y * editor.stride + x * 4, 4);
            memcpy(&written, data + y * cairo_image_surface_get_stride(image) + x * 4, 4);
            // Only the low 24 colour bits are compared; alpha is ignored.
            if ((shown & 0xFFFFFF) != (written & 0xFFFFFF)) ++differing;
        }
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(image);
    // The script is closed before the editor goes out of scope, as closeEditor in ScriptedEditor.h
    // does before its delete.
    editor.closeScript();
}

TEST_F(SnapshotTool, RefusesWhatItCannotUse) {
    fs::path panel = write("panel.nut", smallPanel);
    fs::path png = folder / "x.png";
    struct Case {
        const char* what;
        std::string arguments;
        int status;
        // Each case names a fragment of the single line the tool must print to standard error.
        const char* err;  // standard error contains this
    } cases[] = {
        {"no output file", "--script " + panel.string(), 1, "usage: zelvane-snapshot"},
        {"unknown option", "--frames 3 " + png.string(), 1, "usage: zelvane-snapshot"},
        {"unreadable script", "--script " + (folder / "missing.nut").string() + " " + png.string(), 1,
         "cannot read the script"},
        {"unreadable events", "--events " + (folder / "missing.txt").string() + " " + png.string(), 1,
         "cannot read the events file"},
        {"unknown operation", "--events " + write("e1", "tick\nscroll 1 2\n").string() + " " + png.string(), 2,
         "line 2: unknown operation 'scroll'"},
        {"missing argument", "--events " + write("e2", "mouseDown 1 2\n").string() + " " + png.string(), 2,
         "line 1: mouseDown takes 3 arguments"},
        {"not a number", "--events " + write("e3", "\n\nmouseWheel 1 2 x 4\n").string() + " " + png.string(), 2,
         "line 3: 'x' is not a valid argument of mouseWheel"},
        {"negative count", "--events " + write("e4", "tick -1\n").string() + " " + png.string(), 2,
         "line 1: tick count must not be negative"},
        {"empty buffer", "--script " + write("empty.nut", "function paint() { return null; }").string() + " " +
                             png.string(),
         1, "pixel buffer is empty"},
        {"byte-order mark", "--script " + write("bom.nut", "\xEF\xBB\xBF;").string() + " " + png.string(), 1,
         "bom.nut starts with a byte-order mark"},
        {"script that does not compile", "--script " + write("broken.nut", "function paint( {").string() + " " +
                                             png.string(),
         1, "broken.nut does not compile: line 1, column 17"},
        {"damaged compiled script", "--script " + write("damaged.cnut", std::string("\xFA\xFA\x01", 3)).string() +
                                        " " + png.string(),
         1, "damaged.cnut is a compiled script this program cannot read"},
        {"script folder", "--script " + folder.string() + " " + png.string(), 1, "is a folder"},
        {"empty script", "--script " + write("nothing.nut", "").string() + " " + png.string(), 1,
         "nothing.nut is empty"},
        {"binary script", "--script " + write("binary.nut", std::string("\x7F" "ELF\x02\x01\x00\x00", 8)).string() +
                              " " + png.string(),
         1, "binary.nut is binary data"},
        {"events folder", "--events " + folder.string() + " " + png.string(), 1, "is a folder"},
        {"empty events", "--events " + write("nothing.txt", "").string() + " " + png.string(), 1,
         "nothing.txt is empty"},
        {"binary events", "--events " + write("binary.txt", std::string("tick\n\x00\x01", 7)).string() + " " +
                              png.string(),
         1, "binary.txt is binary data"},
        {"unprintable operation", "--events " + write("e5", "\x01\x8Fzz 1\n").string() + " " + png.string(), 2,
         "line 1: unknown operation '\\x01\\x8Fzz'"},
        {"hexadecimal without digits", "--events " + write("e6", "mouseDown 0x 1 1\n").string() + " " + png.string(), 2,
         "line 1: '0x' is not a valid argument of mouseDown"},
        {"unwritable output", "--script " + panel.string() + " " + (folder / "no" / "x.png").string(), 1,
         "cannot write"},
    };
    // All cases share one fixture, so every case's file is written while the table is built,
    // before the first run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun r = tool(c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Exactly one newline: each refusal is a single message line and nothing more.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // No refused run may leave x.png behind, including the event-file errors detected before
        // any painting. The unwritable case aims at a path inside a folder that does not exist.
        EXPECT_FALSE(fs::exists(png));
    }
}

}  // namespace
