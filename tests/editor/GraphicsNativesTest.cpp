// The natives' behaviour in the interpreter: handles and their kinds, buffers
// and their bounds, regions, pixels, PNG data, fonts, autodelete, and the
// arguments refused before cairo sees them.
#include <cairo.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "GraphicsScript.h"
#include "PngFixtures.h"
#include "editor/FontLayer.h"
#include "editor/PngData.h"

namespace {

using Natives = GraphicsScript;

// Every snippet runs with a surface s and a context cr already made and marked for autodelete; a
// native given a handle of the wrong kind reports the parameter number, the kind it expected and
// the kind it got.
TEST_F(Natives, HandlesKeepTheirKind) {
    const char* const setup =
        "var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n";
    // Eight bytes is large enough to pass as a handle but was not made by a native, so it is
    // reported as foreign userdata; three bytes is too small even to be read as one.
    setUserdata("eight", {1, 2, 3, 4, 5, 6, 7, 8});
    setUserdata("three", {1, 2, 3});
    // "8 false": the target comes back as an 8-byte handle, and two calls for the same target give
    // two distinct handle objects, so == compares them as unequal.
    const Snippet cases[] = {
        {"var t = cairo_get_target(cr); print(userdata_size(t) + \" \" + (t == cairo_get_target(cr)))", "8 false"},
        {"cairo_save(s)", "error: parameter 1: expected a cairo_t handle, got cairo_surface_t"},
        {"cairo_surface_flush(cr)", "error: parameter 1: expected a cairo_surface_t handle, got cairo_t"},
        {"cairo_set_source(cr, s)", "error: parameter 2: expected a cairo_pattern_t handle, got cairo_surface_t"},
        {"cairo_save(eight)", "error: parameter 1: expected a cairo_t handle, got foreign userdata"},
        {"cairo_save(three)", "error: parameter 1: userdata too small to be a handle"},
        {"cairo_get_matrix(cr, s)", "error: parameter 2: expected a buffer handle, got cairo_surface_t"},
    };
    expectOutputs(cases, setup);
}

// A destroy native clears its handle: a second destroy is harmless, a use is
// refused, and a release hook installed earlier finds nothing to free.
TEST_F(Natives, DestroyClearsTheHandle) {
    // Each row holds a line that binds h, the destroy native, a native that uses h, and the
    // autodelete kind; an empty kind installs no hook.
    const struct {
        const char *create, *destroy, *use, *kind;
    } cases[] = {
        {"var h = cairo_image_surface_create(0, 4, 4)", "cairo_surface_destroy", "cairo_surface_flush",
         "cairo_surface_t"},
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\"); var h = cairo_create(s)",
         "cairo_destroy", "cairo_save", "cairo_t"},
        {"var h = cairo_pattern_create_rgb(1, 0, 0)", "cairo_pattern_destroy", "cairo_pattern_status",
         "cairo_pattern_t"},
        {"var h = cairo_byteptr_create(16)", "cairo_byteptr_destroy", "cairo_byteptr_size", "byteptr"},
        {"var h = cairo_doubleptr_create(4)", "cairo_doubleptr_destroy", "cairo_doubleptr_length", "doubleptr"},
        {"var h = cairo_matrixptr_create()", "cairo_matrixptr_destroy", "cairo_matrix_init_identity",
         "cairo_matrixptr"},
        {"var h = cairo_font_options_create()", "cairo_font_options_destroy", "cairo_font_options_status", ""},
    };
    // For the byteptr row the built source is "var h = cairo_byteptr_create(16)", then
    // "autodelete(h, "byteptr")", then "cairo_byteptr_destroy(h); cairo_byteptr_destroy(h);
    // cairo_byteptr_size(h)".
    for (const auto& c : cases) {
        std::string source = std::string(c.create) + "\n";
        if (*c.kind) source += std::string("autodelete(h, \"") + c.kind + "\")\n";
        source += std::string(c.destroy) + "(h); " + c.destroy + "(h); " + c.use + "(h)";
        // A substring is searched for because the run may print more than the refusal itself.
        EXPECT_NE(run(source).find("handle holds null"), std::string::npos) << source;
    }
    // The surface a context was made on stays with the context.
    EXPECT_EQ(run("var s = cairo_image_surface_create(0, 4, 4); var cr = cairo_create(s)\n"
                  "cairo_surface_destroy(s); cairo_paint(cr); print(cairo_status(cr)); cairo_destroy(cr)"),
              "0");
}

TEST_F(Natives, ByteBuffers) {
    // Called directly from C, with no interpreter involved, so the buffer's layout can be checked
    // from outside.
    unsigned char* direct = cairo_byteptr_create(5);
    int32_t header[2];
    // The eight bytes just before the returned pointer are a header of two int32 values, holding
    // 13 and 0 for this buffer.
    memcpy(header, direct - 8, sizeof header);
    EXPECT_EQ(header[0], 13);
    EXPECT_EQ(header[1], 0);
    EXPECT_EQ(cairo_byteptr_size(direct), 5);
    // A new buffer is zero-filled.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(direct[i], 0);
    // The release hook gets the handle's address and a pointer-sized length, the same shape as the
    // handle userdata the natives hand to scripts.
    SQInteger size = sizeof(void*);
    release_byteptr(&direct, size);
    EXPECT_EQ(cairo_byteptr_create(-1), nullptr);
    // 2147483640 is the smallest size whose 8 header bytes push the total past INT32_MAX
    // (2147483640 + 8 = 2147483648), and it is refused just like a negative size.
    EXPECT_EQ(cairo_byteptr_create(INT32_MAX - 7), nullptr);

    // A zero-size buffer still has an 8-byte handle; 5.9 is truncated to a size of 5; the script
    // path refuses the same sizes as the direct calls above.
    const Snippet cases[] = {
        {"var b = cairo_byteptr_create(0); print(cairo_byteptr_size(b) + \",\" + userdata_size(b))\n"
         "cairo_byteptr_destroy(b)",
         "0,8"},
        {"var b = cairo_byteptr_create(5.9); autodelete(b, \"byteptr\"); print(cairo_byteptr_size(b))", "5"},
        {"cairo_byteptr_create(-1)", "error: parameter 1: size out of range"},
        {"cairo_byteptr_create(2147483640)", "error: parameter 1: size out of range"},
    };
    expectOutputs(cases);
}

TEST_F(Natives, DoubleArrays) {
    // New elements read as 0, so the three reads join into "000"; the index 1.5 truncates to 1, so
    // it reads back the 0.1 just stored; an out-of-range index is reported together with the valid
    // range 0..2.
    const Snippet cases[] = {
        {"var d = cairo_doubleptr_create(3); autodelete(d, \"doubleptr\")\n"
         "print(cairo_doubleptr_length(d) + \":\" + cairo_doubleptr_get_value(d, 0) + cairo_doubleptr_get_value(d, 1) +\n"
         "      cairo_doubleptr_get_value(d, 2))\n"
         "cairo_doubleptr_set_value(d, 1, 0.1); print(\",\" + (cairo_doubleptr_get_value(d, 1.5) == 0.1))",
         "3:000,true"},
        {"var d = cairo_doubleptr_create(3); autodelete(d, \"double*\"); cairo_doubleptr_get_value(d, 3)",
         "error: parameter 2: index 3 out of range 0..2"},
        {"var d = cairo_doubleptr_create(3); autodelete(d, \"double*\"); cairo_doubleptr_set_value(d, -1, 0)",
         "error: parameter 2: index -1 out of range 0..2"},
        {"cairo_doubleptr_create(-2)", "error: parameter 1: length out of range"},
        {"var b = cairo_byteptr_create(8); autodelete(b, \"byteptr\"); cairo_doubleptr_length(b)",
         "error: parameter 1: expected a doubleptr handle, got byteptr"},
    };
    expectOutputs(cases);
}

TEST_F(Natives, MatricesAndOutParameters) {
    // m, x, y, s and cr are shared by the cases, and bytes(n) gives an n-byte buffer that frees
    // itself through autodelete.
    const char* const setup =
        "var m = cairo_matrixptr_create(); autodelete(m, \"cairo_matrix_t\")\n"
        "var x = cairo_doubleptr_create(1), y = cairo_doubleptr_create(1)\n"
        "autodelete(x, \"doubleptr\"); autodelete(y, \"doubleptr\")\n"
        "var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
        "function bytes(n) { var b = cairo_byteptr_create(n); autodelete(b, \"byteptr\"); return b }\n";
    // Translating by (3, 4) and then setting y0 to -2.5 leaves xx = 1, x0 = 3 and y0 = -2.5, so
    // the point (1, 0) maps to (1 + 3, 0 - 2.5) = (4, -2.5).
    const Snippet cases[] = {
        {"cairo_matrix_init_translate(m, 3, 4); cairo_matrixptr_set_y0(m, -2.5)\n"
         "print(cairo_matrixptr_get_xx(m) + \",\" + cairo_matrixptr_get_x0(m) + \",\" + cairo_matrixptr_get_y0(m))\n"
         "cairo_doubleptr_set_value(x, 0, 1); cairo_matrix_transform_point(m, x, y)\n"
         "print(\" \" + cairo_doubleptr_get_value(x, 0) + \",\" + cairo_doubleptr_get_value(y, 0))",
         "1,3,-2.5 4,-2.5"},
        // A matrix kept in a byte buffer of its size works as well; a shorter one does not.
        {"var b = bytes(48); cairo_matrix_init_scale(b, 2, 2); cairo_set_matrix(cr, b); print(cairo_status(cr))", "0"},
        {"cairo_matrix_init_identity(bytes(47))", "error: parameter 1: the buffer holds 47 bytes, 48 needed"},
        {"cairo_text_extents(cr, \"a\", bytes(40))", "error: parameter 3: the buffer holds 40 bytes, 48 needed"},
        {"cairo_get_current_point(cr, bytes(4), y)", "error: parameter 2: the buffer holds 4 bytes, 8 needed"},
    };
    expectOutputs(cases, setup);
}

TEST_F(Natives, CountedArraysStayInsideTheirBuffers) {
    // dashes holds the two values 3 and 1, and glyph is a 24-byte buffer, which is enough for
    // exactly one glyph but not for two.
    const char* const setup =
        "var s = cairo_image_surface_create(0, 20, 10); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
        "function doubles(n) { var d = cairo_doubleptr_create(n); autodelete(d, \"doubleptr\"); return d }\n"
        "function bytes(n) { var b = cairo_byteptr_create(n); autodelete(b, \"byteptr\"); return b }\n"
        "var dashes = doubles(2); cairo_doubleptr_set_value(dashes, 0, 3); cairo_doubleptr_set_value(dashes, 1, 1)\n"
        "var glyph = bytes(24)\n";
    // A count is checked against the buffer's length before cairo reads it. A 10 by 10 ARGB32
    // image with stride 40 needs 40 * 10 = 400 bytes, an exact fit; 11 rows would need 440 bytes.
    const Snippet cases[] = {
        {"cairo_set_dash(cr, dashes, 3, 0)", "error: parameter 3: count exceeds the buffer"},
        {"cairo_set_dash(cr, dashes, -1, 0)", "error: parameter 3: negative count"},
        {"cairo_set_dash(cr, dashes, 2, 0); print(cairo_get_dash_count(cr))", "2"},
        {"cairo_set_dash(cr, dashes, 2, 0); cairo_get_dash(cr, doubles(1), doubles(1))",
         "error: parameter 2: the buffer is shorter than the dash array"},
        {"cairo_set_dash(cr, dashes, 2, 0); var two = doubles(2); cairo_get_dash(cr, two, doubles(1))\n"
         "print(cairo_doubleptr_get_value(two, 0))",
         "3"},
        {"cairo_show_glyphs(cr, glyph, 2)", "error: parameter 3: count exceeds the buffer"},
        {"cairo_show_glyphs(cr, glyph, 1); print(cairo_status(cr))", "0"},
        {"cairo_glyph_extents(cr, glyph, 9, bytes(48))", "error: parameter 3: count exceeds the buffer"},
        {"var image = cairo_image_surface_create_for_data(bytes(400), CAIRO_FORMAT_ARGB32, 10, 10, 40)\n"
         "print(cairo_surface_status(image)); cairo_surface_destroy(image)",
         "0"},
        {"cairo_image_surface_create_for_data(bytes(400), 0, 10, 11, 40)",
         "error: parameter 5: stride times height exceeds the buffer"},
        {"cairo_image_surface_create_for_data(bytes(400), 0, 10, 10, -40)", "error: parameter 5: negative stride"},
        {"cairo_image_surface_create_for_data(bytes(400), 0, -1, 1, 40)", "error: parameter 3: negative size"},
    };
    expectOutputs(cases, setup);
}

// Only null is taken where cairo wants a function; a null stream function
// fails the stream instead of being called.
TEST_F(Natives, FunctionPointersFromScriptsAreRefused) {
    // some is a live 8-byte buffer, while none is destroyed straight away, so its handle holds
    // null and can stand in for a null function.
    const char* const setup =
        "var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
        "var some = cairo_byteptr_create(8); autodelete(some, \"byteptr\")\n"
        "var none = cairo_byteptr_create(8); cairo_byteptr_destroy(none)\n";
    const std::string refused = "error: parameter %d: function pointers are refused; pass a handle holding null";
    // at(n) puts the parameter number in place of %d, so at(2) yields "error: parameter 2:
    // function pointers are refused; ...".
    auto at = [&](int n) { return std::string(refused).replace(refused.find("%d"), 2, std::to_string(n)); };
    // A null write or read function makes the stream return CAIRO_STATUS_WRITE_ERROR or
    // CAIRO_STATUS_READ_ERROR; a null destroy function lets the user data be set, status 0, and
    // read back again.
    const Snippet cases[] = {
        {"cairo_surface_write_to_png_stream(s, some, some)", at(2)},
        {"print(cairo_surface_write_to_png_stream(s, none, some))", std::to_string(CAIRO_STATUS_WRITE_ERROR)},
        {"cairo_image_surface_create_from_png_stream(some, some)", at(1)},
        {"var image = cairo_image_surface_create_from_png_stream(none, some); autodelete(image, \"cairo_surface_t\")\n"
         "print(cairo_surface_status(image))",
         std::to_string(CAIRO_STATUS_READ_ERROR)},
        {"cairo_set_user_data(cr, some, some, some)", at(4)},
        {"cairo_surface_set_user_data(s, some, some, some)", at(4)},
        {"print(cairo_set_user_data(cr, some, some, none))", "0"},
        {"cairo_surface_set_user_data(s, some, some, none)\n"
         "print(cairo_surface_get_user_data(s, some) != null)",
         "true"},
    };
    expectOutputs(cases, setup);
}

TEST_F(Natives, Pixels) {
    // The surface starts opaque white, so every in-bounds pixel reads as -1.
    const char* const setup =
        "var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
        "cairo_set_source_rgb(cr, 1, 1, 1); cairo_paint(cr)\n";
    // Coordinates outside the 20 by 10 surface, including 20, 10 and -1, read as 0 instead of
    // being refused. The half-alpha blue painted with SOURCE reads back premultiplied, with 0x80
    // in both the alpha and the blue bytes.
    const Snippet cases[] = {
        {"foreach (p in [[0, 0], [19, 9], [20, 0], [0, 10], [-1, 0], [0, -1]])\n"
         "    print(cairo_image_get_pixel(s, p[0], p[1]) + \" \")",
         "-1 -1 0 0 0 0 "},
        {"cairo_set_source_rgba(cr, 0, 0, 1, 0.5); cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); cairo_paint(cr)\n"
         "print(cairo_image_get_pixel(s, 3, 3) == (0x80000080 | 0))",
         "true"},
        {"var a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4); autodelete(a8, \"cairo_surface_t\")\n"
         "print(cairo_image_get_pixel(a8, 0, 0))",
         "0"},
        // The pixel memory knows its length: 10 rows of 80 bytes.
        {"var d = cairo_image_surface_get_data(s)\n"
         "autodelete(cairo_image_surface_create_from_png_data(d, 800), \"cairo_surface_t\")\n"
         "cairo_image_surface_create_from_png_data(d, 801)",
         "error: parameter 2: count exceeds the buffer"},
    };
    // In the last case only the 801 call fails: its 20 * 4 = 80-byte rows times 10 rows give 800
    // bytes, so 800 fits and 801 does not.
    expectOutputs(cases, setup);

    // The returned array is left on the stack.
    evaluate(std::string(setup) + "return [s, cairo_image_surface_get_data(s)]");
    sq_pushinteger(v, 0);
    // Stack: array, then s after this get; after the second get the pixel data handle is on top,
    // with s below it and the array at the bottom.
    sq_get(v, -2);
    sq_pushinteger(v, 1);
    sq_get(v, -3);
    // The handle a script gets from cairo_image_surface_get_data points at the surface's own pixel
    // memory, not at a copy.
    EXPECT_EQ(held(-1), cairo_image_surface_get_data(static_cast<cairo_surface_t*>(held(-2))));
    // Pops the data handle, s and the array.
    sq_pop(v, 3);
}

TEST_F(Natives, Regions) {
    // The second rectangle has height 0 and adds nothing to the region, so only the box 0..10 by
    // 0..10 is covered.
    const char* const setup =
        "var r = pixman_region32_t_create(); autodelete(r, \"pixman_region32_t\")\n"
        "pixman_region32_add_rectangle(r, 0, 0, 10, 10); pixman_region32_add_rectangle(r, 50, 50, 10, 0)\n";
    // The right and bottom edges are exclusive: (10, 10, 1, 1) and (10, 0, 5, 5) only touch the
    // box, and a zero-width query never overlaps it; (50, 50, 5, 5) misses because the empty
    // rectangle added no area.
    const Snippet cases[] = {
        {"foreach (b in [[9, 9, 1, 1], [10, 10, 1, 1], [5, 5, 0, 5], [10, 0, 5, 5], [5, 5, 10, 10], [50, 50, 5, 5],\n"
         "                [-5, -5, 6, 6], [0, 0, 10, 10], [0.5, 0.5, 1.9, 1.9], [1, 1, 1, 1]])\n"
         "    print(pixman_region32_overlaps(r, b[0], b[1], b[2], b[3]) ? \"y\" : \"n\")",
         "ynnnynyyyy"},
        {"pixman_region32_clear(r); print(pixman_region32_overlaps(r, 0, 0, 10, 10))", "false"},
        // A rectangle past the largest coordinate is cut there, not dropped.
        {"pixman_region32_add_rectangle(r, 2147483600, -2147483647 - 1, 100, 10)\n"
         "print(pixman_region32_overlaps(r, 2147483640, -2147483647 - 1, 100, 5) + \",\" +\n"
         "      pixman_region32_overlaps(r, 2147483647, 0, 1, 1))",
         "true,false"},
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\"); pixman_region32_clear(s)",
         "error: parameter 1: expected a pixman_region32_t handle, got cairo_surface_t"},
    };
    // The second query lies outside the ten rows that start at -2147483648, so it reads false.
    expectOutputs(cases, setup);
}

// Whether a hook is installed shows in the reference count a released handle leaves.
TEST_F(Natives, Autodelete) {
    // references is the surface's reference count left once r's handle has been released.
    const struct {
        const char* source;
        int references;
    } cases[] = {
        {"autodelete(r, \"cairo_surface_t\"); autodelete(r, \"cairo_surface_t\")", 1},
        {"autodelete(r, \"cairo_surface_t\"); autodelete(r, \"\")", 2},
        {"autodelete(r, \"cairo_surface_t\"); autodelete(r, \"CAIRO_SURFACE_T\")", 1},
        {"autodelete(r, \"CAIRO_SURFACE_T\")", 2},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : cases) {
        // r is a second reference to s, so the count starts at 2; when r is set to null its handle
        // is released, and a hook on it drops that count to 1. The first case shows that
        // installing the hook twice still frees only once, and the second that an empty kind
        // removes the hook again.
        evaluate(std::string("var s = cairo_image_surface_create(0, 4, 4); var r = cairo_surface_reference(s)\n") +
                 c.source + "\nr = null; return s");
        // s itself carries no hook, so the surface outlives the script's handles.
        cairo_surface_t* s = static_cast<cairo_surface_t*>(held(-1));
        EXPECT_EQ(cairo_surface_get_reference_count(s), c.references) << c.source;
        // Every reference left is dropped, so the next case starts with a fresh surface.
        for (int n = cairo_surface_get_reference_count(s); n > 0; --n) cairo_surface_destroy(s);
        sq_pop(v, 1);
    }
    // Only the two cases that name CAIRO_SURFACE_T print a message: an unknown kind is reported
    // but the call goes on, and any hook already installed stays in place.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "autodelete(id,kind) call: Unknown destructor kind: CAIRO_SURFACE_T\n"
              "autodelete(id,kind) call: Unknown destructor kind: CAIRO_SURFACE_T\n");

    // The hook frees by kind, so a handle of another kind cannot carry it.
    const Snippet refused[] = {
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\"); autodelete(s, \"cairo_t\")",
         "error: parameter 1: expected a cairo_t handle, got cairo_surface_t"},
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
         "autodelete(userdata_ptr(s), \"byteptr\")",
         "error: parameter 1: expected a byteptr handle, got memory"},
    };
    // A view from userdata_ptr has the kind memory, so it cannot take a byteptr hook.
    expectOutputs(refused);
}

TEST_F(Natives, UserdataViews) {
    // Five bytes holding an embedded zero: the size counts all five bytes, while the view made
    // from them is itself an 8-byte handle.
    setUserdata("literal", {'a', 'b', 'c', 0, 'e'});
    EXPECT_EQ(run("print(userdata_size(literal) + \",\" + userdata_size(userdata_ptr(literal)))"), "5,8");
    evaluate("return [literal, userdata_ptr(literal)]");
    // Same stack pattern as in Pixels: the literal is fetched first, then its view, and the view's
    // held pointer is compared with the literal's own payload.
    sq_pushinteger(v, 0);
    sq_get(v, -2);
    SQUserPointer payload = nullptr;
    sq_getuserdata(v, -1, &payload, nullptr);
    sq_pushinteger(v, 1);
    sq_get(v, -3);
    EXPECT_EQ(held(-1), payload);
    sq_pop(v, 3);
}

// A view of a handle's own payload must not let cairo write a pointer of
// another kind, or any bytes, into that handle.
TEST_F(Natives, ViewOfAHandleCannotOverwriteIt) {
    setUserdata("sixteen", std::vector<unsigned char>(16));
    // sixteen is plain 16-byte userdata, not a handle, so a view of it keeps its full length.
    const char* const setup =
        "var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
        "var p = cairo_pattern_create_for_surface(s); autodelete(p, \"cairo_pattern_t\")\n"
        "var y = cairo_doubleptr_create(1); autodelete(y, \"doubleptr\")\n";
    // A view of cr reports 0 bytes, so out parameters that need 8 bytes are refused and cr is left
    // working, with status 0; the view of sixteen holds 16 bytes and passes.
    const Snippet cases[] = {
        {"cairo_pattern_get_surface(p, userdata_ptr(cr))", "error: parameter 2: the buffer holds 0 bytes, 8 needed"},
        {"cairo_get_current_point(cr, userdata_ptr(cr), y)", "error: parameter 2: the buffer holds 0 bytes, 8 needed"},
        {"cairo_save(cr); print(cairo_status(cr))", "0"},
        // Views of other userdata keep their length.
        {"cairo_get_current_point(cr, userdata_ptr(sixteen), y); print(\"ok\")", "ok"},
    };
    expectOutputs(cases, setup);
}

// Resetting cairo's static data while fonts are cached aborts the process;
// the native leaves it alone.
TEST_F(Natives, StaticDataStaysInPlace) {
    // The first show_text caches a font face, so the reset runs while a font is cached; drawing
    // again afterwards must still give status 0.
    EXPECT_EQ(run("var s = cairo_image_surface_create(0, 100, 30); autodelete(s, \"cairo_surface_t\")\n"
                  "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
                  "cairo_move_to(cr, 2, 20); cairo_show_text(cr, \"hello\")\n"
                  "cairo_debug_reset_static_data(); cairo_show_text(cr, \"hello\"); print(cairo_status(cr))"),
              "0");
}

// cairo aborts on an operator or content it does not know; every enum
// argument outside its declared values is refused before cairo sees it.
TEST_F(Natives, EnumArgumentsOutsideTheirValuesAreRefused) {
    // setup opens a try block, and after closes it, printing "ok" or the caught message; caught
    // messages therefore have no "error: " prefix.
    const char* const setup =
        "var s = cairo_image_surface_create(0, 20, 10); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
        "var p = cairo_pattern_create_rgb(1, 0, 0); autodelete(p, \"cairo_pattern_t\")\n"
        "var o = cairo_font_options_create()\n"
        "try {\n";
    // The last operator cairo declares must still be accepted.
    const std::string hslLuminosity = "cairo_set_operator(cr, " + std::to_string(CAIRO_OPERATOR_HSL_LUMINOSITY) + ")";
    const char* const after = "\nprint(\"ok\") } catch (e) { print(e) }\ncairo_font_options_destroy(o)";
    // CAIRO_CONTENT values are 0x1000, 0x2000 and 0x3000, so 2, 0x4000 and 0x1001 are all refused;
    // the last case prints its status 0 and then the "ok" from after.
    const Snippet cases[] = {
        {"cairo_set_operator(cr, 100)", "parameter 2: 100 is not a value of its enum"},
        {"cairo_set_operator(cr, -1)", "parameter 2: -1 is not a value of its enum"},
        {hslLuminosity.c_str(), "ok"},
        {"cairo_push_group_with_content(cr, 2)", "parameter 2: 2 is not a value of its enum"},
        {"cairo_push_group_with_content(cr, 0x4000)", "parameter 2: 16384 is not a value of its enum"},
        {"cairo_surface_create_similar(s, 0x1001, 4, 4)", "parameter 2: 4097 is not a value of its enum"},
        {"cairo_image_surface_create(100, 4, 4)", "parameter 1: 100 is not a value of its enum"},
        {"cairo_set_line_cap(cr, 3)", "parameter 2: 3 is not a value of its enum"},
        {"cairo_pattern_set_filter(p, 6)", "parameter 2: 6 is not a value of its enum"},
        {"cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD)", "ok"},
        {"cairo_select_font_face(cr, \"Sans\", 3, 0)", "parameter 3: 3 is not a value of its enum"},
        {"cairo_select_font_face(cr, \"Sans\", 0, 2)", "parameter 4: 2 is not a value of its enum"},
        {"cairo_font_options_set_hint_style(o, 5)", "parameter 2: 5 is not a value of its enum"},
        // A group pushed with a content that exists still works.
        {"cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA); cairo_pop_group_to_source(cr)\n"
         "cairo_paint(cr); print(cairo_status(cr))",
         "0ok"},
    };
    expectOutputs(cases, setup, after);
}

// cairo aborts on an arc with an infinite or NaN angle and faults on a NaN
// tolerance: such numbers are refused wherever a double is taken.
TEST_F(Natives, NonFiniteNumbersAreRefused) {
    // big is 2 to the power 127; inf is big * 4, and nan is inf - inf.
    const char* const setup =
        "var s = cairo_image_surface_create(0, 20, 10); autodelete(s, \"cairo_surface_t\")\n"
        "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
        "var d = cairo_doubleptr_create(2); autodelete(d, \"doubleptr\")\n"
        "var m = cairo_matrixptr_create(); autodelete(m, \"cairo_matrixptr\")\n"
        "var big = 1.0; for (var i = 0; i < 127; i += 1) big *= 2.0\n"
        "var inf = big * 4, nan = inf - inf\n";
    // Large numbers that are still finite, -big and big, are accepted and the stroke ends with
    // status 0.
    const Snippet cases[] = {
        {"cairo_set_tolerance(cr, nan)", "error: parameter 2: not a finite number"},
        {"cairo_arc(cr, 10, 10, 5, 0, inf)", "error: parameter 6: not a finite number"},
        {"cairo_arc_negative(cr, 10, 10, 5, -inf, 0)", "error: parameter 5: not a finite number"},
        {"cairo_pattern_create_linear(nan, 0, 1, 1)", "error: parameter 1: not a finite number"},
        {"cairo_matrixptr_set_xx(m, inf)", "error: parameter 2: not a finite number"},
        {"cairo_doubleptr_set_value(d, 1, nan)", "error: parameter 3: not a finite number"},
        {"cairo_doubleptr_set_value(d, 1, -big); cairo_set_line_width(cr, big); cairo_stroke(cr)\n"
         "print(cairo_status(cr))",
         "0"},
    };
    expectOutputs(cases, setup);
}

TEST_F(Natives, Strings) {
    // Each pair asks whether the second string occurs in the first: an empty needle is found
    // everywhere, even in an empty string, and "abc" is not found in "ab".
    EXPECT_EQ(run("foreach (c in [[\"abc\", \"\"], [\"\", \"a\"], [\"\", \"\"], [\"knob.png\", \"png\"], [\"ab\", \"abc\"]])\n"
                  "    print(cairo_strstr(c[0], c[1]) ? \"y\" : \"n\")"),
              "ynyyn");
}

TEST(PngData, ShortDataReadsAsZeroPadded) {
    unsigned char source[10];
    for (int i = 0; i < 10; ++i) source[i] = static_cast<unsigned char>(i + 1);
    // The closure reads from 10 bytes holding the values 1 to 10.
    png_data_closure closure{source, 10};
    unsigned char buffer[16];
    memset(buffer, 0xEE, sizeof buffer);
    // Asking for 16 bytes when 10 remain succeeds: the 10 bytes are copied and the other 6 are
    // zeroed, overwriting the 0xEE fill.
    EXPECT_EQ(png_data_read(&closure, buffer, 16), CAIRO_STATUS_SUCCESS);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], i < 10 ? i + 1 : 0) << i;
    EXPECT_EQ(png_data_read(&closure, buffer, 0), CAIRO_STATUS_SUCCESS);
    // Once the data is used up, a zero-length read still succeeds, but a one-byte read fails with
    // a read error.
    EXPECT_EQ(png_data_read(&closure, buffer, 1), CAIRO_STATUS_READ_ERROR);
}

TEST_F(Natives, PngFromMemory) {
    // A 7 by 5 surface painted opaque red is encoded and handed to scripts as the png userdata.
    cairo_surface_t* red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 7, 5);
    cairo_t* cr = cairo_create(red);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    setUserdata("png", encodePng(red));
    cairo_surface_destroy(red);
    const char* const setup =
        "var size = userdata_size(png)\n"
        "function decode(n) { var s = cairo_image_surface_create_from_png_data(userdata_ptr(png), n)\n"
        "    autodelete(s, \"cairo_surface_t\"); return s }\n";
    // A full decode gives status 0, width 7 and an opaque red corner pixel at (6, 4). A length of
    // 0 or of half the data fails inside cairo; a length past the buffer, or a negative one, is
    // refused before cairo is called.
    const Snippet cases[] = {
        {"var image = decode(size); print(cairo_surface_status(image) + \" \" + cairo_image_surface_get_width(image) +\n"
         "    \" \" + (cairo_image_get_pixel(image, 6, 4) == (0xFFFF0000 | 0)))",
         "0 7 true"},
        {"print(cairo_surface_status(decode(0)))", std::to_string(CAIRO_STATUS_READ_ERROR)},
        {"print(cairo_surface_status(decode(size / 2)) != CAIRO_STATUS_SUCCESS)", "true"},
        {"decode(size + 1)", "error: parameter 2: count exceeds the buffer"},
        {"decode(-1)", "error: parameter 2: negative count"},
    };
    expectOutputs(cases, setup);
}

TEST_F(Natives, FontsFromScripts) {
    // The font is read from a fixed system path; if that file is missing, the vector stays empty.
    std::ifstream in("/usr/share/fonts/truetype/ttf-bitstream-vera/VeraMono.ttf", std::ios::binary);
    setUserdata("mono", std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(run("cairo_add_font(\"mono.ttf\", userdata_ptr(mono), userdata_size(mono) + 1)"),
              "error: parameter 3: count exceeds the buffer");
    // A valid font and 64 zero bytes both register without printing anything; the registry counts
    // below show that only the real font was kept.
    EXPECT_EQ(run("cairo_add_font(\"mono.ttf\", userdata_ptr(mono), userdata_size(mono))\n"
                  "var junk = cairo_byteptr_create(64); cairo_add_font(\"junk.ttf\", junk, 64); cairo_byteptr_destroy(junk)"),
              "");
    // The registry keeps its own copy of the bytes.
    EXPECT_EQ(run("delete ::mono; collectgarbage()"), "");
    fontlayer::FontRegistry* registry = fontlayer::processFontRegistry();
    ASSERT_EQ(registry->files.count("mono.ttf"), 1u);
    EXPECT_TRUE(registry->files["mono.ttf"].owned);
    EXPECT_EQ(registry->files.count("junk.ttf"), 0u);

    // Text drawn through the natives uses the registered face: every advance
    // of a monospaced face is the same.
    evaluate("var s = cairo_image_surface_create(0, 200, 40); autodelete(s, \"cairo_surface_t\")\n"
             "var cr = cairo_create(s); autodelete(cr, \"cairo_t\")\n"
             "cairo_select_font_face(cr, \"Bitstream Vera Sans Mono\", 0, 0); cairo_set_font_size(cr, 20)\n"
             "cairo_move_to(cr, 2, 30); cairo_show_text(cr, \"iiii\")\n"
             "var extents = cairo_byteptr_create(48); autodelete(extents, \"byteptr\")\n"
             "cairo_text_extents(cr, \"iiii\", extents)\n"
             "return [extents, cairo_font_face_get_type(cairo_get_font_face(cr))]");
    sq_pushinteger(v, 0);
    sq_get(v, -2);
    // Four equal advances: 4 * 0.602 * 20 = 48.16, with a tolerance of 1.0.
    EXPECT_NEAR(static_cast<cairo_text_extents_t*>(held(-1))->x_advance, 4 * 0.602 * 20, 1.0);
    sq_pushinteger(v, 1);
    sq_get(v, -3);
    SQInteger type = -1;
    sq_getinteger(v, -1, &type);
    // The context's face has the FreeType type, so the text was drawn with the registered face.
    EXPECT_EQ(type, CAIRO_FONT_TYPE_FT);
    // Pops the font type, the extents handle and the array.
    sq_pop(v, 3);
}

}  // namespace
