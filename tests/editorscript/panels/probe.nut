// A small panel for the toolkit's tests: probe widgets log what reaches them
// into ::events; tests add the widgets they need with statements of their own.

events := []
screen := null
p := null

function record(text) {
    ::events.append(text)
}

// Answers and forgets the events so far, "; "-separated.
function drain() {
    var text = ""
    foreach (i, e in ::events)
        text += (i > 0 ? "; " : "") + e
    ::events = []
    return text
}

class Probe extends Widget {
    name = ""
    logHover = false

    constructor(par, name_) {
        Widget.constructor(par)
        name = name_
    }

    function mouseDown(px, py, b) {
        record(name + " down " + px + "," + py + " " + b)
        return true
    }

    function mouseDoubleClick(px, py, b) {
        record(name + " double " + px + "," + py + " " + b)
        return true
    }

    function mouseUp(px, py, b) {
        record(name + " up " + px + "," + py)
        return true
    }

    function mouseMove(px, py) {
        record(name + " move " + px + "," + py)
        return true
    }

    function mouseWheel(px, py, axis, distance) {
        record(name + " wheel " + px + "," + py + " " + distance)
        return true
    }

    function mouseEnter() {
        if (logHover)
            record(name + " enter")
    }

    function mouseExit() {
        if (logHover)
            record(name + " exit")
    }

    function tick() {
        record(name + " tick")
    }
}

function init() {
    ::screen = Image(Image.RGB24, 200, 150)
    ::p = Painter(::screen)
    ::mainWidget = Probe(null, "main")
    ::mainWidget.setGeometry(0, 0, 200, 150)
    ::mainWidget.autoGrabMouse = false
}

function updateParams() {
}
