// The editor object: event calls into the script, the redraw flag, and the
// paint that turns the script's surface into the pixels a view shows.
#include "editor/AudioPluginEditor.h"

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "editor/CairoBindings.h"
#include "editor/ScriptCall.h"

namespace {

// Whether the surface still has its memory, with cairo's drawing flushed to
// it. A surface the script finished has freed its memory although cairo still
// hands out the address; the bindings mark it, and imageSurfacePixels sees the mark.
bool flushedAndAlive(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && imageSurfacePixels(surface);
}

// A surface the view can read in place: an image of 32-bit pixels whose rows
// are exactly width × 4 bytes, with its memory still there.
bool showable(cairo_surface_t* surface) {
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return false;
    int width = cairo_image_surface_get_width(surface);
    return cairo_image_surface_get_stride(surface) == width * 4 && flushedAndAlive(surface);
}

}  // namespace

AudioPluginEditor::AudioPluginEditor(PluginInterfaceExt* plugin) : plugin(plugin) {}

AudioPluginEditor::~AudioPluginEditor() {
    releaseShownSurface();
    free(ownPixels);
}

void AudioPluginEditor::flushRedraw() {
    if (redraw && os) os->windowUpdate();
    redraw = false;
}

void AudioPluginEditor::paint() {
    if (!vm) {
        showPaint(nullptr);
        return;
    }
    ScriptCall call(vm, "paint", {}, true);
    cairo_surface_t* surface = nullptr;
    if (call.answered()) surface = static_cast<cairo_surface_t*>(handlePointer(vm, -1, HandleKind::Surface));
    showPaint(surface);
}

void AudioPluginEditor::showPaint(cairo_surface_t* surface) {
    if (surface && !showable(surface)) surface = nullptr;
    if (!pixels) {
        int32_t w = surface ? cairo_image_surface_get_width(surface) : defaultRect.w;
        int32_t h = surface ? cairo_image_surface_get_height(surface) : defaultRect.h;
        if (w < 0 || h < 0 || w > INT32_MAX / 4 || (w > 0 && h > INT32_MAX / (w * 4))) return;
        size_t bytes = static_cast<size_t>(w) * 4 * static_cast<size_t>(h);
        char* buffer = static_cast<char*>(malloc(bytes > 0 ? bytes : 1));
        if (!buffer) return;
        ownPixels = buffer;
        pixels = ownPixels;
        width = w;
        height = h;
        stride = w * 4;
    }
    // Every later surface must match the size the first paint fixed.
    if (surface && (cairo_image_surface_get_width(surface) != width || cairo_image_surface_get_height(surface) != height))
        surface = nullptr;
    if (surface) {
        if (surface != shownSurface) {
            cairo_surface_reference(surface);
            releaseShownSurface();
            shownSurface = surface;
        }
        pixels = reinterpret_cast<char*>(imageSurfacePixels(surface));
    } else {
        releaseShownSurface();
        pixels = ownPixels;
        memset(ownPixels, 0xFF, static_cast<size_t>(stride) * static_cast<size_t>(height));
    }
}

void AudioPluginEditor::releaseShownSurface() {
    if (shownSurface) cairo_surface_destroy(shownSurface);
    shownSurface = nullptr;
}

void AudioPluginEditor::tick() {
    if (vm) ScriptCall(vm, "tick", {}, false);
    flushRedraw();
}

void AudioPluginEditor::updateParams() {
    if (vm) ScriptCall(vm, "updateParams", {}, false);
    flushRedraw();
}

int AudioPluginEditor::paramAt(int x, int y) {
    if (!vm) return -1;
    ScriptCall call(vm, "paramAt", {x, y}, true);
    return call.integerResult(-1);
}

void AudioPluginEditor::mouseMove(int x, int y) {
    if (vm) ScriptCall(vm, "mouseMove", {x, y}, false);
    flushRedraw();
}

void AudioPluginEditor::mouseDown(int x, int y, int button) {
    if (vm) ScriptCall(vm, "mouseDown", {x, y, button}, false);
    flushRedraw();
}

void AudioPluginEditor::mouseUp(int x, int y, int button) {
    if (vm) ScriptCall(vm, "mouseUp", {x, y, button}, false);
    flushRedraw();
}

namespace {

bool callForBool(HSQUIRRELVM vm, const char* name, std::initializer_list<ScriptArg> args) {
    if (!vm) return false;
    ScriptCall call(vm, name, args, true);
    return call.boolResult();
}

}  // namespace

bool AudioPluginEditor::mouseWheel(int x, int y, int axis, float delta) {
    bool answer = callForBool(vm, "mouseWheel", {x, y, axis, delta});
    flushRedraw();
    return answer;
}

bool AudioPluginEditor::keyDown(int key) {
    bool answer = callForBool(vm, "keyDown", {getKeyName(key)});
    flushRedraw();
    return answer;
}

bool AudioPluginEditor::keyUp(int key) {
    bool answer = callForBool(vm, "keyUp", {getKeyName(key)});
    flushRedraw();
    return answer;
}

bool AudioPluginEditor::textInput(const char* text) {
    // A key without text (a function key, an arrow, a modifier alone) is no text input.
    bool answer = text && *text ? callForBool(vm, "textInput", {text}) : false;
    flushRedraw();
    return answer;
}

bool AudioPluginEditor::setModifiers(int mask) {
    bool answer = callForBool(vm, "setModifiers", {mask});
    flushRedraw();
    return answer;
}

char* AudioPluginEditor::getBitmap() {
    // A surface the script has finished since the last paint has let its
    // memory go; the editor's own buffer takes its place.
    if (shownSurface && !flushedAndAlive(shownSurface)) showPaint(nullptr);
    if (!pixels) paint();
    return pixels;
}

bool AudioPluginEditor::pixelsHaveAlpha() const {
    return shownSurface && pixels != ownPixels && cairo_image_surface_get_format(shownSurface) == CAIRO_FORMAT_ARGB32;
}

bool AudioPluginEditor::setModal(bool modal) { return os && os->setModal(modal) != 0; }

void AudioPluginEditor::closeScript() {
    if (vm) sq_close(vm);
    vm = nullptr;
}

Rect AudioPluginEditor::getSize() {
    if (reserved) return {0, 0, 0, 0};
    if (!vm) {
        initScript();
        paint();
        closeScript();
    } else {
        paint();
    }
    return {0, 0, width, height};
}
