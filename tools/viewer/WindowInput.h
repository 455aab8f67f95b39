// Input to the viewer's window in the terms of the events file: the editor's
// buttons (1 left, 2 right, 4 other), virtual-key codes, text and modifier
// masks (1 shift, 2 option, 4 command, 8 control). On a display it becomes
// real input through the XTest extension; headless it becomes window events
// handed to the window directly.
#pragma once

#include <memory>
#include <string>

class NSWindow;

class WindowInput {
public:
    virtual ~WindowInput() = default;

    // The pointer at a pixel of the window's content, from its top left.
    virtual void pointerAt(int x, int y) = 0;
    virtual void button(int editorButton, bool down) = 0;
    // Wheel movement; positive is up and left.
    virtual void wheel(float dx, float dy) = 0;
    // False when the code stands for no key the window can be given. A press
    // of a key that is down already repeats it, as a held key does.
    virtual bool virtualKey(int code, bool down) = 0;
    // Types the text one character at a time (a character whose key is held
    // down repeats that key); answers the characters it could not type.
    virtual std::string type(const std::string& text) = 0;
    virtual void modifiers(int mask) = 0;
    // Lets what was sent reach the window's event queue.
    virtual void flush() = 0;
    // Lets go of whatever is still held.
    virtual void releaseAll() = 0;
};

// Null with a reason when the display offers no XTest.
std::unique_ptr<WindowInput> makeXTestInput(NSWindow* window, std::string& error);
std::unique_ptr<WindowInput> makeEventInput(NSWindow* window);

// A key the events file can name by its virtual-key code.
struct KeyStroke {
    int virtualKey;
    unsigned long keysym;  // the X key that types it
    char character;        // what it types without shift (0: nothing)
};
// Null for codes without a key.
const KeyStroke* keyStrokeFor(int virtualKey);
