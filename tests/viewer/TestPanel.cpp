// Makes a copy of the plug-in run a small test panel instead of the built-in
// editor script: it prints the calls the view makes of it, except ticks and
// modifier masks of 0.
#include <cstdint>

#include "editor/EditorScript.h"

namespace {

char panel[] = R"(
screen := null;
function init() {
    screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 160, 90);
    autodelete(screen, "cairo_surface_t");
    var cr = cairo_create(screen);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
    cairo_paint(cr);
    cairo_destroy(cr);
}
function paint() { return screen; }
function tick() {}
function updateParams() { print("updateParams\n"); }
function mouseDown(x, y, b) { print("mouseDown " + x + " " + y + " " + b + "\n"); }
function mouseUp(x, y, b) { print("mouseUp " + x + " " + y + " " + b + "\n"); }
function mouseMove(x, y) { print("mouseMove " + x + " " + y + "\n"); }
function mouseWheel(x, y, axis, delta) { print("mouseWheel " + x + " " + y + " " + axis + " " + delta + "\n"); }
function keyDown(key) { print("keyDown " + key + "\n"); }
function keyUp(key) { print("keyUp " + key + "\n"); }
function textInput(text) { print("textInput " + text + "\n"); }
function setModifiers(mask) { if (mask != 0) print("setModifiers " + mask + "\n"); }
)";

EditorScriptImage image{nullptr, 0, reinterpret_cast<unsigned char*>(panel), uint32_t(sizeof panel - 1), 0};

struct ChooseTestPanel {
    ChooseTestPanel() { useEditorScriptImage(&image); }
} chooseTestPanel;

}  // namespace
