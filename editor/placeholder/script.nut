// Stand-in panel until the editor's own script is built in: a still picture
// of the instrument's front drawn with the graphics bindings, and every
// function the host calls, each doing nothing more than a still picture needs.

panelWidth := 478;
panelHeight := 235;
screen := null;
frameCounter := 0;

function drawKeys(cr, left, top, right, bottom) {
    var whiteCount = 29;
    var keyWidth = (right - left) / whiteCount.tofloat();
    cairo_set_source_rgb(cr, 0.93, 0.91, 0.86);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.35, 0.33, 0.30);
    cairo_set_line_width(cr, 1.0);
    for (var i = 1; i < whiteCount; i += 1) {
        var x = left + i * keyWidth;
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, bottom);
    }
    cairo_stroke(cr);
    // Black keys after the first, second, fourth, fifth and sixth white key of each octave.
    cairo_set_source_rgb(cr, 0.08, 0.07, 0.07);
    for (var i = 0; i < whiteCount - 1; i += 1) {
        var inOctave = i % 7;
        if (inOctave == 2 || inOctave == 6) continue;
        var x = left + (i + 1) * keyWidth - keyWidth * 0.3;
        cairo_rectangle(cr, x, top, keyWidth * 0.6, (bottom - top) * 0.6);
    }
    cairo_fill(cr);
}

function drawKnob(cr, cx, cy, radius, turn) {
    cairo_set_source_rgb(cr, 0.12, 0.11, 0.10);
    cairo_arc(cr, cx, cy, radius, 0, 6.2832);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.78, 0.74, 0.66);
    cairo_set_line_width(cr, 2.0);
    var angle = 2.36 + turn * 4.71;
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + cos(angle) * radius * 0.8, cy + sin(angle) * radius * 0.8);
    cairo_stroke(cr);
}

function drawPanel() {
    var cr = cairo_create(screen);
    var body = cairo_pattern_create_linear(0, 0, 0, panelHeight);
    cairo_pattern_add_color_stop_rgb(body, 0.0, 0.42, 0.12, 0.10);
    cairo_pattern_add_color_stop_rgb(body, 1.0, 0.22, 0.06, 0.05);
    cairo_set_source(cr, body);
    cairo_paint(cr);
    cairo_pattern_destroy(body);

    cairo_set_source_rgb(cr, 0.16, 0.15, 0.14);
    cairo_rectangle(cr, 12, 12, panelWidth - 24, 92);
    cairo_fill(cr);
    var turns = [0.5, 0.3, 0.7, 0.5];
    for (var i = 0; i < turns.len(); i += 1)
        drawKnob(cr, 250 + i * 56, 58, 18, turns[i]);

    cairo_select_font_face(cr, "Bitstream Vera Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 22);
    cairo_set_source_rgb(cr, 0.90, 0.86, 0.78);
    cairo_move_to(cr, 28, 66);
    cairo_show_text(cr, "Zelvane E-Piano");

    drawKeys(cr, 12, 118, panelWidth - 12, panelHeight - 12);
    cairo_destroy(cr);
}

function init() {
    screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, panelWidth, panelHeight);
    autodelete(screen, "cairo_surface_t");
    drawPanel();
}

function paint() { return screen; }
function tick() { frameCounter += 1; }
function updateParams() {}
function paramAt(x, y) { return -1; }
function mouseDown(x, y, button) {}
function mouseUp(x, y, button) {}
function mouseMove(x, y) {}
function mouseWheel(x, y, axis, delta) { return false; }
function keyDown(key) { return false; }
function keyUp(key) { return false; }
function textInput(text) { return false; }
function setModifiers(mask) { return false; }
