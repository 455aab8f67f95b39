// The plug-in natives: the editor script's only way to reach the instrument
// object (parameters, state, extension calls, automation gestures) and the
// view (modal state, redraw).
#include <cstring>

#include "editor/AudioPluginEditor.h"
#include "editor/GraphicsNatives.h"
#include "editor/ScriptHost.h"
#include "script/stdlib/LibraryTables.h"
#include "toolkit/PluginInterface.h"

namespace {

// Extension payloads: a binary contract with any plug-in that answers these
// names, so the layouts are fixed.
struct CustomRecord {
    // Goes out with a parameter index and a float, and comes back with the plug-in's answer in
    // value.
    int32_t index;
    float value;
};
struct GraphRecord {
    int32_t a;
    int32_t b;
    void* buffer;
};
struct KeyboardRecord {
    void* buffer;
    int32_t count;
    int32_t unused;
};
struct ExtensionRecord {
    int32_t a;
    int32_t b;
    float c;
    float d;
};
// These asserts pin the layouts a plug-in reads. GraphRecord's 16 bytes hold only with 8-byte
// pointers, so a build with other pointers stops here.
static_assert(sizeof(CustomRecord) == 8 && sizeof(GraphRecord) == 16 && offsetof(GraphRecord, buffer) == 8);
static_assert(sizeof(KeyboardRecord) == 16 && offsetof(KeyboardRecord, count) == 8);
static_assert(sizeof(ExtensionRecord) == 16);

// Every extension call here passes these flags, except hasCustomGui and registerSquirrel.
constexpr int readWrite = EXT_READ | EXT_WRITE;
constexpr int paramTextSize = 256;
constexpr int extensionTextSize = 1024;

// The interpreter's foreign pointer is taken as the editor; with none set, pluginOf is null and
// every native answers its default.
AudioPluginEditor* editorOf(HSQUIRRELVM v) { return static_cast<AudioPluginEditor*>(sq_getforeignptr(v)); }

PluginInterfaceExt* pluginOf(HSQUIRRELVM v) {
    AudioPluginEditor* editor = editorOf(v);
    return editor ? editor->plugin : nullptr;
}

SQInteger answerFloat(HSQUIRRELVM v, float value) {
    sq_pushfloat(v, value);
    return 1;
}

SQInteger answerInteger(HSQUIRRELVM v, SQInteger value) {
    sq_pushinteger(v, value);
    return 1;
}

// The instrument writes into the text without knowing its length; whatever
// it does, the answer ends inside the buffer.
SQInteger answerText(HSQUIRRELVM v, char* text, size_t size) {
    // For example, a 256-byte buffer always has byte 255 set to NUL, so at most 255 characters
    // reach the script.
    text[size - 1] = 0;
    sq_pushstring(v, text, -1);
    return 1;
}

SQInteger setParameter(HSQUIRRELVM v) {
    // Without a plug-in the call is dropped silently.
    if (PluginInterfaceExt* p = pluginOf(v)) p->setParameter(integerArg(v, 2), floatArg(v, 3));
    return 0;
}

SQInteger setParamFromEdit(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    if (!p) return 0;
    int index = integerArg(v, 2);
    float value = p->getParamFromEdit(index, stringArg(v, 3));
    // A negative value is never applied; 0 and above go to setParameter unchanged.
    if (value >= 0.0f) p->setParameter(index, value);
    return 0;
}

SQInteger getParameter(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    return answerFloat(v, p ? p->getParameter(integerArg(v, 2)) : 0.0f);
}

SQInteger getParameterDefault(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    return answerFloat(v, p ? p->getParameterDefault(integerArg(v, 2)) : 0.0f);
}

template <void (PluginInterface::*textOf)(int, char*, float)>
SQInteger parameterText(HSQUIRRELVM v) {
    char text[paramTextSize] = {};
    if (PluginInterfaceExt* p = pluginOf(v)) {
        int index = integerArg(v, 2);
        (p->*textOf)(index, text, p->getParameter(index));
    }
    return answerText(v, text, sizeof text);
}

SQInteger getParamIndexFromId(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    // Without a plug-in the index is -1; otherwise the plug-in's answer passes through unchanged.
    return answerInteger(v, p ? p->getParamIndexFromId(stringArg(v, 2)) : -1);
}

SQInteger getParamFromId(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    return answerFloat(v, p ? p->getParameter(p->getParamIndexFromId(stringArg(v, 2))) : 0.0f);
}

SQInteger getMeter(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    unsigned char cell[4];
    int32_t index = integerArg(v, 2);
    // The same four bytes carry the index in and the meter's float out. The float is read only
    // when the plug-in handled the call, so an unhandled meter reads 0.
    memcpy(cell, &index, sizeof cell);
    float value = 0.0f;
    if (p && p->extension("meter", cell, sizeof cell, readWrite)) memcpy(&value, cell, sizeof value);
    return answerFloat(v, value);
}

SQInteger getCustom(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    CustomRecord record{integerArg(v, 2), floatArg(v, 3)};
    bool handled = p && p->extension("custom", &record, sizeof record, readWrite);
    return answerFloat(v, handled ? record.value : 0.0f);
}

SQInteger getGraph(HSQUIRRELVM v) {
    graphics::HandleArg buffer;
    // A fourth argument that memoryArg rejects raises an error before the plug-in is asked.
    if (!graphics::memoryArg(v, 4, 0, buffer)) return SQ_ERROR;
    GraphRecord record{integerArg(v, 2), integerArg(v, 3), buffer.pointer};
    if (PluginInterfaceExt* p = pluginOf(v)) p->extension("graph", &record, sizeof record, readWrite);
    return 0;
}

SQInteger getKeyboard(HSQUIRRELVM v) {
    graphics::HandleArg buffer;
    if (!graphics::memoryArg(v, 2, 0, buffer)) return SQ_ERROR;
    KeyboardRecord record{buffer.pointer, 0, 0};
    if (PluginInterfaceExt* p = pluginOf(v)) p->extension("keyboard", &record, sizeof record, readWrite);
    // count starts at 0, so no plug-in or an unhandled call answers 0; otherwise the answer is
    // whatever count the plug-in left.
    return answerInteger(v, record.count);
}

SQInteger getRate(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    return answerFloat(v, p ? p->getRate() : 0.0f);
}

SQInteger extension(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    ExtensionRecord record{integerArg(v, 3), integerArg(v, 4), floatArg(v, 5), floatArg(v, 6)};
    bool handled = p && p->extension(stringArg(v, 2), &record, sizeof record, readWrite);
    // Of the four fields only c comes back, and only when the plug-in handled the name; otherwise
    // the answer is 0.
    return answerFloat(v, handled ? record.c : 0.0f);
}

SQInteger extensionString(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    char text[extensionTextSize + 1] = {};
    // The plug-in is told one byte less than the buffer holds, so even a full 1024 bytes leave
    // room for the NUL that answerText writes. A failed call answers an empty string.
    if (!p || !p->extension(stringArg(v, 2), text, extensionTextSize, readWrite)) text[0] = 0;
    return answerText(v, text, sizeof text);
}

SQInteger hasCustomGui(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    // The extension's result goes to the script as an integer. No record and no flags are sent.
    return answerInteger(v, p ? p->extension("hasCustomGui", nullptr, 0, 0) : 0);
}

SQInteger update(HSQUIRRELVM v) {
    // Only the flag is set; no painting happens in this call.
    if (AudioPluginEditor* editor = editorOf(v)) editor->redraw = true;
    return 0;
}

SQInteger setModal(HSQUIRRELVM v) {
    AudioPluginEditor* editor = editorOf(v);
    SQBool modal = SQFalse;
    sq_getbool(v, 2, &modal);
    // On success the script gets its own boolean back. With no editor, no os, or a zero answer
    // from setModal, returning 0 gives it null.
    if (!editor || !editor->os || editor->os->setModal(modal != SQFalse) == 0) return 0;
    sq_push(v, 2);
    return 1;
}

SQInteger loadState(HSQUIRRELVM v) {
    graphics::HandleArg buffer;
    // Only a byteptr handle is accepted, and its size comes from cairo_byteptr_size, not from the
    // script.
    if (!graphics::objectArg(v, 2, HandleKind::Byteptr, false, buffer)) return SQ_ERROR;
    PluginInterfaceExt* p = pluginOf(v);
    sq_pushbool(v, p && p->loadState(buffer.pointer, cairo_byteptr_size(buffer.pointer)));
    return 1;
}

SQInteger saveState(HSQUIRRELVM v) {
    PluginInterfaceExt* p = pluginOf(v);
    void* chunk = nullptr;
    int size = p ? p->saveState(&chunk) : 0;
    // A null chunk or a negative size is pushed as zero bytes instead of failing.
    if (!chunk || size < 0) size = 0;
    bool pushed = pushByteptrCopy(v, chunk, size);
    // The chunk goes back to the plug-in through freeBuffer whether or not the push worked; chunk
    // is set only when p exists.
    if (chunk) p->freeBuffer(chunk);
    return pushed ? 1 : sq_throwerror(v, "out of memory");
}

template <int callbackId>
SQInteger automate(HSQUIRRELVM v) {
    int32_t index = integerArg(v, 2);
    if (PluginInterfaceExt* p = pluginOf(v))
        p->invokeCallback(callbackId, "", &index, sizeof index, EXT_READ | EXT_NOTIFY);
    return 0;
}

constexpr SQRegFunction natives[] = {
    {"setParameter", setParameter, 3, ".nn"},
    {"setParamFromEdit", setParamFromEdit, 3, ".ns"},
    {"getParameter", getParameter, 2, ".n"},
    {"getParameterDefault", getParameterDefault, 2, ".n"},
    {"getParamToEdit", parameterText<&PluginInterface::getParamToEdit>, 2, ".n"},
    {"getParamString", parameterText<&PluginInterface::getParamString>, 2, ".n"},
    {"getParamIndexFromId", getParamIndexFromId, 2, ".s"},
    {"getParamFromId", getParamFromId, 2, ".s"},
    {"getMeter", getMeter, 2, ".n"},
    {"getCustom", getCustom, 3, ".nn"},
    {"getGraph", getGraph, 4, ".nnu"},
    {"getKeyboard", getKeyboard, 2, ".u"},
    {"getRate", getRate, 1, "."},
    {"extension", extension, 6, ".snnnn"},
    {"extensionString", extensionString, 2, ".s"},
    // The plug-in is offered the interpreter here.
    {"hasCustomGui", hasCustomGui, 1, "."},
    {"update", update, 1, "."},
    {"setModal", setModal, 2, ".b"},
    {"loadState", loadState, 2, ".u"},
    {"saveState", saveState, 1, "."},
    {"automateStart", automate<CALLBACK_AUTOMATE_START>, 2, ".n"},
    {"automateEnd", automate<CALLBACK_AUTOMATE_END>, 2, ".n"},
};
// The first 15 rows, setParameter through extensionString, are registered before the plug-in is
// offered the interpreter. Moving a row across hasCustomGui changes which side of the offer it
// falls on.
constexpr size_t nativesBeforeOffer = 15;

void registerRange(HSQUIRRELVM v, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
        // Each function goes into the root table, which is pushed for the call and popped after
        // it.
        sq_pushroottable(v);
        sqstd::registerFunction(v, natives[i].name, natives[i].f, natives[i].nparamscheck, natives[i].typemask);
        sq_pop(v, 1);
    }
}

}  // namespace

SQInteger integerArg(HSQUIRRELVM v, SQInteger idx) {
    SQInteger i = 0;
    // A failed read leaves the 0 default, so a value of the wrong type answers 0 rather than
    // raising an error.
    sq_getinteger(v, idx, &i);
    return i;
}

SQFloat floatArg(HSQUIRRELVM v, SQInteger idx) {
    SQFloat f = 0;
    sq_getfloat(v, idx, &f);
    return f;
}

const char* stringArg(HSQUIRRELVM v, SQInteger idx) {
    // Stays the empty string when the slot holds no string.
    const SQChar* s = "";
    sq_getstring(v, idx, &s);
    return s;
}

const SQRegFunction* pluginNatives(size_t* count) {
    *count = sizeof natives / sizeof natives[0];
    return natives;
}

void registerPluginNatives(HSQUIRRELVM v, AudioPluginEditor* editor) {
    registerRange(v, 0, nativesBeforeOffer);
    // A plug-in that takes the interpreter may add natives of its own; the
    // ones registered after this replace any of the same name.
    PluginInterfaceExt* p = editor ? editor->plugin : nullptr;
    // The payload is the interpreter itself, offered only when the plug-in reports extensions.
    if (p && p->hasExtensions()) p->extension("registerSquirrel", v, 8, EXT_READ | EXT_OFFER);
    registerRange(v, nativesBeforeOffer, sizeof natives / sizeof natives[0]);
}
