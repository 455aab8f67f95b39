// zelvane-view as a person or a test runs it: on a private Xvfb display and
// headless. Its screenshot of the built-in panel holds the editor's own
// pixels, and an events file replayed as window input reaches the script of
// a test panel, which prints what it gets.
#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/XvfbServer.h"
#include "editor/AudioPluginEditor.h"
#include "toolkit/PluginInterface.h"

namespace {

// status stays -1 when popen fails or the viewer ends without a normal exit, such as on a signal,
// so no check against 0, 1 or 2 can pass by accident.
struct ViewerRun {
    int status = -1;
    std::string output;  // standard output, then standard error
};

// Runs the viewer with arguments, headless or on the test's display.
ViewerRun view(const std::string& arguments, bool onDisplay) {
    // Headless runs prefix env -u DISPLAY, so the viewer cannot see the Xvfb display that
    // SetUpTestSuite exported to this process. 2>&1 folds standard error into the one pipe read
    // below.
    std::string command = std::string(onDisplay ? "" : "env -u DISPLAY ") + "'" ZELVANE_VIEWER "' " + arguments + " 2>&1";
    ViewerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    // Reads until end of file and appends exactly n bytes each time, so output holding NUL bytes
    // or lacking a final newline is kept whole.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
    int status = pclose(pipe);
    // pclose gives a wait status. Only a normal exit yields a code, so exit(2) gives 2, while
    // death by a signal leaves -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string testFile(const std::string& name) { return std::string(ZELVANE_TEST_DIR) + "/" + name; }

std::string writeFile(const std::string& path, const std::string& content) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path reaches the viewer. A failed open is not reported here.
    std::ofstream(path) << content;
    return path;
}

// Whether every expected line appears in the output, in this order.
bool printsInOrder(const std::string& output, const std::vector<std::string>& expected) {
    std::istringstream lines(output);
    std::string line;
    size_t next = 0;
    // Lines that do not match are skipped, so other output may sit between expected lines, and
    // each output line advances at most one entry. Output a, x, a, b against {a, a, b} moves next
    // to 1, 1, 2, 3 and passes. Matching is exact, so a trailing space or carriage return fails
    // it.
    while (next < expected.size() && std::getline(lines, line)) {
        if (line == expected[next]) ++next;
    }
    return next == expected.size();
}

class Viewer : public ::testing::TestWithParam<bool> {
protected:
    // Runs once before the suite's tests. start sets DISPLAY in this process, and every popen
    // child inherits it unless view removes it.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
    }
    bool onDisplay() const { return GetParam(); }
    // Each instance has files of its own, as ctest may run both at once.
    std::string ownFile(const char* name, const char* extension) const {
        // For example, ownFile("panel", ".png") gives panel-x11.png on Xvfb and panel-headless.png
        // headless, both in the test folder.
        return testFile(std::string(name) + (onDisplay() ? "-x11" : "-headless") + extension);
    }

    // One server serves every test of the suite. As a static it lives until the process exits,
    // when its destructor stops Xvfb.
    static inline XvfbServer server;
};

TEST_P(Viewer, ScreenshotHoldsTheEditorsOwnPixels) {
    const std::string png = ownFile("shipped", ".png");
    // An old screenshot is removed first, so a viewer that writes none fails the PNG load instead
    // of passing on a stale file.
    std::remove(png.c_str());
    ViewerRun run = view("--screenshot '" + png + "'", onDisplay());
    ASSERT_EQ(run.status, 0) << run.output;

    // The same editor on the plug-in's own instrument, after the tick before the first draw.
    void* library = dlopen(ZELVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<PluginInterface* (*)()>(dlsym(library, "createToolkitPlugin"));
    ASSERT_NE(create, nullptr);
    PluginInterface* plugin = create();
    auto* editor = new AudioPluginEditor(static_cast<PluginInterfaceExt*>(plugin));
    editor->initScript();
    editor->tick();
    editor->paint();
    // The editor's bitmap is read as one 32-bit word per pixel with rows packed back to back, so
    // pixel (x, y) is word y * width + x.
    const auto* words = reinterpret_cast<const uint32_t*>(editor->getBitmap());
    const int width = editor->getWidth(), height = editor->getHeight();

    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(shot), width);
    ASSERT_EQ(cairo_image_surface_get_height(shot), height);
    const unsigned char* rows = cairo_image_surface_get_data(shot);
    // cairo may pad each row, so the shot is addressed by its stride and not by width * 4.
    const int stride = cairo_image_surface_get_stride(shot);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(rows + size_t(y) * size_t(stride));
        // The top byte of each word is masked off, so only the colour channels count as a
        // difference.
        for (int x = 0; x < width; ++x) differing += (row[x] & 0xFFFFFF) != (words[y * width + x] & 0xFFFFFF);
    }
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(shot);
    editor->closeScript();
    delete editor;
    plugin->destroy();
    // The library stays loaded, as a host keeps code it ran: what it left for
    // the end of the process (under TSan, its exit handlers) must still be there.
}

TEST_P(Viewer, ReplayedInputReachesTheScript) {
    const std::string events = writeFile(ownFile("panel-events", ".txt"),
                                         "mouseDown 10 20 1\n"
                                         "mouseUp 10 20 1\n"
                                         "mouseDown 30 40 2\n"
                                         "mouseUp 30 40 2   # right button\n"
                                         "mouseWheel 5 6 0 -1\n"
                                         "keyDown 13\n"
                                         "keyUp 13\n"
                                         "keyDown 65\n"
                                         "keyUp 65\n"
                                         "textInput Hi\n"
                                         "setModifiers 5\n"
                                         "mouseDown 1 2 1\n"
                                         "mouseUp 1 2 1\n"
                                         "setModifiers 0\n"
                                         "tick 2\n"
                                         "updateParams\n"
                                         "paramAt 3 4\n");
    ViewerRun run = view("--events '" + events + "' --screenshot '" + ownFile("panel", ".png") + "' '" ZELVANE_TEST_PANEL_BUNDLE "'",
                   onDisplay());
    ASSERT_EQ(run.status, 0) << run.output;
    // The replay translates some input: wheel axis 0 reaches the script as 1, key 13 as return,
    // key 65 as the text a, and textInput Hi as one call per character. setModifiers 0 and tick
    // are absent because the test panel's script prints nothing for a mask of 0 or a tick.
    EXPECT_TRUE(printsInOrder(run.output, {"mouseDown 10 20 1", "mouseUp 10 20 1", "mouseDown 30 40 2",
                                           "mouseUp 30 40 2", "mouseWheel 5 6 1 -1", "keyDown return",
                                           "keyUp return", "textInput a", "textInput H", "textInput i",
                                           "setModifiers 5", "mouseDown 1 2 1", "mouseUp 1 2 1", "updateParams"}))
        << run.output;
    // paramAt is answered with a message naming its line, while the run still exits 0.
    EXPECT_NE(run.output.find("line 17: paramAt asks the editor"), std::string::npos) << run.output;
}

// A key pressed again while it is down reaches the script again, as a held
// key repeats; characters typed twice arrive twice.
TEST_P(Viewer, RepeatedKeysReachTheScript) {
    const std::string events = writeFile(ownFile("repeat-events", ".txt"),
                                         "keyDown 65\n"
                                         "keyDown 65\n"
                                         "keyUp 65\n"
                                         "keyDown 13\n"
                                         "keyDown 13\n"
                                         "keyUp 13\n"
                                         "textInput bb\n");
    ViewerRun run = view("--events '" + events + "' --screenshot '" + ownFile("repeat", ".png") + "' '" ZELVANE_TEST_PANEL_BUNDLE "'",
                         onDisplay());
    ASSERT_EQ(run.status, 0) << run.output;
    // Each press of key 65 is expected as textInput a, and each press of 13 as keyDown return.
    // textInput bb is expected as two calls of b.
    EXPECT_TRUE(printsInOrder(run.output, {"textInput a", "textInput a", "keyDown return", "keyDown return",
                                           "keyUp return", "textInput b", "textInput b"}))
        << run.output;
}

// --script runs a panel of the user's in the real window of the built
// plug-in's unit: it draws there and hears the replayed input.
TEST_P(Viewer, UsersScriptRunsInTheWindow) {
    // The panel paints 120 by 60 pixels in 0.2, 0.4, 0.6, which is 0x33, 0x66, 0x99 after scaling
    // by 255. It adds a yellow 20 by 20 square with its corner at 100, 40, which reaches the
    // bottom-right pixel.
    const std::string script = writeFile(ownFile("users-panel", ".nut"), R"(
screen := null;
function init() {
    screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 60);
    autodelete(screen, "cairo_surface_t");
    var cr = cairo_create(screen);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 0);
    cairo_rectangle(cr, 100, 40, 20, 20);
    cairo_fill(cr);
    cairo_destroy(cr);
}
function paint() { return screen; }
function tick() {}
function setModifiers(mask) {}
function mouseMove(x, y) {}
function mouseDown(x, y, b) { print("mouseDown " + x + " " + y + " " + b + "\n"); }
function mouseUp(x, y, b) {}
function textInput(text) { print("textInput " + text + "\n"); }
function updateParams() { print("updateParams\n"); }
)");
    const std::string events = writeFile(ownFile("users-events", ".txt"),
                                         "mouseDown 10 16 1\n"
                                         "mouseUp 10 16 1\n"
                                         "textInput hi\n"
                                         "updateParams\n");
    const std::string png = ownFile("users-panel", ".png");
    // Removed beforehand, so the size and pixel checks below read this run's screenshot.
    std::remove(png.c_str());
    ViewerRun run = view("--script '" + script + "' --events '" + events + "' --screenshot '" + png + "'", onDisplay());
    ASSERT_EQ(run.status, 0) << run.output;
    // Only handlers that print are expected: mouseUp and mouseMove are silent here, and hi arrives
    // as h, then i.
    EXPECT_TRUE(printsInOrder(run.output, {"mouseDown 10 16 1", "textInput h", "textInput i", "updateParams"}))
        << run.output;

    cairo_surface_t* shot = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(shot), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(shot), 120);
    EXPECT_EQ(cairo_image_surface_get_height(shot), 60);
    auto pixel = [&](int x, int y) {
        const unsigned char* row =
            cairo_image_surface_get_data(shot) + size_t(y) * size_t(cairo_image_surface_get_stride(shot));
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    };
    EXPECT_EQ(pixel(0, 0), 0x336699u);
    // (0, 0) keeps the background. (119, 59) is the last pixel of the yellow square, which covers
    // x 100 to 119 and y 40 to 59.
    EXPECT_EQ(pixel(119, 59), 0xFFFF00u);
    cairo_surface_destroy(shot);
}

INSTANTIATE_TEST_SUITE_P(View, Viewer, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "OnXvfb" : "Headless"); });

TEST(ViewerErrors, MalformedEventsAndMissingBundles) {
    const std::string events = writeFile(testFile("bad-events.txt"), "tick\nmouseDown 1\n");
    ViewerRun malformed = view("--screenshot /dev/null --events '" + events + "'", false);
    EXPECT_EQ(malformed.status, 2);
    EXPECT_NE(malformed.output.find("line 2"), std::string::npos) << malformed.output;

    ViewerRun missing = view("--screenshot /dev/null /nonexistent/X.component", false);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("nothing at /nonexistent/X.component"), std::string::npos) << missing.output;

    // With no arguments and DISPLAY removed, the viewer has neither a screenshot to write nor a
    // window to open.
    ViewerRun noDisplay = view("", false);
    EXPECT_EQ(noDisplay.status, 1);
    EXPECT_NE(noDisplay.output.find("no display"), std::string::npos) << noDisplay.output;
}

// A file the viewer cannot use ends it with one line that names the file.
TEST(ViewerErrors, FilesItCannotUse) {
    const std::string empty = writeFile(testFile("empty-file"), "");
    // The literal is split after \x7F so the E that follows is not read as another hex digit of
    // the escape. The length 9 is given because the bytes hold NULs.
    const std::string binary = writeFile(testFile("binary-file"), std::string("\x7F" "ELF\x02\x01\x00\x00\x00", 9));
    const std::string missing = testFile("missing-file");
    const std::string folder = ZELVANE_TEST_DIR;
    struct Case {
        const char* option;
        std::string path;
        const char* says;
    } cases[] = {
        {"--script", folder, "is a folder"},
        {"--script", missing, "cannot read the script"},
        {"--script", empty, "is empty"},
        {"--script", binary, "is binary data"},
        {"--events", folder, "is a folder"},
        {"--events", missing, "cannot read the events file"},
        {"--events", empty, "is empty"},
        {"--events", binary, "is binary data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        ViewerRun run = view(std::string(c.option) + " '" + c.path + "' --screenshot /dev/null", false);
        EXPECT_NE(run.status, 0);
        // Exactly one newline in all the output means the failure is a single line with nothing
        // else printed.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_NE(run.output.find(c.path), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    }
}

}  // namespace
