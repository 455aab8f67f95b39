// An editor whose initScript loads a script image of the test's own: opening
// and closing it, capturing what it prints, and running statements in its
// interpreter.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/AudioPluginEditor.h"
#include "editor/EditorScript.h"

class ScriptedEditorTest : public ::testing::Test {
protected:
    AudioPluginEditor* editor = nullptr;  // the fixture's own; closeEditor ends it
    std::string out, err;  // what the last capture saw on standard output and error

    void TearDown() override { closeEditor(); }

    // Ends the editor, so that a test can open another, and goes back to the
    // built-in image.
    void closeEditor() {
        if (editor) editor->closeScript();
        delete editor;
        editor = nullptr;
        useEditorScriptImage(nullptr);
    }

    // Makes initScript load bytes (source or a stream) as it loads the built-in image.
    void useScript(const std::string& bytes) {
        script.assign(bytes.begin(), bytes.end());
        image = {nullptr, 0, script.data(), static_cast<uint32_t>(script.size()), 0};
        useEditorScriptImage(&image);
    }

    // A new editor on plugin with the view set, its script loaded and first paint made.
    AudioPluginEditor& openEditor(PluginInterfaceExt* plugin, OSInterface* view, Rect defaultRect = {}) {
        editor = new AudioPluginEditor(plugin);
        editor->os = view;
        editor->defaultRect = defaultRect;
        capture([&] { editor->initScript(); });
        return *editor;
    }

    template <typename Action>
    void capture(Action action) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        action();
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }

    // Runs statements in the editor's interpreter; answers what they printed.
    std::string run(const std::string& statements) {
        SQInteger top = sq_gettop(editor->vm);
        capture([&] {
            if (SQ_SUCCEEDED(sq_compilebuffer(editor->vm, statements.c_str(),
                                              static_cast<SQInteger>(statements.size()), "test", SQTrue))) {
                sq_pushroottable(editor->vm);
                sq_call(editor->vm, 1, SQFalse, SQTrue);
            }
        });
        sq_settop(editor->vm, top);
        return out;
    }

private:
    std::vector<unsigned char> script;
    EditorScriptImage image{};
};
