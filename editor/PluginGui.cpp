/*
 * Forwards each operation of the exported editor interface to one AudioPluginEditor, which open
 * creates and endEditor destroys. Every event call goes through running(), so until an editor with
 * an interpreter exists, the bool calls answer false, paramAt answers -1 and the rest do nothing.
 * close ends the editor and deletes this object, so nothing may be called on it afterwards.
 */
#include "editor/PluginGui.h"

void PluginGui::endEditor() {
    // The script is closed while the editor still exists, before the delete.
    if (editor) editor->closeScript();
    delete editor;
    editor = nullptr;
}

void PluginGui::close() {
    endEditor();
    plugin = nullptr;
    os = nullptr;
    delete this;
}

bool PluginGui::open(PluginInterfaceExt* p, OSInterface* o) {
    plugin = p;
    os = o;
    // A second open ends the previous editor first, so only one exists at a time.
    endEditor();
    editor = new AudioPluginEditor(plugin);
    editor->os = os;
    // If initScript leaves no interpreter, open still answers true, and running() then refuses
    // every event.
    editor->initScript();
    return true;
}

bool PluginGui::getBitmap(void** pixels, int* width, int* height, int* stride) {
    AudioPluginEditor* e = running();
    if (!e) return false;
    // A first paint fixes the size: the sizes reported are the ones it fixed.
    if (pixels) *pixels = e->getBitmap();
    if (width) *width = e->width;
    if (height) *height = e->height;
    if (stride) *stride = e->stride;
    return true;
}

void PluginGui::paint() {
    if (AudioPluginEditor* e = running()) e->paint();
}

bool PluginGui::mouseDown(int x, int y, int button) {
    AudioPluginEditor* e = running();
    if (!e) return false;
    e->mouseDown(x, y, button);
    return true;
}

bool PluginGui::mouseUp(int x, int y, int button) {
    AudioPluginEditor* e = running();
    if (!e) return false;
    e->mouseUp(x, y, button);
    return true;
}

bool PluginGui::mouseMove(int x, int y) {
    AudioPluginEditor* e = running();
    if (!e) return false;
    e->mouseMove(x, y);
    return true;
}

bool PluginGui::mouseWheel(int x, int y, float dx, float dy) {
    AudioPluginEditor* e = running();
    if (!e) return false;
    e->mouseWheel(x, y, 1, dy);
    return true;
}

bool PluginGui::keyDown(int key) {
    AudioPluginEditor* e = running();
    return e && e->keyDown(key);
}

bool PluginGui::keyUp(int key) {
    AudioPluginEditor* e = running();
    return e && e->keyUp(key);
}

bool PluginGui::textInput(const char* text) {
    AudioPluginEditor* e = running();
    // A null text is refused here and never reaches the editor.
    return e && text && e->textInput(text);
}

bool PluginGui::setModifiers(int mask) {
    // The mask is stored even when no editor is running to take it.
    modifiers = mask;
    AudioPluginEditor* e = running();
    if (!e) return false;
    e->setModifiers(mask);
    return true;
}

void PluginGui::tick() {
    if (AudioPluginEditor* e = running()) e->tick();
}

void PluginGui::updateParams() {
    if (AudioPluginEditor* e = running()) e->updateParams();
}

int PluginGui::paramAt(int x, int y) {
    AudioPluginEditor* e = running();
    return e ? e->paramAt(x, y) : -1;
}

void PluginGui::setPlugin(PluginInterfaceExt* p) {
    if (!editor) return;
    plugin = p;
    editor->plugin = p;
}

void PluginGui::setOSInterface(OSInterface* o) {
    if (editor) editor->os = o;
}
