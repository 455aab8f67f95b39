// Headless input: window events made here and handed to the window.
#include <set>

#include "Cocoa.h"
#include "WindowInput.h"
#include "WindowServer.h"

namespace {

// Only the low four bits count: a mask of 5 gives shift and command, and bits above 8 are ignored.
NSEventModifierFlags flagsFor(int mask) {
    NSEventModifierFlags flags = 0;
    if (mask & 1) flags |= NSEventModifierFlagShift;
    if (mask & 2) flags |= NSEventModifierFlagOption;
    if (mask & 4) flags |= NSEventModifierFlagCommand;
    if (mask & 8) flags |= NSEventModifierFlagControl;
    return flags;
}

// The length of the UTF-8 sequence that starts with lead (1 for stray bytes).
size_t sequenceLength(unsigned char lead) {
    // Lead bytes from 0xF8 up, and continuation bytes 0x80 to 0xBF, count as one-byte sequences,
    // so type always advances through invalid UTF-8.
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

class EventInput : public WindowInput {
public:
    explicit EventInput(NSWindow* w) : window(w) {}

    void pointerAt(int x, int y) override {
        // The file measures y down from the top, Cocoa up from the bottom, so y is flipped against
        // the frame height: with a height of 300, y 10 becomes 290.
        location = NSMakePoint(x, window->frame().size.height - y);
        // A held left button makes a left drag even if the right is also held; other buttons alone
        // make an other-button drag.
        NSEventType type = held.count(1)   ? NSEventTypeLeftMouseDragged
                           : held.count(2) ? NSEventTypeRightMouseDragged
                           : held.empty()  ? NSEventTypeMouseMoved
                                           : NSEventTypeOtherMouseDragged;
        send(NSEvent::mouseEventWithType(type, location, flags, window, buttonNumber(type)));
    }

    void button(int editorButton, bool down) override {
        // Any editor button besides 1 and 2 is tracked and sent as 4.
        const int b = editorButton == 1 || editorButton == 2 ? editorButton : 4;
        NSEventType type = b == 1 ? (down ? NSEventTypeLeftMouseDown : NSEventTypeLeftMouseUp)
                           : b == 2 ? (down ? NSEventTypeRightMouseDown : NSEventTypeRightMouseUp)
                                    : (down ? NSEventTypeOtherMouseDown : NSEventTypeOtherMouseUp);
        // The held set decides the drag type of later pointer moves.
        if (down) held.insert(b);
        else held.erase(b);
        send(NSEvent::mouseEventWithType(type, location, flags, window, buttonNumber(type)));
    }

    void wheel(float dx, float dy) override {
        send(NSEvent::scrollWheelEventWithLocation(location, flags, window, dx, dy));
    }

    bool virtualKey(int code, bool down) override {
        const KeyStroke* key = keyStrokeFor(code);
        if (!key) return false;
        char text[2] = {key->character, 0};
        // Shift capitalizes only ASCII letters; other characters keep their unshifted text.
        if ((flags & NSEventModifierFlagShift) && text[0] >= 'a' && text[0] <= 'z') text[0] = char(text[0] - 32);
        // A second press of a key held down is a repeat.
        const bool repeat = down && !keysDown.insert(code).second;
        // Releasing forgets the key, so its next press is a fresh one.
        if (!down) keysDown.erase(code);
        send(NSEvent::keyEventWithType(down ? NSEventTypeKeyDown : NSEventTypeKeyUp, location, flags, window,
                                       NSString::stringWithUTF8String(text),
                                       WindowServer::keyCodeForKeysym(key->keysym), repeat));
        return true;
    }

    std::string type(const std::string& text) override {
        for (size_t i = 0; i < text.size();) {
            // A sequence cut short by the end of the text sends the bytes that remain.
            const size_t length = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
            NSString* character = NSString::stringWithUTF8String(text.substr(i, length).c_str());
            // Each character is a key-down then a key-up with no key code, carrying the character
            // as text.
            for (NSEventType type : {NSEventTypeKeyDown, NSEventTypeKeyUp})
                send(NSEvent::keyEventWithType(type, location, flags, window, character, WindowServer::kNoKeyCode));
            i += length;
        }
        // Every character is sent, so nothing comes back untyped.
        return {};
    }

    void modifiers(int mask) override {
        flags = flagsFor(mask);
        // The new flags reach the window in a flags-changed event and ride on every later event.
        send(NSEvent::keyEventWithType(NSEventTypeFlagsChanged, location, flags, window, nullptr,
                                       WindowServer::kNoKeyCode));
    }

    // send hands each event to the window at once, so nothing waits here.
    void flush() override {}
    void releaseAll() override {}

private:
    // Cocoa numbers the left button 0, the right 1 and others 2; plain moves use 0.
    static NSInteger buttonNumber(NSEventType type) {
        switch (type) {
            case NSEventTypeLeftMouseDown:
            case NSEventTypeLeftMouseUp:
            case NSEventTypeLeftMouseDragged:
            case NSEventTypeMouseMoved:
                return 0;
            case NSEventTypeRightMouseDown:
            case NSEventTypeRightMouseUp:
            case NSEventTypeRightMouseDragged:
                return 1;
            default:
                return 2;
        }
    }
    void send(NSEvent* event) { window->sendEvent(event); }

    NSWindow* window;
    NSPoint location{0, 0};
    NSEventModifierFlags flags = 0;
    std::set<int> held;
    std::set<int> keysDown;
};

}  // namespace

std::unique_ptr<WindowInput> makeEventInput(NSWindow* window) { return std::make_unique<EventInput>(window); }
