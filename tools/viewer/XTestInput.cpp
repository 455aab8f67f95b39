// Input on the X display through the XTest extension: the server moves its
// pointer and presses its buttons and keys as a device would, and the window
// hears about it through the windowing layer like any other input.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <set>

#include "Cocoa.h"
#include "WindowInput.h"
#include "WindowServer.h"

namespace {

// Indexed by bit position: mask bit 1 (shift) is entry 0 and bit 8 (control) is entry 3.
constexpr KeySym kModifierKeys[4] = {XK_Shift_L, XK_Alt_L, XK_Super_L, XK_Control_L};  // mask bits 1, 2, 4, 8

class XTestInput : public WindowInput {
public:
    // originX and originY place the window on the root window and are added to every pointer
    // position.
    XTestInput(Display* d, Window w, int x, int y) : display(d), target(w), originX(x), originY(y) {}
    ~XTestInput() override {
        // Held buttons and keys are let go before the connection closes.
        releaseAll();
        XCloseDisplay(display);
    }

    void pointerAt(int x, int y) override {
        XTestFakeMotionEvent(display, DefaultScreen(display), originX + x, originY + y, CurrentTime);
    }

    void button(int editorButton, bool down) override {
        // Editor button 2 is X button 3, and any button but 1 and 2 is X button 2.
        const unsigned b = editorButton == 1 ? 1 : editorButton == 2 ? 3 : 2;
        XTestFakeButtonEvent(display, b, down, CurrentTime);
        if (down) buttons.insert(b);
        else buttons.erase(b);
    }

    // One click of the wheel per whole unit of movement, at least one.
    void wheel(float dx, float dy) override {
        // Vertical movement uses X buttons 4 and 5, horizontal 6 and 7, the positive direction
        // first.
        clicks(dy, 4, 5);
        clicks(dx, 6, 7);
    }

    bool virtualKey(int code, bool down) override {
        const KeyStroke* key = keyStrokeFor(code);
        KeyCode keycode = key ? XKeysymToKeycode(display, key->keysym) : 0;
        if (!keycode) return false;
        // A press of a key already held becomes a repeat instead of a second server press.
        if (down && keys.count(keycode)) repeat(keycode);
        else press(keycode, down);
        return true;
    }

    std::string type(const std::string& text) override {
        std::string untyped;
        for (unsigned char c : text) {
            // Newline and tab map to Return and Tab; other bytes are taken as keysyms, which for
            // Latin-1 equal the character codes.
            KeySym sym = c == '\n' ? XK_Return : c == '\t' ? XK_Tab : KeySym(c);
            KeyCode keycode = c >= 0x20 || c == '\n' || c == '\t' ? XKeysymToKeycode(display, sym) : 0;
            // Control characters, bytes from 0x80 up and characters with no key on the current
            // keymap go into the returned text instead; each byte of a multi-byte character lands
            // there separately.
            if (!keycode || c >= 0x80) {
                untyped += char(c);
                continue;
            }
            if (keys.count(keycode)) {  // held down by a keyDown line: it types again and stays down
                repeat(keycode);
                continue;
            }
            // A character needs shift when the key's first level gives another keysym and its
            // second gives this one; shift is wrapped around it only if the mask does not already
            // hold it.
            const bool shifted = XkbKeycodeToKeysym(display, keycode, 0, 0) != sym &&
                                 XkbKeycodeToKeysym(display, keycode, 0, 1) == sym;
            const bool addShift = shifted && !(mask & 1);
            if (addShift) press(XKeysymToKeycode(display, XK_Shift_L), true);
            press(keycode, true);
            press(keycode, false);
            if (addShift) press(XKeysymToKeycode(display, XK_Shift_L), false);
        }
        return untyped;
    }

    void modifiers(int newMask) override {
        for (int bit = 0; bit < 4; ++bit) {
            const bool want = newMask & (1 << bit);
            // Only modifiers whose bit changes are pressed or released; a modifier without a key
            // code is skipped, yet its bit still enters the mask.
            if (want == bool(mask & (1 << bit))) continue;
            if (KeyCode keycode = XKeysymToKeycode(display, kModifierKeys[bit])) press(keycode, want);
        }
        // Bits above 8 are dropped.
        mask = newMask & 15;
    }

    void flush() override {
        // XSync waits until the server has handled every fake event sent on this connection before
        // WindowServer::synchronize is called.
        XSync(display, False);
        WindowServer::synchronize();
    }

    void releaseAll() override {
        for (unsigned b : std::set<unsigned>(buttons)) XTestFakeButtonEvent(display, b, False, CurrentTime);
        buttons.clear();
        // The keys are walked over a copy because press erases each one from keys.
        for (KeyCode k : std::set<KeyCode>(keys)) press(k, false);
        // The modifier keys were among the keys just released, so the mask starts over at 0.
        mask = 0;
        flush();
    }

private:
    void press(KeyCode keycode, bool down) {
        XTestFakeKeyEvent(display, keycode, down, CurrentTime);
        if (down) keys.insert(keycode);
        else keys.erase(keycode);
    }

    // The server ignores a press of a key that is down already, so the
    // window is sent the press a keyboard's repeat would make.
    void repeat(KeyCode keycode) {
        Window root, child;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned state = 0;
        // The fake press carries the pointer's current position and modifier state, as the
        // server's own key events would, and is sent to the target window.
        XQueryPointer(display, target, &root, &child, &rootX, &rootY, &x, &y, &state);
        XEvent e{};
        e.xkey.type = KeyPress;
        e.xkey.display = display;
        e.xkey.window = target;
        e.xkey.root = root;
        e.xkey.time = CurrentTime;
        e.xkey.x = x;
        e.xkey.y = y;
        e.xkey.x_root = rootX;
        e.xkey.y_root = rootY;
        e.xkey.state = state;
        e.xkey.keycode = keycode;
        e.xkey.same_screen = True;
        XSendEvent(display, target, True, KeyPressMask, &e);
    }

    void clicks(float delta, unsigned positive, unsigned negative) {
        if (delta == 0 || std::isnan(delta)) return;
        // Movement is capped at 100 and rounded, with at least one click: 2.4 gives 2 clicks, 0.3
        // gives 1 and 250 gives 100.
        const long count = std::max(1L, std::lround(std::min(std::fabs(delta), 100.0f)));
        for (long i = 0; i < count; ++i) {
            XTestFakeButtonEvent(display, delta > 0 ? positive : negative, True, CurrentTime);
            XTestFakeButtonEvent(display, delta > 0 ? positive : negative, False, CurrentTime);
        }
    }

    Display* display;
    Window target;
    int originX;
    int originY;
    int mask = 0;
    std::set<unsigned> buttons;
    std::set<KeyCode> keys;
};

}  // namespace

std::unique_ptr<WindowInput> makeXTestInput(NSWindow* window, std::string& error) {
    // A window without a native X window cannot take XTest input.
    const Window target = Window(WindowServer::nativeWindow(window));
    if (!target) {
        error = "the window is not on a display";
        return nullptr;
    }
    // A connection of its own to the default display carries the fake input; the XTestInput closes
    // it.
    Display* display = XOpenDisplay(nullptr);
    int event, errorBase, major, minor;
    if (!display || !XTestQueryExtension(display, &event, &errorBase, &major, &minor)) {
        if (display) XCloseDisplay(display);
        error = "the display offers no XTest extension";
        return nullptr;
    }
    int x = 0, y = 0;
    Window child;
    // The window's origin on the root window is read once, here.
    XTranslateCoordinates(display, target, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return std::make_unique<XTestInput>(display, target, x, y);
}
