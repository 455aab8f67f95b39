// Events, tracking areas, views and graphics contexts.
#include <algorithm>

#include "Cocoa.h"

// ---- events

NSEvent* NSEvent::make(NSEventType type, NSPoint location, NSEventModifierFlags flags, NSWindow* window) {
    // Each event is stamped with the clock's time when made, and then autoreleased. The window is
    // stored without a retain.
    auto* event = new NSEvent;
    event->eventType = type;
    event->location = location;
    event->flags = flags;
    event->eventWindow = window;
    event->time = NSDate::timeIntervalSinceReferenceDate();
    event->autorelease();
    return event;
}

NSEvent* NSEvent::mouseEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                     NSWindow* window, NSInteger buttonNumber, NSInteger clickCount) {
    NSEvent* event = make(type, location, flags, window);
    event->button = buttonNumber;
    event->clicks = clickCount;
    return event;
}

NSEvent* NSEvent::scrollWheelEventWithLocation(NSPoint location, NSEventModifierFlags flags, NSWindow* window,
                                               CGFloat deltaX, CGFloat deltaY) {
    NSEvent* event = make(NSEventTypeScrollWheel, location, flags, window);
    event->dx = deltaX;
    event->dy = deltaY;
    return event;
}

NSEvent* NSEvent::keyEventWithType(NSEventType type, NSPoint location, NSEventModifierFlags flags,
                                   NSWindow* window, NSString* characters, unsigned short keyCode, BOOL isARepeat) {
    NSEvent* event = make(type, location, flags, window);
    // The characters are retained here and released in dealloc; the window and tracking area are
    // not.
    event->chars = characters ? static_cast<NSString*>(characters->retain()) : nullptr;
    event->code = keyCode;
    event->repeat = isARepeat;
    return event;
}

NSEvent* NSEvent::enterExitEventWithType(NSEventType type, NSPoint location, NSWindow* window,
                                         NSTrackingArea* trackingArea) {
    NSEvent* event = make(type, location, 0, window);
    event->area = trackingArea;
    return event;
}

void NSEvent::dealloc() {
    if (chars) chars->release();
    NSObject::dealloc();
}

// ---- tracking areas

NSTrackingArea* NSTrackingArea::initWithRect(NSRect rect, NSTrackingAreaOptions options, NSResponder* owner,
                                             NSObject* userInfo) {
    area = rect;
    opts = options;
    // The owner is kept without a retain, while userInfo is retained until dealloc.
    ownedBy = owner;
    info = userInfo ? userInfo->retain() : nullptr;
    return this;
}

void NSTrackingArea::dealloc() {
    if (info) info->release();
    NSObject::dealloc();
}

// ---- views

NSView* NSView::initWithFrame(NSRect frame) {
    setFrame(frame);
    return this;
}

void NSView::setFrame(NSRect frame) {
    frameRect = frame;
    // Only the bounds size follows the frame. The bounds origin is kept, so a scrolled view stays
    // scrolled after a resize.
    boundsRect.size = frame.size;
}

void NSView::addSubview(NSView* view) {
    if (!view || view == this) return;
    // The retain comes before removeFromSuperview because the old superview may hold the only
    // reference. That reference then belongs to the new parent.
    view->retain();
    view->removeFromSuperview();
    children.push_back(view);
    view->parent = this;
    // Hands the new superview's window down the whole subtree.
    view->setWindow(owningWindow);
}

void NSView::removeFromSuperview() {
    // A view that has no superview keeps its reference count unchanged.
    if (!parent) return;
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent = nullptr;
    setWindow(nullptr);
    // Gives back the reference that addSubview took. This may free the view, so nothing may follow
    // this call.
    release();
}

void NSView::setWindow(NSWindow* window) {
    // Ends the recursion once a subtree already has this window, and skips viewDidMoveToWindow
    // when nothing changes.
    if (window == owningWindow) return;
    // The window does not retain its first responder: a view that leaves it
    // hands the part back to the window before it may be freed.
    if (owningWindow && owningWindow->firstResponder() == this) owningWindow->makeFirstResponder(nullptr);
    owningWindow = window;
    for (NSView* child : children) child->setWindow(window);
    viewDidMoveToWindow();
}

void NSView::addTrackingArea(NSTrackingArea* area) {
    // Null and duplicates are ignored, so each area is retained once.
    if (!area || std::find(tracking.begin(), tracking.end(), area) != tracking.end()) return;
    area->retain();
    tracking.push_back(area);
}

void NSView::removeTrackingArea(NSTrackingArea* area) {
    auto at = std::find(tracking.begin(), tracking.end(), area);
    if (at == tracking.end()) return;
    tracking.erase(at);
    area->release();
}

void NSView::dealloc() {
    for (NSTrackingArea* area : tracking) area->release();
    tracking.clear();
    // Children are detached before they are released, so none keeps a pointer to this dying view
    // or stays in its window.
    for (NSView* child : children) {
        child->parent = nullptr;
        child->setWindow(nullptr);
        child->release();
    }
    children.clear();
    NSResponder::dealloc();
}

BOOL NSView::superviewIsFlipped() { return parent ? parent->isFlipped() : NO; }

// The frame's origin is the corner where the superview's y starts, so the
// offset flips when the view and its superview run y in opposite directions.
NSPoint NSView::pointFromSuperview(NSPoint point) {
    // Example: with frame origin (10, 20) and height 50, the superview point (15, 30) becomes (5,
    // 10), or (5, 40) when exactly one of the two views is flipped, before the bounds origin is
    // added.
    NSPoint local{point.x - frameRect.origin.x, point.y - frameRect.origin.y};
    if (isFlipped() != superviewIsFlipped()) local.y = frameRect.size.height - local.y;
    return {local.x + boundsRect.origin.x, local.y + boundsRect.origin.y};
}

NSPoint NSView::pointToSuperview(NSPoint point) {
    NSPoint local{point.x - boundsRect.origin.x, point.y - boundsRect.origin.y};
    if (isFlipped() != superviewIsFlipped()) local.y = frameRect.size.height - local.y;
    return {local.x + frameRect.origin.x, local.y + frameRect.origin.y};
}

NSPoint NSView::pointFromWindow(NSPoint point) {
    // Recurses up to the top view, whose superview coordinates are the window's, and then converts
    // one level down at a time.
    return pointFromSuperview(parent ? parent->pointFromWindow(point) : point);
}

NSPoint NSView::pointToWindow(NSPoint point) {
    NSPoint inSuperview = pointToSuperview(point);
    return parent ? parent->pointToWindow(inSuperview) : inSuperview;
}

NSPoint NSView::convertPoint(NSPoint point, NSView* view) {
    // A null view means the point is already in window coordinates.
    return pointFromWindow(view ? view->pointToWindow(point) : point);
}

NSView* NSView::hitTest(NSPoint point) {
    if (hiddenFlag) return nullptr;
    // The point arrives in the superview's coordinates and is tested against the bounds in the
    // view's own.
    NSPoint local = pointFromSuperview(point);
    if (!CGRectContainsPoint(boundsRect, local)) return nullptr;
    // Later subviews draw on top of earlier ones, so they are tried first.
    for (auto at = children.rbegin(); at != children.rend(); ++at) {
        if (NSView* hit = (*at)->hitTest(local)) return hit;
    }
    return this;
}

bool NSView::treeNeedsDisplay() const {
    if (hiddenFlag) return false;
    // A hidden view hides its subtree, so dirty descendants under it do not count.
    if (needsRedraw) return true;
    return std::any_of(children.begin(), children.end(), [](const NSView* v) { return v->treeNeedsDisplay(); });
}

// The context arrives in the superview's coordinates. A view that draws makes
// its subviews draw again on top of it. Drawing may take subviews out of the
// tree: those drawn from here are held meanwhile, and one that left is passed over.
void NSView::displayTree(CGContextRef context, bool force) {
    if (hiddenFlag) return;
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, frameRect.origin.x, frameRect.origin.y);
    // Moves the origin to the far edge and mirrors y, the same flip that pointToSuperview applies
    // to points.
    if (isFlipped() != superviewIsFlipped()) {
        CGContextTranslateCTM(context, 0, frameRect.size.height);
        CGContextScaleCTM(context, 1, -1);
    }
    CGContextTranslateCTM(context, -boundsRect.origin.x, -boundsRect.origin.y);
    // A view that redraws forces all its subviews to redraw too, because it has just painted over
    // them.
    const bool draws = force || needsRedraw;
    if (draws) {
        needsRedraw = NO;
        // The inner save keeps state that drawRect changes from leaking into the subviews'
        // transforms.
        CGContextSaveGState(context);
        drawRect(boundsRect);
        CGContextRestoreGState(context);
    }
    const std::vector<NSView*> drawing(children);
    for (NSView* child : drawing) child->retain();
    for (NSView* child : drawing) {
        if (child->parent == this) child->displayTree(context, draws);
    }
    for (NSView* child : drawing) child->release();
    CGContextRestoreGState(context);
}

void NSView::display() {
    // Draws at once through the window. Without a window, the mark waits until the view is added
    // to one.
    needsRedraw = YES;
    if (owningWindow) owningWindow->displayIfNeeded();
}

// ---- graphics contexts

namespace {
thread_local NSGraphicsContext* current = nullptr;
}

NSGraphicsContext* NSGraphicsContext::currentContext() { return current; }

void NSGraphicsContext::setCurrentContext(NSGraphicsContext* context) {
    // Retaining the new context before releasing the old one stops a repeat set of the same
    // context from freeing it.
    if (context) context->retain();
    if (current) current->release();
    current = context;
}

NSGraphicsContext* NSGraphicsContext::graphicsContextWithCGContext(CGContextRef context, BOOL flipped) {
    auto* graphics = new NSGraphicsContext;
    // The CG context is retained for the life of the graphics context and released in its dealloc.
    graphics->port = CGContextRetain(context);
    graphics->flippedFlag = flipped;
    graphics->autorelease();
    return graphics;
}

void NSGraphicsContext::dealloc() {
    CGContextRelease(port);
    NSObject::dealloc();
}
