// initScript: a fresh interpreter filled with what the editor script may
// use, the script loaded and run, "init" called and a first paint.
#include "editor/ScriptHost.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "editor/AudioPluginEditor.h"
#include "editor/CairoBindings.h"
#include "editor/EditorScript.h"
#include "editor/ScriptCall.h"
#include "sqstdlib.h"

namespace {

// A read position over the script image, shared by both readers below.
struct ScriptReader {
    const unsigned char* cursor;
    int32_t remaining;
};

SQInteger readSourceByte(SQUserPointer state) {
    auto* reader = static_cast<ScriptReader*>(state);
    // Returning 0 tells the compiler the source has ended.
    if (reader->remaining < 1) return 0;
    --reader->remaining;
    return *reader->cursor++;
}

// This returns at most size bytes, so 8 asked with 5 left returns 5; an exhausted image answers
// -1.
SQInteger readClosureBytes(SQUserPointer state, SQUserPointer destination, SQInteger size) {
    auto* reader = static_cast<ScriptReader*>(state);
    if (reader->remaining < 1) return -1;
    SQInteger count = size < reader->remaining ? size : reader->remaining;
    if (count < 0) return -1;
    memcpy(destination, reader->cursor, static_cast<size_t>(count));
    reader->cursor += count;
    reader->remaining -= count;
    return count;
}

}  // namespace

void printEditorScript(HSQUIRRELVM, const SQChar* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
}

HSQUIRRELVM openEditorInterpreter() {
    HSQUIRRELVM v = sq_open(1024);
    if (!v) return nullptr;
    sq_setprintfunc(v, printEditorScript);
    sq_pushroottable(v);
    return v;
}

void registerEditorInterface(HSQUIRRELVM v, AudioPluginEditor* editor) {
    sqstd_register_bloblib(v);
    sqstd_register_iolib(v);
    sqstd_register_systemlib(v);
    sqstd_register_mathlib(v);
    sqstd_register_stringlib(v);
    registerCairoBindings(v);
    sq_setforeignptr(v, editor);
    registerPluginNatives(v, editor);
    registerPluginPresets(v);
    // Installs the standard error handlers, so compile and runtime errors get reported.
    sqstd_seterrorhandlers(v);
}

bool loadEditorScript(HSQUIRRELVM v, const unsigned char* data, int32_t length) {
    SQInteger top = sq_gettop(v);
    ScriptReader reader{data, length};
    SQRESULT loaded;
    // The bytes FA FA mark a compiled closure stream. An image starting EF BB is refused, and
    // anything else compiles as source, with compile errors raised.
    if (length >= 2 && data[0] == 0xFA && data[1] == 0xFA) {
        loaded = sq_readclosure(v, readClosureBytes, &reader);
    } else if (length >= 2 && data[0] == 0xEF && data[1] == 0xBB) {
        loaded = sq_throwerror(v, "Unrecognized encoding");
    } else {
        loaded = sq_compile(v, readSourceByte, &reader, "buffer", SQTrue);
    }
    bool ran = false;
    if (SQ_SUCCEEDED(loaded)) {
        // Runs the loaded main body with the root table as its only parameter, keeping no result.
        sq_pushroottable(v);
        ran = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue));
    }
    // Drops the closure and anything else pushed, so the stack ends where it began whether loading
    // or running failed.
    sq_settop(v, top);
    return ran;
}

void runEditorScript(HSQUIRRELVM v) {
    bool loaded = false;
    try {
        // A const char* thrown while inflating or loading becomes an interpreter error; loaded
        // stays false, so "script error" is printed.
        inflateEditorScript();
        const EditorScriptImage& image = editorScriptImage();
        loaded = loadEditorScript(v, image.buffer, static_cast<int32_t>(image.unpackedLength));
    } catch (const char*) {
        sq_throwerror(v, "the editor script image is damaged");
    }
    if (!loaded) {
        fputs("script error\n", stderr);
        fflush(stderr);
    }
    // init is called even after a failed load. The ScriptCall ends at once and restores the stack.
    ScriptCall init(v, "init", {}, false);
}

void AudioPluginEditor::initScript() {
    redraw = true;
    closeScript();
    HSQUIRRELVM v = openEditorInterpreter();
    if (!v) return;
    registerEditorInterface(v, this);
    runEditorScript(v);
    vm = v;
    paint();
}
