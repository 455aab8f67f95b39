// Random sequences of native calls in the interpreter, as the editor opens it:
// the graphics bindings, the plug-in natives over an instrument with
// parameters, and the preset store class (its folders below a temporary
// root), with handles of every kind and of none, numbers, sizes and strings
// from tables of telling values, buffers of any bytes, releases, cycles and
// collections in any order, and the interpreter closed at the end. Whatever a
// script does, the process must not abort or touch freed memory.
//
// The input is a program of one-byte operations, each followed by the bytes
// it takes. A pool of 8 values (an array at stack index 1) holds what the
// calls answer and feeds their arguments.
//
// Objects a script drops without destroying them or marking them for
// autodelete stay allocated by design. So that a long run does not fill its
// memory that way, every handle a call answers is marked for autodelete when
// its kind has a hook; the others, and those whose hook a call may have
// removed, are also kept in a second array (stack index 2) and destroyed at
// the end of the program.
#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>

#include "AudioPluginFinal.h"
#include "PluginInstrument.h"
#include "PngFixtures.h"
#include "ZipFixtures.h"
#include "editor/AudioPluginEditor.h"
#include "editor/CairoBindings.h"
#include "editor/PluginPresets.h"
#include "editor/ScriptHost.h"
#include "squirrel.h"

namespace {

constexpr uint8_t poolSize = 8;

const SQInteger integers[] = {0,    1,    2,     3,      4,       5,       7,          8,         10,     16,
                              24,   28,   32,    40,     48,      64,      100,        255,       256,    400,
                              1000, -1,   -2,    -100,   0x1000,  0x2000,  0x3000,     0x4000,    22,     23,
                              27,   29,   65535, -4096,  1 << 20, 1 << 24, 2147483647, -2147483647 - 1};
const SQFloat floats[] = {0.0f,  0.5f,  1.0f,  1.5f,  2.0f,       -1.0f,  10.0f,  100.0f, 1e3f,
                          -1e3f, 1e-3f, 1e6f,  -1e6f, 6.2831853f, 3.4e38f, -3.4e38f, 1e-40f,
                          __builtin_nanf(""), __builtin_inff(), -__builtin_inff()};
const char* const strings[] = {"",          "a",         "Arial",           "Bitstream Vera Sans",
                               "bold",      "cairo_t",   "cairo_surface_t", "cairo_pattern_t",
                               "byteptr",   "doubleptr", "cairo_matrix_t",  "pixman_region32_t",
                               "char*",     "double*",   "unknown kind",    "font.ttf",
                               // parameter ids and texts, extension names, preset folders and names
                               "volume",    "tone",      "0.5",             "-3",
                               "1e40",      "nan",       "meter",           "custom",
                               "graph",     "keyboard",  "registerSquirrel", "hasCustomGui",
                               "vstuid",    "vendor",    "Keys",            "Bank/Soft",
                               "Soft",      "../up",     "/abs",            "Synth\\Bank",
                               ".",         "x//y",      "Bank/",           "%s%n"};

// Natives that hand out, take in or free memory, lend objects or keep
// pointers: half the calls pick from these.
const char* const focus[] = {
    "cairo_image_surface_create", "cairo_image_surface_create_for_data", "cairo_image_surface_get_data",
    "cairo_surface_destroy",      "cairo_surface_finish",                "cairo_surface_reference",
    "cairo_create",               "cairo_destroy",                       "cairo_reference",
    "cairo_get_target",           "cairo_get_group_target",              "cairo_get_source",
    "cairo_push_group",           "cairo_pop_group",                     "cairo_pop_group_to_source",
    "cairo_set_source",           "cairo_set_source_surface",            "cairo_paint",
    "cairo_mask_surface",         "cairo_pattern_create_for_surface",    "cairo_pattern_destroy",
    "cairo_pattern_get_surface",  "cairo_get_font_face",                 "cairo_get_scaled_font",
    "cairo_scaled_font_get_font_face", "cairo_scaled_font_create",       "cairo_font_face_destroy",
    "cairo_scaled_font_destroy",  "cairo_show_text",                     "cairo_select_font_face",
    "cairo_byteptr_create",       "cairo_byteptr_destroy",               "cairo_doubleptr_create",
    "cairo_doubleptr_destroy",    "cairo_matrixptr_create",              "cairo_image_surface_create_from_png_data",
    "cairo_add_font",             "cairo_image_get_pixel",               "userdata_ptr",
    "userdata_size",              "autodelete",                          "cairo_copy_path",
    "cairo_append_path",          "cairo_path_destroy",                  "cairo_surface_create_similar",
    "cairo_set_user_data",        "cairo_get_user_data",                 "cairo_font_options_create",
    "setParamFromEdit",           "getParamToEdit",                      "getParamString",
    "setParameter",               "loadState",                           "saveState",
    "getGraph",                   "getKeyboard",                         "extension",
    "extensionString",            "getMeter",                            "getCustom",
    "getParamIndexFromId",        "getParamFromId",                      "automateStart",
    "automateEnd",                "setModal",                            "hasCustomGui",
};

// Natives that name a file get one that cannot exist: the run writes and reads nothing.
const char* const noFile = "/nonexistent/zelvane-fuzz.png";

// A script can make cairo allocate without bound, as it can loop without end:
// surfaces with sides this large, and arcs of this many turns, are fine for
// the product but fill the run's memory.
constexpr SQInteger largestSide = 512;
constexpr SQFloat largestArcNumber = 1000;

enum Op : uint8_t {
    opCall = 0,      // 0..10: a native call
    opCopy = 11,     // from slot, to slot
    opDrop = 12,     // slot
    opCollect = 13,  //
    opLiteral = 14,  // length (0xFF: a PNG), bytes, slot
    opCycle = 15,    // slot held, slot
    opPresets = 16,  // a PluginPresets: folder, archive, size arguments, slot
    opMethod = 17,   // a preset method: which, `this`, arguments, slot
    opBytes = 18,    // a byte buffer: length (0xFF: an archive), bytes, slot
    opCount = 19,
};

// The instrument the plug-in natives reach: the electric piano with three
// parameters of its own, so that parameter texts and state records have
// something to work on.
class ParameterPiano : public PluginInstrument {
public:
    void init() override {
        PluginInstrument::init();
        addParameter(&volume, "volume", "Volume", nullptr, 0.0f, 1.0f, 1.0f);
        addParameter(&tone, "tone", "Tone", nullptr, -12.0f, 12.0f, 1.0f);
        addParameter(&drive, "drive", "Drive", nullptr, 1.0f, 1000.0f, 3.0f);
    }
    float volume = 0.5f, tone = 0.0f, drive = 10.0f;
};

// The view side: modal requests are granted.
class GrantingView : public OSInterface {
public:
    int setModal(bool) override { return 1; }
};

AudioPluginEditor* fuzzEditor() {
    static GrantingView view;
    static AudioPluginEditor* editor = [] {
        auto* e = new AudioPluginEditor(new AudioPluginFinal<ParameterPiano>());
        e->os = &view;
        return e;
    }();
    return editor;
}

// A native the program calls: its name, parameter count (with `this`) and mask.
struct Callable {
    const char* name;
    SQInteger count;
    const char* mask;
};

// The graphics bindings first (seed programs name them by their index),
// then the plug-in natives.
const std::vector<Callable>& callables() {
    static const std::vector<Callable> table = [] {
        std::vector<Callable> list;
        size_t n = 0;
        const NativeBinding* graphics = cairoNatives(&n);
        for (size_t i = 0; i < n; ++i) list.push_back({graphics[i].name, graphics[i].count, graphics[i].mask});
        const SQRegFunction* plugin = pluginNatives(&n);
        for (size_t i = 0; i < n; ++i) list.push_back({plugin[i].name, plugin[i].nparamscheck, plugin[i].typemask});
        return list;
    }();
    return table;
}

const Callable& callableNamed(const char* name) {
    for (const Callable& c : callables())
        if (strcmp(c.name, name) == 0) return c;
    abort();
}

// The preset methods and their masks.
const Callable presetMethods[] = {{"constructor", 4, "xsun"}, {"systemPresets", 1, "x"}, {"userPresets", 1, "x"},
                                  {"savePreset", 3, "xsu"},   {"deletePreset", 2, "xs"},  {"loadUserPreset", 2, "xs"},
                                  {"loadSystemPreset", 2, "xs"}};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    uint8_t next() { return at < size ? data[at++] : 0; }
};

const std::vector<unsigned char>& smallPng() {
    static const std::vector<unsigned char> png = [] {
        cairo_surface_t* s = checkerSurface();
        std::vector<unsigned char> bytes = encodePng(s);
        cairo_surface_destroy(s);
        return bytes;
    }();
    return png;
}

void pushPooled(HSQUIRRELVM v, uint8_t slot) {
    sq_pushinteger(v, slot % poolSize);
    if (SQ_FAILED(sq_get(v, 1))) sq_pushnull(v);
}

// Stores the value on top in a pool slot and pops it.
void storeTop(HSQUIRRELVM v, uint8_t slot) {
    sq_pushinteger(v, slot % poolSize);
    sq_push(v, -2);
    sq_set(v, 1);
    sq_pop(v, 1);
}

// An argument for a parameter of the given type-mask letter, from two bytes:
// the first picks the kind of value (one in eight is of any type, for the
// parameter check), the second the value.
struct Limits {
    bool sizes = false;  // widths and heights
    bool arc = false;    // every number
    bool files = false;  // file names
};

void pushArgument(HSQUIRRELVM v, Reader& in, char letter, const Limits& limits) {
    uint8_t choice = in.next();
    if ((choice & 0xE0) == 0xE0) letter = "unisx"[choice % 5];
    uint8_t pick = in.next();
    switch (letter) {
    case 'u':
        pushPooled(v, pick);
        return;
    case 'n':
    case 'i':
        if (letter == 'n' && (choice & 1)) {
            SQFloat value = floats[pick % std::size(floats)];
            if (limits.arc) value = std::clamp(value, -largestArcNumber, largestArcNumber);
            sq_pushfloat(v, value);
        } else {
            SQInteger value = integers[pick % std::size(integers)];
            if (limits.sizes && value > largestSide) value = largestSide;
            if (limits.arc) value = std::clamp<SQInteger>(value, -largestArcNumber, largestArcNumber);
            sq_pushinteger(v, value);
        }
        return;
    case 's':
        sq_pushstring(v, limits.files ? noFile : strings[pick % std::size(strings)], -1);
        return;
    default:
        if (pick & 1) sq_pushbool(v, SQTrue);
        else sq_newtable(v);
        return;
    }
}

// Calls the root native name with `this`, the values at the given stack
// indices and text, if any; true when it succeeds.
bool callWith(HSQUIRRELVM v, const char* name, std::initializer_list<SQInteger> args, const char* text = nullptr) {
    SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, name, -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    for (SQInteger idx : args) sq_push(v, idx);
    if (text) sq_pushstring(v, text, -1);
    bool ok = SQ_SUCCEEDED(sq_call(v, static_cast<SQInteger>(args.size()) + (text ? 2 : 1), SQFalse, SQFalse));
    sq_settop(v, top);
    return ok;
}

// What becomes of a handle of each kind when the program ends: the autodelete
// kind that frees it, or the native that destroys it.
struct Disposal {
    HandleKind kind;
    const char* hook;
    const char* destroy;
};
const Disposal disposals[] = {
    {HandleKind::Context, "cairo_t", "cairo_destroy"},
    {HandleKind::Surface, "cairo_surface_t", "cairo_surface_destroy"},
    {HandleKind::Pattern, "cairo_pattern_t", "cairo_pattern_destroy"},
    {HandleKind::FontOptions, nullptr, "cairo_font_options_destroy"},
    {HandleKind::FontFace, nullptr, "cairo_font_face_destroy"},
    {HandleKind::ScaledFont, nullptr, "cairo_scaled_font_destroy"},
    {HandleKind::Path, nullptr, "cairo_path_destroy"},
    {HandleKind::RectangleList, nullptr, "cairo_rectangle_list_destroy"},
    {HandleKind::Byteptr, "byteptr", "cairo_byteptr_destroy"},
    {HandleKind::Doubleptr, "doubleptr", "cairo_doubleptr_destroy"},
    {HandleKind::Matrixptr, "cairo_matrixptr", "cairo_matrixptr_destroy"},
    {HandleKind::Region, "pixman_region32_t", nullptr},
};

const Disposal* disposalOf(HSQUIRRELVM v, SQInteger idx) {
    for (const Disposal& d : disposals) {
        bool ok = false;
        handlePointer(v, idx, d.kind, &ok);
        if (ok) return &d;
    }
    return nullptr;
}

void keepToDestroy(HSQUIRRELVM v, SQInteger idx) {
    sq_push(v, idx);
    sq_arrayappend(v, 2);
}

// The value on top, just answered by a call. Borrowed handles and views
// refuse autodelete and need nothing.
void lookAfter(HSQUIRRELVM v) {
    SQInteger top = sq_gettop(v);
    const Disposal* d = disposalOf(v, top);
    if (!d || (d->hook && callWith(v, "autodelete", {top}, d->hook))) return;
    keepToDestroy(v, top);
}

void destroyKept(HSQUIRRELVM v) {
    SQInteger count = sq_getsize(v, 2);
    for (SQInteger i = 0; i < count; ++i) {
        sq_pushinteger(v, i);
        sq_get(v, 2);
        SQInteger top = sq_gettop(v);
        if (const Disposal* d = disposalOf(v, top)) {
            if (d->destroy) callWith(v, d->destroy, {top});
            else callWith(v, "autodelete", {top}, d->hook);
        }
        sq_pop(v, 1);
    }
}

// The native a call takes: from the focus list when the second byte's top
// bit is set, else from the whole table.
const Callable& pickNative(Reader& in) {
    static const std::vector<const Callable*> focused = [] {
        std::vector<const Callable*> list;
        for (const char* name : focus) list.push_back(&callableNamed(name));
        return list;
    }();
    uint8_t low = in.next(), high = in.next();
    if (high & 0x80) return *focused[low % focused.size()];
    return callables()[(low | high << 8) % callables().size()];
}

void callNative(HSQUIRRELVM v, Reader& in) {
    const Callable& native = pickNative(in);
    std::string name = native.name;
    Limits limits;
    limits.sizes = name.find("surface_create") != std::string::npos;
    limits.arc = name.rfind("cairo_arc", 0) == 0;
    limits.files = name == "cairo_surface_write_to_png" || name == "cairo_image_surface_create_from_png";
    SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, native.name, -1);
    sq_get(v, -2);
    sq_pushroottable(v);
    // Now and then one argument too many or too few.
    SQInteger params = native.count - 1;
    uint8_t shape = in.next();
    if (shape == 0xFF) ++params;
    else if (shape == 0xFE && params > 0) --params;
    for (SQInteger k = 1; k <= params; ++k)
        pushArgument(v, in, k < native.count ? native.mask[k] : 'u', limits);
    // autodelete may remove a hook the handle was given.
    if (name == "autodelete" && params >= 1) keepToDestroy(v, top + 4);
    uint8_t slot = in.next();
    if (SQ_SUCCEEDED(sq_call(v, params + 1, SQTrue, SQFalse))) {
        lookAfter(v);
        storeTop(v, slot);
    }
    sq_settop(v, top);
}

// A preset store made by a script: its folder name, the archive handle and
// the archive's size are arguments like any other.
void makePresets(HSQUIRRELVM v, Reader& in) {
    SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "PluginPresets", -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        sq_settop(v, top);
        return;
    }
    sq_pushroottable(v);
    Limits limits;
    for (char letter : {'s', 'u', 'n'}) pushArgument(v, in, letter, limits);
    uint8_t slot = in.next();
    if (SQ_SUCCEEDED(sq_call(v, 4, SQTrue, SQFalse))) storeTop(v, slot);
    sq_settop(v, top);
}

// A method of the preset class called on any pooled value.
void callPresetMethod(HSQUIRRELVM v, Reader& in) {
    const Callable& method = presetMethods[in.next() % std::size(presetMethods)];
    SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, "PluginPresets", -1);
    sq_get(v, -2);
    sq_pushstring(v, method.name, -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        sq_settop(v, top);
        return;
    }
    pushPooled(v, in.next());
    Limits limits;
    limits.files = false;
    for (SQInteger k = 1; k < method.count; ++k) pushArgument(v, in, method.mask[k], limits);
    uint8_t slot = in.next();
    if (SQ_SUCCEEDED(sq_call(v, method.count, SQTrue, SQFalse))) {
        lookAfter(v);
        storeTop(v, slot);
    }
    sq_settop(v, top);
}

// A byte buffer as "saveState" and the preset loads answer it: bytes from
// the input (state chunks, presets), or a small preset archive.
void makeBytes(HSQUIRRELVM v, Reader& in) {
    static const std::vector<unsigned char> archive =
        makeZip({{"Soft", std::string("\x00\x00\x00\x80", 4)}, {"Bank/Hard", std::string(300, 'h')}, {"Dir/", ""}});
    uint8_t length = in.next();
    std::vector<unsigned char> bytes;
    if (length == 0xFF) {
        bytes = archive;
    } else {
        for (uint8_t i = 0; i < length % 128; ++i) bytes.push_back(in.next());
    }
    if (!pushByteptrCopy(v, bytes.data(), int(bytes.size()))) return;
    storeTop(v, in.next());
}

// A userdata of bytes, as an `embed` literal is: from the input, or a PNG.
void makeLiteral(HSQUIRRELVM v, Reader& in) {
    uint8_t length = in.next();
    const std::vector<unsigned char>& png = smallPng();
    bool isPng = length == 0xFF;
    size_t size = isPng ? png.size() : length % 64;
    auto* payload = static_cast<unsigned char*>(sq_newuserdata(v, size));
    for (size_t i = 0; i < size; ++i) payload[i] = isPng ? png[i] : in.next();
    storeTop(v, in.next());
}

// A table that holds itself and a pooled value: freed only by a collection
// or when the interpreter closes.
bool madeCycle = false;

void makeCycle(HSQUIRRELVM v, Reader& in) {
    madeCycle = true;
    sq_newtable(v);
    sq_pushstring(v, "self", -1);
    sq_push(v, -2);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "value", -1);
    pushPooled(v, in.next());
    sq_newslot(v, -3, SQFalse);
    storeTop(v, in.next());
}

void ignorePrint(HSQUIRRELVM, const SQChar*, ...) {}

// Seed programs, written as calls by name: arguments are "s<slot>" for a
// pool slot, "i<index>" and "f<index>" for the number tables, "t<index>" for
// the string table; the result goes to slot `to`.
struct Program {
    std::vector<uint8_t> bytes{1};  // first byte: leave the interpreter open

    Program& call(const char* name, std::initializer_list<std::string> args, uint8_t to = 7) {
        size_t index = static_cast<size_t>(&callableNamed(name) - callables().data());
        bytes.insert(bytes.end(), {opCall, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), 0});
        for (const std::string& a : args) {
            bytes.push_back(a[0] == 'f' ? 1 : 0);
            bytes.push_back(static_cast<uint8_t>(std::stoi(a.substr(1))));
        }
        bytes.push_back(to);
        return *this;
    }
    Program& op(std::initializer_list<uint8_t> op) {
        bytes.insert(bytes.end(), op);
        return *this;
    }
};

void writeSeeds(const std::string& dir) {
    // An integer argument, by its value.
    auto I = [](SQInteger n) {
        for (size_t k = 0; k < std::size(integers); ++k)
            if (integers[k] == n) return "i" + std::to_string(k);
        abort();
    };
    const std::vector<Program> seeds = {
        // A surface, a context, and what the context lends.
        Program()
            .call("cairo_image_surface_create", {I(0), I(16), I(16)}, 0)
            .call("cairo_create", {"s0"}, 1)
            .call("cairo_get_target", {"s1"}, 2)
            .call("cairo_surface_destroy", {"s2"})
            .call("cairo_get_source", {"s1"}, 3)
            .call("cairo_set_source_surface", {"s1", "s0", "f0", "f0"})
            .call("cairo_paint", {"s1"})
            .call("cairo_destroy", {"s1"})
            .call("cairo_surface_destroy", {"s0"})
            .call("cairo_image_get_pixel", {"s2", I(1), I(1)}),
        // Pixels seen through a view after their surface went or was finished.
        Program()
            .call("cairo_image_surface_create", {I(0), I(16), I(16)}, 0)
            .call("cairo_image_surface_get_data", {"s0"}, 1)
            .call("cairo_surface_finish", {"s0"})
            .call("cairo_surface_destroy", {"s0"})
            .call("cairo_image_surface_create_from_png_data", {"s1", I(64)}, 2)
            .call("cairo_matrix_init_identity", {"s1"}),
        // A surface drawing into a buffer that is let go first.
        Program()
            .call("cairo_byteptr_create", {I(400)}, 0)
            .call("cairo_image_surface_create_for_data", {"s0", I(0), I(10), I(10), I(40)}, 1)
            .call("cairo_byteptr_destroy", {"s0"})
            .op({opDrop, 0})
            .call("cairo_create", {"s1"}, 2)
            .call("cairo_paint", {"s2"})
            .call("cairo_pattern_create_for_surface", {"s1"}, 3)
            .op({opDrop, 1, opCollect}),
        // A literal viewed after it went.
        Program()
            .op({opLiteral, 0xFF, 0})
            .call("userdata_ptr", {"s0"}, 1)
            .op({opDrop, 0, opCollect})
            .call("cairo_image_surface_create_from_png_data", {"s1", I(100)}, 2)
            .call("cairo_add_font", {"t15", "s1", I(64)}),
        // Text, its faces and fonts, groups and paths.
        Program()
            .call("cairo_image_surface_create", {I(0), I(64), I(32)}, 0)
            .call("cairo_create", {"s0"}, 1)
            .call("cairo_select_font_face", {"s1", "t2", I(0), I(1)})
            .call("cairo_show_text", {"s1", "t4"})
            .call("cairo_get_scaled_font", {"s1"}, 2)
            .call("cairo_scaled_font_get_font_face", {"s2"}, 3)
            .call("cairo_matrixptr_create", {}, 4)
            .call("cairo_matrix_init_scale", {"s4", "f4", "f4"})
            .call("cairo_font_options_create", {}, 5)
            .call("cairo_scaled_font_create", {"s3", "s4", "s4", "s5"}, 6)
            .call("cairo_set_scaled_font", {"s1", "s6"})
            .call("cairo_push_group", {"s1"})
            .call("cairo_get_group_target", {"s1"}, 2)
            .call("cairo_rectangle", {"s1", "f2", "f2", "f6", "f6"})
            .call("cairo_copy_path", {"s1"}, 3)
            .call("cairo_pop_group", {"s1"}, 4)
            .call("cairo_append_path", {"s1", "s3"})
            .call("cairo_set_source", {"s1", "s4"})
            .call("cairo_fill", {"s1"}),
        // State out and in, a chunk of the host's, parameter texts.
        Program()
            .call("saveState", {}, 0)
            .call("loadState", {"s0"})
            .op({opBytes, 4, 0x00, 0x00, 0x00, 0x80, 1})
            .call("loadState", {"s1"})
            .call("setParamFromEdit", {I(1), "t18"})
            .call("getParamToEdit", {I(2)}, 2)
            .call("getParamString", {I(-1)}, 3)
            .call("getGraph", {I(0), I(1), "s1"})
            .call("extension", {"t22", I(1), I(2), "f1", "f2"}),
        // A preset store over an archive: listed, loaded, saved, deleted.
        Program()
            .op({opBytes, 0xFF, 0})
            .op({opBytes, 4, 0x00, 0x00, 0x00, 0x80, 1})
            .op({opPresets, 0, 30, 0, 0, 0, 26, 2})
            .op({opMethod, 1, 2, 3})
            .op({opMethod, 6, 2, 0, 32, 4})
            .op({opMethod, 3, 2, 0, 31, 0, 1, 5})
            .op({opMethod, 2, 2, 6})
            .op({opMethod, 5, 2, 0, 31, 6})
            .op({opMethod, 4, 2, 0, 31, 7}),
    };
    for (size_t k = 0; k < seeds.size(); ++k) {
        std::ofstream out(dir + "/seed" + std::to_string(k), std::ios::binary);
        out.write(reinterpret_cast<const char*>(seeds[k].bytes.data()), static_cast<std::streamsize>(seeds[k].bytes.size()));
    }
}

}  // namespace

// Objects a script drops without destroying them or marking them for
// autodelete stay allocated by design; the unit tests look for real leaks.
// An allocation too large to make fails, as it does in the product, and cairo
// answers it with an error status.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:allocator_may_return_null=1"; }

// The preset folders live below a temporary root, removed at exit. When
// seeds are asked for (ZELVANE_FUZZ_SEEDS), seed programs are written first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char root[] = "/tmp/zelvane-native-calls-XXXXXX";
    if (!mkdtemp(root)) abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    setPresetRoot(std::string(root) + "/Shared Items/");
    if (const char* dir = getenv("ZELVANE_FUZZ_SEEDS")) writeSeeds(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // Opening an interpreter and registering the bindings costs more than most
    // programs: one serves the programs that leave it open, as they leave
    // nothing of theirs in it.
    static HSQUIRRELVM v = nullptr;
    if (!v) {
        v = sq_open(256);
        sq_setprintfunc(v, ignorePrint);
        registerCairoBindings(v);
        sq_setforeignptr(v, fuzzEditor());
        registerPluginNatives(v, fuzzEditor());
        registerPluginPresets(v);
        sq_settop(v, 0);
    }
    sq_newarray(v, poolSize);
    sq_newarray(v, 0);
    Reader in{data, size};
    madeCycle = false;
    // The first byte says whether the interpreter closes with what is left.
    bool close = (in.next() & 7) == 0;
    while (in.more()) {
        switch (in.next() % opCount) {
        case opCopy: pushPooled(v, in.next()); storeTop(v, in.next()); break;
        case opDrop: sq_pushnull(v); storeTop(v, in.next()); break;
        case opCollect: sq_collectgarbage(v); break;
        case opLiteral: makeLiteral(v, in); break;
        case opCycle: makeCycle(v, in); break;
        case opPresets: makePresets(v, in); break;
        case opMethod: callPresetMethod(v, in); break;
        case opBytes: makeBytes(v, in); break;
        default: callNative(v, in); break;
        }
    }
    destroyKept(v);
    if (close) {
        sq_close(v);
        v = nullptr;
    } else {
        // Only cycles outlive their last reference.
        sq_settop(v, 0);
        if (madeCycle) sq_collectgarbage(v);
    }
    return 0;
}
