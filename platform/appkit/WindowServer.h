// What the windowing layer offers beyond the platform's own interfaces: where
// its windows go (an X display, or nowhere when headless), a clock that tests
// and tools can step by hand, and what a window shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NSWindow;

namespace WindowServer {

// ---- the display

// Windows made from now on stay off screen even when a display is
// available; events reach them only through sendEvent. Call before the first
// window is made.
void setHeadless(bool headless);
// Connects to the X display named by DISPLAY when there is one and headless
// mode is off; answers whether windows go to a display.
bool connect();
bool isConnected();
// The X window that shows window (0 when headless).
unsigned long nativeWindow(NSWindow* window);
// Waits until the display has handled every request sent so far, then
// dispatches the events it produced.
void synchronize();

// ---- keys

// The key code events carry for keys the layer does not know.
inline constexpr unsigned short kNoKeyCode = 0xFF;
// The platform's key code of the key that types an X keysym unshifted, on an
// ANSI keyboard; kNoKeyCode for other keysyms.
unsigned short keyCodeForKeysym(unsigned long keysym);

// ---- the clock

// Seconds since the reference date: the system clock, or the manual one.
double clockNow();
// From now on the clock reads `seconds` and moves only by advanceClock;
// run loops make one pass and never sleep while it is in use.
void useManualClock(double seconds);
void advanceClock(double seconds);
void useSystemClock();
bool usesManualClock();

// ---- what a window shows

// One 0x00RRGGBB word per pixel, rows top to bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
// Reads back what the display shows inside the window, or the window's own
// backing store when headless. Answers false when there is nothing to read.
bool captureWindow(NSWindow* window, Image& image);

}  // namespace WindowServer
