// Machinery of the graphics natives: one wrapper template reads a wrapped
// function's prototype and derives from it the type mask, the argument fetch
// and check of every parameter and the way the result reaches the script.
#pragma once

#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "editor/CairoBindings.h"

namespace graphics {

// What a handle argument turned out to be.
struct HandleArg {
    void** payload = nullptr;  // the handle's 8-byte slot
    void* pointer = nullptr;
    HandleKind kind = HandleKind::Untagged;
    uint64_t extent = 0;  // bytes behind pointer, for memory kinds
    bool borrowed = false;
};

const char* kindName(HandleKind kind);
// Whether a userdata's type tag marks one of the handles made by pushObjectHandle.
bool isObjectHandle(SQUserPointer tag);

// A handle to an object cairo lends (the target of a context, its source, its
// font). The handle holds a cairo reference of its own, which goes when the
// interpreter lets the handle go, so the object outlives every use through it;
// destroy natives and autodelete refuse it. The pointer may be null.
void pushBorrowedHandle(HSQUIRRELVM v, void* pointer, HandleKind kind);

// A handle to extent bytes at pointer that belong to the value at ownerIdx:
// the view keeps that value alive for as long as the view lives.
void pushMemoryView(HSQUIRRELVM v, void* pointer, uint32_t extent, SQInteger ownerIdx);

// Reads the handle at idx; raises a script error (and answers false) for a
// userdata whose payload cannot hold a pointer.
bool readHandle(HSQUIRRELVM v, SQInteger idx, HandleArg& out);
// The handle at idx must be of kind and hold a pointer (or null when allowNull).
bool objectArg(HSQUIRRELVM v, SQInteger idx, HandleKind kind, bool allowNull, HandleArg& out);
// The handle at idx must hold memory of at least bytes bytes.
bool memoryArg(HSQUIRRELVM v, SQInteger idx, uint64_t bytes, HandleArg& out);
// Any handle of ours; its pointer passes unexamined.
bool anyArg(HSQUIRRELVM v, SQInteger idx, bool allowNull, HandleArg& out);
// A function pointer from a script: only null is taken.
bool nullFunctionArg(HSQUIRRELVM v, SQInteger idx, HandleArg& out);

// Raises "parameter %d: <text>" and answers false.
bool argError(HSQUIRRELVM v, SQInteger idx, const char* text);
// Raises "parameter %d: <value> is not a value of its enum" and answers false.
bool enumError(HSQUIRRELVM v, SQInteger idx, SQInteger value);

// Buffers and regions behind the own natives.
constexpr uint32_t regionBlockSize = 32;  // 8-byte header, then the region
double* cairo_doubleptr_create(int n);
int cairo_doubleptr_length(const void* payload);
pixman_region32_t* createRegion();

// cairo_surface_finish that leaves a mark imageSurfacePixels sees.
void finishSurface(cairo_surface_t* surface);

// A surface drawing into a byteptr or doubleptr buffer keeps the buffer until
// cairo frees the surface, whoever releases the buffer first. An error
// surface uses no memory and claims nothing.
void claimBufferForSurface(cairo_surface_t* surface, void* payload);

// Release hooks that autodelete installs.
SQInteger release_cairo_t(SQUserPointer payload, SQInteger size);
SQInteger release_cairo_surface_t(SQUserPointer payload, SQInteger size);
SQInteger release_cairo_pattern_t(SQUserPointer payload, SQInteger size);
SQInteger release_matrixptr(SQUserPointer payload, SQInteger size);
SQInteger release_region(SQUserPointer payload, SQInteger size);
SQInteger release_doubleptr(SQUserPointer payload, SQInteger size);

// Stream functions that stand in for a null function pointer.
cairo_status_t refuseWrite(void* closure, const unsigned char* data, unsigned int length);
cairo_status_t refuseRead(void* closure, unsigned char* data, unsigned int length);

// How one parameter type is fetched: letter of the type mask, holder, fetch.
template <typename T, typename = void>
struct Param;

template <>
struct Param<int> {
    static constexpr char letter = 'n';
    static constexpr bool integer = true;
    int value = 0;
    bool fetch(HSQUIRRELVM v, SQInteger idx) {
        SQInteger i = 0;
        sq_getinteger(v, idx, &i);
        value = i;
        return true;
    }
    int get() const { return value; }
    void after() {}
};

template <>
struct Param<double> {
    static constexpr char letter = 'n';
    static constexpr bool integer = false;
    double value = 0;
    // cairo aborts or faults on some infinite or NaN coordinates and tolerances.
    bool fetch(HSQUIRRELVM v, SQInteger idx) {
        SQFloat f = 0;
        sq_getfloat(v, idx, &f);
        if (!std::isfinite(f)) return argError(v, idx, "not a finite number");
        value = f;
        return true;
    }
    double get() const { return value; }
    void after() {}
};

// The values each cairo enum declares. cairo aborts the process on some values
// it does not know (an operator, a content), and the conversion of any other
// integer to the enum is undefined, so "i" arguments outside them are refused.
template <typename E>
struct EnumValues;

template <typename E, E First, E Last>
struct EnumSpan {
    static bool valid(SQInteger i) { return i >= First && i <= Last; }
};

#define GRAPHICS_ENUM_VALUES(type, first, last) \
    template <>                                 \
    struct EnumValues<type> : EnumSpan<type, first, last> {}
GRAPHICS_ENUM_VALUES(cairo_status_t, CAIRO_STATUS_SUCCESS, CAIRO_STATUS_LAST_STATUS);
GRAPHICS_ENUM_VALUES(cairo_format_t, CAIRO_FORMAT_INVALID, CAIRO_FORMAT_RGB30);
GRAPHICS_ENUM_VALUES(cairo_operator_t, CAIRO_OPERATOR_CLEAR, CAIRO_OPERATOR_HSL_LUMINOSITY);
GRAPHICS_ENUM_VALUES(cairo_antialias_t, CAIRO_ANTIALIAS_DEFAULT, CAIRO_ANTIALIAS_BEST);
GRAPHICS_ENUM_VALUES(cairo_fill_rule_t, CAIRO_FILL_RULE_WINDING, CAIRO_FILL_RULE_EVEN_ODD);
GRAPHICS_ENUM_VALUES(cairo_line_cap_t, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE);
GRAPHICS_ENUM_VALUES(cairo_line_join_t, CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL);
GRAPHICS_ENUM_VALUES(cairo_font_slant_t, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_SLANT_OBLIQUE);
GRAPHICS_ENUM_VALUES(cairo_font_weight_t, CAIRO_FONT_WEIGHT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
GRAPHICS_ENUM_VALUES(cairo_subpixel_order_t, CAIRO_SUBPIXEL_ORDER_DEFAULT, CAIRO_SUBPIXEL_ORDER_VBGR);
GRAPHICS_ENUM_VALUES(cairo_hint_style_t, CAIRO_HINT_STYLE_DEFAULT, CAIRO_HINT_STYLE_FULL);
GRAPHICS_ENUM_VALUES(cairo_hint_metrics_t, CAIRO_HINT_METRICS_DEFAULT, CAIRO_HINT_METRICS_ON);
GRAPHICS_ENUM_VALUES(cairo_extend_t, CAIRO_EXTEND_NONE, CAIRO_EXTEND_PAD);
GRAPHICS_ENUM_VALUES(cairo_filter_t, CAIRO_FILTER_FAST, CAIRO_FILTER_GAUSSIAN);
#undef GRAPHICS_ENUM_VALUES

template <>
struct EnumValues<cairo_content_t> {
    static bool valid(SQInteger i) {
        return i == CAIRO_CONTENT_COLOR || i == CAIRO_CONTENT_ALPHA || i == CAIRO_CONTENT_COLOR_ALPHA;
    }
};

template <typename E>
struct Param<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr char letter = 'i';
    static constexpr bool integer = false;
    E value{};
    bool fetch(HSQUIRRELVM v, SQInteger idx) {
        SQInteger i = 0;
        sq_getinteger(v, idx, &i);
        if (!EnumValues<E>::valid(i)) return enumError(v, idx, i);
        value = static_cast<E>(i);
        return true;
    }
    E get() const { return value; }
    void after() {}
};

template <>
struct Param<const char*> {
    static constexpr char letter = 's';
    static constexpr bool integer = false;
    const char* value = "";
    bool fetch(HSQUIRRELVM v, SQInteger idx) {
        const SQChar* s = nullptr;
        if (SQ_FAILED(sq_getstring(v, idx, &s)) || !s) return argError(v, idx, "expected a string");
        value = s;
        return true;
    }
    const char* get() const { return value; }
    void after() {}
};

// Pointer parameters: every one is an object handle.
template <typename P>
struct PointerParam {
    static constexpr char letter = 'u';
    static constexpr bool integer = false;
    HandleArg handle;
    P get() const { return reinterpret_cast<P>(handle.pointer); }
    void after() {}
};

template <typename P, HandleKind K>
struct ObjectParam : PointerParam<P> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) { return objectArg(v, idx, K, false, this->handle); }
};

// Out-parameters and arrays: memory of at least Bytes bytes (arrays whose
// length comes with another argument are checked by the native's own rule).
template <typename P, uint64_t Bytes>
struct MemoryParam : PointerParam<P> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) { return memoryArg(v, idx, Bytes, this->handle); }
};

template <typename T>
struct KindOf;

#define GRAPHICS_OBJECT_PARAM(type, k)                          \
    template <>                                                 \
    struct KindOf<type> {                                       \
        static constexpr HandleKind kind = HandleKind::k;       \
    };                                                          \
    template <>                                                 \
    struct Param<type*> : ObjectParam<type*, HandleKind::k> {}
GRAPHICS_OBJECT_PARAM(cairo_t, Context);
GRAPHICS_OBJECT_PARAM(cairo_surface_t, Surface);
GRAPHICS_OBJECT_PARAM(cairo_pattern_t, Pattern);
GRAPHICS_OBJECT_PARAM(cairo_font_options_t, FontOptions);
GRAPHICS_OBJECT_PARAM(const cairo_font_options_t, FontOptions);
GRAPHICS_OBJECT_PARAM(cairo_font_face_t, FontFace);
GRAPHICS_OBJECT_PARAM(cairo_scaled_font_t, ScaledFont);
GRAPHICS_OBJECT_PARAM(const cairo_scaled_font_t, ScaledFont);
GRAPHICS_OBJECT_PARAM(cairo_path_t, Path);
GRAPHICS_OBJECT_PARAM(const cairo_path_t, Path);
GRAPHICS_OBJECT_PARAM(cairo_rectangle_list_t, RectangleList);
GRAPHICS_OBJECT_PARAM(pixman_region32_t, Region);
#undef GRAPHICS_OBJECT_PARAM

// Raises "parameter %d: the <kind> handle is borrowed and cannot be <what>".
bool borrowedError(HSQUIRRELVM v, SQInteger idx, const HandleArg& handle, const char* what);

// The object a destroy native frees: null is fine, and the handle is cleared
// afterwards, so that a second destroy or a release hook finds nothing to free.
// A borrowed handle owns no reference the script could give up.
template <typename T>
struct Destroyed {
    T* pointer;
};
template <typename T>
struct Param<Destroyed<T>> : PointerParam<T*> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) {
        if (!objectArg(v, idx, KindOf<T>::kind, true, this->handle)) return false;
        return !this->handle.borrowed || borrowedError(v, idx, this->handle, "destroyed");
    }
    Destroyed<T> get() const { return {static_cast<T*>(this->handle.pointer)}; }
    void after() {
        if (this->handle.payload) *this->handle.payload = nullptr;
    }
};

#define GRAPHICS_MEMORY_PARAM(type, bytes) \
    template <>                            \
    struct Param<type*> : MemoryParam<type*, bytes> {}
GRAPHICS_MEMORY_PARAM(cairo_matrix_t, sizeof(cairo_matrix_t));
GRAPHICS_MEMORY_PARAM(const cairo_matrix_t, sizeof(cairo_matrix_t));
GRAPHICS_MEMORY_PARAM(double, sizeof(double));
GRAPHICS_MEMORY_PARAM(int, sizeof(int));
GRAPHICS_MEMORY_PARAM(cairo_surface_t*, sizeof(void*));
GRAPHICS_MEMORY_PARAM(cairo_text_extents_t, sizeof(cairo_text_extents_t));
GRAPHICS_MEMORY_PARAM(cairo_font_extents_t, sizeof(cairo_font_extents_t));
GRAPHICS_MEMORY_PARAM(const double, 0);
GRAPHICS_MEMORY_PARAM(const cairo_glyph_t, 0);
GRAPHICS_MEMORY_PARAM(unsigned char, 0);
#undef GRAPHICS_MEMORY_PARAM

// User data and stream closures: cairo keeps the pointer and never reads it.
template <>
struct Param<void*> : PointerParam<void*> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) { return anyArg(v, idx, true, handle); }
};

// A user-data key is compared by address only, but must be one.
template <>
struct Param<const cairo_user_data_key_t*> : PointerParam<const cairo_user_data_key_t*> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) { return anyArg(v, idx, false, handle); }
};

// Function pointers: a script may pass only null, so the program calls no
// address a script chose. Stream functions that are null would crash cairo,
// so they become functions that fail the stream.
template <>
struct Param<cairo_destroy_func_t> : PointerParam<cairo_destroy_func_t> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) { return nullFunctionArg(v, idx, handle); }
    cairo_destroy_func_t get() const { return nullptr; }
};
template <>
struct Param<cairo_write_func_t> : PointerParam<cairo_write_func_t> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) { return nullFunctionArg(v, idx, handle); }
    cairo_write_func_t get() const { return refuseWrite; }
};
template <>
struct Param<cairo_read_func_t> : PointerParam<cairo_read_func_t> {
    bool fetch(HSQUIRRELVM v, SQInteger idx) { return nullFunctionArg(v, idx, handle); }
    cairo_read_func_t get() const { return refuseRead; }
};

// How a result reaches the script.
template <typename R, typename = void>
struct Result;

template <>
struct Result<void> {
    static constexpr NativeResult kind = NativeResult::None;
};
template <>
struct Result<int> {
    static constexpr NativeResult kind = NativeResult::Int;
    static void push(HSQUIRRELVM v, int r) { sq_pushinteger(v, r); }
};
template <typename E>
struct Result<E, std::enable_if_t<std::is_enum_v<E>>> {
    static constexpr NativeResult kind = NativeResult::Int;
    static void push(HSQUIRRELVM v, E r) { sq_pushinteger(v, static_cast<SQInteger>(r)); }
};
template <>
struct Result<unsigned int> {
    static constexpr NativeResult kind = NativeResult::Int;
    static void push(HSQUIRRELVM v, unsigned int r) { sq_pushinteger(v, static_cast<SQInteger>(r)); }
};
template <>
struct Result<unsigned long> {
    static constexpr NativeResult kind = NativeResult::Int;
    static void push(HSQUIRRELVM v, unsigned long r) { sq_pushinteger(v, static_cast<SQInteger>(static_cast<uint32_t>(r))); }
};
template <>
struct Result<double> {
    static constexpr NativeResult kind = NativeResult::Float;
    static void push(HSQUIRRELVM v, double r) { sq_pushfloat(v, static_cast<SQFloat>(r)); }
};
template <>
struct Result<bool> {
    static constexpr NativeResult kind = NativeResult::Bool;
    static void push(HSQUIRRELVM v, bool r) { sq_pushbool(v, r ? SQTrue : SQFalse); }
};
template <>
struct Result<const char*> {
    static constexpr NativeResult kind = NativeResult::String;
    static void push(HSQUIRRELVM v, const char* r) { sq_pushstring(v, r, r ? -1 : 0); }
};
template <typename P, HandleKind K>
struct HandleResult {
    static constexpr NativeResult kind = NativeResult::Handle;
    static void push(HSQUIRRELVM v, P r) { pushObjectHandle(v, const_cast<void*>(static_cast<const void*>(r)), K); }
};
template <>
struct Result<cairo_t*> : HandleResult<cairo_t*, HandleKind::Context> {};
template <>
struct Result<cairo_surface_t*> : HandleResult<cairo_surface_t*, HandleKind::Surface> {};
template <>
struct Result<cairo_pattern_t*> : HandleResult<cairo_pattern_t*, HandleKind::Pattern> {};
template <>
struct Result<cairo_font_options_t*> : HandleResult<cairo_font_options_t*, HandleKind::FontOptions> {};
template <>
struct Result<cairo_font_face_t*> : HandleResult<cairo_font_face_t*, HandleKind::FontFace> {};
template <>
struct Result<cairo_scaled_font_t*> : HandleResult<cairo_scaled_font_t*, HandleKind::ScaledFont> {};
template <>
struct Result<cairo_path_t*> : HandleResult<cairo_path_t*, HandleKind::Path> {};
template <>
struct Result<cairo_rectangle_list_t*> : HandleResult<cairo_rectangle_list_t*, HandleKind::RectangleList> {};
template <>
struct Result<pixman_region32_t*> : HandleResult<pixman_region32_t*, HandleKind::Region> {};
template <>
struct Result<cairo_matrix_t*> : HandleResult<cairo_matrix_t*, HandleKind::Matrixptr> {};
template <>
struct Result<unsigned char*> : HandleResult<unsigned char*, HandleKind::Byteptr> {};
template <>
struct Result<double*> : HandleResult<double*, HandleKind::Doubleptr> {};
template <>
struct Result<void*> : HandleResult<void*, HandleKind::Opaque> {};

// What cairo lends: see pushBorrowedHandle.
template <typename T>
struct Borrowed {
    T* pointer;
};
template <typename T>
struct Result<Borrowed<T>> {
    static constexpr NativeResult kind = NativeResult::Handle;
    static void push(HSQUIRRELVM v, Borrowed<T> r) { pushBorrowedHandle(v, r.pointer, KindOf<T>::kind); }
};

// A function that answers a pointer cairo lends, as one that answers Borrowed.
template <auto Function>
struct Lend;
template <typename T, typename... A, T* (*Function)(A...)>
struct Lend<Function> {
    static Borrowed<T> call(A... args) { return {Function(args...)}; }
};

// A per-native rule beside the prototype: a check of the fetched arguments
// before the call, such as an array length against its buffer.
struct NoCheck {
    template <typename... P>
    static bool check(HSQUIRRELVM, P&...) {
        return true;
    }
};

// Parameter Array (0 = first after `this`) holds Count elements of Size bytes.
template <size_t Array, size_t Count, size_t Size>
struct CountedArray {
    template <typename... P>
    static bool check(HSQUIRRELVM v, P&... params) {
        auto all = std::tie(params...);
        int64_t count = std::get<Count>(all).value;
        if (count < 0) return argError(v, Count + 2, "negative count");
        if (static_cast<uint64_t>(count) * Size > std::get<Array>(all).handle.extent)
            return argError(v, Count + 2, "count exceeds the buffer");
        return true;
    }
};

template <typename F>
struct Signature;

template <typename R, typename... A>
struct Signature<R (*)(A...)> {
    static constexpr SQInteger count = sizeof...(A) + 1;
    static constexpr char mask[] = {'.', Param<A>::letter..., '\0'};
    static constexpr NativeResult result = Result<R>::kind;
    static constexpr uint32_t integerParams() {
        uint32_t bits = 0;
        uint32_t position = 1;
        ((bits |= (Param<A>::integer ? (1u << position) : 0u), ++position), ...);
        return bits;
    }

    // The native: parameter k of the wrapped function is stack index k + 1.
    template <R (*Function)(A...), typename Check>
    static SQInteger native(HSQUIRRELVM v) {
        return call<Function, Check>(v, std::index_sequence_for<A...>{});
    }

    template <R (*Function)(A...), typename Check, size_t... I>
    static SQInteger call(HSQUIRRELVM v, std::index_sequence<I...>) {
        std::tuple<Param<A>...> args;
        if (!(std::get<I>(args).fetch(v, static_cast<SQInteger>(I) + 2) && ...)) return SQ_ERROR;
        if (!Check::check(v, std::get<I>(args)...)) return SQ_ERROR;
        if constexpr (std::is_void_v<R>) {
            Function(std::get<I>(args).get()...);
            (std::get<I>(args).after(), ...);
            return 0;
        } else {
            R r = Function(std::get<I>(args).get()...);
            (std::get<I>(args).after(), ...);
            Result<R>::push(v, r);
            return 1;
        }
    }
};

// One table row for a wrapped function: name, count and mask from its prototype.
template <auto Function, typename Check = NoCheck>
constexpr NativeBinding bindFunction(const char* name) {
    using S = Signature<decltype(Function)>;
    return NativeBinding{name, S::count, S::mask, S::integerParams(), S::result,
                         &S::template native<Function, Check>};
}

// A row for a native written by hand whose count and mask follow Prototype.
template <typename Prototype>
constexpr NativeBinding bindHandwritten(const char* name, SQFUNCTION function) {
    using S = Signature<Prototype>;
    return NativeBinding{name, S::count, S::mask, S::integerParams(), S::result, function};
}

}  // namespace graphics
