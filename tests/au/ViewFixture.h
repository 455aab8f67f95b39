// A unit over a recording instrument with its editor view in a headless
// window, on the windowing layer's manual clock. The editor runs a small test
// panel that tells the instrument, through "extensionString", every call the
// view made of it; those notes read back as calls().
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Cocoa.h"
#include "UnitFixture.h"
#include "WindowServer.h"
#include "ZelvaneEPianoCocoaView.h"
#include "ZelvaneEPianoCocoaViewFactory.h"
#include "editor/EditorScript.h"
#include "squirrel.h"

// A 200 x 100 panel painted in the colour of parameter 0 (red) that asks for
// a redraw after each event or tick while parameter 1 is above one half.
inline const char* const kTestPanel = R"(
screen := null;
function note(text) { extensionString("log:" + text); }
function react() { if (getParameter(1) > 0.5) update(); }
function init() {
    screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
    autodelete(screen, "cairo_surface_t");
}
function paint() {
    note("paint");
    var cr = cairo_create(screen);
    cairo_set_source_rgb(cr, getParameter(0), 32 / 255.0, 48 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return screen;
}
function tick() { note("tick"); react(); }
function updateParams() { note("updateParams"); }
function mouseDown(x, y, b) { note("mouseDown " + x + " " + y + " " + b); react(); }
function mouseUp(x, y, b) { note("mouseUp " + x + " " + y + " " + b); react(); }
function mouseMove(x, y) { note("mouseMove " + x + " " + y); react(); }
function mouseWheel(x, y, axis, delta) { note("mouseWheel " + x + " " + y + " " + axis + " " + delta); react(); return true; }
function keyDown(key) { note("keyDown " + key); react(); return true; }
function keyUp(key) { note("keyUp " + key); react(); return true; }
function textInput(text) { note("textInput " + text); react(); return true; }
function setModifiers(mask) { note("setModifiers " + mask); react(); return true; }
)";

// The instrument the panel talks to. It also takes the interpreter it is
// offered and leaves a watch in it that notes when the interpreter closes.
class PanelInstrument : public FakeInstrument {
public:
    static PluginInterface* make() {
        auto* instrument = new PanelInstrument;
        instrument->parameterNames = {"Red", "Redraws"};
        instrument->parameterValues = {16 / 255.0f, 0};
        if (setup) setup(*instrument);
        last = instrument;
        return instrument;
    }

    int extension(const char* name, void* buffer, int, int) override {
        if (std::strncmp(name, "log:", 4) == 0) {
            notes.push_back(name + 4);
            if (onNote) onNote(notes.back());
        }
        if (std::strcmp(name, "registerSquirrel") == 0) watchClosing(static_cast<HSQUIRRELVM>(buffer));
        return 0;
    }

    // These outlive instruments and views: what the panel told, and what was
    // listed when an interpreter closed.
    static inline std::vector<std::string> notes;
    static inline std::vector<std::string> closings;
    // Runs inside the editor call that made the note.
    static inline std::function<void(const std::string&)> onNote;

private:
    static SQInteger closed(SQUserPointer, SQInteger) {
        closings.push_back(openCocoaViews().empty() ? "closed" : "closed while listed");
        return 0;
    }
    static void watchClosing(HSQUIRRELVM v) {
        sq_pushroottable(v);
        sq_pushstring(v, "closeWatch", -1);
        sq_newuserdata(v, 1);
        sq_setreleasehook(v, -1, closed);
        sq_newslot(v, -3, SQFalse);
        sq_pop(v, 1);
    }
};

inline ComponentResult PanelUnitEntry(ComponentParameters* params, void* storage) {
    if (params->what == kComponentOpenSelect)
        return AUWrapperOpen(params, [](AudioComponentInstance ci) { return new AUWrapper(ci, PanelInstrument::make); });
    return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
}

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
        usePanel(kTestPanel);
        pool = new NSAutoreleasePool;
        PanelInstrument::notes.clear();
        PanelInstrument::closings.clear();
        PanelInstrument::onNote = nullptr;
        openPanelUnit();
    }

    void TearDown() override {
        closeWindow();
        if (view) view->release();
        view = nullptr;
        pool->drain();
        UnitTest::TearDown();
        PanelInstrument::onNote = nullptr;
        EXPECT_TRUE(openCocoaViews().empty());
        useEditorScriptImage(nullptr);
        WindowServer::useSystemClock();
    }

    void openPanelUnit(std::function<void(FakeInstrument&)> setup = nullptr) {
        close();
        FakeInstrument::setup = std::move(setup);
        ASSERT_EQ(OpenAComponent(PanelUnitEntry, kFakeDescription, &unit), noErr);
        fake = FakeInstrument::last;
    }

    // The script the views made from now on run.
    void usePanel(std::string script) {
        panel = std::move(script);
        panelImage = {nullptr, 0, reinterpret_cast<unsigned char*>(panel.data()), uint32_t(panel.size()), 0};
        useEditorScriptImage(&panelImage);
    }

    // A view made directly, so that its state can be read.
    ViewProbe* makeProbe() {
        auto* probe = new ViewProbe;
        probe->initWithPlugin(fake, wrapper());
        view = probe;
        return probe;
    }
    ViewProbe* probe() { return static_cast<ViewProbe*>(view); }

    // The view in a window of its size, key, with the view as first
    // responder, as a host shows it.
    void show() {
        if (!view) makeProbe();
        window = (new NSWindow)->initWithContentRect(view->frame(), NSWindowStyleMaskTitled, NSBackingStoreBuffered, NO);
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

    // What the editor was asked since the last look.
    std::vector<std::string> calls() {
        std::vector<std::string> taken;
        taken.swap(PanelInstrument::notes);
        return taken;
    }

    uint32_t shownPixel(int x, int y) {
        WindowServer::Image image;
        EXPECT_TRUE(WindowServer::captureWindow(window, image));
        return image.pixels.at(size_t(y) * size_t(image.width) + size_t(x));
    }
    uint32_t editorPixel(int x, int y) {
        auto* words = reinterpret_cast<const uint32_t*>(probe()->ed->getBitmap());
        return words[y * probe()->ed->getWidth() + x] & 0xFFFFFF;
    }

    std::string panel;
    EditorScriptImage panelImage{};
    NSAutoreleasePool* pool = nullptr;
    ZelvaneEPianoCocoaView* view = nullptr;
    NSWindow* window = nullptr;
};
