// The widget toolkit: widgets, event dispatch from the host, repaint
// bookkeeping, polling and small utilities. Dispatch state lives in root-table
// globals, which every function here names with :: so that a widget's own
// members never shadow them.

// Keys and modifier bits as the host sends them.
class Key {
    static MODIFIER_SHIFT = 1
    static MODIFIER_ALTERNATE = 2
    static MODIFIER_ALT = 2
    static MODIFIER_COMMAND = 4
    static MODIFIER_CONTROL = 8

    static BACK = 1
    static TAB = 2
    static CLEAR = 3
    static RETURN = 4
    static PAUSE = 5
    static ESCAPE = 6
    static SPACE = 7
    static NEXT = 8
    static END = 9
    static HOME = 10
    static LEFT = 11
    static UP = 12
    static RIGHT = 13
    static DOWN = 14
    static PAGEUP = 15
    static PAGEDOWN = 16
    static SELECT = 17
    static PRINT = 18
    static ENTER = 19
    static SNAPSHOT = 20
    static INSERT = 21
    static DELETE = 22
    static HELP = 23
    static NUMPAD0 = 24
    static NUMPAD1 = 25
    static NUMPAD2 = 26
    static NUMPAD3 = 27
    static NUMPAD4 = 28
    static NUMPAD5 = 29
    static NUMPAD6 = 30
    static NUMPAD7 = 31
    static NUMPAD8 = 32
    static NUMPAD9 = 33
    static MULTIPLY = 34
    static ADD = 35
    static SEPARATOR = 36
    static SUBTRACT = 37
    static DECIMAL = 38
    static DIVIDE = 39
    static F1 = 40
    static F2 = 41
    static F3 = 42
    static F4 = 43
    static F5 = 44
    static F6 = 45
    static F7 = 46
    static F8 = 47
    static F9 = 48
    static F10 = 49
    static F11 = 50
    static F12 = 51
    static NUMLOCK = 52
    static SCROLL = 53
    static SHIFT = 54
    static CONTROL = 55
    static ALT = 56
    static EQUALS = 57
    static COMMA = 188
    static DASH = 189
    static PERIOD = 190
}

// Colours of the toolkit's own widgets.
COLOR_BUTTON_INACTIVE := Color(0x000000, 200)
COLOR_BUTTON_INACTIVE_RING := Color(0xFFFFFF, 50)
COLOR_BUTTON_ACTIVE_RING := Color(0xAAAAFF, 255)
COLOR_BUTTON_TEXT := Color(0xFFFFFF, 255)
COLOR_BUTTON_DEFAULT := Color(0x2244255, 192)
COLOR_COMBO_TRIANGLE := Color(0xFFFFFF, 200)
COLOR_COMBO_TEXT := Color(0xFFFFFF, 255)
COLOR_COMBO_MENU_BACKGROUND := Color(0x000000, 200)
COLOR_COMBO_MENU_EDGE := Color(0x000000, 255)
COLOR_COMBO_MENU_TEXT := Color(0xFFFFFF, 255)
COLOR_COMBO_MENU_SELECTION_TEXT := Color(0x000000, 255)

eurostileFontName := "Eurostile LT Std Demi"
trebuchetFontName := "Trebuchet MS"
tooltipFontName := "Arial"

// Ticks and pixels within which a second click counts as a double click.
DOUBLE_CLICK_TICKS := 24
DOUBLE_CLICK_DISTANCE := 5
// Ticks a widget is hovered before its tooltip shows.
TOOLTIP_DELAY_TICKS := 30

// Dispatch state.
mainWidget := null
mouseGrabber := []        // widgets holding the mouse; the last one wins
wheelFocus := null
keyboardGrabber := null
pollWidgets := []         // instances (tick()) or functions run on every tick
pollOnceWidgets := []     // the same, run on the next tick only
frameCounter := 0
lastClickFrame := -1000
lastClickPoint := [-1000, -1000, -1000]
mousePosX := 0
mousePosY := 0
modifiers := 0
tooltipWidget := null
hoverChain := []          // hovered widgets, deepest first
drawRegion := null
updateRegions := []       // [x, y, w, h] rectangles to repaint besides widgets
firstPaintDone := false
debugDrawing := false     // outline every widget as it paints
showRepaints := false     // outline what each paint redrew (paintOverlay)
repaintOutlines := []
overlayBox := null
measureImage := null      // a painter for measuring text outside paint
measurePainter := null

// Utilities

function isInside(pt, rect) {
    return pt[0] >= rect[0] && pt[1] >= rect[1] && pt[0] < rect[0] + rect[2] && pt[1] < rect[1] + rect[3]
}

// Value mappings between 0..1 and a range a..b: linear, logarithmic (a and b
// above 0) and a cubic volume curve.
function mapLinear(x, a, b) {
    return a + (b - a) * x
}

function unmapLinear(y, a, b) {
    if (b == a)
        return 0.0
    return (y - a).tofloat() / (b - a)
}

function mapLog(x, a, b) {
    return a * pow(b.tofloat() / a, x)
}

function unmapLog(y, a, b) {
    return log(y.tofloat() / a) / log(b.tofloat() / a)
}

function mapVol(x, a, b) {
    return a + (b - a) * x * x * x
}

function unmapVol(y, a, b) {
    var t = unmapLinear(y, a, b)
    if (t <= 0.0)
        return 0.0
    return pow(t, 1.0 / 3.0)
}

// Gain from decibels and back; silence reads as -144 dB.
function fromDb(x) {
    return pow(10.0, x / 20.0)
}

function toDb(x) {
    if (x <= 0.0000001)
        return -144.0
    return 20.0 * log10(x)
}

function clamp(x, a, b) {
    if (x < a)
        return a
    if (x > b)
        return b
    return x
}

function clamp01(x) {
    return clamp(x, 0.0, 1.0)
}

function clamp02(x) {
    return clamp(x, 0.0, 2.0)
}

function classOf(p) {
    var t = typeof p
    if (t == "instance")
        return p.getclass()
    if (t == "class")
        return p
    return null
}

// The root-table name of p's class, or its type name.
function nameOf(p) {
    var c = classOf(p)
    if (c != null) {
        foreach (name, value in ::getroottable())
            if (value == c)
                return name
    }
    return typeof p
}

function indexOf(list, item) {
    foreach (i, entry in list)
        if (entry == item)
            return i
    return null
}

function removeItem(list, item) {
    var i = indexOf(list, item)
    if (i != null)
        list.remove(i)
}

function quit() {
    if (::mainWidget != null)
        ::mainWidget.destroy()
    ::mainWidget = null
}

// Runs f (an instance's tick() or a function) once, on the next tick.
function executeLater(f) {
    ::pollOnceWidgets.append(f)
}

function enablePoll(a) {
    if (indexOf(::pollWidgets, a) == null)
        ::pollWidgets.append(a)
    if (typeof a == "instance")
        a.hasPoll = true
}

function disablePoll(a) {
    removeItem(::pollWidgets, a)
    if (typeof a == "instance")
        a.hasPoll = false
}

function runPollEntry(entry) {
    if (typeof entry == "instance")
        entry.tick()
    else
        entry()
}

// A painter for text measurement when no paint is running.
function textMeasurer() {
    if (::measurePainter == null) {
        ::measureImage = Image(Image.ARGB32, 1, 1)
        ::measurePainter = Painter(::measureImage)
    }
    return ::measurePainter
}

// A list of functions called as one: each gets the call's arguments.
class FunctionList {
    functions = null

    constructor(...) {
        functions = []
        for (var i = 0; i < vargc; i += 1)
            functions.append(vargv[i])
    }

    function add(f) {
        functions.append(f)
        return this
    }

    function remove(f) {
        removeItem(functions, f)
    }

    function len() {
        return functions.len()
    }

    function _call(thisobj, ...) {
        var args = [thisobj]
        for (var i = 0; i < vargc; i += 1)
            args.append(vargv[i])
        foreach (f in clone functions)
            f.acall(args)
    }
}

// A set of pixels (pixman region) with an origin that painting moves around.
class PixmanRegion {
    id = null
    ox = 0
    oy = 0

    constructor() {
        id = pixman_region32_t_create()
        autodelete(id, "pixman_region32_t")
    }

    function reset() {
        pixman_region32_clear(id)
        ox = 0
        oy = 0
    }

    function translate(dx, dy) {
        ox += dx
        oy += dy
    }

    // Adds the rectangle, widened to whole pixels.
    function rect(x, y, w, h) {
        var x0 = floor(x + ox)
        var y0 = floor(y + oy)
        pixman_region32_add_rectangle(id, x0, y0, ceil(x + ox + w) - x0, ceil(y + oy + h) - y0)
    }

    function overlaps(x, y, w, h) {
        var x0 = floor(x + ox)
        var y0 = floor(y + oy)
        return pixman_region32_overlaps(id, x0, y0, ceil(x + ox + w) - x0, ceil(y + oy + h) - y0)
    }
}

drawRegion = PixmanRegion()

// Something that lives in the widget tree: parent, children, polling and the
// callbacks a panel hangs on it (a function or a FunctionList, called with
// the object).
class ActionObject {
    par = null
    children = null
    hasPoll = false
    onChange = null
    onClick = null
    onMouseUp = null

    constructor(par_) {
        children = []
        par = par_
        if (par_ != null)
            par_.children.append(this)
    }

    function tick() {
    }

    function enablePoll() {
        ::enablePoll(this)
    }

    function disablePoll() {
        ::disablePoll(this)
    }

    function destroy() {
        while (children.len() > 0)
            children.top().destroy()
        ::disablePoll(this)
        removeItem(::pollOnceWidgets, this)
        if (par != null)
            removeItem(par.children, this)
        par = null
    }

    function destroyLater() {
        var self = this
        executeLater(function() : (self) {
            self.destroy()
        })
    }
}

class Widget extends ActionObject {
    x = 0
    y = 0
    w = 0
    h = 0
    visible = true
    opaque = false
    enabled = true
    isCached = false
    isStaticContent = false
    needsRedraw = true
    updateOnHover = false
    blocksMouse = false
    autoGrabMouse = true
    clickOnce = false
    hasGrab = false
    grabbedByPress = false
    acceptsWheel = false
    hovered = false
    param = -1
    tooltipText = null
    fontType = "Arial"
    fontSize = 12
    ownerDraw = null  // function(widget, painter) drawn instead of paint(p)
    cache = null      // offscreen Image of a cached widget

    constructor(par_) {
        ActionObject.constructor(par_)
    }

    // Geometry: x and y are relative to the parent.

    function setGeometry(nx, ny, nw, nh) {
        var sizeChanged = nw != w || nh != h
        updateArea()
        x = nx
        y = ny
        w = nw
        h = nh
        if (sizeChanged) {
            cache = null
            resized()
        }
        update()
    }

    function setSize(nw, nh) {
        setGeometry(x, y, nw, nh)
    }

    function moveTo(nx, ny) {
        setGeometry(nx, ny, w, h)
    }

    function centerOn(cx, cy) {
        moveTo(cx - w / 2, cy - h / 2)
    }

    function right() {
        return x + w
    }

    function bottom() {
        return y + h
    }

    function globalX() {
        return par == null ? x : x + par.globalX()
    }

    function globalY() {
        return par == null ? y : y + par.globalY()
    }

    // A point in the editor's coordinates, in this widget's.
    function translateX(gx) {
        return gx - globalX()
    }

    function translateY(gy) {
        return gy - globalY()
    }

    function topLevel() {
        return par == null ? this : par.topLevel()
    }

    // Whether a point in this widget's coordinates lies inside it.
    function contains(px, py) {
        return px >= 0 && py >= 0 && px < w && py < h
    }

    // The deepest visible widget under a point in this widget's coordinates.
    function widgetAt(px, py) {
        for (var i = children.len() - 1; i >= 0; i -= 1) {
            var c = children[i]
            if (c.visible && c.contains(px - c.x, py - c.y))
                return c.widgetAt(px - c.x, py - c.y)
        }
        return this
    }

    function raise() {
        if (par == null)
            return
        removeItem(par.children, this)
        par.children.append(this)
        update()
    }

    function raiseRecursive() {
        raise()
        if (par != null)
            par.raiseRecursive()
    }

    function setVisible(v) {
        if (v == visible)
            return
        if (!v) {
            updateArea()
            releaseMouse()
        }
        visible = v
        if (v)
            update()
    }

    function show() {
        setVisible(true)
    }

    function hide() {
        setVisible(false)
    }

    function isOpaque() {
        return opaque
    }

    function resized() {
    }

    // Repaint requests

    function update() {
        if (!visible)
            return
        needsRedraw = true
        if (isStaticContent && par != null)
            par.update()
        ::update()
    }

    // Asks for a repaint of the area the widget covers now, e.g. before it moves.
    function updateArea() {
        if (visible && w > 0 && h > 0)
            updateRegion(globalX(), globalY(), w, h)
    }

    // Painting

    function paint(p) {
    }

    function debugDraw(p) {
        p.setColor(1.0, 0.0, 0.0, 0.8)
        p.setLineWidth(1)
        p.recti(0, 0, w, h)
        p.stroke()
    }

    function paintContent(p) {
        if (ownerDraw != null)
            ownerDraw(this, p)
        else
            paint(p)
    }

    // Paints what the clip allows: this widget and its children where they
    // meet the region being redrawn.
    function internalPaint(p) {
        if (!visible)
            return
        p.push()
        p.translate(x, y)
        ::drawRegion.translate(x, y)
        if (::drawRegion.overlaps(0, 0, w, h)) {
            if (isCached)
                paintCached(p)
            else
                paintContent(p)
            foreach (c in children)
                if (!isCached || !c.isStaticContent)
                    c.internalPaint(p)
            if (::debugDrawing)
                debugDraw(p)
        }
        needsRedraw = false
        ::drawRegion.translate(-x, -y)
        p.pop()
    }

    // Paints this widget and every child whole, with no region test.
    function paintTree(p) {
        if (!visible)
            return
        p.push()
        p.translate(x, y)
        paintContent(p)
        foreach (c in children)
            c.paintTree(p)
        needsRedraw = false
        p.pop()
    }

    // A cached widget keeps its own drawing and that of its static-content
    // children in an offscreen image, redrawn only when it was updated.
    function paintCached(p) {
        if (cache == null || cache.width != w || cache.height != h) {
            cache = Image(isOpaque() ? Image.RGB24 : Image.ARGB32, w, h)
            needsRedraw = true
        }
        if (needsRedraw) {
            var cp = Painter(cache)
            if (cache.format == Image.RGB24) {
                // Drawn over, not cleared: a cleared RGB24 pixel has a zero
                // top byte, which the screen takes over when it copies the
                // cache, and a view reading ARGB shows it as transparent.
                cp.setColor(0.0, 0.0, 0.0, 1.0)
                cp.paint()
            } else {
                cp.setOperator(Painter.CLEAR)
                cp.paint()
                cp.setOperator(Painter.OVER)
            }
            paintContent(cp)
            foreach (c in children)
                if (c.isStaticContent)
                    c.paintTree(cp)
        }
        p.drawImage(cache, 0, 0)
    }

    // Mouse dispatch. Points are in this widget's coordinates.

    // The topmost visible, enabled child under the point, or null.
    function childAt(px, py) {
        for (var i = children.len() - 1; i >= 0; i -= 1) {
            var c = children[i]
            if (c.visible && c.enabled && c.contains(px - c.x, py - c.y))
                return c
        }
        return null
    }

    // Offers a press to the child under the point first, then to this widget.
    // Answers the widget that took it, or null.
    function internalMouseDown(px, py, b) {
        return routePress(px, py, b, false)
    }

    function internalDoubleClick(px, py, b) {
        return routePress(px, py, b, true)
    }

    function routePress(px, py, b, double) {
        if (!visible || !enabled)
            return null
        var c = childAt(px, py)
        if (c != null) {
            var handler = c.routePress(px - c.x, py - c.y, b, double)
            if (handler != null)
                return handler
        }
        var answer = double ? mouseDoubleClick(px, py, b) : mouseDown(px, py, b)
        if (typeof answer != "bool") {
            ::print("warning: mouseDown should return a boolean value, assuming " + (answer ? "true" : "false") + "\n")
            answer = answer ? true : false
        }
        if (answer && autoGrabMouse && !hasGrab) {
            grabMouse()
            grabbedByPress = true
        }
        if (answer || blocksMouse)
            return this
        return null
    }

    // A widget holding the mouse gets the release itself; otherwise it goes
    // to the child under the point first.
    function internalMouseUp(px, py, b) {
        if (hasGrab) {
            var answer = mouseUp(px, py, b)
            if (grabbedByPress)
                releaseMouse()
            return answer
        }
        var c = childAt(px, py)
        if (c != null && c.internalMouseUp(px - c.x, py - c.y, b))
            return true
        return mouseUp(px, py, b) || blocksMouse
    }

    function internalMouseMove(px, py) {
        if (hasGrab)
            return mouseMove(px, py)
        var c = childAt(px, py)
        if (c != null && c.internalMouseMove(px - c.x, py - c.y))
            return true
        return mouseMove(px, py)
    }

    function internalMouseWheel(px, py, axis, distance) {
        return mouseWheel(px, py, axis, distance)
    }

    function internalMouseEnter() {
        hovered = true
        if (acceptsWheel && enabled)
            ::wheelFocus = this
        if (toolTip() != null && ::mouseGrabber.len() == 0)
            tooltipShow(this, true)
        if (updateOnHover)
            update()
        mouseEnter()
    }

    function internalMouseExit() {
        hovered = false
        if (::wheelFocus == this)
            ::wheelFocus = null
        tooltipShow(this, false)
        if (updateOnHover)
            update()
        mouseExit()
    }

    // Handlers a widget overrides; mouse handlers answer whether they took the event.
    function mouseDown(px, py, b) {
        return false
    }

    // A double click is a press unless the widget makes more of it.
    function mouseDoubleClick(px, py, b) {
        return mouseDown(px, py, b)
    }

    function mouseUp(px, py, b) {
        return false
    }

    function mouseMove(px, py) {
        return false
    }

    function mouseWheel(px, py, axis, distance) {
        return false
    }

    function mouseEnter() {
    }

    function mouseExit() {
    }

    function keyDown(key) {
        return false
    }

    function keyUp(key) {
        return false
    }

    function textInput(str) {
        return false
    }

    // Mouse capture: while held, every mouse event comes here.
    function grabMouse() {
        if (hasGrab)
            return
        ::mouseGrabber.append(this)
        hasGrab = true
    }

    function releaseMouse() {
        if (!hasGrab)
            return
        removeItem(::mouseGrabber, this)
        hasGrab = false
        grabbedByPress = false
    }

    // Parameters and tooltips

    function bindParam(paramName) {
        param = getParamIndexFromId(paramName)
        if (param == -1)
            ::print("parameter not found: " + paramName + "\n")
    }

    function setTooltip(text) {
        tooltipText = text
    }

    // The tooltip's text, or null for none.
    function toolTip() {
        return tooltipText
    }

    function destroy() {
        updateArea()
        releaseMouse()
        if (::keyboardGrabber == this)
            ::keyboardGrabber = null
        if (::wheelFocus == this)
            ::wheelFocus = null
        tooltipShow(this, false)
        removeItem(::hoverChain, this)
        ActionObject.destroy()
    }
}

// Text near the pointer, shown after the widget under it was hovered for a while.
class TooltipWidget extends Widget {
    counter = 0
    shouldShow = false
    owner = null
    text = ""

    constructor(par) {
        Widget.constructor(par)
        visible = false
        fontType = ::tooltipFontName
        fontSize = 11
    }

    // Starts the delay for owner's tooltip.
    function showFor(widget) {
        if (owner != widget)
            hide()
        owner = widget
        counter = 0
        shouldShow = true
        enablePoll()
    }

    // Hides the tooltip when it belongs to widget.
    function cancel(widget) {
        if (owner != widget)
            return
        shouldShow = false
        counter = 0
        disablePoll()
        hide()
        owner = null
    }

    function tick() {
        if (!shouldShow)
            return
        counter += 1
        if (counter >= ::TOOLTIP_DELAY_TICKS) {
            shouldShow = false
            disablePoll()
            showDelayed()
        }
    }

    // Places the text below the pointer, inside the parent, and shows it.
    function showDelayed() {
        if (owner == null || par == null)
            return
        text = owner.toolTip()
        if (text == null)
            return
        var m = textMeasurer()
        m.setFont(fontType)
        m.setFontSize(fontSize)
        var size = m.textSize(text)
        var tw = (size[0] + 10).tointeger()
        var th = (size[1] + 6).tointeger()
        var tx = clamp(::mousePosX - par.globalX(), 0, par.w - tw)
        var ty = ::mousePosY - par.globalY() + 18
        if (ty + th > par.h)
            ty = ::mousePosY - par.globalY() - th - 4
        setGeometry(tx, clamp(ty, 0, par.h - th), tw, th)
        raise()
        show()
    }

    // The tooltip never takes the mouse or changes what is hovered.
    function contains(px, py) {
        return false
    }

    function paint(p) {
        p.setColor(1.0, 1.0, 0.88, 0.95)
        p.rect(0, 0, w, h)
        p.fill()
        p.setColor(0.0, 0.0, 0.0, 0.6)
        p.setLineWidth(1)
        p.recti(0, 0, w, h)
        p.stroke()
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(0.0, 0.0, 0.0)
        p.drawTextRectPos(5, 0, w - 10, h, text, 0.0, 0.5)
    }
}

// Shows (after the delay) or hides the tooltip of handler.
function tooltipShow(handler, show) {
    if (handler == null)
        return
    if (!show) {
        if (::tooltipWidget != null)
            ::tooltipWidget.cancel(handler)
        return
    }
    if (::mainWidget == null || handler.toolTip() == null)
        return
    if (::tooltipWidget == null || ::tooltipWidget.par != ::mainWidget)
        ::tooltipWidget = TooltipWidget(::mainWidget)
    ::tooltipWidget.showFor(handler)
}

class Label extends Widget {
    text = ""
    color = null
    align = 0  // Painter.ALIGN_LEFT, ALIGN_CENTER or ALIGN_RIGHT

    constructor(par, text_) {
        Widget.constructor(par)
        text = text_ == null ? "" : text_
        color = COLOR_BUTTON_TEXT
        autoGrabMouse = false
    }

    function setText(t) {
        if (t == text)
            return
        text = t
        update()
    }

    function setColor(c) {
        color = c
        update()
    }

    function displayText() {
        return text
    }

    function paint(p) {
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(color)
        p.drawTextRectPos(0, 0, w, h, displayText(), align * 0.5, 0.5)
    }
}

// A one-line text editor. A double click (or startEdit) begins editing with
// the whole text selected, so that typing replaces it: the label then holds
// the keyboard and the mouse, and the view is made modal so that keys reach
// it; return or enter keeps the text, escape restores it, and a press outside
// keeps it too.
class EditLabel extends Label {
    static EDIT_KEYS = ["left", "right", "up", "down", "backspace", "delete", "return", "enter", "escape"]

    editing = false
    cursor = 0
    allSelected = false
    original = ""
    onEnter = null   // called with the label when an edit is kept
    onCancel = null  // called with the label when an edit is dropped

    constructor(par_, text_) {
        Label.constructor(par_, text_)
        fontType = ::trebuchetFontName
        autoGrabMouse = false
    }

    function startEdit() {
        if (editing)
            return
        editing = true
        original = text
        cursor = text.len()
        allSelected = true
        ::keyboardGrabber = this
        grabMouse()
        ::setModal(true)
        update()
    }

    function finishEdit(keep) {
        if (!editing)
            return
        editing = false
        if (::keyboardGrabber == this)
            ::keyboardGrabber = null
        releaseMouse()
        ::setModal(false)
        if (!keep)
            text = original
        update()
        var callback = keep ? onEnter : onCancel
        if (callback != null)
            callback(this)
    }

    function mouseDoubleClick(px, py, b) {
        startEdit()
        return true
    }

    function mouseDown(px, py, b) {
        if (!editing)
            return false
        if (!contains(px, py)) {
            finishEdit(true)
            return true
        }
        cursor = cursorAt(px)
        allSelected = false
        update()
        return true
    }

    // The character boundary nearest to px.
    function cursorAt(px) {
        var m = textMeasurer()
        m.setFont(fontType)
        m.setFontSize(fontSize)
        var start = textStart(m)
        for (var i = 0; i < text.len(); i += 1) {
            var left = m.textSize(text.slice(0, i))[0]
            var right = m.textSize(text.slice(0, i + 1))[0]
            if (px < start + (left + right) / 2)
                return i
        }
        return text.len()
    }

    function textStart(m) {
        return (w - m.textSize(text)[0]) * align * 0.5
    }

    function keyDown(key) {
        // A key the editor does not use leaves it as it was, selection included.
        if (!editing || indexOf(EditLabel.EDIT_KEYS, key) == null)
            return false
        if (allSelected) {
            // The first key ends the selection: arrows collapse it to one
            // end, the erasing keys take the whole text.
            allSelected = false
            switch (key) {
            case "left":
            case "up":
                cursor = 0
                update()
                return true
            case "right":
            case "down":
                cursor = text.len()
                update()
                return true
            case "backspace":
            case "delete":
                text = ""
                cursor = 0
                update()
                return true
            }
        }
        switch (key) {
        case "left":
            cursor = cursor > 0 ? cursor - 1 : 0
            break
        case "right":
            cursor = cursor < text.len() ? cursor + 1 : text.len()
            break
        case "up":
            cursor = 0
            break
        case "down":
            cursor = text.len()
            break
        case "backspace":
            if (cursor > 0) {
                text = text.slice(0, cursor - 1) + text.slice(cursor)
                cursor -= 1
            }
            break
        case "delete":
            if (cursor < text.len())
                text = text.slice(0, cursor) + text.slice(cursor + 1)
            break
        case "return":
        case "enter":
            finishEdit(true)
            return true
        case "escape":
            finishEdit(false)
            return true
        default:
            return false
        }
        update()
        return true
    }

    // Typed text goes in at the cursor. Text that leaves nothing to insert
    // (a key without text) is not taken and keeps the selection.
    function textInput(str) {
        if (!editing)
            return false
        var clean = typedText(str)
        if (clean == "")
            return false
        if (allSelected) {
            allSelected = false
            text = ""
            cursor = 0
        }
        text = text.slice(0, cursor) + clean + text.slice(cursor)
        cursor += clean.len()
        update()
        return true
    }

    function paint(p) {
        p.setFont(fontType)
        p.setFontSize(fontSize)
        if (editing) {
            p.setColor(0.0, 0.0, 0.0, 0.7)
            p.rect(0, 0, w, h)
            p.fill()
            if (allSelected) {
                p.setColor(COLOR_BUTTON_ACTIVE_RING)
                p.rect(textStart(p), 2, p.textSize(text)[0], h - 4)
                p.fill()
            }
        }
        p.setColor(allSelected ? COLOR_COMBO_MENU_SELECTION_TEXT : color)
        p.drawTextRectPos(0, 0, w, h, text, align * 0.5, 0.5)
        if (editing && !allSelected) {
            var caret = textStart(p) + p.textSize(text.slice(0, cursor))[0]
            p.setLineWidth(1)
            p.line(floor(caret) + 0.5, 2, floor(caret) + 0.5, h - 2)
            p.stroke()
        }
    }

    function destroy() {
        if (editing)
            finishEdit(false)
        Label.destroy()
    }
}

// The characters of str that a text editor inserts: control characters are
// dropped, and so are the private-use characters U+F700 to U+F8FF that some
// views send as the text of function, arrow and other keys without text.
function typedText(str) {
    var clean = ""
    var n = str.len()
    for (var i = 0; i < n; i += 1) {
        var ch = str[i] & 0xFF
        if (ch == 0xEF && i + 2 < n && (str[i + 1] & 0xFF) >= 0x9C && (str[i + 1] & 0xFF) <= 0xA3) {
            i += 2
            continue
        }
        if (ch >= 32 && ch != 127)
            clean += ch.tochar()
    }
    return clean
}

class ImageWidget extends Widget {
    img = null

    constructor(par, img_) {
        Widget.constructor(par)
        img = img_
        autoGrabMouse = false
        if (img_ != null)
            opaque = img_.format == Image.RGB24
    }

    function setImage(i) {
        img = i
        update()
    }

    function paint(p) {
        if (img == null)
            return
        if (img.width == w && img.height == h)
            p.drawImage(img, 0, 0)
        else
            p.drawImageRect(img, 0, 0, w, h)
    }
}

class Button extends Widget {
    text = ""
    pressed = false
    isDefault = false  // drawn as the panel's default action

    constructor(par) {
        Widget.constructor(par)
        fontType = ::eurostileFontName
        fontSize = 11
        updateOnHover = true
    }

    function setText(t) {
        text = t
        update()
    }

    function mouseDown(px, py, b) {
        pressed = true
        update()
        if (clickOnce)
            click()
        return true
    }

    function mouseUp(px, py, b) {
        if (!pressed)
            return false
        pressed = false
        update()
        if (!clickOnce && contains(px, py))
            click()
        if (onMouseUp != null)
            onMouseUp(this)
        return true
    }

    function click() {
        if (onClick != null)
            onClick(this)
    }

    function highlighted() {
        return pressed || hovered
    }

    function paintFrame(p) {
        p.roundRect(0.5, 0.5, w - 1, h - 1, 3)
        p.setColor(isDefault ? COLOR_BUTTON_DEFAULT : COLOR_BUTTON_INACTIVE)
        p.fillPreserve()
        p.setLineWidth(1)
        p.setColor(highlighted() ? COLOR_BUTTON_ACTIVE_RING : COLOR_BUTTON_INACTIVE_RING)
        p.stroke()
    }

    function paint(p) {
        paintFrame(p)
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(COLOR_BUTTON_TEXT)
        p.drawTextRect(0, 0, w, h, text, Painter.ALIGN_CENTER)
    }
}

// A button that stays in or out. Bound to a parameter, it writes 1.0 or 0.0
// in one automation gesture.
class ToggleButton extends Button {
    checked = false

    constructor(par) {
        Button.constructor(par)
    }

    function bindParam(paramName) {
        Widget.bindParam(paramName)
        if (param > -1)
            checked = getParameter(param) >= 0.5
    }

    function setChecked(v) {
        if (v == checked)
            return
        checked = v
        update()
    }

    function click() {
        setChecked(!checked)
        if (param > -1) {
            automateStart(param)
            setParameter(param, checked ? 1.0 : 0.0)
            automateEnd(param)
        }
        if (onChange != null)
            onChange(this)
        Button.click()
    }

    function highlighted() {
        return checked || pressed || hovered
    }

    function paint(p) {
        Button.paint(p)
        if (checked) {
            p.setColor(COLOR_BUTTON_ACTIVE_RING)
            p.circle(h / 2.0, h / 2.0, 2.5)
            p.fill()
        }
    }
}

// Steps a combo box (usually a PresetCombo) to its next or previous item.
class PresetButton extends Button {
    combo = null
    step = 1

    constructor(par) {
        Button.constructor(par)
    }

    function setCombo(c, direction) {
        combo = c
        step = direction < 0 ? -1 : 1
    }

    function click() {
        if (combo != null) {
            if (step > 0)
                combo.nextItem()
            else
                combo.previousItem()
        }
        Button.click()
    }

    function paint(p) {
        paintFrame(p)
        var cx = w / 2.0
        var cy = h / 2.0
        p.setColor(COLOR_COMBO_TRIANGLE)
        p.moveTo(cx - 3 * step, cy - 4)
        p.lineTo(cx + 3 * step, cy)
        p.lineTo(cx - 3 * step, cy + 4)
        p.closePath()
        p.fill()
    }
}

// A button drawn from two images (up and down) with its text in clr.
class ThemeButton extends Button {
    imgUp = null
    imgDown = null
    textColor = null

    constructor(par, img, img2, clr) {
        Button.constructor(par)
        imgUp = img
        imgDown = img2
        textColor = clr == null ? COLOR_BUTTON_TEXT : clr
    }

    function paint(p) {
        var face = pressed && imgDown != null ? imgDown : imgUp
        if (face == null)
            paintFrame(p)
        else
            p.drawImageRect(face, 0, 0, w, h)
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(textColor)
        p.drawTextRect(0, 0, w, h, text, Painter.ALIGN_CENTER)
    }
}

// Rules shared by the parameter-bound value widgets (sliders and value
// boxes): each change of the parameter from the mouse lies inside one
// automation gesture, so that hosts record it.
ValueRules := {
    function resetHeld() {
        return (::modifiers & (Key.MODIFIER_CONTROL | Key.MODIFIER_COMMAND)) != 0
    }

    function fineHeld() {
        return (::modifiers & Key.MODIFIER_SHIFT) != 0
    }

    function setValue(w, v) {
        w.oldval = w.value
        w.value = ::clamp01(v)
        if (w.param > -1)
            ::setParameter(w.param, w.value)
        if (w.onChange != null)
            w.onChange(w)
        w.update()
    }

    // One complete edit: gesture start, the new value, gesture end.
    function edit(w, v) {
        if (w.param > -1)
            ::automateStart(w.param)
        w.setValue(v)
        if (w.param > -1)
            ::automateEnd(w.param)
    }

    function bindParam(w) {
        if (w.param < 0)
            return
        w.defaultValue = ::getParameterDefault(w.param)
        w.value = w.defaultValue
    }

    // A press resets (with control or command) or starts a drag gesture.
    function press(w, px, py) {
        if (w.pressed)
            return false
        if (resetHeld() && w.defaultValue != null && w.param > -1) {
            edit(w, w.defaultValue)
            w.update()
            if (w.onMouseUp != null)
                w.onMouseUp(w)
            return true
        }
        w.lastX = px
        w.lastY = py
        w.pressed = true
        if (w.param > -1)
            ::automateStart(w.param)
        w.update()
        return true
    }

    // Moves the value by the pointer's travel along the widget's axis, a
    // full travel being the whole range (3.6 times as far with shift). Past
    // either end the anchor moves with the pointer, so that the value turns
    // back as soon as the pointer does.
    function drag(w, px, py) {
        if (!w.pressed)
            return false
        if (resetHeld()) {
            w.lastX = px
            w.lastY = py
            return false
        }
        var travel = w.travel().tofloat()
        if (travel <= 0.0)
            return true
        var scale = fineHeld() ? 3.6 : 1.0
        var target = ::clamp01(w.value + w.pointerTravel(px, py) / travel / scale)
        w.moveAnchor((target - w.value) * travel * scale)
        w.setValue(target)
        return true
    }

    function release(w) {
        if (!w.pressed)
            return false
        w.pressed = false
        if (w.param > -1)
            ::automateEnd(w.param)
        w.update()
        if (w.onMouseUp != null)
            w.onMouseUp(w)
        return true
    }

    function wheel(w, distance) {
        var base = w.param > -1 ? ::getParameter(w.param) : w.value
        var step = distance * (fineHeld() ? 0.01 : 0.036)
        edit(w, ::clamp01(base + step))
        return true
    }

    // Typed text: the parameter parses it; an unbound widget takes a number.
    function fromString(w, s) {
        if (w.param > -1) {
            ::automateStart(w.param)
            ::setParamFromEdit(w.param, s)
            ::automateEnd(w.param)
            w.oldval = w.value
            w.value = ::getParameter(w.param)
            if (w.onChange != null)
                w.onChange(w)
            w.update()
            return
        }
        try {
            w.setValue(s.tofloat())
        } catch (e) {
        }
    }

    // The value's text: the parameter's own, or the number.
    function text(w) {
        if (w.param > -1)
            return ::getParamString(w.param)
        return ::format("%.2f", w.value)
    }
}

// The vertical slider: the handle image travels the widget's height, and
// dragging moves the value by the pointer's travel against the handle's.
class Slider extends Widget {
    value = 0.0
    oldval = 0.0
    defaultValue = null
    lastX = 0
    lastY = 0
    pressed = false
    imgHandle = null
    editLabel = null  // a label showing (and, an EditLabel, taking) the value as text

    constructor(par, img) {
        Widget.constructor(par)
        imgHandle = img
        acceptsWheel = true
    }

    function bindParam(paramName) {
        Widget.bindParam(paramName)
        ValueRules.bindParam(this)
        showValueText()
    }

    function setValue(v) {
        ValueRules.setValue(this, v)
        showValueText()
    }

    function setValueFromString(s) {
        ValueRules.fromString(this, s)
        showValueText()
    }

    // Links a label that shows the value; an EditLabel also takes typed values.
    function setEditLabel(label) {
        editLabel = label
        var slider = this
        if (label instanceof EditLabel)
            label.onEnter = function(l) : (slider) {
                slider.setValueFromString(l.text)
            }
        showValueText()
    }

    function showValueText() {
        if (editLabel != null && !(editLabel instanceof EditLabel && editLabel.editing))
            editLabel.setText(ValueRules.text(this))
    }

    // The handle's size along the axis of travel.
    function handleExtent() {
        return imgHandle == null ? 14 : imgHandle.height
    }

    function travel() {
        return h - handleExtent()
    }

    // Pointer travel since the anchor, positive towards higher values.
    function pointerTravel(px, py) {
        return lastY - py
    }

    function moveAnchor(amount) {
        lastY -= amount
    }

    function mouseDown(px, py, b) {
        return ValueRules.press(this, px, py)
    }

    function mouseMove(px, py) {
        return ValueRules.drag(this, px, py)
    }

    function mouseUp(px, py, b) {
        return ValueRules.release(this)
    }

    function mouseDoubleClick(px, py, b) {
        if (defaultValue == null)
            return mouseDown(px, py, b)
        ValueRules.edit(this, defaultValue)
        return true
    }

    function mouseWheel(px, py, axis, distance) {
        return ValueRules.wheel(this, distance)
    }

    // Where the handle's top-left corner sits.
    function handlePosition() {
        var t = travel() > 0 ? travel() : 0
        return [0, (1.0 - value) * t]
    }

    function paintTrack(p) {
        p.setColor(0.0, 0.0, 0.0, 0.5)
        p.roundRect(w / 2.0 - 2, 0, 4, h, 2)
        p.fill()
    }

    function paint(p) {
        paintTrack(p)
        var at = handlePosition()
        if (imgHandle != null) {
            p.drawImage(imgHandle, at[0] + (w - imgHandle.width) / 2.0, at[1])
            return
        }
        p.setColor(pressed ? COLOR_BUTTON_ACTIVE_RING : COLOR_BUTTON_TEXT)
        if (w >= h)
            p.roundRect(at[0], 0, handleExtent(), h, 2)
        else
            p.roundRect(0, at[1], w, handleExtent(), 2)
        p.fill()
    }

    function toolTip() {
        if (tooltipText != null || param < 0)
            return tooltipText
        return getParamString(param)
    }
}

// The horizontal slider: the handle travels the width, moving right raises the value.
class HSlider extends Slider {
    constructor(par, img) {
        Slider.constructor(par, img)
    }

    function handleExtent() {
        return imgHandle == null ? 14 : imgHandle.width
    }

    function travel() {
        return w - handleExtent()
    }

    function pointerTravel(px, py) {
        return px - lastX
    }

    function moveAnchor(amount) {
        lastX += amount
    }

    function handlePosition() {
        var t = travel() > 0 ? travel() : 0
        return [value * t, 0]
    }

    function paintTrack(p) {
        p.setColor(0.0, 0.0, 0.0, 0.5)
        p.roundRect(0, h / 2.0 - 2, w, 4, 2)
        p.fill()
    }

    function paint(p) {
        paintTrack(p)
        var at = handlePosition()
        if (imgHandle != null) {
            p.drawImage(imgHandle, at[0], at[1] + (h - imgHandle.height) / 2.0)
            return
        }
        p.setColor(pressed ? COLOR_BUTTON_ACTIVE_RING : COLOR_BUTTON_TEXT)
        p.roundRect(at[0], 0, handleExtent(), h, 2)
        p.fill()
    }
}

// A vertical slider whose handle jumps to the press (centred on the
// pointer) and is then dragged as usual.
class TVSlider extends Slider {
    constructor(par, img) {
        Slider.constructor(par, img)
    }

    function mouseDown(px, py, b) {
        var pressedNow = ValueRules.press(this, px, py)
        if (pressedNow && pressed && travel() > 0)
            setValue(1.0 - (py - handleExtent() / 2.0) / travel())
        return pressedNow
    }
}

// The horizontal slider with the jump of TVSlider.
class HTVSlider extends HSlider {
    constructor(par, img) {
        HSlider.constructor(par, img)
    }

    function mouseDown(px, py, b) {
        var pressedNow = ValueRules.press(this, px, py)
        if (pressedNow && pressed && travel() > 0)
            setValue((px - handleExtent() / 2.0) / travel())
        return pressedNow
    }
}

// A label for a parameter: its value text once bound, else its own text.
class TPLabel extends Label {
    constructor(par_, text_) {
        Label.constructor(par_, text_)
        fontType = ::trebuchetFontName
    }

    function displayText() {
        return param > -1 ? getParamString(param) : text
    }

    // Repaints when the parameter's text has changed since the last paint.
    function refresh() {
        var now = displayText()
        if (now != text) {
            text = now
            update()
        }
    }
}

// A caption on the left and the bound parameter's value text on the right.
class TPLabel2 extends Label {
    valueColor = null

    constructor(par_, text_) {
        Label.constructor(par_, text_)
        fontType = ::trebuchetFontName
        valueColor = COLOR_COMBO_TEXT
    }

    function paint(p) {
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(color)
        p.drawTextRectPos(0, 0, w, h, text, 0.0, 0.5)
        if (param > -1) {
            p.setColor(valueColor)
            p.drawTextRectPos(0, 0, w, h, getParamString(param), 1.0, 0.5)
        }
    }
}

// A box showing the value's text: dragging changes it (a full range over
// dragTravel pixels), double clicking types a new one.
class ValueBox extends Widget {
    value = 0.0
    oldval = 0.0
    defaultValue = null
    lastX = 0
    lastY = 0
    pressed = false
    img = null
    editLabel = null  // the EditLabel open while a value is typed
    dragTravel = 128

    constructor(par, img_) {
        Widget.constructor(par)
        img = img_
        acceptsWheel = true
        fontType = ::trebuchetFontName
    }

    function bindParam(paramName) {
        Widget.bindParam(paramName)
        ValueRules.bindParam(this)
    }

    function setValue(v) {
        ValueRules.setValue(this, v)
    }

    function setValueFromString(s) {
        ValueRules.fromString(this, s)
    }

    function travel() {
        return dragTravel
    }

    function pointerTravel(px, py) {
        return lastY - py
    }

    function moveAnchor(amount) {
        lastY -= amount
    }

    function mouseDown(px, py, b) {
        return ValueRules.press(this, px, py)
    }

    function mouseMove(px, py) {
        return ValueRules.drag(this, px, py)
    }

    function mouseUp(px, py, b) {
        return ValueRules.release(this)
    }

    function mouseWheel(px, py, axis, distance) {
        return ValueRules.wheel(this, distance)
    }

    // Opens a text editor over the box with the value as the parameter offers it.
    function mouseDoubleClick(px, py, b) {
        if (editLabel != null)
            return true
        var offered = param > -1 ? getParamToEdit(param) : format("%.3f", value)
        editLabel = EditLabel(this, offered)
        editLabel.setGeometry(0, 0, w, h)
        editLabel.align = Painter.ALIGN_CENTER
        editLabel.fontSize = fontSize
        var box = this
        editLabel.onEnter = function(l) : (box) {
            box.closeEditor()
            box.setValueFromString(l.text)
        }
        editLabel.onCancel = function(l) : (box) {
            box.closeEditor()
        }
        editLabel.startEdit()
        return true
    }

    function closeEditor() {
        if (editLabel == null)
            return
        var label = editLabel
        editLabel = null
        label.destroyLater()
        update()
    }

    function paint(p) {
        if (img != null) {
            p.drawImageRect(img, 0, 0, w, h)
        } else {
            p.setColor(COLOR_BUTTON_INACTIVE)
            p.roundRect(0, 0, w, h, 3)
            p.fill()
        }
        if (editLabel != null)
            return
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(COLOR_COMBO_TEXT)
        p.drawTextRect(0, 0, w, h, ValueRules.text(this), Painter.ALIGN_CENTER)
    }
}

// The value box dragged sideways: moving right raises the value.
class HValueBox extends ValueBox {
    constructor(par, img_) {
        ValueBox.constructor(par, img_)
    }

    function pointerTravel(px, py) {
        return px - lastX
    }

    function moveAnchor(amount) {
        lastX += amount
    }
}

MENU_ITEM_HEIGHT := 18

// Draws a vertical list of item texts with one row highlighted.
function paintItemList(p, widget, texts, highlight) {
    p.setColor(COLOR_COMBO_MENU_BACKGROUND)
    p.rect(0, 0, widget.w, widget.h)
    p.fill()
    p.setColor(COLOR_COMBO_MENU_EDGE)
    p.setLineWidth(1)
    p.recti(0, 0, widget.w, widget.h)
    p.stroke()
    p.setFont(widget.fontType)
    p.setFontSize(widget.fontSize)
    foreach (i, t in texts) {
        var top = i * ::MENU_ITEM_HEIGHT
        if (i == highlight) {
            p.setColor(COLOR_COMBO_MENU_TEXT)
            p.rect(1, top + 1, widget.w - 2, ::MENU_ITEM_HEIGHT - 1)
            p.fill()
            p.setColor(COLOR_COMBO_MENU_SELECTION_TEXT)
        } else {
            p.setColor(COLOR_COMBO_MENU_TEXT)
        }
        p.drawTextRectPos(8, top, widget.w - 16, ::MENU_ITEM_HEIGHT, t, 0.0, 0.5)
    }
}

// The width a list of texts needs in a widget's font, with its padding.
function itemListWidth(widget, texts) {
    var m = textMeasurer()
    m.setFont(widget.fontType)
    m.setFontSize(widget.fontSize)
    var widest = 0
    foreach (t in texts) {
        var tw = m.textSize(t)[0]
        if (tw > widest)
            widest = tw
    }
    return (widest + 24).tointeger()
}

// The item list a ComboBox opens: it holds the mouse and the keyboard until
// an item is chosen or a press lands outside it. While open it keeps the view
// modal, so that the keys reach it whatever had the focus before; closing it
// gives the focus back.
class ComboBoxMenu extends Widget {
    button = null
    hoverItem = -1
    modal = false

    constructor(par, button_) {
        Widget.constructor(par)
        button = button_
        fontType = button_.fontType
        fontSize = button_.fontSize
        autoGrabMouse = false
        hoverItem = button_.currentItem
        var mw = itemListWidth(this, button_.items)
        if (mw < button_.w)
            mw = button_.w
        var mh = button_.items.len() * ::MENU_ITEM_HEIGHT + 1
        var bx = button_.globalX() - par.globalX()
        var by = button_.globalY() - par.globalY()
        var my = button_.direction == ComboBox.DIRECTION_UP ? by - mh : by + button_.h
        setGeometry(clamp(bx, 0, par.w - mw), clamp(my, 0, par.h - mh), mw, mh)
        grabMouse()
        ::keyboardGrabber = this
        modal = true
        ::setModal(true)
    }

    function itemAt(px, py) {
        if (!contains(px, py))
            return -1
        var i = (py / ::MENU_ITEM_HEIGHT).tointeger()
        return i < button.items.len() ? i : -1
    }

    function setHover(i) {
        if (i == hoverItem)
            return
        hoverItem = i
        update()
        if (button.onHoverChange != null)
            button.onHoverChange(button, i)
    }

    function mouseMove(px, py) {
        setHover(itemAt(px, py))
        return true
    }

    function mouseDown(px, py, b) {
        var i = itemAt(px, py)
        close()
        if (i >= 0)
            button.selectItem(i)
        return true
    }

    function mouseUp(px, py, b) {
        return true
    }

    function keyDown(key) {
        switch (key) {
        case "up":
            setHover(hoverItem > 0 ? hoverItem - 1 : 0)
            return true
        case "down":
            setHover(hoverItem < button.items.len() - 1 ? hoverItem + 1 : button.items.len() - 1)
            return true
        case "return":
        case "enter":
            var i = hoverItem
            close()
            if (i >= 0)
                button.selectItem(i)
            return true
        case "escape":
            close()
            return true
        }
        return false
    }

    function close() {
        destroy()
    }

    // However the menu goes (closed, or destroyed with its parent), the
    // view's focus goes back.
    function destroy() {
        if (modal) {
            modal = false
            ::setModal(false)
        }
        if (button.menu == this)
            button.menu = null
        Widget.destroy()
    }

    function paint(p) {
        paintItemList(p, this, button.items, hoverItem)
    }
}

// A button showing the current item of a list; a click opens the list below
// (DIRECTION_DOWN) or above (DIRECTION_UP), the wheel steps through it.
// Bound to a parameter, item i of n writes i / (n - 1) in one gesture.
class ComboBox extends Button {
    static DIRECTION_DOWN = 0
    static DIRECTION_UP = 1

    items = null
    currentItem = -1
    direction = 0
    menu = null
    onSelect = null       // called with the combo box when the user picks an item
    onHoverChange = null  // called with the combo box and the hovered item index

    constructor(par, dir) {
        Button.constructor(par)
        items = []
        direction = dir == null ? ComboBox.DIRECTION_DOWN : dir
        acceptsWheel = true
    }

    function addItem(text) {
        items.append(text)
        if (currentItem < 0)
            currentItem = 0
        update()
    }

    function clear() {
        items.clear()
        currentItem = -1
        update()
    }

    function currentItemText() {
        return currentItem >= 0 && currentItem < items.len() ? items[currentItem] : ""
    }

    function setCurrentItem(i) {
        if (i < 0 || i >= items.len() || i == currentItem)
            return
        currentItem = i
        update()
    }

    // The user's choice: shown, written to the parameter, then reported.
    function selectItem(i) {
        if (i < 0 || i >= items.len())
            return
        setCurrentItem(i)
        if (param > -1) {
            automateStart(param)
            setParameter(param, items.len() > 1 ? i.tofloat() / (items.len() - 1) : 0.0)
            automateEnd(param)
        }
        if (onSelect != null)
            onSelect(this)
    }

    function nextItem() {
        if (currentItem < items.len() - 1)
            selectItem(currentItem + 1)
    }

    function previousItem() {
        if (currentItem > 0)
            selectItem(currentItem - 1)
    }

    function click() {
        if (menu != null || items.len() == 0)
            return
        menu = ComboBoxMenu(topLevel(), this)
        Button.click()
    }

    function mouseWheel(px, py, axis, distance) {
        if (distance > 0)
            previousItem()
        else if (distance < 0)
            nextItem()
        return true
    }

    function paint(p) {
        paintFrame(p)
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(COLOR_COMBO_TEXT)
        p.drawTextRectPos(6, 0, w - 20, h, currentItemText(), 0.0, 0.5)
        var cx = w - 9.5
        var cy = h / 2.0
        var d = direction == ComboBox.DIRECTION_UP ? -1 : 1
        p.setColor(COLOR_COMBO_TRIANGLE)
        p.moveTo(cx - 4, cy - 2 * d)
        p.lineTo(cx + 4, cy - 2 * d)
        p.lineTo(cx, cy + 3 * d)
        p.closePath()
        p.fill()
    }

    function destroy() {
        if (menu != null)
            menu.close()
        Button.destroy()
    }
}

// The presets of a store (anything with systemPresets() and userPresets())
// as a combo box; the panel loads the one picked in onSelect.
class PresetCombo extends ComboBox {
    presets = null
    userStart = 0  // index of the first user preset

    constructor(par, presets_, menuDirection) {
        ComboBox.constructor(par, menuDirection)
        presets = presets_
        refresh()
    }

    function refresh() {
        items.clear()
        currentItem = -1
        if (presets != null) {
            foreach (name in presets.systemPresets())
                items.append(name)
            userStart = items.len()
            foreach (name in presets.userPresets())
                items.append(name)
        }
        if (items.len() > 0)
            currentItem = 0
        update()
    }

    function isUserPreset(i) {
        return i >= userStart
    }

    function currentPresetName() {
        return currentItemText()
    }
}

// A message that shows for a while and then fades out.
class PresetFlash extends Widget {
    text = ""
    counter = 0
    holdTicks = 60
    fadeTicks = 30

    constructor(par, txt) {
        Widget.constructor(par)
        fontType = ::eurostileFontName
        fontSize = 14
        autoGrabMouse = false
        visible = false
        if (txt != null && txt != "")
            flash(txt)
    }

    function flash(t) {
        text = t
        counter = 0
        show()
        update()
        enablePoll()
    }

    function tick() {
        counter += 1
        if (counter > holdTicks)
            update()
        if (counter >= holdTicks + fadeTicks) {
            disablePoll()
            hide()
        }
    }

    function alpha() {
        if (counter <= holdTicks)
            return 1.0
        return clamp01(1.0 - (counter - holdTicks).tofloat() / fadeTicks)
    }

    // Nothing under the message loses the mouse to it.
    function contains(px, py) {
        return false
    }

    function paint(p) {
        var a = alpha()
        p.setColor(0.0, 0.0, 0.0, 0.75 * a)
        p.roundRect(0, 0, w, h, 4)
        p.fill()
        p.setFont(fontType)
        p.setFontSize(fontSize)
        p.setColor(1.0, 1.0, 1.0, a)
        p.drawTextRect(0, 0, w, h, text, Painter.ALIGN_CENTER)
    }
}

// A pane over its parent that takes every press below it (a modal layer),
// optionally shading what it covers; a press calls onClick.
class GlassPane extends Widget {
    shade = 0.0

    constructor(par_) {
        Widget.constructor(par_)
        blocksMouse = true
        autoGrabMouse = false
        if (par_ != null)
            setGeometry(0, 0, par_.w, par_.h)
    }

    function mouseDown(px, py, b) {
        if (onClick != null)
            onClick(this)
        return true
    }

    function paint(p) {
        if (shade <= 0.0)
            return
        p.setColor(0.0, 0.0, 0.0, shade)
        p.rect(0, 0, w, h)
        p.fill()
    }
}

// A pop-up menu. Items are texts or tables {text, action, items}: an item
// with items opens a submenu beside it (parentMenu links it to the menu that
// opened it), one with an action runs it and closes the whole menu. The
// outermost menu holds the mouse; a press outside every open menu closes it.
class Menu extends Widget {
    itemList = null
    parentMenu = null
    subMenu = null
    hoverItem = -1

    constructor(par, parentList, parentMenu_) {
        Widget.constructor(par)
        itemList = parentList
        parentMenu = parentMenu_
        autoGrabMouse = false
        var mw = itemListWidth(this, texts())
        setGeometry(0, 0, mw, itemList.len() * ::MENU_ITEM_HEIGHT + 1)
        if (parentMenu_ == null)
            grabMouse()
    }

    // Opens the menu with its top-left corner at (px, py) of its parent, kept inside.
    function popup(px, py) {
        moveTo(clamp(px, 0, par.w - w), clamp(py, 0, par.h - h))
    }

    function texts() {
        var list = []
        foreach (item in itemList)
            list.append(typeof item == "table" ? item.text : item.tostring())
        return list
    }

    function rootMenu() {
        return parentMenu == null ? this : parentMenu.rootMenu()
    }

    // The innermost open menu under an editor point, or null.
    function menuAt(gx, gy) {
        if (subMenu != null) {
            var inner = subMenu.menuAt(gx, gy)
            if (inner != null)
                return inner
        }
        return contains(gx - globalX(), gy - globalY()) ? this : null
    }

    function itemAt(py) {
        var i = (py / ::MENU_ITEM_HEIGHT).tointeger()
        return i >= 0 && i < itemList.len() ? i : -1
    }

    function hoverAt(py) {
        var i = itemAt(py)
        if (i == hoverItem)
            return
        hoverItem = i
        update()
        closeSubMenu()
        var item = i >= 0 ? itemList[i] : null
        if (typeof item == "table" && "items" in item && item.items != null) {
            subMenu = Menu(par, item.items, this)
            subMenu.popup(x + w - 2, y + i * ::MENU_ITEM_HEIGHT)
        }
    }

    function closeSubMenu() {
        if (subMenu == null)
            return
        subMenu.close()
        subMenu = null
    }

    function close() {
        closeSubMenu()
        destroy()
    }

    function activate(i) {
        var item = itemList[i]
        if (typeof item == "table" && "items" in item && item.items != null)
            return
        rootMenu().close()
        if (typeof item == "table" && "action" in item && item.action != null)
            item.action(item)
        if (onClick != null)
            onClick(this, i)
    }

    function mouseMove(px, py) {
        var gx = px + globalX()
        var gy = py + globalY()
        var m = menuAt(gx, gy)
        if (m != null)
            m.hoverAt(gy - m.globalY())
        return true
    }

    function mouseDown(px, py, b) {
        var gx = px + globalX()
        var gy = py + globalY()
        var m = menuAt(gx, gy)
        if (m == null) {
            close()
            return true
        }
        var i = m.itemAt(gy - m.globalY())
        if (i >= 0) {
            if (m != this)
                m.onClick = onClick
            m.activate(i)
        }
        return true
    }

    function mouseUp(px, py, b) {
        return true
    }

    function paint(p) {
        paintItemList(p, this, texts(), hoverItem)
        foreach (i, item in itemList) {
            if (typeof item == "table" && "items" in item && item.items != null) {
                var cy = i * ::MENU_ITEM_HEIGHT + ::MENU_ITEM_HEIGHT / 2.0
                p.setColor(i == hoverItem ? COLOR_COMBO_MENU_SELECTION_TEXT : COLOR_COMBO_TRIANGLE)
                p.moveTo(w - 10, cy - 4)
                p.lineTo(w - 5, cy)
                p.lineTo(w - 10, cy + 4)
                p.closePath()
                p.fill()
            }
        }
    }
}

// Host entry points

// The widget mouse events go to: the last grabber, else the main widget.
function mouseTarget() {
    var n = ::mouseGrabber.len()
    return n > 0 ? ::mouseGrabber[n - 1] : ::mainWidget
}

// Sends exit to the widgets no longer under the point (deepest first) and
// enter to those newly under it (outermost first).
function callMouseEnterExitXY(x, y) {
    var chain = []
    if (::mainWidget != null) {
        var mx = x - ::mainWidget.globalX()
        var my = y - ::mainWidget.globalY()
        var widget = ::mainWidget.contains(mx, my) ? ::mainWidget.widgetAt(mx, my) : null
        while (widget != null) {
            chain.append(widget)
            widget = widget.par
        }
    }
    var previous = ::hoverChain
    ::hoverChain = chain
    foreach (widget in previous)
        if (indexOf(chain, widget) == null)
            widget.internalMouseExit()
    for (var i = chain.len() - 1; i >= 0; i -= 1)
        if (!chain[i].hovered)
            chain[i].internalMouseEnter()
}

function mouseDown(x, y, b) {
    ::mousePosX = x
    ::mousePosY = y
    if (::mainWidget == null)
        return
    callMouseEnterExitXY(x, y)
    var target = mouseTarget()
    var tx = target.translateX(x)
    var ty = target.translateY(y)
    var last = ::lastClickPoint
    if (::frameCounter - ::lastClickFrame <= ::DOUBLE_CLICK_TICKS && abs(last[0] - x) <= ::DOUBLE_CLICK_DISTANCE &&
        abs(last[1] - y) <= ::DOUBLE_CLICK_DISTANCE && last[2] == b) {
        target.internalDoubleClick(tx, ty, b)
        ::lastClickFrame = -1000
        ::lastClickPoint = [-1000, -1000, -1000]
    } else {
        var handler = target.internalMouseDown(tx, ty, b)
        tooltipShow(handler, false)
        ::lastClickFrame = ::frameCounter
        ::lastClickPoint = [x, y, b]
    }
}

function mouseUp(x, y, b) {
    ::mousePosX = x
    ::mousePosY = y
    if (::mainWidget == null)
        return
    callMouseEnterExitXY(x, y)
    var target = mouseTarget()
    target.internalMouseUp(target.translateX(x), target.translateY(y), b)
}

function mouseMove(x, y) {
    ::mousePosX = x
    ::mousePosY = y
    if (::mainWidget == null)
        return
    callMouseEnterExitXY(x, y)
    var target = mouseTarget()
    target.internalMouseMove(target.translateX(x), target.translateY(y))
    callMouseEnterExitXY(x, y)
}

function mouseWheel(x, y, axis, distance) {
    ::mousePosX = x
    ::mousePosY = y
    if (::mainWidget == null)
        return
    callMouseEnterExitXY(x, y)
    var focus = ::wheelFocus
    if (focus == null)
        return 0
    return focus.internalMouseWheel(focus.translateX(x), focus.translateY(y), axis, distance)
}

function keyDown(key) {
    if (::keyboardGrabber != null)
        return ::keyboardGrabber.keyDown(key)
    return false
}

function keyUp(key) {
    if (::keyboardGrabber != null)
        return ::keyboardGrabber.keyUp(key)
    return false
}

function textInput(str) {
    if (::keyboardGrabber != null)
        return ::keyboardGrabber.textInput(str)
    return false
}

function setModifiers(mod) {
    ::modifiers = mod
    return true
}

function paramAt(x, y) {
    if (::mainWidget == null)
        return -1
    return ::mainWidget.widgetAt(x - ::mainWidget.globalX(), y - ::mainWidget.globalY()).param
}

function tick() {
    if (::pollOnceWidgets.len() > 0) {
        // Entries added while these run wait for the next tick.
        var once = ::pollOnceWidgets
        ::pollOnceWidgets = []
        foreach (entry in once)
            runPollEntry(entry)
    }
    if (::pollWidgets.len() > 0) {
        foreach (entry in clone ::pollWidgets)
            runPollEntry(entry)
    }
    ::frameCounter += 1
}

// The panel replaces this with its own.
function updateParams() {
    ::print("updateParams is not implemented\n")
}

// Repaint bookkeeping

function updateRegion(x, y, w, h) {
    ::updateRegions.append([x, y, w, h])
}

// Adds the rectangles of the widgets that asked for a repaint to the region
// and to the painter's path.
function tracePaint(widg, p, region) {
    if (!widg.visible)
        return
    p.translate(widg.x, widg.y)
    region.translate(widg.x, widg.y)
    if (widg.needsRedraw) {
        region.rect(0, 0, widg.w, widg.h)
        p.rect(0, 0, widg.w, widg.h)
        if (::showRepaints)
            ::repaintOutlines.append([region.ox, region.oy, widg.w, widg.h])
    }
    foreach (c in widg.children)
        tracePaint(c, p, region)
    region.translate(-widg.x, -widg.y)
    p.translate(-widg.x, -widg.y)
}

// The rectangle the overlay covered last time, to be painted over now.
function overlayRegion(p) {
    var box = ::overlayBox
    ::overlayBox = null
    return box
}

// Outlines what this paint redrew, when showRepaints is on.
function paintOverlay(p) {
    if (::repaintOutlines.len() == 0)
        return
    var x0 = 100000
    var y0 = 100000
    var x1 = -100000
    var y1 = -100000
    p.setColor(1.0, 0.0, 0.0, 0.9)
    p.setLineWidth(1)
    foreach (r in ::repaintOutlines) {
        p.recti(r[0], r[1], r[2], r[3])
        x0 = r[0] < x0 ? r[0] : x0
        y0 = r[1] < y0 ? r[1] : y0
        x1 = r[0] + r[2] > x1 ? r[0] + r[2] : x1
        y1 = r[1] + r[3] > y1 ? r[1] + r[3] : y1
    }
    p.stroke()
    ::overlayBox = [x0, y0, x1 - x0, y1 - y0]
    ::repaintOutlines = []
}

function paint() {
    var p = ::p
    p.push()
    ::drawRegion.reset()
    if (!::firstPaintDone) {
        // The first frame covers the whole screen with opaque pixels, also
        // where no widget draws. (Drawn over, not copied: a copied black
        // leaves an RGB24 screen's unused top byte at zero, which a view
        // reading the pixels as ARGB takes for transparent.)
        ::firstPaintDone = true
        p.setColor(0.0, 0.0, 0.0, 1.0)
        p.paint()
        updateRegion(0, 0, ::screen.width, ::screen.height)
    }
    if (::mainWidget != null)
        tracePaint(::mainWidget, p, ::drawRegion)
    foreach (r in ::updateRegions) {
        ::drawRegion.rect(r[0], r[1], r[2], r[3])
        p.rect(r[0], r[1], r[2], r[3])
    }
    var overlay = overlayRegion(p)
    if (overlay != null) {
        ::drawRegion.rect(overlay[0], overlay[1], overlay[2], overlay[3])
        p.rect(overlay[0], overlay[1], overlay[2], overlay[3])
    }
    p.clip()
    ::updateRegions = []
    try {
        if (::mainWidget != null)
            ::mainWidget.internalPaint(p)
        paintOverlay(p)
    } catch (e) {
        // A widget that failed may have left saved states and clips behind:
        // later paints start from a fresh painter, and the widgets that did
        // not paint still ask for it.
        ::p = Painter(::screen)
        throw e
    }
    p.pop()
    return ::screen.id
}
