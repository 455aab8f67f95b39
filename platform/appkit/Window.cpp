// Windows: the backing store views draw into, event delivery to views and
// responders, and pointer tracking.
#include <algorithm>
#include <string>

#include "Cocoa.h"
#include "WindowServerBackend.h"

namespace {

// Holds each initialized window until its dealloc, in creation order. The list holds no
// references.
std::vector<NSWindow*>& allWindows() {
    static std::vector<NSWindow*> windows;
    return windows;
}

// Maps a button number to its bit in pressedButtons. Numbers outside 0..31 share the nearest end
// bit, so 40 uses bit 31 and -1 uses bit 0.
NSInteger buttonBit(NSInteger buttonNumber) { return NSInteger(1) << std::clamp<NSInteger>(buttonNumber, 0, 31); }

// Whether an area's condition for being active holds.
bool areaIsActive(NSTrackingAreaOptions options, NSWindow* window, NSView* view) {
    // Both ActiveAlways and ActiveInActiveApp count as always active.
    if (options & (NSTrackingActiveAlways | NSTrackingActiveInActiveApp)) return true;
    if ((options & NSTrackingActiveInKeyWindow) && window->isKeyWindow()) return true;
    return (options & NSTrackingActiveWhenFirstResponder) && window->firstResponder() == view;
}

// The visible views' tracking areas, each with its view; both retained.
void collectAreas(NSView* view, std::vector<std::pair<NSView*, NSTrackingArea*>>& out) {
    // A hidden view adds no areas for itself or for any view below it. A parent's areas come
    // before its children's.
    if (!view || view->isHidden()) return;
    for (NSTrackingArea* area : view->trackingAreas()) {
        // Each pair holds one reference to the view and one to the area; trackPointer gives them
        // back after delivery.
        view->retain();
        area->retain();
        out.emplace_back(view, area);
    }
    for (NSView* child : view->subviews()) collectAreas(child, out);
}

bool stillTracks(NSWindow* window, NSView* view, NSTrackingArea* area) {
    const auto& areas = view->trackingAreas();
    // A pair still counts only while its view is in this window and still owns the area.
    return view->window() == window && std::find(areas.begin(), areas.end(), area) != areas.end();
}

}  // namespace

const std::vector<NSWindow*>& NSWindow::windows() { return allWindows(); }

NSWindow* NSWindow::initWithContentRect(NSRect contentRect, NSWindowStyleMask, NSBackingStoreType, BOOL) {
    frameRect = contentRect;
    // The backing store is at least 1×1 pixels with 4 bytes per pixel. Fractional sizes are
    // truncated, so a width of 99.7 gives 99 pixels.
    const size_t width = size_t(std::max<CGFloat>(1, contentRect.size.width));
    const size_t height = size_t(std::max<CGFloat>(1, contentRect.size.height));
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Null data asks Core Graphics to allocate the pixels. Little-endian 32-bit with premultiplied
    // alpha first puts each pixel's bytes in memory as blue, green, red, alpha.
    backing = CGBitmapContextCreate(nullptr, width, height, 8, width * 4, space,
                                    kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
    CGColorSpaceRelease(space);
    if (backing) {
        // What shows where no opaque view has drawn yet.
        CGContextSetRGBFillColor(backing, 0, 0, 0, 1);
        CGContextFillRect(backing, CGRectMake(0, 0, CGFloat(width), CGFloat(height)));
    }
    // The backend presents from this bitmap. If bitmap creation failed, backing is null and draw
    // does nothing.
    native = WindowServer::Backend::createWindow(this, contentRect, backing);
    // The window registers itself without a retain; dealloc takes it out again.
    allWindows().push_back(this);
    return this;
}

void NSWindow::dealloc() {
    // Held key-downs are released here without sending any key-ups, unlike releaseHeldKeys.
    for (NSEvent* key : heldKeys) key->release();
    heldKeys.clear();
    auto& windows = allWindows();
    // The window leaves the list before its views are torn down, so later display passes never
    // reach it.
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    // Detaching the content releases the mouse-down view and, through setWindow, hands back the
    // first responder if it lies in that tree.
    setContentView(nullptr);
    WindowServer::Backend::destroyWindow(native);
    native = nullptr;
    CGContextRelease(backing);
    if (titleText) titleText->release();
    NSResponder::dealloc();
}

void NSWindow::setContentView(NSView* view) {
    if (view == content) return;
    if (view) {
        // The retain comes before removeFromSuperview because the old superview may hold the only
        // reference.
        view->retain();
        view->removeFromSuperview();
    }
    if (NSView* old = content) {
        // content is cleared first, so code reached from setWindow or release finds no content
        // view.
        content = nullptr;
        setMouseDownView(nullptr);
        // The press is forgotten along with its view, so the next press starts fresh.
        pressedButtons = 0;
        old->setWindow(nullptr);
        old->release();
    }
    content = view;
    if (view) {
        // The content view fills the window from origin 0,0, whatever the window's position on
        // screen.
        view->setFrame(NSMakeRect(0, 0, frameRect.size.width, frameRect.size.height));
        view->setNeedsDisplay(YES);
        view->setWindow(this);
    }
}

void NSWindow::setTitle(NSString* title) {
    // Retaining before releasing keeps a repeat set of the same title from freeing it.
    if (title) title->retain();
    if (titleText) titleText->release();
    titleText = title;
    WindowServer::Backend::setTitle(native, title ? title->UTF8String() : "");
}

void NSWindow::makeKeyAndOrderFront(NSObject*) {
    visible = YES;
    // Showing the window marks the whole content dirty, so the next display pass redraws it.
    if (content) content->setNeedsDisplay(YES);
    WindowServer::Backend::show(native, true);
    becomeKeyWindow();
}

void NSWindow::orderOut(NSObject*) {
    visible = NO;
    // Losing key status sends key-ups for held keys before the window hides.
    resignKeyWindow();
    WindowServer::Backend::hide(native);
}

void NSWindow::close() { orderOut(nullptr); }

void NSWindow::becomeKeyWindow() {
    // Walks a copy because resignKeyWindow runs responder handlers. Afterwards this is the only
    // window whose key flag is set.
    for (NSWindow* other : std::vector<NSWindow*>(allWindows())) {
        if (other != this && other->keyWindow) other->resignKeyWindow();
    }
    keyWindow = YES;
}

void NSWindow::resignKeyWindow() {
    retain();  // a handler may let go of the window
    releaseHeldKeys();
    keyWindow = NO;
    release();
}

namespace {

constexpr NSEventModifierFlags kHeldModifiers =
    NSEventModifierFlagShift | NSEventModifierFlagControl | NSEventModifierFlagOption | NSEventModifierFlagCommand;

// Whether two key events stand for the same key: keys the layer has no code
// for are told apart by what they type.
bool sameKey(NSEvent* a, NSEvent* b) {
    if (a->keyCode() != b->keyCode()) return false;
    // Keys that have a real code match by code alone, so a key-up whose characters differ under a
    // modifier still matches its key-down.
    if (a->keyCode() != WindowServer::kNoKeyCode) return true;
    const char* x = a->characters() ? a->characters()->UTF8String() : "";
    const char* y = b->characters() ? b->characters()->UTF8String() : "";
    return std::string(x) == y;
}

}  // namespace

void NSWindow::trackKeys(NSEvent* event) {
    auto held = std::find_if(heldKeys.begin(), heldKeys.end(), [&](NSEvent* key) { return sameKey(key, event); });
    switch (event->type()) {
        case NSEventTypeKeyDown:
            // A repeat of a key that is already held is not added again, so each key appears in
            // the list once.
            if (held == heldKeys.end()) heldKeys.push_back(static_cast<NSEvent*>(event->retain()));
            break;
        case NSEventTypeKeyUp:
            // A key-up with no matching key-down changes nothing.
            if (held != heldKeys.end()) {
                (*held)->release();
                heldKeys.erase(held);
            }
            break;
        case NSEventTypeFlagsChanged:
            // Only shift, control, option and command are remembered; other flags are dropped.
            heldModifiers = event->modifierFlags() & kHeldModifiers;
            break;
        default:
            break;
    }
}

void NSWindow::releaseHeldKeys() {
    std::vector<NSEvent*> keys;
    // Swapping empties heldKeys first, so handlers that reach trackKeys cannot change the list
    // being walked.
    keys.swap(heldKeys);
    const NSEventModifierFlags modifiers = heldModifiers;
    heldModifiers = 0;
    for (NSEvent* down : keys) {
        // Each made-up key-up carries the modifiers that were held and the key-down's location,
        // characters and code.
        firstResponder()->keyUp(NSEvent::keyEventWithType(NSEventTypeKeyUp, down->locationInWindow(), modifiers, this,
                                                          down->characters(), down->keyCode()));
        down->release();
    }
    // The flags-changed event, which carries no flags, is sent only if some modifier was held.
    if (modifiers) {
        firstResponder()->flagsChanged(NSEvent::keyEventWithType(NSEventTypeFlagsChanged, NSMakePoint(0, 0), 0, this,
                                                                 nullptr, WindowServer::kNoKeyCode));
    }
}

BOOL NSWindow::makeFirstResponder(NSResponder* responder) {
    // Passing the window itself clears the slot. The responder is not retained, which is why views
    // hand the part back in setWindow.
    first = responder == this ? nullptr : responder;
    return YES;
}

// ---- events

namespace {

// The responder method that handles a mouse button event, or null.
void (NSResponder::*buttonHandler(NSEventType type))(NSEvent*) {
    switch (type) {
        case NSEventTypeLeftMouseDown: return &NSResponder::mouseDown;
        case NSEventTypeRightMouseDown: return &NSResponder::rightMouseDown;
        case NSEventTypeOtherMouseDown: return &NSResponder::otherMouseDown;
        case NSEventTypeLeftMouseUp: return &NSResponder::mouseUp;
        case NSEventTypeRightMouseUp: return &NSResponder::rightMouseUp;
        case NSEventTypeOtherMouseUp: return &NSResponder::otherMouseUp;
        case NSEventTypeLeftMouseDragged: return &NSResponder::mouseDragged;
        case NSEventTypeRightMouseDragged: return &NSResponder::rightMouseDragged;
        case NSEventTypeOtherMouseDragged: return &NSResponder::otherMouseDragged;
        default: return nullptr;
    }
}

}  // namespace

void NSWindow::sendEvent(NSEvent* event) {
    if (!event) return;
    retain();  // a handler may let go of the window
    const NSPoint location = event->locationInWindow();
    // The hit test runs for every event, including those that never use it.
    NSView* hit = content ? content->hitTest(location) : nullptr;
    const auto handler = buttonHandler(event->type());
    switch (event->type()) {
        case NSEventTypeLeftMouseDown:
        case NSEventTypeRightMouseDown:
        case NSEventTypeOtherMouseDown: {
            // A click on an inactive window only activates it, unless the view takes the first click.
            const bool wasKey = keyWindow;
            // Every press makes the window key, even one that goes no further.
            becomeKeyWindow();
            // On a window that was not key, the view gets the click only if acceptsFirstMouse
            // agrees. A press outside every view only activates the window.
            if (!hit || (!wasKey && !hit->acceptsFirstMouse(event))) break;
            // Only the first button down picks the view. A right press during a left drag goes to
            // the same view and runs on mouseDownView, not on hit.
            if (!pressedButtons) setMouseDownView(hit);
            pressedButtons |= buttonBit(event->buttonNumber());
            (mouseDownView->*handler)(event);
            break;
        }
        case NSEventTypeLeftMouseUp:
        case NSEventTypeRightMouseUp:
        case NSEventTypeOtherMouseUp: {
            // Ups and drags go to the view that took the press, wherever the pointer is.
            NSView* target = mouseDownView ? mouseDownView : hit;
            pressedButtons &= ~buttonBit(event->buttonNumber());
            if (target) (target->*handler)(event);
            // The view is let go only when the last button is up, so a left-up while the right
            // button is still down keeps it.
            if (!pressedButtons) setMouseDownView(nullptr);
            break;
        }
        case NSEventTypeLeftMouseDragged:
        case NSEventTypeRightMouseDragged:
        case NSEventTypeOtherMouseDragged:
            if (NSView* target = mouseDownView ? mouseDownView : hit) (target->*handler)(event);
            break;
        case NSEventTypeMouseMoved:
            trackPointer(event);
            break;
        case NSEventTypeMouseEntered:
        case NSEventTypeMouseExited:
            // Enter and exit go to the area's owner, not to the view under the pointer.
            if (NSTrackingArea* area = event->trackingArea()) {
                if (event->type() == NSEventTypeMouseEntered) area->owner()->mouseEntered(event);
                else area->owner()->mouseExited(event);
            }
            break;
        case NSEventTypeScrollWheel:
            if (hit) hit->scrollWheel(event);
            break;
        case NSEventTypeKeyDown:
            trackKeys(event);
            // Bookkeeping comes first, so the handler sees the key already counted as held or
            // released.
            firstResponder()->keyDown(event);
            break;
        case NSEventTypeKeyUp:
            trackKeys(event);
            firstResponder()->keyUp(event);
            break;
        case NSEventTypeFlagsChanged:
            trackKeys(event);
            firstResponder()->flagsChanged(event);
            break;
    }
    // Balances the retain at the top. This may free the window, so nothing may follow it.
    release();
}

// The view that took a press hears the drags and the release even if it left
// the window meanwhile, so the window keeps it alive until the last button is up.
void NSWindow::setMouseDownView(NSView* view) {
    // Retaining before releasing keeps a repeat set of the same view from freeing it.
    if (view) view->retain();
    if (mouseDownView) mouseDownView->release();
    mouseDownView = view;
}

// Tracking areas hear the pointer enter, leave and move over them; the first
// responder hears moves no area took when the window asks for them. A handler
// may take views or areas out of the window: those are passed over.
void NSWindow::trackPointer(NSEvent* event) {
    std::vector<std::pair<NSView*, NSTrackingArea*>> areas;
    // Snapshots the areas with references, so a handler cannot free a view or area while the loop
    // still holds it.
    collectAreas(content, areas);
    bool delivered = false;
    for (auto [view, area] : areas) {
        if (!stillTracks(this, view, area)) continue;
        const bool active = areaIsActive(area->options(), this, view);
        // An inactive area counts as outside, so an area that stops being active sends an exit on
        // the next move.
        const bool inside =
            active && CGRectContainsPoint(area->rect(), view->convertPoint(event->locationInWindow(), nullptr));
        // Enter and exit are sent only when the stored inside flag changes. Two moves within one
        // area send a single enter.
        if (inside != area->inside) {
            area->inside = inside;
            if (area->options() & NSTrackingMouseEnteredAndExited) {
                // Sent through sendEvent, so it reaches the area's owner by the same route as any
                // enter or exit.
                sendEvent(NSEvent::enterExitEventWithType(inside ? NSEventTypeMouseEntered : NSEventTypeMouseExited,
                                                          event->locationInWindow(), this, area));
            }
        }
        if (inside && (area->options() & NSTrackingMouseMoved)) {
            area->owner()->mouseMoved(event);
            delivered = true;
        }
    }
    for (auto [view, area] : areas) {
        area->release();
        view->release();
    }
    // Falls back to the first responder only when no area took the move and the window wants mouse
    // moves. The raw field is tested, so a null responder skips it.
    if (!delivered && mouseMoves && first) first->mouseMoved(event);
}

// ---- drawing

void NSWindow::draw(bool force) {
    if (!content || !backing) return;
    auto* pool = new NSAutoreleasePool;  // what the views made while drawing
    NSGraphicsContext* previous = NSGraphicsContext::currentContext();
    // previous is retained because setting the new context releases it, and that may be its last
    // reference.
    if (previous) previous->retain();
    // The new context is autoreleased into this draw's pool. The current slot holds its own
    // reference until the previous context is restored.
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithCGContext(backing, NO));
    // The backing context serves as the content view's superview coordinates, with y running up.
    content->displayTree(backing, force);
    NSGraphicsContext::setCurrentContext(previous);
    if (previous) previous->release();
    CGContextFlush(backing);
    // Hidden windows still draw into the backing store but are not presented.
    if (visible) WindowServer::Backend::present(native);
    pool->drain();
}

void NSWindow::displayIfNeeded() {
    // Skips drawing entirely when no visible view in the tree is dirty.
    if (content && content->treeNeedsDisplay()) draw(false);
}

// Redraws every view, marked or not.
void NSWindow::display() { draw(true); }

// A view's drawing may let go of another window: the windows are held until
// every one has drawn.
void WindowServer::Backend::displayWindows() {
    const std::vector<NSWindow*> windows(allWindows());
    for (NSWindow* window : windows) window->retain();
    for (NSWindow* window : windows) {
        // Only visible windows draw on a pass. Hidden ones keep their dirty marks until they are
        // shown.
        if (window->isVisible()) window->displayIfNeeded();
    }
    for (NSWindow* window : windows) window->release();
}

unsigned long WindowServer::nativeWindow(NSWindow* window) {
    return window ? Backend::windowId(window->native) : 0;
}

bool WindowServer::captureWindow(NSWindow* window, Image& image) {
    if (!window) return false;
    // A window with a native counterpart is captured by the backend; otherwise the pixels come
    // from the backing store.
    if (window->native) return Backend::capture(window->native, image);
    if (!window->backing) return false;
    // Rows are stepped by the context's own bytes per row, which need not equal the width times
    // four.
    const auto* rows = static_cast<const uint8_t*>(CGBitmapContextGetData(window->backing));
    const size_t stride = CGBitmapContextGetBytesPerRow(window->backing);
    // Uses the same at-least-1 clamp and truncation as the backing store, so the sizes match.
    image.width = int(std::max<CGFloat>(1, window->frameRect.size.width));
    image.height = int(std::max<CGFloat>(1, window->frameRect.size.height));
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(rows + size_t(y) * stride);
        // Keeps the low 24 bits of each pixel, which hold the colour channels, and drops alpha, so
        // 0xFF336699 becomes 0x336699.
        for (int x = 0; x < image.width; ++x) image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = row[x] & 0xFFFFFFu;
    }
    return true;
}
