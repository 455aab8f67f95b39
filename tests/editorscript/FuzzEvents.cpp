// Sequences of what a user and a host do to an open editor: mouse, wheel,
// key, text, modifier, tick, updateParams, paramAt and paint calls, with
// parameter changes from the host between them. Into the shipped panel and
// into a panel that holds every widget of the toolkit (panels/every_widget.nut),
// through the editor object, through the toolkit's editor interface, and
// through the Audio Unit's Cocoa view in a (headless) window; over the real
// instrument of the built plug-in or over one with parameters.
//
// The input is a program: a first byte choosing panel, path and instrument,
// then one byte per call followed by the bytes of its arguments.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AUWrapper.h"
#include "Cocoa.h"
#include "Components.h"
#include "FuzzInput.h"
#include "FuzzSeeds.h"
#include "PluginLibrary.h"
#include "WindowServer.h"
#include "ZelvaneEPianoCocoaView.h"
#include "ZelvaneEPianoCocoaViewFactory.h"
#include "editor/AudioPluginEditor.h"
#include "editor/EditorScript.h"
#include "editor/PluginGui.h"
#include "editor/PluginPresets.h"
#include "squirrel.h"

// An instrument with the four parameters the every-widget panel binds
// (FuzzPanelPiano.cpp).
PluginInterface* makePanelPiano();

namespace {

PluginInterface* makeRealInstrument() {
    // The entry point is looked up once, and every call creates a new instrument.
    static auto create = pluginEntry<PluginInterface* (*)()>("createToolkitPlugin");
    return create();
}

// Points of the panels (their widgets, their edges) and far outside them.
const int32_t kCoordinates[] = {0,   1,   4,   17,  30,  31,  60,  75,  100, 120, 150, 160, 185, 200, 205, 210,
                                245, 265, 275, 300, 320, 330, 404, 420, 440, 450, 477, 478, -1, -100, 100000, -0x7FFFFFFF - 1,
                                85,  95};
// The first button is listed three times, so three of the indices give button 1. The list also
// holds 0, 3, -1 and 8.
const int32_t kButtons[] = {1, 1, 1, 2, 4, 0, 3, -1, 8};
// Key codes of the key name table (the text editor's own keys first), and some outside it.
const int32_t kKeys[] = {13, 8, 46, 37, 38, 39, 40, 27, 108, 9, 36, 35, 33, 34, 65, 48, 0, 21, 25, 112, 255, 269, -1};
// The texts cover numbers, whitespace, a multi-byte UTF-8 character, a lone non-UTF-8 byte, empty
// text and format-like text.
const char* const kTexts[] = {"a", "1", "0.5", "-3", "12", "x", " ", "\xc3\xa9", "\xff", "", "1e40", "nan", "%s"};
const int32_t kModifiers[] = {0, 1, 2, 4, 8, 5, 9, 15, -1};
// The deltas include zero, huge values, NaN and infinity.
const float kDeltas[] = {1.0f, -1.0f, 0.5f, -0.25f, 0.0f, 3.0f, 100.0f, -1e9f, NAN, INFINITY};
// The host values include values outside 0..1 and NaN.
const float kValues[] = {0.0f, 1.0f, 0.5f, 0.25f, -1.0f, 2.0f, NAN};
// The Cocoa view's key codes: those the view turns into virtual keys, and letters.
const uint16_t kMacKeys[] = {36, 76, 48, 51, 53, 114, 115, 116, 117, 119, 121, 123, 124, 125, 126, 0, 1, 49};
const NSEventModifierFlags kMacModifiers[] = {0, 0x20000, 0x80000, 0x100000, 0x40000, 0x120000, 0x1E0000};

// Each call byte taken modulo opCount picks an operation, so opCount must stay last. The seeds
// write these values, so reordering the enum changes what existing seeds do.
enum Op : uint8_t {
    opMouseDown,
    opMouseUp,
    opMouseMove,
    opWheel,
    opKeyDown,
    opKeyUp,
    opText,
    opModifiers,
    opTick,
    opUpdateParams,
    opParamAt,
    opPaint,
    opHostChange,
    opClick,
    opCount
};

// Bits 1 and 2 of the first input byte choose the path.
enum Path : uint8_t { pathEditor, pathGui, pathFactoryView, pathDirectView };

// Static, so the address handed to useEditorScriptImage stays valid for the whole process. The
// image is all zero until compileEveryWidgetPanel fills it.
EditorScriptImage& everyWidgetImage() {
    static EditorScriptImage image{};
    return image;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writer callback for sq_writeclosure. It appends each chunk to the vector passed as user and
// returns size, reporting the whole chunk as written.
SQInteger toBytes(SQUserPointer user, SQUserPointer data, SQInteger size) {
    auto* out = static_cast<std::vector<unsigned char>*>(user);
    out->insert(out->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    return size;
}

// The toolkit's units and the every-widget panel, compiled once, as the build
// compiles the shipped panel.
void compileEveryWidgetPanel() {
    // Static, because the image points into these bytes after this function returns.
    static std::vector<unsigned char> stream;
    // The #line directives restart numbering at each unit, so compile errors name the unit and its
    // own line. The units are joined in this order: cairo, toolkitx, then the panel.
    const std::string source = "#line 1 \"../toolkit/scripts/cairo\"\n" + readFile(ZELVANE_TOOLKIT_SCRIPTS "/cairo.nut") +
                               "#line 1 \"../toolkit/scripts/toolkitx\"\n" +
                               readFile(ZELVANE_TOOLKIT_SCRIPTS "/toolkitx.nut") + "#line 1 \"panel\"\n" +
                               readFile(ZELVANE_TEST_PANELS "/every_widget.nut");
    HSQUIRRELVM v = sq_open(1024);
    if (SQ_FAILED(sq_compilebuffer(v, source.c_str(), SQInteger(source.size()), "panel", SQTrue)) ||
        SQ_FAILED(sq_writeclosure(v, toBytes, &stream))) {
        std::fprintf(stderr, "the every-widget panel does not compile\n");
        std::abort();
    }
    // The VM is no longer needed: the serialized closure already sits in stream.
    sq_close(v);
    // Only the stream fields are set, as ScriptedEditor::useScript does for its own bytes.
    everyWidgetImage() = {nullptr, 0, stream.data(), uint32_t(stream.size()), 0};
}

class RecordingView : public OSInterface {
public:
    // Answers 1 to every setModal call and keeps the base class for everything else.
    int setModal(bool) override { return 1; }
};

// Owns whatever one input opens: a plugin with an editor or a gui, or an Audio Unit with its Cocoa
// view and window. Exactly one path is active, and every event method checks which pointers are
// set.
class Session {
public:
    explicit Session(FuzzInput& in) : in(in) {}

    // Teardown runs in a fixed order. The gui is closed, and the editor closes its script before
    // it is deleted. The window is closed and drops its content view before the view is released.
    // The unit closes before or after the view as the input chose. The pool is drained and the
    // plugin destroyed last, and the built-in image is restored for the next input.
    ~Session() {
        if (gui) gui->close();
        if (editor) {
            editor->closeScript();
            delete editor;
        }
        if (view) {
            if (window) {
                window->close();
                window->setContentView(nullptr);
                window->release();
            }
            // The unit may go first, as it does when a host closes it before the window.
            if (unitFirst && unit) CloseComponent(unit);
            // Clearing unit stops the later CloseComponent from closing the same unit twice.
            if (unitFirst) unit = nullptr;
            view->release();
        }
        if (unit) CloseComponent(unit);
        if (pool) pool->drain();
        if (plugin) plugin->destroy();
        useEditorScriptImage(nullptr);
    }

    // Bits of the first byte: bit 0 selects the every-widget image, bits 1–2 the path, bit 3 the
    // real instrument, and bit 4 closing the unit before the view. Shape 9 gives the every-widget
    // panel through the editor object on the real instrument. A false answer means run is skipped.
    bool open() {
        const uint8_t shape = in.byte();
        // The image must be chosen before the editor or gui loads its script.
        useEditorScriptImage(shape & 1 ? &everyWidgetImage() : nullptr);
        path = Path((shape >> 1) & 3);
        const bool real = shape & 8;
        unitFirst = shape & 16;
        switch (path) {
        case pathEditor:
            plugin = real ? makeRealInstrument() : makePanelPiano();
            editor = new AudioPluginEditor(static_cast<PluginInterfaceExt*>(plugin));
            editor->os = &osView;
            editor->initScript();
            return true;
        case pathGui:
            plugin = real ? makeRealInstrument() : makePanelPiano();
            gui = createToolkitPluginGui();
            return gui->open(static_cast<PluginInterfaceExt*>(plugin), &osView);
        case pathFactoryView:
        case pathDirectView: {
            // The pool holds the Cocoa objects made on the view paths, and the destructor drains
            // it.
            pool = new NSAutoreleasePool;
            // Captureless lambdas convert to ComponentRoutine. The open selector builds an
            // AUWrapper over the chosen instrument, and every other selector goes to the base
            // dispatcher.
            static ComponentRoutine realEntry = [](ComponentParameters* params, void* storage) -> ComponentResult {
                if (params->what == kComponentOpenSelect)
                    return AUWrapperOpen(params, [](AudioComponentInstance ci) { return new AUWrapper(ci, makeRealInstrument); });
                return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
            };
            static ComponentRoutine panelEntry = [](ComponentParameters* params, void* storage) -> ComponentResult {
                if (params->what == kComponentOpenSelect)
                    return AUWrapperOpen(params, [](AudioComponentInstance ci) { return new AUWrapper(ci, makePanelPiano); });
                return MusicDeviceBase::ComponentEntryDispatch(params, static_cast<AUWrapper*>(storage));
            };
            const AudioComponentDescription description{kAudioUnitType_MusicDevice, FourCC("Fuzz"), FourCC("Test"), 0, 0};
            if (OpenAComponent(real ? realEntry : panelEntry, description, &unit) != noErr) return false;
            auto* wrapper = static_cast<AUWrapper*>(GetComponentInstanceStorage(unit));
            if (path == pathFactoryView) {
                auto* factory = static_cast<ZelvaneEPianoCocoaViewFactory*>(
                    ZelvaneEPianoCocoaViewFactory::classObject()->allocInit());
                view = factory->uiViewForAudioUnit(unit, NSMakeSize(0, 0));
                factory->release();
                if (!view) return false;
                // Retained here so that the destructor's single release belongs to this session;
                // the view built directly already starts owned.
                view->retain();
            } else {
                view = (new ZelvaneEPianoCocoaView)->initWithPlugin(wrapper->Plugin(), wrapper);
            }
            // The window takes the view's size. Making it key and the view first responder lets
            // the sent key events reach the view.
            window = (new NSWindow)->initWithContentRect(view->frame(), NSWindowStyleMaskTitled, NSBackingStoreBuffered, NO);
            window->setContentView(view);
            window->makeKeyAndOrderFront(nullptr);
            window->makeFirstResponder(view);
            return true;
        }
        }
        return false;
    }

    void run() {
        // At most 300 calls per input. Each call reads a different number of argument bytes, so
        // one byte changed early shifts the meaning of everything after it.
        for (int steps = 0; in.more() && steps < 300; ++steps) {
            const uint8_t op = in.byte() % opCount;
            switch (op) {
            case opMouseDown:
            case opMouseUp:
            case opMouseMove:
            case opClick: {
                const int32_t x = in.value(kCoordinates), y = in.value(kCoordinates);
                // A move reads no button byte and uses 0.
                const int32_t button = op == opMouseMove ? 0 : in.value(kButtons);
                // A click is a down and then an up at the same point with the same button.
                if (op == opClick) {
                    mouse(opMouseDown, x, y, button);
                    mouse(opMouseUp, x, y, button);
                } else {
                    mouse(op, x, y, button);
                }
                break;
            }
            case opWheel: {
                const int32_t x = in.value(kCoordinates), y = in.value(kCoordinates);
                const int32_t axis = in.byte() % 3;
                wheel(x, y, axis, in.value(kDeltas));
                break;
            }
            case opKeyDown:
            case opKeyUp: key(op == opKeyDown); break;
            case opText: {
                const uint8_t choice = in.byte();
                // Byte 0xFF reads up to 64 bytes of free text from the input; any other byte picks
                // from the table.
                text(choice == 0xFF ? in.text(64) : kTexts[choice % std::size(kTexts)]);
                break;
            }
            case opModifiers: modifiers(); break;
            // Gives 1 to 40 ticks: byte 35 gives 36.
            case opTick: tick(1 + in.byte() % 40); break;
            case opUpdateParams:
                // Only the pointer of the open path is set. The view paths ignore updateParams and
                // paramAt.
                if (editor) editor->updateParams();
                if (gui) gui->updateParams();
                break;
            case opParamAt: {
                const int32_t x = in.value(kCoordinates), y = in.value(kCoordinates);
                if (editor) editor->paramAt(x, y);
                if (gui) gui->paramAt(x, y);
                break;
            }
            case opPaint: paint(); break;
            case opHostChange: {
                // The host moves a parameter (the view hears of it at its next tick).
                PluginInterface* p = instrument();
                // Indices 0 to 4, one more than the four parameters the panel piano has.
                const int32_t index = in.byte() % 5;
                if (p) p->setParameter(index, in.value(kValues));
                break;
            }
            }
        }
    }

private:
    // The editor and gui paths hold the plugin themselves; the view paths reach it through the
    // unit's AUWrapper.
    PluginInterface* instrument() {
        if (plugin) return plugin;
        if (unit) return static_cast<AUWrapper*>(GetComponentInstanceStorage(unit))->Plugin();
        return nullptr;
    }

    // A point of the view in the window's (unflipped) coordinates.
    NSPoint at(int32_t x, int32_t y) { return NSMakePoint(x + 1.5, view->frame().size.height - (y + 2.5)); }

    void mouse(uint8_t op, int32_t x, int32_t y, int32_t button) {
        if (editor) {
            if (op == opMouseDown) editor->mouseDown(x, y, button);
            if (op == opMouseUp) editor->mouseUp(x, y, button);
            if (op == opMouseMove) editor->mouseMove(x, y);
        } else if (gui) {
            if (op == opMouseDown) gui->mouseDown(x, y, button);
            if (op == opMouseUp) gui->mouseUp(x, y, button);
            if (op == opMouseMove) gui->mouseMove(x, y);
        } else if (view) {
            static const NSEventType downs[] = {NSEventTypeLeftMouseDown, NSEventTypeRightMouseDown, NSEventTypeOtherMouseDown};
            static const NSEventType ups[] = {NSEventTypeLeftMouseUp, NSEventTypeRightMouseUp, NSEventTypeOtherMouseUp};
            static const NSEventType drags[] = {NSEventTypeMouseMoved, NSEventTypeLeftMouseDragged,
                                                NSEventTypeRightMouseDragged, NSEventTypeOtherMouseDragged};
            // Negative buttons count as 0, and the rest wrap modulo 3: button 4 gives a
            // right-button event. Moves pick a moved or drag type by x & 3: x = 17 gives a left
            // drag.
            const size_t which = size_t(button < 0 ? 0 : button) % 3;
            NSEventType type = op == opMouseDown ? downs[which] : op == opMouseUp ? ups[which] : drags[size_t(x & 3)];
            window->sendEvent(NSEvent::mouseEventWithType(type, at(x, y), flags, window, NSInteger(which)));
        }
    }

    void wheel(int32_t x, int32_t y, int32_t axis, float delta) {
        if (editor) editor->mouseWheel(x, y, axis, delta);
        if (gui) gui->mouseWheel(x, y, axis == 0 ? delta : 0.0f, delta);
        if (view)
            window->sendEvent(NSEvent::scrollWheelEventWithLocation(at(x, y), flags, window, axis == 0 ? delta : 0,
                                                                     axis == 0 ? 0 : delta));
    }

    void key(bool down) {
        if (view) {
            // The view path reads a Mac key code and gives characters only to codes 0, 1 and 49;
            // the other paths read a toolkit key code instead.
            const uint16_t code = in.pick(kMacKeys);
            const std::string chars = code == 0 ? "a" : code == 1 ? "s" : code == 49 ? " " : "";
            window->sendEvent(NSEvent::keyEventWithType(down ? NSEventTypeKeyDown : NSEventTypeKeyUp, NSMakePoint(0, 0),
                                                        flags, window, NSString::stringWithUTF8String(chars.c_str()), code));
            return;
        }
        const int32_t code = in.value(kKeys);
        if (editor) (down ? editor->keyDown(code) : editor->keyUp(code));
        if (gui) (down ? gui->keyDown(code) : gui->keyUp(code));
    }

    void text(const std::string& s) {
        if (editor) editor->textInput(s.c_str());
        // The extra byte is read only on the gui path, where 0xFE passes a null text.
        if (gui) gui->textInput(in.byte() == 0xFE ? nullptr : s.c_str());
        if (view)
            window->sendEvent(NSEvent::keyEventWithType(NSEventTypeKeyDown, NSMakePoint(0, 0), flags, window,
                                                        NSString::stringWithUTF8String(s.c_str()), 0));
    }

    void modifiers() {
        if (view) {
            // The flags are kept and sent with every later mouse, wheel and key event on the view
            // path.
            flags = in.pick(kMacModifiers);
            window->sendEvent(NSEvent::keyEventWithType(NSEventTypeFlagsChanged, NSMakePoint(0, 0), flags, window,
                                                        nullptr, 56));
            return;
        }
        const int32_t mask = in.value(kModifiers);
        if (editor) editor->setModifiers(mask);
        if (gui) gui->setModifiers(mask);
    }

    void tick(int count) {
        for (int i = 0; i < count; ++i) {
            if (editor) editor->tick();
            if (gui) gui->tick();
        }
        if (view) {
            // The view's timer, one fire per sixtieth of a second of the clock.
            for (int i = 0; i < count; ++i) {
                // The clock is manual, so each tick advances it by a sixtieth of a second and runs
                // the loop once, letting the view's timer fire.
                WindowServer::advanceClock(1.0 / 60);
                NSRunLoop::currentRunLoop()->runUntilDate(NSDate::date());
            }
        }
    }

    void paint() {
        if (editor) {
            editor->paint();
            editor->getBitmap();
        }
        if (gui) {
            void* pixels = nullptr;
            int width = 0, height = 0, stride = 0;
            gui->paint();
            // The bitmap is fetched after the paint and then discarded; the fetch call itself is
            // what runs.
            gui->getBitmap(&pixels, &width, &height, &stride);
        }
        if (view) view->display();
    }

    FuzzInput& in;
    Path path = pathEditor;
    bool unitFirst = false;
    RecordingView osView;
    PluginInterface* plugin = nullptr;
    AudioPluginEditor* editor = nullptr;
    PluginGuiInterface* gui = nullptr;
    NSAutoreleasePool* pool = nullptr;
    AudioUnit unit = nullptr;
    NSView* view = nullptr;
    NSWindow* window = nullptr;
    // The current Cocoa modifier flags, kept between events.
    NSEventModifierFlags flags = 0;
};

// On each panel and path: the pointer over a slider until its tooltip
// shows, a drag on it, a shift-wheel on a value box, the menu opened and an
// item chosen, a double click into the edit label and typing, the combo box
// and the preset save button, a host change, ticks and a paint.
void writeSeeds() {
    // Indices into kCoordinates.
    enum : uint8_t { x17 = 3, y30 = 4, y60 = 6, y75 = 7, y100 = 8, y120 = 9, x185 = 12, x245 = 16, y4 = 2, x450 = 25, y85 = 32 };
    // Shapes 0, 1, 2, 3, 5, 7 and 9 cover the editor and gui paths with both panels and both view
    // paths with the every-widget panel. Shape 9 runs the editor over the real instrument.
    for (uint8_t shape : {0, 1, 2, 3, 5, 7, 9}) {
        FuzzProgram p;
        p.byte(shape);
        // Index 3 and index 6 are the point 17,60. Tick byte 35 gives 36 ticks, past the tooltip's
        // 30.
        p.byte(opMouseMove).byte(x17).byte(y60).byte(opTick).byte(35);
        p.byte(opMouseDown).byte(x17).byte(y60).byte(0).byte(opMouseMove).byte(x17).byte(y75);
        p.byte(opMouseUp).byte(x17).byte(y75).byte(0);
        // Modifier byte 1 selects mask 1, wheel delta byte 0 selects 1.0, and modifier byte 0
        // restores mask 0.
        p.byte(opModifiers).byte(1).byte(opWheel).byte(x185).byte(y30).byte(1).byte(0).byte(opModifiers).byte(0);
        p.byte(opClick).byte(x185).byte(y60).byte(0);                                     // the menu button
        p.byte(opMouseMove).byte(x185).byte(y100).byte(opClick).byte(x185).byte(y120).byte(0);  // "more", then "spawn"
        p.byte(opTick).byte(3);
        p.byte(opClick).byte(x245).byte(y4).byte(0).byte(opClick).byte(x245).byte(y4).byte(0);  // into the edit label
        // Text byte 2 selects "0.5"; key byte 0 selects key 13.
        p.byte(opText).byte(2).byte(opKeyDown).byte(0).byte(opKeyUp).byte(0);
        p.byte(opClick).byte(x185).byte(y85).byte(0).byte(opClick).byte(x185).byte(y100).byte(0);  // the combo box
        p.byte(opClick).byte(x450).byte(y85).byte(0);                                     // save a preset
        // Parameter 1 is set to kValues[2] = 0.5. Tick byte 5 gives 6 ticks.
        p.byte(opHostChange).byte(1).byte(2).byte(opUpdateParams).byte(opTick).byte(5).byte(opPaint);
        p.byte(opParamAt).byte(x17).byte(y60);
        // Each seed is named after its shape byte, for example panel-9.
        writeFuzzSeed("panel-" + std::to_string(shape), p.bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The window server runs headless with a manual clock, so ticks advance time only when tick
    // asks.
    WindowServer::setHeadless(true);
    WindowServer::useManualClock(1000.0);
    // Static storage lets the captureless atexit lambda reach the folder name.
    static char root[] = "/tmp/zelvane-editor-events-XXXXXX";
    if (!mkdtemp(root)) std::abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    // Preset saves, such as the one in the seeds, land under the temporary root that atexit
    // removes.
    setPresetRoot(std::string(root) + "/Shared Items/");
    compileEveryWidgetPanel();
    pluginLibrary();
    // Seeds are written only when a seed folder is set.
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // A Session per input: its destructor tears everything down even when open fails.
    Session session(in);
    if (session.open()) session.run();
    return 0;
}
