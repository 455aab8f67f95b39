// The script class "PluginPresets": one preset store per instance.
#include <new>

#include "editor/GraphicsNatives.h"
#include "editor/PluginPresets.h"
#include "editor/ScriptHost.h"
#include "script/stdlib/LibraryTables.h"

namespace {

// Its address tags the class, so that methods find a store only in its instances.
const char presetsClassTag = 0;
// Every instance of the class carries this tag, so sq_getinstanceup with it fails on any other
// object given as `this`.
SQUserPointer presetsTag() { return const_cast<char*>(&presetsClassTag); }

// This is null when `this` isn't a PluginPresets instance or carries no store yet; each method
// then returns 0, so the script gets null.
PluginPresets* storeOf(HSQUIRRELVM v) {
    SQUserPointer store = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &store, presetsTag()))) return nullptr;
    return static_cast<PluginPresets*>(store);
}

// The release hook deletes the store when its instance is freed.
SQInteger releaseStore(SQUserPointer store, SQInteger) {
    delete static_cast<PluginPresets*>(store);
    return 1;
}

// The arguments are the folder name, the archive buffer and a size. A store already on the
// instance is kept until the new one is in place.
SQInteger construct(HSQUIRRELVM v) {
    SQUserPointer held = nullptr;
    if (SQ_FAILED(sq_getinstanceup(v, 1, &held, presetsTag()))) return sq_throwerror(v, "cannot create presets");
    graphics::HandleArg archive;
    if (!graphics::memoryArg(v, 3, 0, archive)) return SQ_ERROR;
    SQInteger size = integerArg(v, 4);
    // The size a script gives never reaches past its buffer.
    if (size < 0) size = 0;
    // For example, a size of 1000 on a buffer whose extent is 600 copies 600 bytes; a size of 0 or
    // below gives a store whose archive fails to open.
    if (static_cast<uint64_t>(size) > archive.extent) size = static_cast<SQInteger>(archive.extent);
    auto* store = new (std::nothrow)
        PluginPresets(stringArg(v, 2), static_cast<const unsigned char*>(archive.pointer), size);
    // If the new store can't be made or set, the instance keeps its earlier store.
    if (!store || SQ_FAILED(sq_setinstanceup(v, 1, store))) {
        delete store;
        return sq_throwerror(v, "cannot create presets");
    }
    // The hook frees only the pointer now set, so the earlier store has to be deleted by hand
    // below.
    sq_setreleasehook(v, 1, releaseStore);
    // A constructor called again replaces the store it made before.
    delete static_cast<PluginPresets*>(held);
    return 0;
}

// The store answers what it can (false, an empty buffer, a shorter list);
// why it failed goes out through the interpreter's print function, where the
// script's own errors are reported too.
void reportFailure(HSQUIRRELVM v, const PluginPresets& store) {
    if (store.lastError().empty()) return;
    if (SQPRINTFUNCTION print = sq_getprintfunc(v)) print(v, "%s\n", store.lastError().c_str());
}

// Returns a new array holding the names in order; returning 1 makes that array the native's
// result.
SQInteger answerNames(HSQUIRRELVM v, const std::vector<std::string>& names) {
    sq_newarray(v, 0);
    for (const std::string& name : names) {
        sq_pushstring(v, name.c_str(), static_cast<SQInteger>(name.size()));
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger answerBuffer(HSQUIRRELVM v, const PresetBytes& bytes) {
    return pushByteptrCopy(v, bytes.data(), static_cast<int>(bytes.size())) ? 1 : sq_throwerror(v, "out of memory");
}

SQInteger userPresets(HSQUIRRELVM v) {
    PluginPresets* store = storeOf(v);
    if (!store) return 0;
    // The failure is printed, and the names gathered so far are still returned.
    std::vector<std::string> names = store->userPresets();
    reportFailure(v, *store);
    return answerNames(v, names);
}

SQInteger systemPresets(HSQUIRRELVM v) {
    PluginPresets* store = storeOf(v);
    if (!store) return 0;
    std::vector<std::string> names = store->systemPresets();
    reportFailure(v, *store);
    return answerNames(v, names);
}

SQInteger savePreset(HSQUIRRELVM v) {
    PluginPresets* store = storeOf(v);
    if (!store) return 0;
    graphics::HandleArg data;
    // A third argument that isn't a byteptr ends the call with SQ_ERROR. The size saved is the
    // handle's own, taken from cairo_byteptr_size.
    if (!graphics::objectArg(v, 3, HandleKind::Byteptr, false, data)) return SQ_ERROR;
    bool saved = store->savePreset(stringArg(v, 2), static_cast<const unsigned char*>(data.pointer),
                                   cairo_byteptr_size(data.pointer));
    reportFailure(v, *store);
    sq_pushbool(v, saved);
    return 1;
}

SQInteger deletePreset(HSQUIRRELVM v) {
    PluginPresets* store = storeOf(v);
    if (!store) return 0;
    bool deleted = store->deletePreset(stringArg(v, 2));
    reportFailure(v, *store);
    sq_pushbool(v, deleted);
    return 1;
}

// Both loaders share one body; the member pointer picks which store method reads the preset.
template <PresetBytes (PluginPresets::*load)(const char*) const>
SQInteger loadPreset(HSQUIRRELVM v) {
    PluginPresets* store = storeOf(v);
    if (!store) return 0;
    PresetBytes bytes = (store->*load)(stringArg(v, 2));
    reportFailure(v, *store);
    return answerBuffer(v, bytes);
}

// Parameter counts include `this`; in the masks, x is an instance, s a string, u userdata and n a
// number.
constexpr SQRegFunction members[] = {
    {"constructor", construct, 4, "xsun"},
    {"systemPresets", systemPresets, 1, "x"},
    {"userPresets", userPresets, 1, "x"},
    {"savePreset", savePreset, 3, "xsu"},
    {"deletePreset", deletePreset, 2, "xs"},
    {"loadUserPreset", loadPreset<&PluginPresets::loadUserPreset>, 2, "xs"},
    {"loadSystemPreset", loadPreset<&PluginPresets::loadSystemPreset>, 2, "xs"},
};

}  // namespace

void registerPluginPresets(HSQUIRRELVM v) {
    sq_pushroottable(v);
    sq_pushstring(v, "PluginPresets", -1);
    // The class has no base; the tag set next makes storeOf accept its instances.
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, presetsTag());
    for (const SQRegFunction& member : members)
        sqstd::registerFunction(v, member.name, member.f, member.nparamscheck, member.typemask);
    // Stores the class under "PluginPresets" in the root table; the final pop then takes the root
    // table off the stack.
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}
