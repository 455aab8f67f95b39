// How the windowing layer's objects reach the display: the run loop's hooks
// and the native side of a window. Without a display every native window is
// null and the calls do nothing.
#pragma once

#include "CoreGraphics.h"
#include "WindowServer.h"

class NSWindow;

namespace WindowServer::Backend {

// ---- run-loop hooks

// Turns the events that arrived from the display into window events.
void dispatchEvents();
// Draws and shows the visible windows whose views asked for display.
void displayWindows();
// Waits until the display has events or seconds have passed.
void waitForEvents(double seconds);

// ---- native windows

struct NativeWindow;

// Null when there is no display. backing is the window's backing store,
// retained by the native window and shown on exposure.
NativeWindow* createWindow(NSWindow* owner, CGRect frame, CGContextRef backing);
void destroyWindow(NativeWindow* native);
void setTitle(NativeWindow* native, const char* title);
void show(NativeWindow* native, bool takeFocus);
void hide(NativeWindow* native);
// Copies the backing store to the screen.
void present(NativeWindow* native);
bool capture(NativeWindow* native, Image& image);
unsigned long windowId(NativeWindow* native);

}  // namespace WindowServer::Backend
