// The binding tables: every native in registration order, generated from the
// wrapped functions' prototypes, and cairo's enum constants.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/FontLayer.h"
#include "editor/GraphicsNatives.h"
#include "editor/GraphicsText.h"
#include "editor/PngData.h"
#include "script/stdlib/LibraryTables.h"

namespace graphics {

namespace {

// Adapts a cairo destroy function to the table's calling scheme: the argument arrives as a
// Destroyed<T>, and only its pointer reaches the cairo function, so this one template serves every
// DESTROY row.
template <typename T, void (*Destroy)(T*)>
void destroyWith(Destroyed<T> object) {
    Destroy(object.pointer);
}

// Text natives: the context's font comes from the program's registry.
void selectFontFace(cairo_t* cr, const char* family, cairo_font_slant_t slant, cairo_font_weight_t weight) {
    // The family, slant and weight go to selectRegistryFontFace in place of cairo's own face
    // selection, so the face the context uses is chosen through the registry.
    selectRegistryFontFace(cr, family, slant, weight);
}
void showText(cairo_t* cr, const char* text) {
    // Every text and glyph native below calls useRegistryFontFace on the context first, so no text
    // is drawn, outlined or measured, and no face or scaled font is answered, before the registry
    // has been applied to that context.
    useRegistryFontFace(cr);
    cairo_show_text(cr, text);
}
void textPath(cairo_t* cr, const char* text) {
    useRegistryFontFace(cr);
    cairo_text_path(cr, text);
}
void textExtents(cairo_t* cr, const char* text, cairo_text_extents_t* extents) {
    useRegistryFontFace(cr);
    cairo_text_extents(cr, text, extents);
}
void fontExtents(cairo_t* cr, cairo_font_extents_t* extents) {
    useRegistryFontFace(cr);
    cairo_font_extents(cr, extents);
}
// The table binds this with CountedArray<1, 2, sizeof(cairo_glyph_t)>, which ties count to the
// size of the glyph buffer before cairo reads count records from it.
void showGlyphs(cairo_t* cr, const cairo_glyph_t* glyphs, int count) {
    useRegistryFontFace(cr);
    cairo_show_glyphs(cr, glyphs, count);
}
void glyphPath(cairo_t* cr, const cairo_glyph_t* glyphs, int count) {
    useRegistryFontFace(cr);
    cairo_glyph_path(cr, glyphs, count);
}
void glyphExtents(cairo_t* cr, const cairo_glyph_t* glyphs, int count, cairo_text_extents_t* extents) {
    useRegistryFontFace(cr);
    cairo_glyph_extents(cr, glyphs, count, extents);
}
// Bound with LEND_AS: cairo_get_font_face does not hand a reference to the caller, so the script
// receives the face as a lent pointer that cairo keeps owning.
cairo_font_face_t* getFontFace(cairo_t* cr) {
    useRegistryFontFace(cr);
    return cairo_get_font_face(cr);
}
// Lent like getFontFace, for the same reason: cairo_get_scaled_font keeps ownership of the scaled
// font it answers.
cairo_scaled_font_t* getScaledFont(cairo_t* cr) {
    useRegistryFontFace(cr);
    return cairo_get_scaled_font(cr);
}
cairo_scaled_font_t* scaledFontCreate(cairo_font_face_t* face, const cairo_matrix_t* fontMatrix,
                                      const cairo_matrix_t* ctm, const cairo_font_options_t* options) {
    // The face the script passed is exchanged for the registry's face before cairo builds the
    // scaled font from it.
    cairo_font_face_t* ours = registryFontFaceFor(face);
    cairo_scaled_font_t* font = cairo_scaled_font_create(ours, fontMatrix, ctm, options);
    // cairo_scaled_font_create takes its own reference on the face, so releasing this one at once
    // still leaves the scaled font valid.
    cairo_font_face_destroy(ours);
    return font;
}

// cairo's static data belongs to the whole host process, which may use cairo
// itself, and resetting it while any font is cached aborts: leave it alone.
void keepStaticData() {}

// cairo_get_dash writes as many doubles as the context has dashes.
struct DashBuffer {
    template <typename C, typename D, typename O>
    static bool check(HSQUIRRELVM v, C& cr, D& dashes, O&) {
        // The byte count is computed in 64 bits as dash count times 8: a context with 3 dashes
        // needs 24 bytes, so a 16-byte doubleptr is refused with an error on argument 3 before
        // cairo writes past its end.
        uint64_t needed = static_cast<uint64_t>(cairo_get_dash_count(cr.get())) * sizeof(double);
        if (dashes.handle.extent < needed) return argError(v, 3, "the buffer is shorter than the dash array");
        return true;
    }
};

// cairo_image_surface_create_for_data(data, format, width, height, stride):
// every row must lie inside the buffer, and the buffer must be one whose life
// the surface can extend (see claimBufferForSurface). Other memory belongs to
// something that may free it while the surface still draws into it.
struct ImageData {
    // Argument positions count the script's receiver as 1, so data is 2, format 3, width 4, height
    // 5 and stride 6, and the errors name those positions.
    template <typename D, typename F, typename I>
    static bool check(HSQUIRRELVM v, D& data, F&, I& width, I& height, I& stride) {
        // Only Byteptr and Doubleptr handles pass; a surface, a memory view or any other userdata
        // is refused here.
        if (data.handle.kind != HandleKind::Byteptr && data.handle.kind != HandleKind::Doubleptr)
            return argError(v, 2, "a surface draws only into a byteptr or doubleptr buffer");
        if (width.value < 0 || height.value < 0) return argError(v, 4, "negative size");
        if (stride.value < 0) return argError(v, 6, "negative stride");
        // Both factors are widened to 64 bits so the product cannot wrap: stride 400 with height
        // 50 needs 20000 bytes, so a 16000-byte buffer is refused.
        if (static_cast<uint64_t>(stride.value) * static_cast<uint64_t>(height.value) > data.handle.extent)
            return argError(v, 6, "stride times height exceeds the buffer");
        return true;
    }
};

cairo_surface_t* imageSurfaceForData(unsigned char* data, cairo_format_t format, int width, int height, int stride) {
    // claimBufferForSurface runs on the surface cairo returns, after creation, so the buffer's
    // life is tied to that surface as the ImageData comment requires.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(data, format, width, height, stride);
    claimBufferForSurface(surface, data);
    return surface;
}

// The pixels stay with the surface: the view keeps the surface alive, and a
// use after cairo_surface_finish freed them is refused.
SQInteger imageSurfaceGetData(HSQUIRRELVM v) {
    HandleArg surface;
    if (!objectArg(v, 2, HandleKind::Surface, false, surface)) return SQ_ERROR;
    cairo_surface_t* s = static_cast<cairo_surface_t*>(surface.pointer);
    // A null answer, which per the comment above is what a finished surface gives, becomes a null
    // Memory handle rather than an error, so the script can test for it.
    unsigned char* data = imageSurfacePixels(s);
    if (!data) {
        pushObjectHandle(v, nullptr, HandleKind::Memory);
        return 1;
    }
    // The view spans stride times height bytes, the whole row storage including any padding past
    // the width: stride 400 and height 50 give 20000 bytes.
    uint64_t extent = static_cast<uint64_t>(cairo_image_surface_get_stride(s)) *
                      static_cast<uint64_t>(cairo_image_surface_get_height(s));
    // The borrowed surface handle is pushed first so pushMemoryView can tie the view to it at
    // stack index -1; sq_remove then drops that handle from -2, leaving the view as the single
    // return value.
    pushBorrowedHandle(v, s, HandleKind::Surface);
    pushMemoryView(v, data, static_cast<uint32_t>(extent), -1);
    sq_remove(v, -2);
    return 1;
}

// Own natives.

cairo_surface_t* surfaceFromPngData(unsigned char* data, int size) {
    png_data_closure png{data, size};
    return cairo_image_surface_create_from_png_stream(png_data_read, &png);
}

int imageGetPixel(cairo_surface_t* surface, int x, int y) {
    // Only the two 32-bit formats are read. A8 and A1 surfaces answer 0 for every pixel, as do
    // coordinates outside the surface and a surface with no pixels, so 0 cannot be told apart from
    // a transparent black pixel.
    cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return 0;
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface))
        return 0;
    const unsigned char* data = imageSurfacePixels(surface);
    if (!data) return 0;
    int32_t pixel;
    // The byte offset is y times stride plus x times 4, computed in size_t: x 3, y 2 and stride
    // 400 give 812. memcpy reads the native-endian word without an int32_t access through the byte
    // pointer; an ARGB32 pixel whose alpha is 0x80 or more answers a negative integer.
    memcpy(&pixel, data + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface) + static_cast<size_t>(x) * 4,
           sizeof pixel);
    return pixel;
}

// cairo answers one text for every status it does not know; the conversion
// of such a value to the enum would be undefined.
SQInteger statusToString(HSQUIRRELVM v) {
    SQInteger status = 0;
    sq_getinteger(v, 2, &status);
    // Any integer outside cairo_status_t's values is replaced with CAIRO_STATUS_LAST_STATUS before
    // the cast, so cairo answers its one text for an unknown status.
    const char* text = cairo_status_to_string(EnumValues<cairo_status_t>::valid(status)
                                                  ? static_cast<cairo_status_t>(status)
                                                  : CAIRO_STATUS_LAST_STATUS);
    // The length -1 makes Squirrel measure the text up to its terminator.
    sq_pushstring(v, text, -1);
    return 1;
}

// An empty needle answers true, since strstr finds it at the start of any text.
bool strstrNative(const char* haystack, const char* needle) { return strstr(haystack, needle) != nullptr; }

void addFontNative(const char* name, unsigned char* data, int size) {
    // In the table, CountedArray<1, 2, 1> ties size to the extent of the data buffer in bytes
    // before the font is added under name.
    fontlayer::addFont(nullptr, name, data, size, true);
}

// One instantiation per field of cairo_matrix_t: the table binds six getters and six setters
// through member pointers, for example matrixGet<&cairo_matrix_t::x0> answers the x translation.
template <double cairo_matrix_t::*Field>
double matrixGet(cairo_matrix_t* matrix) {
    return matrix->*Field;
}
template <double cairo_matrix_t::*Field>
void matrixSet(cairo_matrix_t* matrix, double value) {
    matrix->*Field = value;
}

// Finishing and reinitialising the region frees its boxes and leaves it empty while reusing the
// same pixman_region32_t storage.
void regionClear(pixman_region32_t* region) {
    pixman_region32_fini(region);
    pixman_region32_init(region);
}

// Where a box of a region ends. A rectangle that reaches past the largest
// coordinate is cut there: the sum would wrap, and pixman drops a box that
// ends before it starts.
int32_t boxEnd(int start, int length) {
    // The sum is taken in 64 bits and capped: start INT32_MAX - 10 with length 100 ends at
    // INT32_MAX, giving a box 10 wide instead of a wrapped negative end.
    return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(start) + length, INT32_MAX));
}

void regionAddRectangle(pixman_region32_t* region, int x, int y, int w, int h) {
    // A zero or negative width or height adds nothing.
    if (w < 1 || h < 1) return;
    int32_t x2 = boxEnd(x, w), y2 = boxEnd(y, h);
    // With w and h at least 1, the end equals the start only when x or y is already INT32_MAX, and
    // such a rectangle is dropped. Width and height are end minus start in 64 bits: x -5 with w 10
    // gives end 5 and width 10.
    if (x2 > x && y2 > y)
        pixman_region32_union_rect(region, region, x, y, static_cast<unsigned>(static_cast<int64_t>(x2) - x),
                                   static_cast<unsigned>(static_cast<int64_t>(y2) - y));
}

bool regionOverlaps(pixman_region32_t* region, int x, int y, int w, int h) {
    if (w < 1 || h < 1) return false;
    pixman_box32_t box{x, y, boxEnd(x, w), boxEnd(y, h)};
    if (box.x2 <= box.x1 || box.y2 <= box.y1) return false;
    // pixman answers IN when the region holds the whole box, PART for partial overlap, and OUT for
    // none, so any touching rectangle answers true. Empty rectangles and those starting at
    // INT32_MAX answer false above.
    return pixman_region32_contains_rectangle(region, &box) != PIXMAN_REGION_OUT;
}

// Raises the script error and answers false, so a native can write return fail(...), SQ_ERROR and
// leave the error text in place for its SQ_ERROR result.
bool fail(HSQUIRRELVM v, const char* message) {
    sq_throwerror(v, message);
    return false;
}

// Creates a byte buffer of the requested size and hands it to the script as a Byteptr handle.
SQInteger byteptrCreate(HSQUIRRELVM v) {
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    // Sizes from 0 to INT32_MAX - 8 bytes pass; any other value is refused with an argument error
    // before anything is allocated. The comma expression raises the error and then answers
    // SQ_ERROR.
    if (n < 0 || n > INT32_MAX - 8) return argError(v, 2, "size out of range"), SQ_ERROR;
    unsigned char* buffer = cairo_byteptr_create(n);
    // A failed allocation raises "out of memory" rather than pushing a null handle.
    if (!buffer) return fail(v, "out of memory"), SQ_ERROR;
    // Byteptr is the kind that ImageData, byteptrSize, byteptrDestroy and the byteptr autodelete
    // names test for.
    pushObjectHandle(v, buffer, HandleKind::Byteptr);
    return 1;
}

SQInteger byteptrSize(HSQUIRRELVM v) {
    HandleArg buffer;
    if (!objectArg(v, 2, HandleKind::Byteptr, false, buffer)) return SQ_ERROR;
    sq_pushinteger(v, cairo_byteptr_size(buffer.pointer));
    return 1;
}

SQInteger byteptrDestroy(HSQUIRRELVM v) {
    HandleArg buffer;
    if (!objectArg(v, 2, HandleKind::Byteptr, true, buffer)) return SQ_ERROR;
    // The release hook is called directly with the payload and a pointer-sized size; clearing the
    // stored pointer afterwards leaves the userdata holding null instead of the freed buffer.
    release_byteptr(buffer.payload, sizeof(void*));
    *buffer.payload = nullptr;
    return 0;
}

SQInteger doubleptrCreate(HSQUIRRELVM v) {
    SQInteger n = 0;
    sq_getinteger(v, 2, &n);
    // The limit keeps the byte size, n times 8, below INT32_MAX: INT32_MAX/8 is 268435455, so at
    // most 268435454 doubles, which is 2147483632 bytes.
    if (n < 0 || n > INT32_MAX / 8 - 1) return argError(v, 2, "length out of range"), SQ_ERROR;
    double* array = cairo_doubleptr_create(n);
    if (!array) return fail(v, "out of memory"), SQ_ERROR;
    pushObjectHandle(v, array, HandleKind::Doubleptr);
    return 1;
}

SQInteger doubleptrLength(HSQUIRRELVM v) {
    HandleArg array;
    if (!objectArg(v, 2, HandleKind::Doubleptr, false, array)) return SQ_ERROR;
    sq_pushinteger(v, cairo_doubleptr_length(array.pointer));
    return 1;
}

// The element the index names, after checking it against the array's length.
double* doubleptrElement(HSQUIRRELVM v) {
    HandleArg array;
    // When objectArg fails, the error is already set; the null return tells both callers to answer
    // SQ_ERROR.
    if (!objectArg(v, 2, HandleKind::Doubleptr, false, array)) return nullptr;
    SQInteger index = 0;
    sq_getinteger(v, 3, &index);
    int length = cairo_doubleptr_length(array.pointer);
    // Valid indexes run from 0 to length-1: with length 4, index 4 raises "index 4 out of range
    // 0..3", and a zero-length array refuses every index.
    if (index < 0 || index >= length) {
        char text[96];
        snprintf(text, sizeof text, "index %d out of range 0..%d", static_cast<int>(index), length - 1);
        argError(v, 3, text);
        return nullptr;
    }
    return static_cast<double*>(array.pointer) + index;
}

SQInteger doubleptrGetValue(HSQUIRRELVM v) {
    double* element = doubleptrElement(v);
    if (!element) return SQ_ERROR;
    // SQFloat is float unless the interpreter is built with double precision, so the value may
    // lose precision on its way to the script.
    sq_pushfloat(v, static_cast<SQFloat>(*element));
    return 1;
}

SQInteger doubleptrSetValue(HSQUIRRELVM v) {
    double* element = doubleptrElement(v);
    if (!element) return SQ_ERROR;
    SQFloat value = 0;
    sq_getfloat(v, 4, &value);
    // NaN and infinities are refused, and the element keeps its old value.
    if (!std::isfinite(value)) return argError(v, 4, "not a finite number"), SQ_ERROR;
    *element = value;
    return 0;
}

SQInteger doubleptrDestroy(HSQUIRRELVM v) {
    HandleArg array;
    if (!objectArg(v, 2, HandleKind::Doubleptr, true, array)) return SQ_ERROR;
    // Released the same way as a byteptr: the hook is called directly, then the userdata's pointer
    // is cleared.
    release_doubleptr(array.payload, sizeof(void*));
    *array.payload = nullptr;
    return 0;
}

SQInteger matrixptrCreate(HSQUIRRELVM v) {
    // The matrix is allocated with sq_malloc and zeroed, so all six fields start at 0 rather than
    // at the identity; a script calls cairo_matrix_init_identity or another init before using it.
    void* matrix = sq_malloc(sizeof(cairo_matrix_t));
    if (!matrix) return fail(v, "out of memory"), SQ_ERROR;
    memset(matrix, 0, sizeof(cairo_matrix_t));
    pushObjectHandle(v, matrix, HandleKind::Matrixptr);
    return 1;
}

SQInteger matrixptrDestroy(HSQUIRRELVM v) {
    HandleArg matrix;
    if (!objectArg(v, 2, HandleKind::Matrixptr, true, matrix)) return SQ_ERROR;
    // Released through the same hook autodelete attaches for "cairo_matrixptr", then the stored
    // pointer is cleared.
    release_matrixptr(matrix.payload, sizeof(void*));
    *matrix.payload = nullptr;
    return 0;
}

SQInteger userdataSize(HSQUIRRELVM v) {
    SQUserPointer payload = nullptr, tag = nullptr;
    // Anything but a userdata raises an argument error; the answer is the payload's size in bytes
    // as Squirrel records it.
    if (SQ_FAILED(sq_getuserdata(v, 2, &payload, &tag))) return argError(v, 2, "expected a userdata"), SQ_ERROR;
    sq_pushinteger(v, sq_getsize(v, 2));
    return 1;
}

SQInteger userdataPtr(HSQUIRRELVM v) {
    SQUserPointer payload = nullptr, tag = nullptr;
    if (SQ_FAILED(sq_getuserdata(v, 2, &payload, &tag))) return argError(v, 2, "expected a userdata"), SQ_ERROR;
    // A view of one of our handles has no bytes to write: the pointer it holds
    // must not be overwritten behind its kind's back.
    uint32_t extent = isObjectHandle(tag) ? 0 : static_cast<uint32_t>(sq_getsize(v, 2));
    // The view is tied to the userdata at stack position 2, the argument itself. Its extent is 0
    // for one of our handles and the full payload size otherwise.
    pushMemoryView(v, payload, extent, 2);
    return 1;
}

// Maps a destructor name a script may pass to autodelete to the handle kind the userdata must have
// and the release hook that frees it.
struct DestructorKind {
    const char* name;
    HandleKind kind;
    SQRELEASEHOOK hook;
};

// Several names share one kind and hook: "doubleptr" and "double*" behave alike, as do "byteptr",
// "byte*", "charptr" and "char*", and "cairo_matrix_t" also maps to Matrixptr. Matching is exact
// and case-sensitive, and the first matching row wins.
const DestructorKind destructorKinds[] = {
    {"cairo_t", HandleKind::Context, release_cairo_t},
    {"cairo_surface_t", HandleKind::Surface, release_cairo_surface_t},
    {"cairo_pattern_t", HandleKind::Pattern, release_cairo_pattern_t},
    {"cairo_matrixptr", HandleKind::Matrixptr, release_matrixptr},
    {"cairo_matrix_t", HandleKind::Matrixptr, release_matrixptr},
    {"pixman_region32_t", HandleKind::Region, release_region},
    {"doubleptr", HandleKind::Doubleptr, release_doubleptr},
    {"double*", HandleKind::Doubleptr, release_doubleptr},
    {"byteptr", HandleKind::Byteptr, release_byteptr},
    {"byte*", HandleKind::Byteptr, release_byteptr},
    {"charptr", HandleKind::Byteptr, release_byteptr},
    {"char*", HandleKind::Byteptr, release_byteptr},
};

// Sets or clears the hook Squirrel calls to free a userdata's pointer when it is collected;
// argument 2 is the userdata and argument 3 is the destructor name.
SQInteger autodelete(HSQUIRRELVM v) {
    // The reference a borrowed handle holds is released with the handle, and
    // only so: a hook of the script's choice would free what cairo lent.
    HandleArg handle;
    // The size test comes first, so a userdata smaller than a pointer is never read as a handle;
    // only a handle that reads as borrowed is refused.
    if (sq_getsize(v, 2) >= static_cast<SQInteger>(sizeof(void*)) && readHandle(v, 2, handle) && handle.borrowed)
        return borrowedError(v, 2, handle, "autodeleted"), SQ_ERROR;
    const SQChar* kind = nullptr;
    // A missing, non-string or empty kind removes any release hook from the userdata and succeeds.
    if (SQ_FAILED(sq_getstring(v, 3, &kind)) || !kind || !*kind) {
        sq_setreleasehook(v, 2, nullptr);
        return 0;
    }
    for (const DestructorKind& d : destructorKinds) {
        if (strcmp(kind, d.name) != 0) continue;
        // The hook frees by kind, so only a handle of that kind may carry it.
        if (!objectArg(v, 2, d.kind, true, handle)) return SQ_ERROR;
        sq_setreleasehook(v, 2, d.hook);
        return 0;
    }
    // An unknown name is reported on stderr, and the call still succeeds, leaving the userdata's
    // hook as it was.
    fprintf(stderr, "autodelete(id,kind) call: Unknown destructor kind: %s\n", kind);
    return 0;
}

// bindFunction builds the native from the function's prototype and registers it under the
// stringized C name, so the script calls it by cairo's own name.
#define WRAP(f) bindFunction<&f>(#f)
// The extra template arguments are checkers such as CountedArray, DashBuffer and ImageData; each
// one's static check receives the VM and the converted arguments and answers false after raising
// an argument error.
#define WRAP_CHECKED(f, ...) bindFunction<&f, __VA_ARGS__>(#f)
// The replacement is what runs, while the script name and the prototype stay those of f.
#define WRAP_AS(f, impl) bindFunction<sameSignature<&f>(&impl)>(#f)
#define WRAP_AS_CHECKED(f, impl, ...) bindFunction<sameSignature<&f>(&impl), __VA_ARGS__>(#f)
// Each destroy function goes through destroyWith, which takes its argument as Destroyed<type>.
#define DESTROY(f, type) bindFunction<&destroyWith<type, f>>(#f)
// LEND is used for getters whose result cairo keeps owning, such as cairo_get_source and
// cairo_get_target.
#define LEND(f) bindFunction<&Lend<&f>::call>(#f)
#define LEND_AS(f, impl) bindFunction<&Lend<sameSignature<&f>(&impl)>::call>(#f)

// A replacement keeps the prototype of the function it stands for.
template <auto Original, typename F>
constexpr F sameSignature(F replacement) {
    // A replacement whose type differs in any argument or in its result fails to compile, so no
    // binding can change a cairo name's prototype.
    static_assert(std::is_same_v<decltype(Original), F>);
    return replacement;
}

// The table order is the registration order, and cairoNatives hands out this same array. Each
// bindHandwritten row pairs a hand-written native with the prototype type given as its template
// argument.
const NativeBinding natives[] = {
    WRAP(cairo_create),
    WRAP(cairo_reference),
    DESTROY(cairo_destroy, cairo_t),
    WRAP(cairo_get_reference_count),
    WRAP(cairo_get_user_data),
    WRAP(cairo_set_user_data),
    WRAP(cairo_save),
    WRAP(cairo_restore),
    WRAP(cairo_push_group),
    WRAP(cairo_push_group_with_content),
    WRAP(cairo_pop_group),
    WRAP(cairo_pop_group_to_source),
    WRAP(cairo_set_operator),
    WRAP(cairo_set_source),
    WRAP(cairo_set_source_rgb),
    WRAP(cairo_set_source_rgba),
    WRAP(cairo_set_source_surface),
    WRAP(cairo_set_tolerance),
    WRAP(cairo_set_antialias),
    WRAP(cairo_set_fill_rule),
    WRAP(cairo_set_line_width),
    WRAP(cairo_set_line_cap),
    WRAP(cairo_set_line_join),
    WRAP_CHECKED(cairo_set_dash, CountedArray<1, 2, sizeof(double)>),
    WRAP(cairo_set_miter_limit),
    WRAP(cairo_translate),
    WRAP(cairo_scale),
    WRAP(cairo_rotate),
    WRAP(cairo_transform),
    WRAP(cairo_set_matrix),
    WRAP(cairo_identity_matrix),
    WRAP(cairo_user_to_device),
    WRAP(cairo_user_to_device_distance),
    WRAP(cairo_device_to_user),
    WRAP(cairo_device_to_user_distance),
    WRAP(cairo_new_path),
    WRAP(cairo_move_to),
    WRAP(cairo_new_sub_path),
    WRAP(cairo_line_to),
    WRAP(cairo_curve_to),
    WRAP(cairo_arc),
    WRAP(cairo_arc_negative),
    WRAP(cairo_rel_move_to),
    WRAP(cairo_rel_line_to),
    WRAP(cairo_rel_curve_to),
    WRAP(cairo_rectangle),
    WRAP(cairo_close_path),
    WRAP(cairo_paint),
    WRAP(cairo_paint_with_alpha),
    WRAP(cairo_mask),
    WRAP(cairo_mask_surface),
    WRAP(cairo_stroke),
    WRAP(cairo_stroke_preserve),
    WRAP(cairo_fill),
    WRAP(cairo_fill_preserve),
    WRAP(cairo_copy_page),
    WRAP(cairo_show_page),
    WRAP(cairo_in_stroke),
    WRAP(cairo_in_fill),
    WRAP(cairo_stroke_extents),
    WRAP(cairo_fill_extents),
    WRAP(cairo_reset_clip),
    WRAP(cairo_clip),
    WRAP(cairo_clip_preserve),
    WRAP(cairo_clip_extents),
    WRAP(cairo_copy_clip_rectangle_list),
    DESTROY(cairo_rectangle_list_destroy, cairo_rectangle_list_t),
    WRAP(cairo_font_options_create),
    WRAP(cairo_font_options_copy),
    DESTROY(cairo_font_options_destroy, cairo_font_options_t),
    WRAP(cairo_font_options_status),
    WRAP(cairo_font_options_merge),
    WRAP(cairo_font_options_equal),
    WRAP(cairo_font_options_hash),
    WRAP(cairo_font_options_set_antialias),
    WRAP(cairo_font_options_get_antialias),
    WRAP(cairo_font_options_set_subpixel_order),
    WRAP(cairo_font_options_get_subpixel_order),
    WRAP(cairo_font_options_set_hint_style),
    WRAP(cairo_font_options_get_hint_style),
    WRAP(cairo_font_options_set_hint_metrics),
    WRAP(cairo_font_options_get_hint_metrics),
    WRAP_AS(cairo_select_font_face, selectFontFace),
    WRAP(cairo_set_font_size),
    WRAP(cairo_set_font_matrix),
    WRAP(cairo_get_font_matrix),
    WRAP(cairo_set_font_options),
    WRAP(cairo_get_font_options),
    WRAP(cairo_set_font_face),
    LEND_AS(cairo_get_font_face, getFontFace),
    WRAP(cairo_set_scaled_font),
    LEND_AS(cairo_get_scaled_font, getScaledFont),
    WRAP_AS(cairo_show_text, showText),
    WRAP_AS_CHECKED(cairo_show_glyphs, showGlyphs, CountedArray<1, 2, sizeof(cairo_glyph_t)>),
    WRAP_AS(cairo_text_path, textPath),
    WRAP_AS_CHECKED(cairo_glyph_path, glyphPath, CountedArray<1, 2, sizeof(cairo_glyph_t)>),
    WRAP_AS(cairo_text_extents, textExtents),
    WRAP_AS_CHECKED(cairo_glyph_extents, glyphExtents, CountedArray<1, 2, sizeof(cairo_glyph_t)>),
    WRAP_AS(cairo_font_extents, fontExtents),
    WRAP(cairo_font_face_reference),
    DESTROY(cairo_font_face_destroy, cairo_font_face_t),
    WRAP(cairo_font_face_get_reference_count),
    WRAP(cairo_font_face_status),
    WRAP(cairo_font_face_get_type),
    WRAP(cairo_font_face_get_user_data),
    WRAP(cairo_font_face_set_user_data),
    WRAP_AS(cairo_scaled_font_create, scaledFontCreate),
    WRAP(cairo_scaled_font_reference),
    DESTROY(cairo_scaled_font_destroy, cairo_scaled_font_t),
    WRAP(cairo_scaled_font_get_reference_count),
    WRAP(cairo_scaled_font_status),
    WRAP(cairo_scaled_font_get_type),
    WRAP(cairo_scaled_font_get_user_data),
    WRAP(cairo_scaled_font_set_user_data),
    WRAP(cairo_scaled_font_extents),
    WRAP(cairo_scaled_font_text_extents),
    WRAP_CHECKED(cairo_scaled_font_glyph_extents, CountedArray<1, 2, sizeof(cairo_glyph_t)>),
    LEND(cairo_scaled_font_get_font_face),
    WRAP(cairo_scaled_font_get_font_matrix),
    WRAP(cairo_scaled_font_get_ctm),
    WRAP(cairo_scaled_font_get_font_options),
    WRAP(cairo_get_operator),
    LEND(cairo_get_source),
    WRAP(cairo_get_tolerance),
    WRAP(cairo_get_antialias),
    WRAP(cairo_get_current_point),
    WRAP(cairo_get_fill_rule),
    WRAP(cairo_get_line_width),
    WRAP(cairo_get_line_cap),
    WRAP(cairo_get_line_join),
    WRAP(cairo_get_miter_limit),
    WRAP(cairo_get_dash_count),
    WRAP_CHECKED(cairo_get_dash, DashBuffer),
    WRAP(cairo_get_matrix),
    LEND(cairo_get_target),
    LEND(cairo_get_group_target),
    WRAP(cairo_copy_path),
    WRAP(cairo_copy_path_flat),
    WRAP(cairo_append_path),
    DESTROY(cairo_path_destroy, cairo_path_t),
    WRAP(cairo_status),
    bindHandwritten<decltype(&cairo_status_to_string)>("cairo_status_to_string", statusToString),
    WRAP(cairo_surface_create_similar),
    WRAP(cairo_surface_reference),
    WRAP_AS(cairo_surface_finish, finishSurface),
    DESTROY(cairo_surface_destroy, cairo_surface_t),
    WRAP(cairo_surface_get_reference_count),
    WRAP(cairo_surface_status),
    WRAP(cairo_surface_get_type),
    WRAP(cairo_surface_get_content),
    WRAP(cairo_surface_get_user_data),
    WRAP(cairo_surface_set_user_data),
    WRAP(cairo_surface_get_font_options),
    WRAP(cairo_surface_flush),
    WRAP(cairo_surface_mark_dirty),
    WRAP(cairo_surface_mark_dirty_rectangle),
    WRAP(cairo_surface_set_device_offset),
    WRAP(cairo_surface_get_device_offset),
    WRAP(cairo_surface_set_fallback_resolution),
    WRAP(cairo_image_surface_create),
    WRAP_AS_CHECKED(cairo_image_surface_create_for_data, imageSurfaceForData, ImageData),
    bindHandwritten<decltype(&cairo_image_surface_get_data)>("cairo_image_surface_get_data", imageSurfaceGetData),
    WRAP(cairo_image_surface_get_format),
    WRAP(cairo_image_surface_get_width),
    WRAP(cairo_image_surface_get_height),
    WRAP(cairo_image_surface_get_stride),
    WRAP(cairo_pattern_create_rgb),
    WRAP(cairo_pattern_create_rgba),
    WRAP(cairo_pattern_create_for_surface),
    WRAP(cairo_pattern_create_linear),
    WRAP(cairo_pattern_create_radial),
    WRAP(cairo_pattern_reference),
    DESTROY(cairo_pattern_destroy, cairo_pattern_t),
    WRAP(cairo_pattern_get_reference_count),
    WRAP(cairo_pattern_status),
    WRAP(cairo_pattern_get_user_data),
    WRAP(cairo_pattern_set_user_data),
    WRAP(cairo_pattern_get_type),
    WRAP(cairo_pattern_add_color_stop_rgb),
    WRAP(cairo_pattern_add_color_stop_rgba),
    WRAP(cairo_pattern_set_matrix),
    WRAP(cairo_pattern_get_matrix),
    WRAP(cairo_pattern_set_extend),
    WRAP(cairo_pattern_get_extend),
    WRAP(cairo_pattern_set_filter),
    WRAP(cairo_pattern_get_filter),
    WRAP(cairo_pattern_get_rgba),
    WRAP(cairo_pattern_get_surface),
    WRAP(cairo_pattern_get_color_stop_rgba),
    WRAP(cairo_pattern_get_color_stop_count),
    WRAP(cairo_pattern_get_linear_points),
    WRAP(cairo_pattern_get_radial_circles),
    WRAP(cairo_matrix_init),
    WRAP(cairo_matrix_init_identity),
    WRAP(cairo_matrix_init_translate),
    WRAP(cairo_matrix_init_scale),
    WRAP(cairo_matrix_init_rotate),
    WRAP(cairo_matrix_translate),
    WRAP(cairo_matrix_scale),
    WRAP(cairo_matrix_rotate),
    WRAP(cairo_matrix_invert),
    WRAP(cairo_matrix_multiply),
    WRAP(cairo_matrix_transform_distance),
    WRAP(cairo_matrix_transform_point),
    WRAP_AS(cairo_debug_reset_static_data, keepStaticData),
    WRAP(cairo_surface_write_to_png),
    WRAP(cairo_surface_write_to_png_stream),
    WRAP(cairo_image_surface_create_from_png),
    WRAP(cairo_image_surface_create_from_png_stream),
    bindFunction<&strstrNative>("cairo_strstr"),
    bindHandwritten<cairo_matrix_t* (*)()>("cairo_matrixptr_create", matrixptrCreate),
    bindHandwritten<void (*)(cairo_matrix_t*)>("cairo_matrixptr_destroy", matrixptrDestroy),
    bindHandwritten<double* (*)(int)>("cairo_doubleptr_create", doubleptrCreate),
    bindHandwritten<void (*)(double*)>("cairo_doubleptr_destroy", doubleptrDestroy),
    bindHandwritten<double (*)(double*, int)>("cairo_doubleptr_get_value", doubleptrGetValue),
    bindHandwritten<void (*)(double*, int, double)>("cairo_doubleptr_set_value", doubleptrSetValue),
    bindFunction<&matrixGet<&cairo_matrix_t::xx>>("cairo_matrixptr_get_xx"),
    bindFunction<&matrixGet<&cairo_matrix_t::yx>>("cairo_matrixptr_get_yx"),
    bindFunction<&matrixGet<&cairo_matrix_t::xy>>("cairo_matrixptr_get_xy"),
    bindFunction<&matrixGet<&cairo_matrix_t::yy>>("cairo_matrixptr_get_yy"),
    bindFunction<&matrixGet<&cairo_matrix_t::x0>>("cairo_matrixptr_get_x0"),
    bindFunction<&matrixGet<&cairo_matrix_t::y0>>("cairo_matrixptr_get_y0"),
    bindFunction<&matrixSet<&cairo_matrix_t::xx>>("cairo_matrixptr_set_xx"),
    bindFunction<&matrixSet<&cairo_matrix_t::yx>>("cairo_matrixptr_set_yx"),
    bindFunction<&matrixSet<&cairo_matrix_t::xy>>("cairo_matrixptr_set_xy"),
    bindFunction<&matrixSet<&cairo_matrix_t::yy>>("cairo_matrixptr_set_yy"),
    bindFunction<&matrixSet<&cairo_matrix_t::x0>>("cairo_matrixptr_set_x0"),
    bindFunction<&matrixSet<&cairo_matrix_t::y0>>("cairo_matrixptr_set_y0"),
    bindFunction<&surfaceFromPngData, CountedArray<0, 1, 1>>("cairo_image_surface_create_from_png_data"),
    bindHandwritten<unsigned char* (*)(int)>("cairo_byteptr_create", byteptrCreate),
    bindHandwritten<void (*)(unsigned char*)>("cairo_byteptr_destroy", byteptrDestroy),
    bindHandwritten<int (*)(unsigned char*)>("cairo_byteptr_size", byteptrSize),
    bindHandwritten<int (*)(double*)>("cairo_doubleptr_length", doubleptrLength),
    bindFunction<&imageGetPixel>("cairo_image_get_pixel"),
    bindFunction<&addFontNative, CountedArray<1, 2, 1>>("cairo_add_font"),
    bindFunction<&createRegion>("pixman_region32_t_create"),
    bindFunction<&regionClear>("pixman_region32_clear"),
    bindFunction<&regionAddRectangle>("pixman_region32_add_rectangle"),
    bindFunction<&regionOverlaps>("pixman_region32_overlaps"),
    bindHandwritten<void (*)(void*, const char*)>("autodelete", autodelete),
    bindHandwritten<int (*)(void*)>("userdata_size", userdataSize),
    bindHandwritten<void* (*)(void*)>("userdata_ptr", userdataPtr),
};

#undef WRAP
#undef WRAP_CHECKED
#undef WRAP_AS
#undef WRAP_AS_CHECKED
#undef DESTROY
#undef LEND
#undef LEND_AS

// The name is stringized, so the script sees each constant under its C name, with the value from
// cairo's headers at compile time.
#define CONSTANT(name) ConstantBinding{#name, name}

const ConstantBinding constants[] = {
    CONSTANT(CAIRO_STATUS_SUCCESS),
    CONSTANT(CAIRO_STATUS_NO_MEMORY),
    CONSTANT(CAIRO_STATUS_INVALID_RESTORE),
    CONSTANT(CAIRO_STATUS_INVALID_POP_GROUP),
    CONSTANT(CAIRO_STATUS_NO_CURRENT_POINT),
    CONSTANT(CAIRO_STATUS_INVALID_MATRIX),
    CONSTANT(CAIRO_STATUS_INVALID_STATUS),
    CONSTANT(CAIRO_STATUS_NULL_POINTER),
    CONSTANT(CAIRO_STATUS_INVALID_STRING),
    CONSTANT(CAIRO_STATUS_INVALID_PATH_DATA),
    CONSTANT(CAIRO_STATUS_READ_ERROR),
    CONSTANT(CAIRO_STATUS_WRITE_ERROR),
    CONSTANT(CAIRO_STATUS_SURFACE_FINISHED),
    CONSTANT(CAIRO_STATUS_SURFACE_TYPE_MISMATCH),
    CONSTANT(CAIRO_STATUS_PATTERN_TYPE_MISMATCH),
    CONSTANT(CAIRO_STATUS_INVALID_CONTENT),
    CONSTANT(CAIRO_STATUS_INVALID_FORMAT),
    CONSTANT(CAIRO_STATUS_INVALID_VISUAL),
    CONSTANT(CAIRO_STATUS_FILE_NOT_FOUND),
    CONSTANT(CAIRO_STATUS_INVALID_DASH),
    CONSTANT(CAIRO_STATUS_INVALID_DSC_COMMENT),
    CONSTANT(CAIRO_STATUS_INVALID_INDEX),
    CONSTANT(CAIRO_STATUS_CLIP_NOT_REPRESENTABLE),
    CONSTANT(CAIRO_CONTENT_COLOR),
    CONSTANT(CAIRO_CONTENT_ALPHA),
    CONSTANT(CAIRO_CONTENT_COLOR_ALPHA),
    CONSTANT(CAIRO_OPERATOR_CLEAR),
    CONSTANT(CAIRO_OPERATOR_SOURCE),
    CONSTANT(CAIRO_OPERATOR_OVER),
    CONSTANT(CAIRO_OPERATOR_IN),
    CONSTANT(CAIRO_OPERATOR_OUT),
    CONSTANT(CAIRO_OPERATOR_ATOP),
    CONSTANT(CAIRO_OPERATOR_DEST),
    CONSTANT(CAIRO_OPERATOR_DEST_OVER),
    CONSTANT(CAIRO_OPERATOR_DEST_IN),
    CONSTANT(CAIRO_OPERATOR_DEST_OUT),
    CONSTANT(CAIRO_OPERATOR_DEST_ATOP),
    CONSTANT(CAIRO_OPERATOR_XOR),
    CONSTANT(CAIRO_OPERATOR_ADD),
    CONSTANT(CAIRO_OPERATOR_SATURATE),
    CONSTANT(CAIRO_ANTIALIAS_DEFAULT),
    CONSTANT(CAIRO_ANTIALIAS_NONE),
    CONSTANT(CAIRO_ANTIALIAS_GRAY),
    CONSTANT(CAIRO_ANTIALIAS_SUBPIXEL),
    CONSTANT(CAIRO_FILL_RULE_WINDING),
    CONSTANT(CAIRO_FILL_RULE_EVEN_ODD),
    CONSTANT(CAIRO_LINE_CAP_BUTT),
    CONSTANT(CAIRO_LINE_CAP_ROUND),
    CONSTANT(CAIRO_LINE_CAP_SQUARE),
    CONSTANT(CAIRO_LINE_JOIN_MITER),
    CONSTANT(CAIRO_LINE_JOIN_ROUND),
    CONSTANT(CAIRO_LINE_JOIN_BEVEL),
    CONSTANT(CAIRO_PATTERN_TYPE_SOLID),
    CONSTANT(CAIRO_PATTERN_TYPE_SURFACE),
    CONSTANT(CAIRO_PATTERN_TYPE_LINEAR),
    CONSTANT(CAIRO_PATTERN_TYPE_RADIAL),
    CONSTANT(CAIRO_FONT_SLANT_NORMAL),
    CONSTANT(CAIRO_FONT_SLANT_ITALIC),
    CONSTANT(CAIRO_FONT_SLANT_OBLIQUE),
    CONSTANT(CAIRO_FONT_WEIGHT_NORMAL),
    CONSTANT(CAIRO_FONT_WEIGHT_BOLD),
    CONSTANT(CAIRO_SUBPIXEL_ORDER_DEFAULT),
    CONSTANT(CAIRO_SUBPIXEL_ORDER_RGB),
    CONSTANT(CAIRO_SUBPIXEL_ORDER_BGR),
    CONSTANT(CAIRO_SUBPIXEL_ORDER_VRGB),
    CONSTANT(CAIRO_SUBPIXEL_ORDER_VBGR),
    CONSTANT(CAIRO_HINT_STYLE_DEFAULT),
    CONSTANT(CAIRO_HINT_STYLE_NONE),
    CONSTANT(CAIRO_HINT_STYLE_SLIGHT),
    CONSTANT(CAIRO_HINT_STYLE_MEDIUM),
    CONSTANT(CAIRO_HINT_STYLE_FULL),
    CONSTANT(CAIRO_HINT_METRICS_DEFAULT),
    CONSTANT(CAIRO_HINT_METRICS_OFF),
    CONSTANT(CAIRO_HINT_METRICS_ON),
    CONSTANT(CAIRO_FONT_TYPE_TOY),
    CONSTANT(CAIRO_FONT_TYPE_FT),
    CONSTANT(CAIRO_FONT_TYPE_WIN32),
    CONSTANT(CAIRO_FONT_TYPE_QUARTZ),
    CONSTANT(CAIRO_FORMAT_ARGB32),
    CONSTANT(CAIRO_FORMAT_RGB24),
    CONSTANT(CAIRO_FORMAT_A8),
    CONSTANT(CAIRO_FORMAT_A1),
    CONSTANT(CAIRO_SURFACE_TYPE_IMAGE),
    CONSTANT(CAIRO_SURFACE_TYPE_PDF),
    CONSTANT(CAIRO_SURFACE_TYPE_PS),
    CONSTANT(CAIRO_SURFACE_TYPE_XLIB),
    CONSTANT(CAIRO_SURFACE_TYPE_XCB),
    CONSTANT(CAIRO_SURFACE_TYPE_GLITZ),
    CONSTANT(CAIRO_SURFACE_TYPE_QUARTZ),
    CONSTANT(CAIRO_SURFACE_TYPE_WIN32),
    CONSTANT(CAIRO_SURFACE_TYPE_BEOS),
    CONSTANT(CAIRO_SURFACE_TYPE_DIRECTFB),
    CONSTANT(CAIRO_SURFACE_TYPE_SVG),
    CONSTANT(CAIRO_SURFACE_TYPE_OS2),
    CONSTANT(CAIRO_PATH_MOVE_TO),
    CONSTANT(CAIRO_PATH_LINE_TO),
    CONSTANT(CAIRO_PATH_CURVE_TO),
    CONSTANT(CAIRO_PATH_CLOSE_PATH),
    CONSTANT(CAIRO_EXTEND_NONE),
    CONSTANT(CAIRO_EXTEND_REPEAT),
    CONSTANT(CAIRO_EXTEND_REFLECT),
    CONSTANT(CAIRO_EXTEND_PAD),
    CONSTANT(CAIRO_FILTER_FAST),
    CONSTANT(CAIRO_FILTER_GOOD),
    CONSTANT(CAIRO_FILTER_BEST),
    CONSTANT(CAIRO_FILTER_NEAREST),
    CONSTANT(CAIRO_FILTER_BILINEAR),
    CONSTANT(CAIRO_FILTER_GAUSSIAN),
};

#undef CONSTANT

// Each native goes into the root table with its name, argument count and type mask; the root table
// is pushed and popped around it, leaving the stack as it was found.
void registerNative(HSQUIRRELVM v, const NativeBinding& native) {
    sq_pushroottable(v);
    sqstd::registerFunction(v, native.name, native.function, native.count, native.mask);
    sq_pop(v, 1);
}

void bindConstant(HSQUIRRELVM v, const ConstantBinding& constant) {
    sq_pushroottable(v);
    // Pushes the root table, then the key and the enum's integer value, so sq_newslot finds the
    // table at -3 and creates a non-static slot there.
    sq_pushstring(v, constant.name, -1);
    sq_pushinteger(v, constant.value);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
}

}  // namespace

}  // namespace graphics

void registerCairoBindings(HSQUIRRELVM v) {
    // All natives are registered before any constant, each list in table order, into the VM's root
    // table.
    for (const NativeBinding& native : graphics::natives) graphics::registerNative(v, native);
    for (const ConstantBinding& constant : graphics::constants) graphics::bindConstant(v, constant);
}

// count must point to writable storage; it receives the number of rows, and the returned array
// stays valid for the whole program.
const NativeBinding* cairoNatives(size_t* count) {
    *count = std::size(graphics::natives);
    return graphics::natives;
}

// Same contract as cairoNatives, for the constant table.
const ConstantBinding* cairoConstants(size_t* count) {
    *count = std::size(graphics::constants);
    return graphics::constants;
}
