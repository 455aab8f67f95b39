// A recording editor for the view's tests, standing in for the script-driven
// one: each call the view makes becomes one line of editorLog(), painting
// fills a 200 x 100 buffer with standInColour, and events ask for a redraw
// when standInRedraws is set.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "OpenViews.h"
#include "editor/AudioPluginEditor.h"

// A function-local static exists on first use whatever order translation units initialise in;
// tests read and clear it directly.
std::vector<std::string>& editorLog() {
    static std::vector<std::string> log;
    return log;
}
uint32_t standInColour = 0xFF102030;
bool standInRedraws = false;

namespace {
// The format attribute lets the compiler check note's arguments against its format string.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // Lines longer than 255 characters are cut short.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    editorLog().push_back(line);
}
// One buffer for all editors: paint resizes and refills it and points pixels at its data.
std::vector<uint32_t> buffer;
}  // namespace

AudioPluginEditor::AudioPluginEditor(PluginInterfaceExt* p) : plugin(p) {}
AudioPluginEditor::~AudioPluginEditor() { note("deleted"); }

// A pending redraw becomes at most one windowUpdate, and only when os is set; the flag is cleared
// either way.
void AudioPluginEditor::flushRedraw() {
    if (redraw && os) os->windowUpdate();
    redraw = false;
}

void AudioPluginEditor::paint() {
    note("paint");
    width = 200;
    height = 100;
    // Stride is in bytes: 200 pixels times 4 bytes gives 800.
    stride = width * 4;
    buffer.assign(size_t(width * height), standInColour);
    pixels = reinterpret_cast<char*>(buffer.data());
}

void AudioPluginEditor::tick() {
    note("tick");
    // With standInRedraws set, every tick asks for an update; otherwise only a redraw already
    // pending does.
    redraw = redraw || standInRedraws;
    flushRedraw();
}

void AudioPluginEditor::updateParams() {
    note("updateParams");
    flushRedraw();
}

void AudioPluginEditor::initScript() {
    // The flag is set before painting, so the first tick or event afterwards asks for a window
    // update even when standInRedraws is false.
    redraw = true;
    note("initScript");
    paint();
}

void AudioPluginEditor::closeScript() {
    // The suffix shows whether any view was still in openCocoaViews() when the script closed.
    note("closeScript%s", openCocoaViews().empty() ? "" : " while listed");
}

// No point of the editor maps to a parameter.
int AudioPluginEditor::paramAt(int, int) { return -1; }

namespace {
void afterEvent(AudioPluginEditor* ed) {
    ed->redraw = ed->redraw || standInRedraws;
    ed->flushRedraw();
}
}  // namespace

void AudioPluginEditor::mouseMove(int x, int y) {
    note("mouseMove %d %d", x, y);
    afterEvent(this);
}
void AudioPluginEditor::mouseDown(int x, int y, int button) {
    note("mouseDown %d %d %d", x, y, button);
    afterEvent(this);
}
void AudioPluginEditor::mouseUp(int x, int y, int button) {
    note("mouseUp %d %d %d", x, y, button);
    afterEvent(this);
}
// Like the other input handlers here, it records the event and reports it as not handled.
bool AudioPluginEditor::mouseWheel(int x, int y, int axis, float delta) {
    note("mouseWheel %d %d %d %g", x, y, axis, double(delta));
    afterEvent(this);
    return false;
}
bool AudioPluginEditor::keyDown(int key) {
    note("keyDown %d", key);
    afterEvent(this);
    return false;
}
bool AudioPluginEditor::keyUp(int key) {
    note("keyUp %d", key);
    afterEvent(this);
    return false;
}
bool AudioPluginEditor::textInput(const char* text) {
    note("textInput %s", text);
    afterEvent(this);
    return false;
}
bool AudioPluginEditor::setModifiers(int mask) {
    note("setModifiers %d", mask);
    afterEvent(this);
    return false;
}

char* AudioPluginEditor::getBitmap() {
    // Paints lazily when the bitmap is first asked for before any paint.
    if (!pixels) paint();
    return pixels;
}

// Gives false without os, and otherwise whether os->setModal returned nonzero.
bool AudioPluginEditor::setModal(bool modal) { return os && os->setModal(modal) != 0; }
Rect AudioPluginEditor::getSize() { return {0, 0, width, height}; }
