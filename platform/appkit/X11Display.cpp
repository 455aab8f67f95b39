// Windows on an X display through Xlib: one top-level X window per window,
// its backing store copied in on each draw and exposure, and the display's
// pointer, wheel and key events turned into window events.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "Cocoa.h"
#include "WindowServerBackend.h"

// Native side of one window. width and height are fixed when the window is made and are the size
// present draws and capture reads. mapped follows MapNotify and UnmapNotify, and present and
// capture do nothing while it is false. takeFocus is set by show and used once the map arrives.
struct WindowServer::Backend::NativeWindow {
    NSWindow* owner = nullptr;
    Window window = 0;
    CGContextRef backing = nullptr;
    int width = 0;
    int height = 0;
    bool mapped = false;
    bool takeFocus = false;
};

using WindowServer::Backend::NativeWindow;

namespace {

// Process-wide display state, reached only through connection(). tried makes connect run its work
// once. The option and command masks start at Mod1 and Mod4 and are replaced by findModifierMasks
// when it finds matching keys. windows is the list find searches, and keysDown holds the keycodes
// pressed and not yet released, for repeat detection.
struct Connection {
    Display* display = nullptr;
    int screen = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Atom wmProtocols = 0;
    Atom wmDeleteWindow = 0;
    unsigned optionMask = Mod1Mask;
    unsigned commandMask = Mod4Mask;
    std::vector<NativeWindow*> windows;
    std::set<unsigned> keysDown;
    bool headless = false;
    bool tried = false;
};

Connection& connection() {
    static Connection c;
    return c;
}

// Installed by connect in place of Xlib's default handler, which exits the program. Returning 0
// logs the error and lets the program go on, so a failed request only prints a line.
int reportError(Display* display, XErrorEvent* error) {
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "appkit: X error: %s (request %d)\n", text, int(error->request_code));
    return 0;
}

// Which modifier bits the Alt/Meta keys (option) and the Super keys (command) set.
void findModifierMasks(Connection& c) {
    // Each modifier row of the map holds max_keypermod keycodes, and zero marks an empty slot.
    // Only Mod1 to Mod5 are scanned, reading each key's unshifted group-0 keysym. The last
    // matching row wins. For example, Super_L on the Mod4 row gives 1 << 6, which is Mod4Mask. If
    // no row matches, the defaults stay.
    XModifierKeymap* map = XGetModifierMapping(c.display);
    if (!map) return;
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            if (!code) continue;
            KeySym sym = XkbKeycodeToKeysym(c.display, code, 0, 0);
            if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R)
                c.optionMask = 1u << modifier;
            if (sym == XK_Super_L || sym == XK_Super_R) c.commandMask = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
}

// Events for X windows not in the list answer null, and handle drops them. This includes windows
// already passed to destroyWindow.
NativeWindow* find(Window window) {
    for (NativeWindow* native : connection().windows) {
        if (native->window == window) return native;
    }
    return nullptr;
}

// State bits are those held before the event. Option and command use the masks found at connect
// time, not fixed Mod bits.
NSEventModifierFlags modifierFlags(unsigned state) {
    const Connection& c = connection();
    NSEventModifierFlags flags = 0;
    if (state & ShiftMask) flags |= NSEventModifierFlagShift;
    if (state & ControlMask) flags |= NSEventModifierFlagControl;
    if (state & c.optionMask) flags |= NSEventModifierFlagOption;
    if (state & c.commandMask) flags |= NSEventModifierFlagCommand;
    if (state & LockMask) flags |= NSEventModifierFlagCapsLock;
    return flags;
}

// The modifier flag a modifier key stands for (0 for other keys).
NSEventModifierFlags modifierOfKey(KeySym sym) {
    // Meta counts as option here, matching the keysyms findModifierMasks looks for, so the flag a
    // key press adds is the same bit its state later reports.
    switch (sym) {
        case XK_Shift_L:
        case XK_Shift_R:
            return NSEventModifierFlagShift;
        case XK_Control_L:
        case XK_Control_R:
            return NSEventModifierFlagControl;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return NSEventModifierFlagOption;
        case XK_Super_L:
        case XK_Super_R:
            return NSEventModifierFlagCommand;
        case XK_Caps_Lock:
            return NSEventModifierFlagCapsLock;
        default:
            return 0;
    }
}

// Several keysyms share one code, such as a keypad digit and its navigation keysym, or Alt and
// Meta. Whichever keysym the key reports, it gets the same code.
unsigned short keyCodeFor(KeySym sym) {
    static const struct {
        KeySym sym;
        unsigned short code;
    } table[] = {
        {XK_a, 0},          {XK_s, 1},          {XK_d, 2},           {XK_f, 3},          {XK_h, 4},
        {XK_g, 5},          {XK_z, 6},          {XK_x, 7},           {XK_c, 8},          {XK_v, 9},
        {XK_b, 11},         {XK_q, 12},         {XK_w, 13},          {XK_e, 14},         {XK_r, 15},
        {XK_y, 16},         {XK_t, 17},         {XK_1, 18},          {XK_2, 19},         {XK_3, 20},
        {XK_4, 21},         {XK_6, 22},         {XK_5, 23},          {XK_equal, 24},     {XK_9, 25},
        {XK_7, 26},         {XK_minus, 27},     {XK_8, 28},          {XK_0, 29},         {XK_bracketright, 30},
        {XK_o, 31},         {XK_u, 32},         {XK_bracketleft, 33}, {XK_i, 34},        {XK_p, 35},
        {XK_Return, 36},    {XK_l, 37},         {XK_j, 38},          {XK_apostrophe, 39}, {XK_k, 40},
        {XK_semicolon, 41}, {XK_backslash, 42}, {XK_comma, 43},      {XK_slash, 44},     {XK_n, 45},
        {XK_m, 46},         {XK_period, 47},    {XK_Tab, 48},        {XK_space, 49},     {XK_grave, 50},
        {XK_BackSpace, 51}, {XK_Escape, 53},    {XK_Super_R, 54},    {XK_Super_L, 55},   {XK_Shift_L, 56},
        {XK_Caps_Lock, 57}, {XK_Alt_L, 58},     {XK_Meta_L, 58},     {XK_Control_L, 59}, {XK_Shift_R, 60},
        {XK_Alt_R, 61},     {XK_Meta_R, 61},    {XK_Control_R, 62},  {XK_KP_Decimal, 65}, {XK_KP_Delete, 65},
        {XK_KP_Multiply, 67}, {XK_KP_Add, 69},  {XK_KP_Divide, 75},  {XK_KP_Enter, 76},  {XK_KP_Subtract, 78},
        {XK_KP_Equal, 81},  {XK_KP_0, 82},      {XK_KP_Insert, 82},  {XK_KP_1, 83},      {XK_KP_End, 83},
        {XK_KP_2, 84},      {XK_KP_Down, 84},   {XK_KP_3, 85},       {XK_KP_Next, 85},   {XK_KP_4, 86},
        {XK_KP_Left, 86},   {XK_KP_5, 87},      {XK_KP_Begin, 87},   {XK_KP_6, 88},      {XK_KP_Right, 88},
        {XK_KP_7, 89},      {XK_KP_Home, 89},   {XK_KP_8, 91},       {XK_KP_Up, 91},     {XK_KP_9, 92},
        {XK_KP_Prior, 92},  {XK_F5, 96},        {XK_F6, 97},         {XK_F7, 98},        {XK_F3, 99},
        {XK_F8, 100},       {XK_F9, 101},       {XK_F11, 103},       {XK_F10, 109},      {XK_F12, 111},
        {XK_Help, 114},     {XK_Insert, 114},   {XK_Home, 115},      {XK_Prior, 116},    {XK_Delete, 117},
        {XK_F4, 118},       {XK_End, 119},      {XK_F2, 120},        {XK_Next, 121},     {XK_F1, 122},
        {XK_Left, 123},     {XK_Right, 124},    {XK_Down, 125},      {XK_Up, 126},
    };
    // Linear scan, and the first matching row wins. Any keysym not listed answers kNoKeyCode.
    for (const auto& row : table) {
        if (row.sym == sym) return row.code;
    }
    return WindowServer::kNoKeyCode;
}

// XLookupString yields Latin-1, where each byte is one code point. Bytes below 0x80 are copied as
// they are, and the rest become two UTF-8 bytes. For example, 0xE9 gives 0xC0|3 = 0xC3 and
// 0x80|0x29 = 0xA9.
std::string latin1ToUtf8(const char* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += char(byte);
        } else {
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// X measures y down from the window's top, the platform up from its bottom. With height 200, X
// y=50 becomes 150.
NSPoint locationIn(const NativeWindow& native, int x, int y) { return NSMakePoint(x, native.height - y); }

// Buttons 4 to 7 are wheel notches. X sends a press and a release for each notch, so only the
// press becomes a scroll event.
void handleButton(NativeWindow& native, const XButtonEvent& e, bool press) {
    const NSPoint location = locationIn(native, e.x, e.y);
    const NSEventModifierFlags flags = modifierFlags(e.state);
    if (e.button >= 4 && e.button <= 7) {
        if (!press) return;
        // Up and left give positive deltas.
        const CGFloat dy = e.button == 4 ? 1 : e.button == 5 ? -1 : 0;
        const CGFloat dx = e.button == 6 ? 1 : e.button == 7 ? -1 : 0;
        native.owner->sendEvent(NSEvent::scrollWheelEventWithLocation(location, flags, native.owner, dx, dy));
        return;
    }
    // Button 1 becomes number 0, 3 becomes 1, 2 becomes 2, and any higher button n becomes n-5, so
    // button 8 gives 3 and button 9 gives 4.
    NSInteger number = e.button == 1 ? 0 : e.button == 3 ? 1 : e.button == 2 ? 2 : NSInteger(e.button) - 5;
    NSEventType type = number == 0   ? (press ? NSEventTypeLeftMouseDown : NSEventTypeLeftMouseUp)
                       : number == 1 ? (press ? NSEventTypeRightMouseDown : NSEventTypeRightMouseUp)
                                     : (press ? NSEventTypeOtherMouseDown : NSEventTypeOtherMouseUp);
    native.owner->sendEvent(NSEvent::mouseEventWithType(type, location, flags, native.owner, number));
}

// When several buttons are held, the drag type is chosen in the order left, right, then middle.
// Plain motion carries number 2, like an other-button drag.
void handleMotion(NativeWindow& native, const XMotionEvent& e) {
    NSEventType type = (e.state & Button1Mask)   ? NSEventTypeLeftMouseDragged
                       : (e.state & Button3Mask) ? NSEventTypeRightMouseDragged
                       : (e.state & Button2Mask) ? NSEventTypeOtherMouseDragged
                                                 : NSEventTypeMouseMoved;
    NSInteger number = type == NSEventTypeLeftMouseDragged ? 0 : type == NSEventTypeRightMouseDragged ? 1 : 2;
    native.owner->sendEvent(NSEvent::mouseEventWithType(type, locationIn(native, e.x, e.y), modifierFlags(e.state),
                                                        native.owner, number));
}

// The keysym is read at index 0, ignoring shift, so a key's code does not change with the
// modifiers held. The typed text still comes from XLookupString, which applies them.
void handleKey(NativeWindow& native, XKeyEvent& e, bool press) {
    Connection& c = connection();
    const KeySym sym = XLookupKeysym(&e, 0);
    const NSPoint location = locationIn(native, e.x, e.y);
    NSEventModifierFlags flags = modifierFlags(e.state);  // as they were before this key
    // Modifier keys send only FlagsChanged, with their own flag added on press or removed on
    // release, because the X state predates the key.
    if (NSEventModifierFlags modifier = modifierOfKey(sym)) {
        flags = press ? flags | modifier : flags & ~modifier;
        native.owner->sendEvent(NSEvent::keyEventWithType(NSEventTypeFlagsChanged, location, flags, native.owner,
                                                          nullptr, keyCodeFor(sym)));
        return;
    }
    char text[32] = {};
    KeySym ignored;
    // Up to 32 bytes of text. The max below keeps a negative length from reaching the loop, and
    // keys that type nothing give empty characters.
    int length = XLookupString(&e, text, sizeof text, &ignored, nullptr);
    // With detectable autorepeat, a held key sends further presses without releases. insert fails
    // for a keycode already held, which marks those presses as repeats.
    const bool repeat = press && !c.keysDown.insert(e.keycode).second;
    if (!press) c.keysDown.erase(e.keycode);
    NSString* characters = NSString::stringWithUTF8String(latin1ToUtf8(text, std::max(length, 0)).c_str());
    native.owner->sendEvent(NSEvent::keyEventWithType(press ? NSEventTypeKeyDown : NSEventTypeKeyUp, location, flags,
                                                      native.owner, characters, keyCodeFor(sym), repeat));
}

// Events go through find first, so windows this file did not create, or already destroyed, are
// ignored. An owner of null also drops the event.
void handle(XEvent& e) {
    NativeWindow* native = find(e.xany.window);
    if (!native || !native->owner) return;
    NSWindow* owner = native->owner;
    switch (e.type) {
        case Expose:
            // count 0 marks the last Expose of a series, so one present redraws the whole window
            // instead of once per rectangle.
            if (e.xexpose.count == 0) WindowServer::Backend::present(native);
            break;
        case MapNotify:
            native->mapped = true;
            // Focus can only be set on a viewable window, so a focus request from show waits until
            // the map is confirmed. present is then called because any draw before mapping was
            // skipped.
            if (native->takeFocus) XSetInputFocus(connection().display, native->window, RevertToParent, CurrentTime);
            WindowServer::Backend::present(native);
            break;
        case UnmapNotify:
            native->mapped = false;
            break;
        case FocusIn:
            // Only a visible window becomes key on focus, so focus arriving at a window its owner
            // no longer shows is ignored.
            if (owner->isVisible()) owner->becomeKeyWindow();
            break;
        case FocusOut:
            // The keys held now are released to whichever window has the focus.
            connection().keysDown.clear();
            owner->resignKeyWindow();
            break;
        case ClientMessage:
            // The window manager's close request arrives as this message because createWindow
            // registers WM_DELETE_WINDOW. It goes to the owner's close rather than ending the
            // connection.
            if (e.xclient.message_type == connection().wmProtocols &&
                Atom(e.xclient.data.l[0]) == connection().wmDeleteWindow)
                owner->close();
            break;
        case ButtonPress:
        case ButtonRelease:
            handleButton(*native, e.xbutton, e.type == ButtonPress);
            break;
        case MotionNotify:
            handleMotion(*native, e.xmotion);
            break;
        case KeyPress:
        case KeyRelease:
            handleKey(*native, e.xkey, e.type == KeyPress);
            break;
        default:
            break;
    }
}

// Where a visual's channel mask sits in a pixel and how wide it is.
struct Channel {
    // shift is the mask's lowest set bit, and bits counts the run of ones above it. For example,
    // mask 0xF800 gives shift 11 and bits 5.
    int shift = 0;
    int bits = 0;
    // A zero mask leaves bits at 0, and then encode and decode give 0 for that channel.
    explicit Channel(unsigned long mask) {
        if (!mask) return;
        while (!((mask >> shift) & 1)) ++shift;
        while (bits < 32 && ((mask >> (shift + bits)) & 1)) ++bits;
    }
    unsigned long encode(uint32_t value8) const {
        if (!bits) return 0;
        unsigned long top = (1ul << bits) - 1;
        // Scales 0..255 to 0..top with rounding. With 5 bits, 255 gives (7905+127)/255 = 31 and
        // 128 gives 4095/255 = 16.
        return ((value8 * top + 127) / 255) << shift;
    }
    uint32_t decode(unsigned long pixel) const {
        if (!bits) return 0;
        unsigned long top = (1ul << bits) - 1;
        // The reverse scaling, also rounded. With 5 bits, 16 gives (4080+15)/31 = 132, so values
        // may not come back exactly.
        return uint32_t((((pixel >> shift) & top) * 255 + top / 2) / top);
    }
};

}  // namespace

// ---- connection

void WindowServer::setHeadless(bool headless) { connection().headless = headless; }

bool WindowServer::connect() {
    Connection& c = connection();
    // The first outcome is cached. tried is set before the headless check, so calling
    // setHeadless(false) after a headless attempt never connects.
    if (c.tried) return c.display != nullptr;
    c.tried = true;
    if (c.headless) return false;
    // A null name makes Xlib use the DISPLAY environment variable.
    c.display = XOpenDisplay(nullptr);
    if (!c.display) return false;
    XSetErrorHandler(reportError);
    c.screen = DefaultScreen(c.display);
    c.visual = DefaultVisual(c.display, c.screen);
    c.depth = DefaultDepth(c.display, c.screen);
    c.wmProtocols = XInternAtom(c.display, "WM_PROTOCOLS", False);
    c.wmDeleteWindow = XInternAtom(c.display, "WM_DELETE_WINDOW", False);
    Bool detectable = False;
    // Asks the server to drop the release events between autorepeated presses. The result in
    // detectable is not checked.
    XkbSetDetectableAutoRepeat(c.display, True, &detectable);
    findModifierMasks(c);
    return true;
}

bool WindowServer::isConnected() { return connection().display != nullptr; }

unsigned short WindowServer::keyCodeForKeysym(unsigned long keysym) { return keyCodeFor(KeySym(keysym)); }

// XSync waits for every reply and error, so all events caused by earlier requests are queued
// before dispatching them.
void WindowServer::synchronize() {
    if (Display* display = connection().display) {
        XSync(display, False);
        Backend::dispatchEvents();
    }
}

// ---- run-loop hooks

void WindowServer::Backend::dispatchEvents() {
    Display* display = connection().display;
    if (!display) return;
    // The pool is drained only after the queue is empty, so events made in one batch live until
    // then.
    auto* pool = new NSAutoreleasePool;  // for the events made here
    // XPending flushes output and reports queued events, and the loop runs until none remain.
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
        handle(e);
    }
    pool->drain();
}

void WindowServer::Backend::waitForEvents(double seconds) {
    // Zero, negative and NaN waits return at once, since NaN fails the comparison.
    if (!(seconds > 0)) return;
    seconds = std::min(seconds, 1.0);  // callers loop; keep each wait short
    Display* display = connection().display;
    if (display) {
        XFlush(display);
        // Returning on queued events matters because poll watches only the socket, and events Xlib
        // already read would not wake it.
        if (XPending(display)) return;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Milliseconds round up, so 0.0004 seconds still waits 1 ms instead of 0.
        poll(&fd, 1, int(std::ceil(seconds * 1000)));
        return;
    }
    // Without a display, 0.25 seconds splits into 0 s and 250000000 ns.
    timespec pause{time_t(seconds), long((seconds - std::floor(seconds)) * 1e9)};
    nanosleep(&pause, nullptr);
}

// ---- native windows

NativeWindow* WindowServer::Backend::createWindow(NSWindow* owner, CGRect frame, CGContextRef backing) {
    // Answers null with no backing store or no display. The window is made unmapped and appears
    // only through show.
    if (!backing || !connect()) return nullptr;
    Connection& c = connection();
    auto* native = new NativeWindow;
    native->owner = owner;
    native->backing = CGContextRetain(backing);
    // Sizes below one pixel are raised to one, because X rejects zero-sized windows.
    native->width = int(std::max<CGFloat>(1, frame.size.width));
    native->height = int(std::max<CGFloat>(1, frame.size.height));
    // The platform puts the origin at the bottom of the screen.
    const int screenHeight = DisplayHeight(c.display, c.screen);
    const int x = std::max(0, int(frame.origin.x));
    // Flips to X's top-down screen coordinates. On a 1080-pixel screen, origin.y 100 and height
    // 300 give 1080-100-300 = 680. Negative results clamp to 0.
    const int y = std::max(0, screenHeight - int(frame.origin.y) - native->height);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(c.display, c.screen);
    attributes.event_mask = ExposureMask | StructureNotifyMask | FocusChangeMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
    native->window = XCreateWindow(c.display, RootWindow(c.display, c.screen), x, y, unsigned(native->width),
                                   unsigned(native->height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask, &attributes);
    XSizeHints* hints = XAllocSizeHints();
    if (hints) {
        // Equal minimum and maximum sizes ask the window manager not to resize, which keeps width
        // and height in step with the backing store present copies from.
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->x = x;
        hints->y = y;
        hints->min_width = hints->max_width = native->width;
        hints->min_height = hints->max_height = native->height;
        XSetWMNormalHints(c.display, native->window, hints);
        XFree(hints);
    }
    XSetWMProtocols(c.display, native->window, &c.wmDeleteWindow, 1);
    c.windows.push_back(native);
    return native;
}

void WindowServer::Backend::destroyWindow(NativeWindow* native) {
    if (!native) return;
    Connection& c = connection();
    // Removed from the list before destruction, so events still queued for it find nothing and are
    // dropped.
    c.windows.erase(std::remove(c.windows.begin(), c.windows.end(), native), c.windows.end());
    XDestroyWindow(c.display, native->window);
    XFlush(c.display);
    // Balances the retain taken in createWindow.
    CGContextRelease(native->backing);
    delete native;
}

void WindowServer::Backend::setTitle(NativeWindow* native, const char* title) {
    if (native) XStoreName(connection().display, native->window, title);
}

void WindowServer::Backend::show(NativeWindow* native, bool takeFocus) {
    if (!native) return;
    native->takeFocus = takeFocus;
    // The flush sends the map now instead of when the next event wait flushes. The MapNotify
    // handler finishes the work.
    XMapRaised(connection().display, native->window);
    XFlush(connection().display);
}

void WindowServer::Backend::hide(NativeWindow* native) {
    if (!native) return;
    XUnmapWindow(connection().display, native->window);
    XFlush(connection().display);
}

void WindowServer::Backend::present(NativeWindow* native) {
    // Drawing is skipped until mapped, and the MapNotify handler presents again.
    if (!native || !native->mapped) return;
    const Connection& c = connection();
    auto* data = static_cast<char*>(CGBitmapContextGetData(native->backing));
    const int stride = int(CGBitmapContextGetBytesPerRow(native->backing));
    // The image is made without data so its data can be attached afterwards. Xlib computes
    // bytes_per_line because 0 is passed.
    XImage* image = XCreateImage(c.display, c.visual, unsigned(c.depth), ZPixmap, 0, nullptr, unsigned(native->width),
                                 unsigned(native->height), 32, 0);
    if (!image) return;
    // The backing store is read as 32-bit words with red in bits 16-23. When the visual stores
    // pixels the same way, the backing memory is sent as it is with its own stride.
    const bool sameLayout = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                            image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    if (sameLayout) {
        image->data = data;
        image->bytes_per_line = stride;
    } else {
        const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
        // Other visuals get a buffer sized by Xlib's row length and a per-pixel conversion through
        // Channel. XDestroyImage frees that buffer.
        image->data = static_cast<char*>(std::malloc(size_t(image->bytes_per_line) * size_t(native->height)));
        if (!image->data) {
            XDestroyImage(image);
            return;
        }
        for (int y = 0; y < native->height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < native->width; ++x) {
                const uint32_t p = row[x];
                XPutPixel(image, x, y, red.encode((p >> 16) & 0xFF) | green.encode((p >> 8) & 0xFF) | blue.encode(p & 0xFF));
            }
        }
    }
    XPutImage(c.display, native->window, DefaultGC(c.display, c.screen), image, 0, 0, 0, 0, unsigned(native->width),
              unsigned(native->height));
    XFlush(c.display);
    // Detaching the data stops XDestroyImage from freeing memory the backing store owns.
    if (sameLayout) image->data = nullptr;  // the backing store's memory
    XDestroyImage(image);
}

bool WindowServer::Backend::capture(NativeWindow* native, Image& out) {
    if (!native || !native->mapped) return false;
    Display* display = connection().display;
    // The sync makes every drawing request reach the server before the contents are read back.
    XSync(display, False);
    XImage* image =
        XGetImage(display, native->window, 0, 0, unsigned(native->width), unsigned(native->height), AllPlanes, ZPixmap);
    if (!image) return false;
    out.width = native->width;
    out.height = native->height;
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    // Converts whatever channel layout the visual has into 0x00RRGGBB words, rows top to bottom.
    const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            out.pixels[size_t(y) * size_t(out.width) + size_t(x)] =
                red.decode(p) << 16 | green.decode(p) << 8 | blue.decode(p);
        }
    }
    XDestroyImage(image);
    return true;
}

// Null gives 0, the same value headless windows report.
unsigned long WindowServer::Backend::windowId(NativeWindow* native) { return native ? native->window : 0; }
