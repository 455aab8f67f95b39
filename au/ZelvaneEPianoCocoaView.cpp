#include "ZelvaneEPianoCocoaView.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "AUWrapper.h"

namespace {

// Holds the view's recursive mutex for a scope.
class Locked {
public:
    explicit Locked(pthread_mutex_t& m) : mutex(m) { pthread_mutex_lock(&mutex); }
    ~Locked() { pthread_mutex_unlock(&mutex); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pthread_mutex_t& mutex;
};

// Key codes of the keyboard that become the editor's virtual-key codes.
struct VirtualKey {
    unsigned short keyCode;
    int virtualKey;
};
constexpr VirtualKey kVirtualKeys[] = {
    {36, 13},   // return
    {76, 13},   // keypad enter
    {48, 9},    // tab
    {51, 8},    // delete (backspace)
    {53, 27},   // escape
    {114, 47},  // help
    {115, 36},  // home
    {116, 33},  // page up
    {117, 46},  // forward delete
    {119, 35},  // end
    {121, 34},  // page down
    {123, 37},  // left arrow
    {124, 39},  // right arrow
    {125, 40},  // down arrow
    {126, 38},  // up arrow
};

// 0 for keys outside the table.
int virtualKeyFor(unsigned short keyCode) {
    for (const VirtualKey& key : kVirtualKeys) {
        if (key.keyCode == keyCode) return key.virtualKey;
    }
    return 0;
}

int modifierMask(NSEventModifierFlags flags) {
    int mask = 0;
    if (flags & NSEventModifierFlagShift) mask |= 1;
    if (flags & NSEventModifierFlagOption) mask |= 2;
    if (flags & NSEventModifierFlagCommand) mask |= 4;
    if (flags & NSEventModifierFlagControl) mask |= 8;
    return mask;
}

// Truncation toward zero that stays defined for any coordinate.
int truncated(CGFloat value) {
    if (std::isnan(value)) return 0;
    return int(std::clamp<CGFloat>(std::trunc(value), INT_MIN, INT_MAX));
}

}  // namespace

ZelvaneEPianoCocoaView* ZelvaneEPianoCocoaView::initWithPlugin(PluginInterface* plugin, AUWrapper* owner) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);

    wrapper = owner;
    ed = new AudioPluginEditor(dynamic_cast<PluginInterfaceExt*>(plugin));
    ed->os = new OSInterfaceBridge(this);
    ed->initScript();
    needsUpdate = YES;
    needsRepaint = YES;

    const CGFloat width = ed->getWidth();
    const CGFloat height = ed->getHeight();
    initWithFrame(NSMakeRect(0, 0, width, height));
    setHidden(NO);
    setPostsFrameChangedNotifications(YES);
    tickTimer = nullptr;

    auto* area = (new NSTrackingArea)
                     ->initWithRect(NSMakeRect(0, 0, width, height),
                                    NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveInKeyWindow,
                                    this, nullptr);
    addTrackingArea(area);
    area->release();

    openCocoaViews().push_back(this);
    return this;
}

void ZelvaneEPianoCocoaView::viewDidMoveToWindow() {
    if (tickTimer) {
        tickTimer->invalidate();
        tickTimer = nullptr;
    }
    if (NSWindow* w = window()) {
        w->setAcceptsMouseMovedEvents(YES);
        previousClock = 0;
        tickRemainder = 0;
        tickTimer =
            NSTimer::scheduledTimerWithTimeInterval(1.0 / 60.0, this, &ZelvaneEPianoCocoaView::tick, nullptr, YES);
    }
}

// Ticks the editor once per elapsed sixtieth of a second, at most once per
// fire: a late fire carries at most one tick to the next. A refresh the unit
// asked for reaches the editor just before a tick.
void ZelvaneEPianoCocoaView::tick(NSTimer*) {
    Locked lock(mutex);
    if (!wrapper) return;
    const double now = NSDate::timeIntervalSinceReferenceDate();
    // A clock set back must not hold the ticks off until it catches up.
    double acc = std::clamp((now - previousClock) * 60.0 + tickRemainder, 0.0, 2.0);
    while (acc > 1.0) {
        // Other threads raise the flag: read and clear it in one step.
        if (wrapper->refreshRequested.exchange(false)) ed->updateParams();
        ed->tick();
        acc -= 1.0;
    }
    tickRemainder = acc;
    previousClock = now;
    if (needsUpdate) {
        needsUpdate = NO;
        setNeedsDisplay(YES);
    }
}

// The view is opaque: every pixel it draws covers what the window showed
// before. RGB24 words (top byte unused) are drawn without alpha; premultiplied
// ARGB32 words go over black, the colour of a window nothing has drawn in yet.
void ZelvaneEPianoCocoaView::drawRect(NSRect) {
    Locked lock(mutex);
    if (!wrapper || !ed->getBitmap()) return;
    if (needsRepaint) {
        needsRepaint = NO;
        ed->paint();
    }
    const int w = ed->getWidth();
    const int h = ed->getHeight();
    const size_t width = size_t(std::max(w, 0));
    const size_t height = size_t(std::max(h, 0));
    char* pixels = ed->getBitmap();
    const bool alpha = ed->pixelsHaveAlpha();

    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, width * height * 4, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // The editor's words as they are, in native (little-endian) order.
    const CGBitmapInfo layout =
        kCGBitmapByteOrder32Little | (alpha ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst);
    CGImageRef image = CGImageCreate(width, height, 8, 32, width * 4, space, layout, provider, nullptr, false,
                                     kCGRenderingIntentDefault);
    CGDataProviderRelease(provider);
    CGColorSpaceRelease(space);

    NSGraphicsContext* graphics = NSGraphicsContext::currentContext();
    if (graphics && image) {
        auto context = static_cast<CGContextRef>(graphics->graphicsPort());
        // The image draws upright in unflipped space; undo the view's flip.
        CGContextTranslateCTM(context, 0, h);
        CGContextScaleCTM(context, 1, -1);
        CGContextSetInterpolationQuality(context, kCGInterpolationNone);
        CGContextSetBlendMode(context, kCGBlendModeNormal);
        const CGRect where = CGRectMake(bounds().origin.x, bounds().origin.y, w, h);
        if (alpha) {
            CGContextSetRGBFillColor(context, 0, 0, 0, 1);
            CGContextFillRect(context, where);
        }
        CGContextDrawImage(context, where, image);
    }
    CGImageRelease(image);
}

// ---- events

// The editor's point: the window location in view coordinates, moved by
// (-1, -2) and truncated.
template <class EditorCall>
void ZelvaneEPianoCocoaView::forward(NSEvent* event, EditorCall call) {
    flagsChanged(event);
    Locked lock(mutex);
    if (!wrapper) return;
    const NSPoint p = convertPoint(event->locationInWindow(), nullptr);
    call(truncated(p.x - 1), truncated(p.y - 2));
}

void ZelvaneEPianoCocoaView::mouseDown(NSEvent* e) { forward(e, [&](int x, int y) { ed->mouseDown(x, y, 1); }); }
void ZelvaneEPianoCocoaView::rightMouseDown(NSEvent* e) { forward(e, [&](int x, int y) { ed->mouseDown(x, y, 2); }); }
void ZelvaneEPianoCocoaView::otherMouseDown(NSEvent* e) { forward(e, [&](int x, int y) { ed->mouseDown(x, y, 4); }); }
void ZelvaneEPianoCocoaView::mouseUp(NSEvent* e) { forward(e, [&](int x, int y) { ed->mouseUp(x, y, 1); }); }
void ZelvaneEPianoCocoaView::rightMouseUp(NSEvent* e) { forward(e, [&](int x, int y) { ed->mouseUp(x, y, 2); }); }
void ZelvaneEPianoCocoaView::otherMouseUp(NSEvent* e) { forward(e, [&](int x, int y) { ed->mouseUp(x, y, 4); }); }
void ZelvaneEPianoCocoaView::mouseMoved(NSEvent* e) { forward(e, [&](int x, int y) { ed->mouseMove(x, y); }); }
void ZelvaneEPianoCocoaView::mouseDragged(NSEvent* e) { dragged(e); }
void ZelvaneEPianoCocoaView::rightMouseDragged(NSEvent* e) { dragged(e); }
void ZelvaneEPianoCocoaView::otherMouseDragged(NSEvent* e) { dragged(e); }

// Like every mouse handler it sends the modifiers first; the move follows.
void ZelvaneEPianoCocoaView::dragged(NSEvent* event) {
    flagsChanged(event);
    mouseMoved(event);
}

void ZelvaneEPianoCocoaView::scrollWheel(NSEvent* event) {
    forward(event, [&](int x, int y) {
        // A NaN delta counts as a movement.
        if (!(event->deltaX() == 0)) ed->mouseWheel(x, y, 0, float(event->deltaX()));
        if (!(event->deltaY() == 0)) ed->mouseWheel(x, y, 1, float(event->deltaY()));
    });
}

void ZelvaneEPianoCocoaView::keyDown(NSEvent* event) {
    forward(event, [&](int, int) {
        if (int key = virtualKeyFor(event->keyCode())) {
            ed->keyDown(key);
        } else {
            NSString* characters = event->characters();
            ed->textInput(characters ? characters->UTF8String() : "");
        }
    });
}

void ZelvaneEPianoCocoaView::keyUp(NSEvent* event) {
    forward(event, [&](int, int) {
        if (int key = virtualKeyFor(event->keyCode())) ed->keyUp(key);
    });
}

void ZelvaneEPianoCocoaView::flagsChanged(NSEvent* event) {
    Locked lock(mutex);
    if (!wrapper) return;
    ed->setModifiers(modifierMask(event->modifierFlags()));
}

// ---- requests from the editor and the unit

int ZelvaneEPianoCocoaView::setModal(BOOL modal) {
    if (NSWindow* w = window()) w->makeFirstResponder(modal ? this : nullptr);
    return 0;
}

void ZelvaneEPianoCocoaView::windowUpdate() {
    needsUpdate = YES;
    needsRepaint = YES;
}

void ZelvaneEPianoCocoaView::wrapperDeleted(AUWrapper* deleted) {
    Locked lock(mutex);
    if (deleted == wrapper) wrapper = nullptr;
}

void ZelvaneEPianoCocoaView::dealloc() {
    auto& views = openCocoaViews();
    views.erase(std::remove(views.begin(), views.end(), static_cast<AUWrapperView*>(this)), views.end());
    ed->closeScript();
    delete static_cast<OSInterfaceBridge*>(ed->os);
    ed->os = nullptr;
    delete ed;
    ed = nullptr;
    pthread_mutex_destroy(&mutex);
    NSView::dealloc();
}
