// The toolkit's exported editor interface: one editor object behind a fixed
// table of operations, for a host that knows only the interface. Callers
// rely on the order of the operations (slot numbers), so never reorder,
// insert or remove a declaration of PluginGuiInterface.
#pragma once

#include "editor/AudioPluginEditor.h"
#include "toolkit/PluginInterface.h"

class PluginGuiInterface {
public:
    virtual ~PluginGuiInterface() {}  // slots 0 and 1

    virtual void close() = 0;  // 2: ends the editor and deletes this object
    virtual void setUserPointer(void* p) = 0;
    virtual void* getUserPointer() = 0;
    virtual bool open(PluginInterfaceExt* plugin, OSInterface* os) = 0;  // 5
    virtual bool getBitmap(void** pixels, int* width, int* height, int* stride) = 0;
    virtual void paint() = 0;
    virtual bool mouseDown(int x, int y, int button) = 0;
    virtual bool mouseUp(int x, int y, int button) = 0;
    virtual bool mouseMove(int x, int y) = 0;  // 10
    virtual bool mouseWheel(int x, int y, float dx, float dy) = 0;
    virtual bool keyDown(int key) = 0;
    virtual bool keyUp(int key) = 0;
    virtual bool textInput(const char* text) = 0;
    virtual bool setModifiers(int mask) = 0;  // 15
    virtual void tick() = 0;
    virtual void updateParams() = 0;
    virtual int paramAt(int x, int y) = 0;  // 18
};

class PluginGui : public PluginGuiInterface {
public:
    void close() override;
    void setUserPointer(void* p) override { userPointer = p; }
    void* getUserPointer() override { return userPointer; }
    bool open(PluginInterfaceExt* plugin, OSInterface* os) override;
    bool getBitmap(void** pixels, int* width, int* height, int* stride) override;
    void paint() override;
    bool mouseDown(int x, int y, int button) override;
    bool mouseUp(int x, int y, int button) override;
    bool mouseMove(int x, int y) override;
    bool mouseWheel(int x, int y, float dx, float dy) override;
    bool keyDown(int key) override;
    bool keyUp(int key) override;
    bool textInput(const char* text) override;
    bool setModifiers(int mask) override;
    void tick() override;
    void updateParams() override;
    int paramAt(int x, int y) override;

    PluginInterfaceExt* getPlugin() const { return plugin; }
    OSInterface* getOSInterface() const { return editor ? editor->os : nullptr; }
    // Both change nothing while there is no editor.
    void setPlugin(PluginInterfaceExt* p);
    void setOSInterface(OSInterface* o);

    void* userPointer = nullptr;
    PluginInterfaceExt* plugin = nullptr;
    OSInterface* os = nullptr;
    AudioPluginEditor* editor = nullptr;
    int32_t modifiers = 0;

private:
    // Closes the editor's interpreter and deletes the editor, if there is one.
    void endEditor();
    // The editor, when it has an interpreter to take events.
    AudioPluginEditor* running() const { return editor && editor->vm ? editor : nullptr; }
};

// Makes a PluginGui without an editor; open gives it one.
extern "C" TOOLKIT_EXPORT PluginGuiInterface* createToolkitPluginGui();
