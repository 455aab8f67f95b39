// The phases of initScript, and what the script host registers in each
// interpreter it opens. The benchmark times the phases one by one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "squirrel.h"

class AudioPluginEditor;

// Opens an interpreter with the editor's print function and the root table
// pushed at the bottom of its stack; null when there is no memory for it.
HSQUIRRELVM openEditorInterpreter();
// The standard libraries, the graphics bindings, the plug-in natives, the
// preset class and the error handlers, with `editor` as the foreign pointer.
void registerEditorInterface(HSQUIRRELVM v, AudioPluginEditor* editor);
// Loads a script image (a closure stream when it starts with FA FA, else
// source named "buffer") and runs its main body; false when either failed.
bool loadEditorScript(HSQUIRRELVM v, const unsigned char* data, int32_t length);
// Loads and runs the image initScript loads (see EditorScript.h), reporting
// "script error" on standard error when that fails, then calls "init".
void runEditorScript(HSQUIRRELVM v);

// The print function of every editor interpreter: printf to standard output.
void printEditorScript(HSQUIRRELVM v, const SQChar* format, ...) __attribute__((format(printf, 2, 3)));

// The arguments of a native, which the interpreter has checked against its
// mask: a number read as an integer (a float truncated), as a float, a string.
SQInteger integerArg(HSQUIRRELVM v, SQInteger idx);
SQFloat floatArg(HSQUIRRELVM v, SQInteger idx);
const char* stringArg(HSQUIRRELVM v, SQInteger idx);

// The plug-in natives, in registration order.
const SQRegFunction* pluginNatives(size_t* count);
// Registers them in the root table, offering the plug-in the interpreter
// through "registerSquirrel" between "extensionString" and "hasCustomGui".
void registerPluginNatives(HSQUIRRELVM v, AudioPluginEditor* editor);
// The class "PluginPresets" in the root table.
void registerPluginPresets(HSQUIRRELVM v);
