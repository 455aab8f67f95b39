// The AppKit part of the windowing layer: events, responders, views with
// tracking areas, graphics contexts and windows. A window's coordinates have
// their origin at the bottom left of its content with y growing upward; a
// flipped view measures y downward from its top edge. Everything here runs on
// the thread that made the first window.
#pragma once

#include <vector>

#include "CoreGraphics.h"
#include "Foundation.h"
#include "WindowServer.h"

typedef CGPoint NSPoint;
typedef CGSize NSSize;
typedef CGRect NSRect;

inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return {x, y}; }
inline NSSize NSMakeSize(CGFloat w, CGFloat h) { return {w, h}; }
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }

class NSGraphicsContext;
class NSTrackingArea;
class NSView;
class NSWindow;

// ---- events

enum NSEventType : NSUInteger {
    NSEventTypeLeftMouseDown = 1,
    NSEventTypeLeftMouseUp = 2,
    NSEventTypeRightMouseDown = 3,
    NSEventTypeRightMouseUp = 4,
    NSEventTypeMouseMoved = 5,
    NSEventTypeLeftMouseDragged = 6,
    NSEventTypeRightMouseDragged = 7,
    NSEventTypeMouseEntered = 8,
    NSEventTypeMouseExited = 9,
    NSEventTypeKeyDown = 10,
    NSEventTypeKeyUp = 11,
    NSEventTypeFlagsChanged = 12,
    NSEventTypeScrollWheel = 22,
    NSEventTypeOtherMouseDown = 25,
    NSEventTypeOtherMouseUp = 26,
    NSEventTypeOtherMouseDragged = 27,
};

typedef NSUInteger NSEventModifierFlags;
enum : NSEventModifierFlags {
    NSEventModifierFlagCapsLock = 1ul << 16,
    NSEventModifierFlagShift = 1ul << 17,
    NSEventModifierFlagControl = 1ul << 18,
    NSEventModifierFlagOption = 1ul << 19,
    NSEventModifierFlagCommand = 1ul << 20,
    NSEventModifierFlagNumericPad = 1ul << 21,
    NSEventModifierFlagHelp = 1ul << 22,
    NSEventModifierFlagFunction = 1ul << 23,
    NSEventModifierFlagDeviceIndependentFlagsMask = 0xffff0000ul,
};

class NSEvent : public NSObject {
public:
    // Mouse events: location in the window's coordinates; buttonNumber 0 is
    // the left button, 1 the right one, 2 and up the others.
    static NSEvent* mouseEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                       NSWindow* window, NSInteger buttonNumber = 0, NSInteger clickCount = 1);
    static NSEvent* scrollWheelEventWithLocation(NSPoint location, NSEventModifierFlags flags, NSWindow* window,
                                                 CGFloat deltaX, CGFloat deltaY);
    // Key events (key down, key up, flags changed); characters may be null.
    static NSEvent* keyEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                     NSWindow* window, NSString* characters, unsigned short keyCode,
                                     BOOL isARepeat = NO);
    static NSEvent* enterExitEventWithType(NSEventType type, NSPoint location, NSWindow* window,
                                           NSTrackingArea* trackingArea);

    NSEventType type() const { return eventType; }
    NSWindow* window() const { return eventWindow; }
    NSPoint locationInWindow() const { return location; }
    NSEventModifierFlags modifierFlags() const { return flags; }
    NSTimeInterval timestamp() const { return time; }
    NSInteger buttonNumber() const { return button; }
    NSInteger clickCount() const { return clicks; }
    CGFloat deltaX() const { return dx; }
    CGFloat deltaY() const { return dy; }
    CGFloat deltaZ() const { return 0; }
    unsigned short keyCode() const { return code; }
    NSString* characters() const { return chars; }
    BOOL isARepeat() const { return repeat; }
    NSTrackingArea* trackingArea() const { return area; }

private:
    static NSEvent* make(NSEventType type, NSPoint location, NSEventModifierFlags flags, NSWindow* window);
    void dealloc() override;

    NSEventType eventType = NSEventTypeMouseMoved;
    NSWindow* eventWindow = nullptr;
    NSPoint location{};
    NSEventModifierFlags flags = 0;
    NSTimeInterval time = 0;
    NSInteger button = 0;
    NSInteger clicks = 0;
    CGFloat dx = 0;
    CGFloat dy = 0;
    unsigned short code = 0;
    NSString* chars = nullptr;
    BOOL repeat = NO;
    NSTrackingArea* area = nullptr;
};

// ---- responders

// Event handlers do nothing unless a subclass overrides them.
class NSResponder : public NSObject {
public:
    virtual void mouseDown(NSEvent* event) {}
    virtual void rightMouseDown(NSEvent* event) {}
    virtual void otherMouseDown(NSEvent* event) {}
    virtual void mouseUp(NSEvent* event) {}
    virtual void rightMouseUp(NSEvent* event) {}
    virtual void otherMouseUp(NSEvent* event) {}
    virtual void mouseMoved(NSEvent* event) {}
    virtual void mouseDragged(NSEvent* event) {}
    virtual void rightMouseDragged(NSEvent* event) {}
    virtual void otherMouseDragged(NSEvent* event) {}
    virtual void mouseEntered(NSEvent* event) {}
    virtual void mouseExited(NSEvent* event) {}
    virtual void scrollWheel(NSEvent* event) {}
    virtual void keyDown(NSEvent* event) {}
    virtual void keyUp(NSEvent* event) {}
    virtual void flagsChanged(NSEvent* event) {}
    virtual BOOL acceptsFirstResponder() { return NO; }
};

// ---- tracking areas

typedef NSUInteger NSTrackingAreaOptions;
enum : NSTrackingAreaOptions {
    NSTrackingMouseEnteredAndExited = 0x01,
    NSTrackingMouseMoved = 0x02,
    NSTrackingCursorUpdate = 0x04,
    NSTrackingActiveWhenFirstResponder = 0x10,
    NSTrackingActiveInKeyWindow = 0x20,
    NSTrackingActiveInActiveApp = 0x40,
    NSTrackingActiveAlways = 0x80,
};

// A rectangle of a view whose owner hears the pointer enter, leave and move
// over it. The owner is not retained.
class NSTrackingArea : public NSObject {
public:
    NSTrackingArea* initWithRect(NSRect rect, NSTrackingAreaOptions options, NSResponder* owner, NSObject* userInfo);

    NSRect rect() const { return area; }
    NSTrackingAreaOptions options() const { return opts; }
    NSResponder* owner() const { return ownedBy; }
    NSObject* userInfo() const { return info; }

private:
    friend class NSWindow;
    void dealloc() override;

    NSRect area{};
    NSTrackingAreaOptions opts = 0;
    NSResponder* ownedBy = nullptr;
    NSObject* info = nullptr;
    bool inside = false;
};

// ---- views

class NSView : public NSResponder {
public:
    NSView* initWithFrame(NSRect frame);

    NSRect frame() const { return frameRect; }
    NSRect bounds() const { return boundsRect; }
    void setFrame(NSRect frame);
    NSWindow* window() const { return owningWindow; }
    NSView* superview() const { return parent; }
    const std::vector<NSView*>& subviews() const { return children; }
    void addSubview(NSView* view);
    void removeFromSuperview();

    void setHidden(BOOL hidden) { hiddenFlag = hidden; }
    BOOL isHidden() const { return hiddenFlag; }
    void setPostsFrameChangedNotifications(BOOL posts) { postsFrameChanges = posts; }
    BOOL postsFrameChangedNotifications() const { return postsFrameChanges; }

    void addTrackingArea(NSTrackingArea* area);
    void removeTrackingArea(NSTrackingArea* area);
    const std::vector<NSTrackingArea*>& trackingAreas() const { return tracking; }

    // Asks for drawRect at the end of the current run-loop pass.
    void setNeedsDisplay(BOOL needed) { needsRedraw = needed; }
    BOOL needsDisplay() const { return needsRedraw; }
    // Draws the view and its subviews now into its window.
    void display();

    // A point in the coordinates of view (the window's when view is nil)
    // in this view's coordinates.
    NSPoint convertPoint(NSPoint point, NSView* view);
    // The deepest visible view under point, given in the superview's coordinates.
    NSView* hitTest(NSPoint point);

    virtual BOOL isFlipped() { return NO; }
    virtual BOOL isOpaque() { return NO; }
    virtual BOOL acceptsFirstMouse(NSEvent* event) { return NO; }
    virtual BOOL mouseDownCanMoveWindow() { return !isOpaque(); }
    // Draws the view's content; the current graphics context is set up in
    // the view's coordinates.
    virtual void drawRect(NSRect dirtyRect) {}
    // Sent after the view entered a window, moved to another or left one.
    virtual void viewDidMoveToWindow() {}

protected:
    void dealloc() override;

private:
    friend class NSWindow;
    void setWindow(NSWindow* window);
    // Converts between the window's coordinates and the view's.
    NSPoint pointFromWindow(NSPoint point);
    NSPoint pointToWindow(NSPoint point);
    // Between the superview's coordinates (the window's for a view without
    // one) and the view's.
    NSPoint pointFromSuperview(NSPoint point);
    NSPoint pointToSuperview(NSPoint point);
    BOOL superviewIsFlipped();
    bool treeNeedsDisplay() const;
    void displayTree(CGContextRef context, bool force);

    NSRect frameRect{};
    NSRect boundsRect{};
    NSWindow* owningWindow = nullptr;
    NSView* parent = nullptr;
    std::vector<NSView*> children;
    std::vector<NSTrackingArea*> tracking;
    BOOL hiddenFlag = NO;
    BOOL postsFrameChanges = NO;
    BOOL needsRedraw = YES;
};

// ---- graphics contexts

class NSGraphicsContext : public NSObject {
public:
    // The context that drawRect draws into; nil outside drawing.
    static NSGraphicsContext* currentContext();
    static void setCurrentContext(NSGraphicsContext* context);
    static NSGraphicsContext* graphicsContextWithCGContext(CGContextRef context, BOOL flipped);

    // The CGContextRef to draw with.
    void* graphicsPort() const { return port; }
    BOOL isFlipped() const { return flippedFlag; }

private:
    void dealloc() override;

    CGContextRef port = nullptr;
    BOOL flippedFlag = NO;
};

// ---- windows

typedef NSUInteger NSWindowStyleMask;
enum : NSWindowStyleMask {
    NSWindowStyleMaskBorderless = 0,
    NSWindowStyleMaskTitled = 1,
    NSWindowStyleMaskClosable = 2,
    NSWindowStyleMaskMiniaturizable = 4,
    NSWindowStyleMaskResizable = 8,
};
enum NSBackingStoreType : NSUInteger { NSBackingStoreBuffered = 2 };

namespace WindowServer::Backend {
struct NativeWindow;
}

// A window with one content view, drawn into a backing store of its own and
// shown on the display when there is one. Closing hides it; the window lives
// until its last reference goes.
class NSWindow : public NSResponder {
public:
    NSWindow* initWithContentRect(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing,
                                  BOOL defer);

    NSView* contentView() const { return content; }
    // Retains view, which takes the window's content size.
    void setContentView(NSView* view);
    void setTitle(NSString* title);
    NSString* title() const { return titleText; }
    NSRect frame() const { return frameRect; }

    void makeKeyAndOrderFront(NSObject* sender);
    void orderOut(NSObject* sender);
    void close();
    BOOL isVisible() const { return visible; }
    BOOL isKeyWindow() const { return keyWindow; }
    void becomeKeyWindow();
    // Keys and modifiers held down are let go first: the first responder
    // hears a key up for each key and a flags change without the modifiers,
    // as their real releases go to another window.
    void resignKeyWindow();

    // Any responder may become first responder; nil makes it the window.
    BOOL makeFirstResponder(NSResponder* responder);
    NSResponder* firstResponder() { return first ? first : this; }
    void setAcceptsMouseMovedEvents(BOOL accepts) { mouseMoves = accepts; }
    BOOL acceptsMouseMovedEvents() const { return mouseMoves; }

    // Delivers an event to the view or responder it is meant for.
    void sendEvent(NSEvent* event);
    // Draws the views that asked for it and shows the result.
    void displayIfNeeded();
    void display();

    // Every window alive, in creation order.
    static const std::vector<NSWindow*>& windows();

protected:
    void dealloc() override;

private:
    friend unsigned long WindowServer::nativeWindow(NSWindow*);
    friend bool WindowServer::captureWindow(NSWindow*, WindowServer::Image&);
    void draw(bool force);
    void trackPointer(NSEvent* event);
    void setMouseDownView(NSView* view);
    // Follows key downs, key ups and modifier changes.
    void trackKeys(NSEvent* event);
    void releaseHeldKeys();

    NSRect frameRect{};
    NSView* content = nullptr;
    NSResponder* first = nullptr;
    NSView* mouseDownView = nullptr;  // retained while pressedButtons is not 0
    NSInteger pressedButtons = 0;
    std::vector<NSEvent*> heldKeys;  // the key down of each key held, retained
    NSEventModifierFlags heldModifiers = 0;
    NSString* titleText = nullptr;
    CGContextRef backing = nullptr;
    WindowServer::Backend::NativeWindow* native = nullptr;
    BOOL visible = NO;
    BOOL keyWindow = NO;
    BOOL mouseMoves = NO;
};
