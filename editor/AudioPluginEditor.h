// One open editor: the script interpreter that draws the instrument's panel,
// the pixel buffer a view shows, and the redraw flag. A view creates it for an
// instrument object, sets `os`, runs initScript and then forwards its events,
// ticks and paints; it ends the editor with closeScript and delete.
#pragma once

#include <cstdint>

#include "squirrel.h"

class PluginInterfaceExt;
typedef struct _cairo_surface cairo_surface_t;

struct Rect {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
};

// How the editor calls back into the view that shows it. The view keeps the
// object alive as long as the editor; nothing deletes it through this type.
class OSInterface {
public:
    virtual int setModal(bool modal) { return 0; }
    virtual void windowUpdate() {}

protected:
    ~OSInterface() = default;
};

class AudioPluginEditor {
public:
    explicit AudioPluginEditor(PluginInterfaceExt* plugin);
    // Releases nothing of the script: the owner calls closeScript first.
    virtual ~AudioPluginEditor();

    // Turns a set redraw flag into one windowUpdate of the view, then clears it.
    virtual void flushRedraw();
    // Calls the script's "paint" and takes the surface it answers as the pixels.
    virtual void paint();
    virtual void tick();
    virtual void updateParams();

    // Opens a fresh interpreter, loads the editor script, calls "init", paints.
    void initScript();
    void closeScript();

    // Event calls: each calls the script function of the same name and
    // answers its result, or the default when the function is missing or fails.
    int paramAt(int x, int y);
    void mouseMove(int x, int y);
    void mouseDown(int x, int y, int button);
    void mouseUp(int x, int y, int button);
    bool mouseWheel(int x, int y, int axis, float delta);
    bool keyDown(int key);
    bool keyUp(int key);
    // A null or empty text is no input: false, and the script is not called.
    bool textInput(const char* text);
    bool setModifiers(int mask);

    // The pixel buffer (painting first when there is none yet): `height` rows
    // of `stride` bytes of native-endian 32-bit words, as cairo stores ARGB32
    // (premultiplied alpha in the top byte) or RGB24 (the top byte unused).
    char* getBitmap();
    // Whether the top bytes of the pixels are alpha: false for an RGB24
    // surface and for the editor's own opaque buffer.
    bool pixelsHaveAlpha() const;
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    bool setModal(bool modal);
    Rect getSize();

    HSQUIRRELVM vm = nullptr;
    bool redraw = true;
    PluginInterfaceExt* plugin;
    OSInterface* os = nullptr;
    void* reserved = nullptr;  // nothing sets it; getSize answers an empty rectangle while it is set
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    Rect defaultRect{};
    char* pixels = nullptr;

private:
    // Takes the surface the script painted as the pixels, or falls back to
    // the editor's own buffer; a first paint that cannot allocate that buffer
    // shows nothing.
    void showPaint(cairo_surface_t* surface);
    void releaseShownSurface();

    // The editor's own reference on the surface `pixels` points into, so the
    // pixels stay valid whatever the script or closeScript does to it.
    cairo_surface_t* shownSurface = nullptr;
    // The buffer made at the first paint; shown while there is no surface.
    char* ownPixels = nullptr;
};

// The name the script receives for a key code (only its low byte counts).
const char* getKeyName(int key);
