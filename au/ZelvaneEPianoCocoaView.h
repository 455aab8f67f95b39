// The editor in the host's window: a view that owns one script-driven editor
// for the unit's instrument, ticks it sixty times a second, hands it the
// unit's parameter refreshes and the window's pointer, wheel, key and
// modifier events, and copies its pixels to the screen. Everything runs on the
// main thread; the editor calls are serialised under a per-view recursive
// mutex.
#pragma once

#include <pthread.h>

#include "Cocoa.h"
#include "OpenViews.h"
#include "editor/AudioPluginEditor.h"

class AUWrapper;
class PluginInterface;

class ZelvaneEPianoCocoaView : public NSView, public AUWrapperView {
public:
    // initWithPlugin:withWrapper:
    ZelvaneEPianoCocoaView* initWithPlugin(PluginInterface* plugin, AUWrapper* wrapper);

    void viewDidMoveToWindow() override;
    void tick(NSTimer* timer);
    void drawRect(NSRect rect) override;

    void mouseDown(NSEvent* event) override;
    void rightMouseDown(NSEvent* event) override;
    void otherMouseDown(NSEvent* event) override;
    void mouseUp(NSEvent* event) override;
    void rightMouseUp(NSEvent* event) override;
    void otherMouseUp(NSEvent* event) override;
    void mouseMoved(NSEvent* event) override;
    void mouseDragged(NSEvent* event) override;
    void rightMouseDragged(NSEvent* event) override;
    void otherMouseDragged(NSEvent* event) override;
    void scrollWheel(NSEvent* event) override;
    void keyDown(NSEvent* event) override;
    void keyUp(NSEvent* event) override;
    void flagsChanged(NSEvent* event) override;

    // What the editor asks of the view through OSInterfaceBridge.
    int setModal(BOOL modal);
    void windowUpdate();

    // The unit is going away; a view of that unit turns inert.
    void wrapperDeleted(AUWrapper* deleted) override;

    BOOL acceptsFirstMouse(NSEvent*) override { return YES; }
    BOOL mouseDownCanMoveWindow() override { return NO; }
    BOOL isOpaque() override { return YES; }
    BOOL isFlipped() override { return YES; }

protected:
    void dealloc() override;

    AUWrapper* wrapper = nullptr;
    AudioPluginEditor* ed = nullptr;
    BOOL needsUpdate = NO;   // ask for display at the next timer fire
    BOOL needsRepaint = NO;  // let the editor paint before the next draw
    NSTimer* tickTimer = nullptr;
    double previousClock = 0;  // seconds; 0 until the first fire
    double tickRemainder = 0;  // ticks carried to the next fire
    pthread_mutex_t mutex;

private:
    // Sends the modifiers along, then, under the mutex and unless the view
    // turned inert, calls the editor with the event's editor point.
    template <class EditorCall>
    void forward(NSEvent* event, EditorCall call);
    void dragged(NSEvent* event);
};

// How the editor calls back into its view.
class OSInterfaceBridge final : public OSInterface {
public:
    explicit OSInterfaceBridge(ZelvaneEPianoCocoaView* owner) : view(owner) {}
    ~OSInterfaceBridge() = default;

    int setModal(bool modal) override { return view->setModal(modal); }
    void windowUpdate() override { view->windowUpdate(); }

    ZelvaneEPianoCocoaView* view;
};
