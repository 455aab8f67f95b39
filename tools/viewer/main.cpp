// zelvane-view [--script FILE] [--screenshot OUT.png] [--events FILE] [BUNDLE]
//
// Opens the instrument through its Audio Unit the way a host does, asks the
// unit for its Cocoa view and shows it in a window until the window is
// closed. With --script the view runs the given editor script (source or
// compiled) instead of the built-in one: the view then comes from the
// viewer's own copy of the view code, made for the unit as the unit's view
// factory makes it. With --events it first replays the snapshot tool's events
// as window input (real X input on a display); with --screenshot it then
// writes what the window shows to OUT.png and exits, headless when there is
// no display. A file it cannot use ends it with one line on standard error.
#include <cairo.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AuSession.h"
#include "Cocoa.h"
#include "WindowInput.h"
#include "WindowServer.h"
#include "ZelvaneEPianoCocoaViewFactory.h"
#include "editor/EditorScript.h"
#include "tools/snapshot/EventScript.h"
#include "tools/snapshot/ToolFiles.h"

namespace {

constexpr double kFrame = 1.0 / 60;

struct Options {
    std::string script;
    std::string screenshot;
    std::string events;
    std::string bundle = ZELVANE_AU_BUNDLE;
};

int usage() {
    std::fprintf(stderr, "usage: zelvane-view [--script FILE] [--screenshot OUT.png] [--events FILE] [BUNDLE]\n");
    return 1;
}

int fail(const std::string& error) {
    std::fprintf(stderr, "zelvane-view: %s\n", error.c_str());
    return 1;
}

// The unit's view made by the viewer's own view factory, whose editor runs
// the script the viewer chose.
NSView* makeOwnView(AuSession& session, std::string& description, std::string& error) {
    auto* factory = new ZelvaneEPianoCocoaViewFactory;
    description = factory->description()->UTF8String();
    NSView* view = factory->uiViewForAudioUnit(session.unit, NSMakeSize(0, 0));
    factory->release();
    if (!view) error = "the unit handed out no instrument for a view";
    return view;
}

class Viewer {
public:
    Viewer(AuSession& s, NSWindow* w, bool stepClock) : session(s), window(w), stepped(stepClock) {}

    // Lets `count` frames of time pass: stepped, one run-loop pass per frame
    // (a screenshot must not depend on how fast the machine is); else in
    // real time.
    void frames(int count) {
        NSRunLoop* loop = NSRunLoop::currentRunLoop();
        if (stepped) {
            for (int i = 0; i < count; ++i) {
                // A hair over a frame, so that each pass fires the view's timer.
                WindowServer::advanceClock(kFrame * 1.0001);
                loop->runUntilDate(NSDate::date());
            }
        } else {
            loop->runUntilDate(NSDate::dateWithTimeIntervalSinceNow(count * kFrame));
        }
    }

    // Handles what arrived without letting time pass.
    void settle(WindowInput& input) {
        input.flush();
        NSRunLoop::currentRunLoop()->runUntilDate(NSDate::distantPast());
    }

    void replay(const std::vector<GuiEvent>& events, WindowInput& input) {
        // The view moves the editor's point by (-1, -2); the file speaks in the editor's points.
        auto pointer = [&](const GuiEvent& e) { input.pointerAt(e.x + 1, e.y + 2); };
        for (const GuiEvent& e : events) {
            switch (e.kind) {
                case GuiEvent::Kind::MouseMove:
                    pointer(e);
                    break;
                case GuiEvent::Kind::MouseDown:
                case GuiEvent::Kind::MouseUp:
                    pointer(e);
                    input.button(e.value, e.kind == GuiEvent::Kind::MouseDown);
                    break;
                case GuiEvent::Kind::MouseWheel:
                    pointer(e);
                    input.wheel(e.dx, e.dy);
                    break;
                case GuiEvent::Kind::KeyDown:
                case GuiEvent::Kind::KeyUp:
                    if (!input.virtualKey(e.value, e.kind == GuiEvent::Kind::KeyDown))
                        note(e, "no key for virtual-key code " + std::to_string(e.value));
                    break;
                case GuiEvent::Kind::TextInput:
                    if (std::string untyped = input.type(e.text); !untyped.empty())
                        note(e, "no key types \"" + untyped + "\"");
                    break;
                case GuiEvent::Kind::SetModifiers:
                    input.modifiers(e.value);
                    break;
                case GuiEvent::Kind::Tick:
                    settle(input);
                    frames(e.value);
                    break;
                case GuiEvent::Kind::UpdateParams:
                    restoreClassInfo();
                    break;
                case GuiEvent::Kind::Paint:
                    window->display();
                    break;
                case GuiEvent::Kind::ParamAt:
                    note(e, "paramAt asks the editor, not the window; skipped");
                    break;
            }
            settle(input);
        }
    }

    // The host restores the unit's state: the instrument then asks its
    // editor to re-read its parameters.
    void restoreClassInfo() {
        CFPropertyListRef info = nullptr;
        UInt32 size = sizeof info;
        if (AudioUnitGetProperty(session.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info,
                                 &size) != noErr)
            return;
        AudioUnitSetProperty(session.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &info, sizeof info);
        CFRelease(info);
    }

    bool screenshot(const std::string& path) {
        frames(1);  // the tick that shows a pending redraw
        WindowServer::Image image;
        if (!WindowServer::captureWindow(window, image)) {
            std::fprintf(stderr, "zelvane-view: cannot read what the window shows\n");
            return false;
        }
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image.pixels.data()),
                                                CAIRO_FORMAT_RGB24, image.width, image.height, image.width * 4);
        cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "zelvane-view: cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
            return false;
        }
        return true;
    }

    void runUntilClosed() {
        while (window->isVisible()) NSRunLoop::currentRunLoop()->runMode(NSDefaultRunLoopMode, NSDate::distantFuture());
    }

private:
    static void note(const GuiEvent& e, const std::string& what) {
        std::fprintf(stderr, "zelvane-view: line %d: %s\n", e.line, what.c_str());
    }

    AuSession& session;
    NSWindow* window;
    bool stepped;
};

int show(AuSession& session, bool onDisplay, const Options& options, const std::vector<GuiEvent>& events);

int run(const Options& options) {
    std::vector<GuiEvent> events;
    std::string error;
    if (!options.events.empty()) {
        std::string content;
        if (!readToolFile(options.events, "the events file", content, error)) return fail(error);
        if (!holdsText(content)) return fail("the events file " + options.events + " is binary data, not text");
        if (!parseEvents(content, events, error)) {
            std::fprintf(stderr, "zelvane-view: %s: %s\n", options.events.c_str(), error.c_str());
            return 2;
        }
    }
    std::string script;
    EditorScriptImage image{};
    if (!options.script.empty()) {
        if (!readToolFile(options.script, "the script", script, error) ||
            !checkEditorScript(options.script, script, error))
            return fail(error);
        image = {nullptr, 0, reinterpret_cast<unsigned char*>(script.data()), uint32_t(script.size()), 0};
        useEditorScriptImage(&image);
    }
    const bool onDisplay = WindowServer::connect();
    if (!onDisplay && options.screenshot.empty()) {
        std::fprintf(stderr, "zelvane-view: no display (set DISPLAY, or use --screenshot to run headless)\n");
        return 1;
    }
    if (!options.screenshot.empty()) WindowServer::useManualClock(NSDate::timeIntervalSinceReferenceDate());

    AuSession session;
    if (!session.open(options.bundle, error)) {
        std::fprintf(stderr, "zelvane-view: %s\n", error.c_str());
        return 1;
    }
    // The view and everything around it go before the unit closes.
    auto* pool = new NSAutoreleasePool;
    int status = show(session, onDisplay, options, events);
    pool->drain();
    useEditorScriptImage(nullptr);
    return status;
}

int show(AuSession& session, bool onDisplay, const Options& options, const std::vector<GuiEvent>& events) {
    const bool stepped = !options.screenshot.empty();
    std::string error, description;
    NSView* view = nullptr;
    if (options.script.empty()) {
        view = session.makeCocoaView(error);
        description = session.viewDescription();
    } else {
        view = makeOwnView(session, description, error);
    }
    if (!view) {
        std::fprintf(stderr, "zelvane-view: %s\n", error.c_str());
        return 1;
    }
    NSWindow* window = (new NSWindow)
                           ->initWithContentRect(view->frame(), NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                                                 NSBackingStoreBuffered, NO);
    window->setTitle(NSString::stringWithUTF8String(description.c_str()));
    window->setContentView(view);
    window->makeKeyAndOrderFront(nullptr);
    window->makeFirstResponder(view);  // keys go to the editor, as in a host's plug-in window

    Viewer viewer(session, window, stepped);
    std::unique_ptr<WindowInput> input = onDisplay ? makeXTestInput(window, error) : makeEventInput(window);
    int status = 0;
    if (!input) {
        std::fprintf(stderr, "zelvane-view: %s\n", error.c_str());
        status = 1;
    } else {
        // The window is on screen, and drawn at the first tick, before anything is replayed.
        WindowServer::Image shown;
        for (int i = 0; i < 400 && onDisplay && !WindowServer::captureWindow(window, shown); ++i) {
            usleep(5000);
            viewer.settle(*input);
        }
        viewer.frames(1);
        viewer.replay(events, *input);
        input->releaseAll();
        if (!options.screenshot.empty()) status = viewer.screenshot(options.screenshot) ? 0 : 1;
        else viewer.runUntilClosed();
    }
    input.reset();
    window->close();
    window->setContentView(nullptr);  // the view leaves the window and stops ticking
    window->release();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--screenshot" || arg == "--events" || arg == "--script") && i + 1 < argc) {
            (arg == "--screenshot" ? options.screenshot : arg == "--events" ? options.events : options.script) =
                argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            options.bundle = arg;
        } else {
            return usage();
        }
    }
    auto* pool = new NSAutoreleasePool;
    int status = run(options);
    pool->drain();
    return status;
}
