// The graphics bindings in a real interpreter: every native and constant in
// the root table, the interpreter's parameter check in front of each native,
// and scripts that use them, down to a drawing written to a PNG.
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/CairoBindings.h"
#include "editor/FontLayer.h"
#include "squirrel.h"

#include "PngFixtures.h"

namespace {

std::string printed;

void collectPrint(HSQUIRRELVM, const SQChar* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    printed += buffer;
}

std::string compileError;

void collectCompileError(HSQUIRRELVM, const SQChar* description, const SQChar* source, SQInteger line, SQInteger) {
    compileError = std::string(source) + ":" + std::to_string(line) + ": " + description;
}

class Script : public ::testing::Test {
protected:
    HSQUIRRELVM v = nullptr;

    void SetUp() override {
        v = sq_open(1024);
        sq_setprintfunc(v, collectPrint);
        sq_setcompilererrorhandler(v, collectCompileError);
        registerCairoBindings(v);
        printed.clear();
        compileError.clear();
    }
    void TearDown() override { sq_close(v); }

    // Runs source; answers what it printed, or "error: <message>".
    std::string run(const std::string& source) {
        printed.clear();
        SQInteger top = sq_gettop(v);
        if (SQ_FAILED(sq_compilebuffer(v, source.c_str(), static_cast<SQInteger>(source.size()), "test", SQTrue))) {
            sq_settop(v, top);
            return "compile error: " + compileError;
        }
        sq_pushroottable(v);
        std::string result = printed;
        if (SQ_FAILED(sq_call(v, 1, SQFalse, SQFalse))) result = "error: " + lastError();
        else result = printed;
        sq_settop(v, top);
        return result;
    }

    std::string lastError() {
        sq_getlasterror(v);
        const SQChar* message = "?";
        sq_getstring(v, -1, &message);
        std::string text = message;
        sq_pop(v, 1);
        return text;
    }

    // Calls the root slot name with `this` and the values pushed by push.
    template <typename Push>
    std::string callNative(const char* name, Push push) {
        SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        if (SQ_FAILED(sq_get(v, -2))) {
            sq_settop(v, top);
            return "missing";
        }
        sq_pushroottable(v);
        SQInteger count = push() + 1;
        std::string result = SQ_FAILED(sq_call(v, count, SQFalse, SQFalse)) ? lastError() : "ok";
        sq_settop(v, top);
        return result;
    }
};

TEST_F(Script, EveryNativeIsInTheRootTableAndChecksItsParameters) {
    size_t count = 0;
    const NativeBinding* natives = cairoNatives(&count);
    for (size_t i = 0; i < count; ++i) {
        const NativeBinding& n = natives[i];
        SCOPED_TRACE(n.name);
        sq_pushroottable(v);
        sq_pushstring(v, n.name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
        EXPECT_EQ(sq_gettype(v, -1), OT_NATIVECLOSURE);
        sq_pop(v, 2);

        SQInteger params = n.count - 1;
        EXPECT_EQ(callNative(n.name,
                             [&] {
                                 for (SQInteger k = 0; k <= params; ++k) sq_pushnull(v);
                                 return params + 1;
                             }),
                  "wrong number of parameters");
        if (params == 0) continue;
        EXPECT_EQ(callNative(n.name,
                             [&] {
                                 for (SQInteger k = 0; k + 1 < params; ++k) sq_pushnull(v);
                                 return params - 1;
                             }),
                  "wrong number of parameters");

        // A value of the wrong type in the first position.
        char letter = n.mask[1];
        const char* expected = letter == 'u'   ? "userdata"
                               : letter == 'n' ? "integer|float"
                               : letter == 'i' ? "integer"
                                               : "string";
        const char* given = letter == 'i' ? "float" : letter == 's' ? "integer" : "string";
        EXPECT_EQ(callNative(n.name,
                             [&] {
                                 if (letter == 'i')
                                     sq_pushfloat(v, 2.0f);
                                 else if (letter == 's')
                                     sq_pushinteger(v, 1);
                                 else
                                     sq_pushstring(v, "x", -1);
                                 for (SQInteger k = 1; k < params; ++k) sq_pushnull(v);
                                 return params;
                             }),
                  std::string("parameter 1 has an invalid type '") + given + "' ; expected: '" + expected + "'");
    }
}

TEST_F(Script, EveryConstantIsAnInteger) {
    size_t count = 0;
    const ConstantBinding* constants = cairoConstants(&count);
    for (size_t i = 0; i < count; ++i) {
        sq_pushroottable(v);
        sq_pushstring(v, constants[i].name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2))) << constants[i].name;
        SQInteger value = -1;
        EXPECT_EQ(sq_gettype(v, -1), OT_INTEGER);
        sq_getinteger(v, -1, &value);
        EXPECT_EQ(value, constants[i].value) << constants[i].name;
        sq_pop(v, 2);
    }
}

TEST_F(Script, Snippets) {
    struct Case {
        const char* source;
        std::string output;
    } cases[] = {
        {"print(CAIRO_CONTENT_COLOR_ALPHA + \",\" + CAIRO_FILL_RULE_WINDING)", "12288,0"},
        {"print(cairo_status_to_string(2))", cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE)},
        {"cairo_status_to_string(2.0)", "error: parameter 1 has an invalid type 'float' ; expected: 'integer'"},
        {"cairo_font_options_create(1)", "error: wrong number of parameters"},
        {"var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10.9, 20)\n"
         "print(cairo_image_surface_get_width(s) + \"x\" + cairo_image_surface_get_height(s))\n"
         "cairo_surface_destroy(s)",
         "10x20"},
        {"var s = cairo_image_surface_create(0, 4, 4); var cr = cairo_create(s)\n"
         "cairo_set_source_rgb(cr, 1, 0, 0)\n"
         "print(cairo_get_target(cr) == cairo_get_target(cr))\n"
         "cairo_destroy(cr); cairo_surface_destroy(s)",
         "false"},
        {"var b = cairo_byteptr_create(0); print(cairo_byteptr_size(b) + \",\" + userdata_size(b))\n"
         "cairo_byteptr_destroy(b)",
         "0,8"},
        {"var d = cairo_doubleptr_create(3); cairo_doubleptr_set_value(d, 1, 0.1)\n"
         "print(cairo_doubleptr_length(d) + \",\" + cairo_doubleptr_get_value(d, 0) + \",\" +\n"
         "      (cairo_doubleptr_get_value(d, 1) == 0.1))\n"
         "autodelete(d, \"doubleptr\")",
         "3,0,true"},
        {"var d = cairo_doubleptr_create(3); autodelete(d, \"doubleptr\"); cairo_doubleptr_get_value(d, 3)",
         "error: parameter 2: index 3 out of range 0..2"},
        {"var s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 2); var cr = cairo_create(s)\n"
         "cairo_set_source_rgb(cr, 1, 1, 1); cairo_paint(cr)\n"
         "print(cairo_image_get_pixel(s, 0, 0) + \",\" + cairo_image_get_pixel(s, 2, 0))\n"
         "var a = cairo_image_surface_create(CAIRO_FORMAT_A8, 2, 2); print(\",\" + cairo_image_get_pixel(a, 0, 0))\n"
         "autodelete(cr, \"cairo_t\"); autodelete(s, \"cairo_surface_t\"); autodelete(a, \"cairo_surface_t\")",
         "-1,0,0"},
        {"var r = pixman_region32_t_create(); autodelete(r, \"pixman_region32_t\")\n"
         "pixman_region32_add_rectangle(r, 0, 0, 10, 10)\n"
         "print(pixman_region32_overlaps(r, 9, 9, 1, 1) + \",\" + pixman_region32_overlaps(r, 10, 10, 1, 1))",
         "true,false"},
        // Integer "n" parameters truncate floats toward zero.
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
         "var t = cairo_surface_create_similar(s, CAIRO_CONTENT_COLOR_ALPHA, 5.9, 3.2)\n"
         "autodelete(t, \"cairo_surface_t\")\n"
         "print(cairo_image_surface_get_width(t) + \"x\" + cairo_image_surface_get_height(t))",
         "5x3"},
        {"var b = cairo_byteptr_create(3.7); autodelete(b, \"byteptr\"); print(cairo_byteptr_size(b))", "3"},
        {"var r = pixman_region32_t_create(); autodelete(r, \"pixman_region32_t\")\n"
         "pixman_region32_add_rectangle(r, 0.5, 0.5, 1.9, 1.9)\n"
         "print(pixman_region32_overlaps(r, 0, 0, 1, 1) + \",\" + pixman_region32_overlaps(r, 1, 1, 1, 1))",
         "true,false"},
        {"var p = cairo_pattern_create_linear(0, 0, 1, 0); autodelete(p, \"cairo_pattern_t\")\n"
         "cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1); cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 0.5)\n"
         "var o = cairo_doubleptr_create(1), r = cairo_doubleptr_create(1), g = cairo_doubleptr_create(1)\n"
         "var b = cairo_doubleptr_create(1), a = cairo_doubleptr_create(1)\n"
         "foreach (d in [o, r, g, b, a]) autodelete(d, \"doubleptr\")\n"
         "print(cairo_pattern_get_color_stop_rgba(p, 1.9, o, r, g, b, a) + \" \" +\n"
         "      cairo_doubleptr_get_value(b, 0) + \" \" + cairo_doubleptr_get_value(a, 0))",
         "0 1 0.5"},
        {"print(cairo_strstr(\"abc\", \"\") + \",\" + cairo_strstr(\"\", \"a\"))", "true,false"},
        {"var s = cairo_image_surface_create(0, 4, 4); var r = cairo_surface_reference(s)\n"
         "autodelete(r, \"cairo_surface_t\"); r = null\n"
         "print(cairo_surface_get_reference_count(s)); cairo_surface_destroy(s)",
         "1"},
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\")\n"
         "cairo_surface_destroy(s); cairo_surface_destroy(s); cairo_surface_flush(s)",
         "error: parameter 1: the cairo_surface_t handle holds null"},
        {"var s = cairo_image_surface_create(0, 4, 4); autodelete(s, \"cairo_surface_t\"); cairo_save(s)",
         "error: parameter 1: expected a cairo_t handle, got cairo_surface_t"},
        {"var b = cairo_byteptr_create(4); autodelete(b, \"byteptr\")\n"
         "print(cairo_surface_status(cairo_image_surface_create_from_png_data(b, 0)))",
         "10"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.source), c.output) << c.source;
}

TEST_F(Script, UnknownAutodeleteKindIsReportedAndIgnored) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run("var s = cairo_image_surface_create(0, 4, 4)\n"
                  "autodelete(s, \"CAIRO_SURFACE_T\"); cairo_surface_destroy(s); print(\"on\")"),
              "on");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "autodelete(id,kind) call: Unknown destructor kind: CAIRO_SURFACE_T\n");
}

// Writes a small PNG for the drawing script to embed.
void writeChecker(const std::string& path) {
    cairo_surface_t* s = checkerSurface();
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

const char* const drawingScript = R"(
var surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 100)
autodelete(surface, "cairo_surface_t")
var cr = cairo_create(surface)
autodelete(cr, "cairo_t")

var background = cairo_pattern_create_linear(0, 0, 0, 100)
autodelete(background, "cairo_pattern_t")
cairo_pattern_add_color_stop_rgb(background, 0, 0.95, 0.95, 0.8)
cairo_pattern_add_color_stop_rgb(background, 1, 0.5, 0.5, 0.6)
cairo_set_source(cr, background)
cairo_paint(cr)

cairo_set_line_width(cr, 3)
cairo_set_source_rgb(cr, 0, 0.4, 0)
cairo_rectangle(cr, 8, 8, 60, 40)
cairo_stroke(cr)

var disc = cairo_pattern_create_radial(110, 60, 2, 110, 60, 30)
autodelete(disc, "cairo_pattern_t")
cairo_pattern_add_color_stop_rgba(disc, 0, 1, 1, 1, 1)
cairo_pattern_add_color_stop_rgba(disc, 1, 0, 0, 0.5, 0.8)
cairo_set_source(cr, disc)
cairo_arc(cr, 110, 60, 30, 0, 6.2831853)
cairo_fill(cr)

var png = embed "checker.png"
var image = cairo_image_surface_create_from_png_data(userdata_ptr(png), userdata_size(png))
autodelete(image, "cairo_surface_t")
cairo_set_source_surface(cr, image, 90, 10)
cairo_paint(cr)

cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL)
cairo_set_font_size(cr, 20)
cairo_set_source_rgb(cr, 0, 0, 0)
cairo_move_to(cr, 8, 85)
cairo_show_text(cr, "Zelvane 42")

print(userdata_size(png) + " " + cairo_surface_write_to_png(surface, "drawing.png"))
)";

void drawDirect(cairo_t* cr, cairo_font_face_t* vera, cairo_surface_t* image) {
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 100);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.95f, 0.95f, 0.8f);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.5f, 0.5f, 0.6f);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    cairo_set_line_width(cr, 3);
    cairo_set_source_rgb(cr, 0, 0.4f, 0);
    cairo_rectangle(cr, 8, 8, 60, 40);
    cairo_stroke(cr);
    p = cairo_pattern_create_radial(110, 60, 2, 110, 60, 30);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0.5f, 0.8f);
    cairo_set_source(cr, p);
    cairo_arc(cr, 110, 60, 30, 0, 6.2831853f);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_surface(cr, image, 90, 10);
    cairo_paint(cr);
    cairo_set_font_face(cr, vera);
    cairo_set_font_size(cr, 20);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 8, 85);
    cairo_show_text(cr, "Zelvane 42");
}

TEST_F(Script, DrawingMatchesCairoWithinTolerance) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "editor_script_drawing";
    fs::create_directories(dir);
    fs::path previous = fs::current_path();
    fs::current_path(dir);
    writeChecker("checker.png");
    std::string output = run(drawingScript);
    fs::current_path(previous);
    EXPECT_EQ(output, std::to_string(fs::file_size(dir / "checker.png")) + " 0");

    cairo_surface_t* written = cairo_image_surface_create_from_png((dir / "drawing.png").c_str());
    ASSERT_EQ(cairo_surface_status(written), CAIRO_STATUS_SUCCESS);
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", 0, &face), 0);
    cairo_font_face_t* vera = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_TARGET_LIGHT);
    cairo_surface_t* image = cairo_image_surface_create_from_png((dir / "checker.png").c_str());
    cairo_surface_t* direct = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 100);
    cairo_t* cr = cairo_create(direct);
    drawDirect(cr, vera, image);
    cairo_destroy(cr);
    cairo_surface_flush(direct);

    const unsigned char* a = cairo_image_surface_get_data(written);
    const unsigned char* b = cairo_image_surface_get_data(direct);
    int stride = cairo_image_surface_get_stride(direct);
    long total = 0, far = 0, textDiff = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160 * 4; ++x) {
            int diff = std::abs(a[y * stride + x] - b[y * stride + x]);
            total += diff;
            if (diff > 24) ++far;
            if (y >= 66 && y < 92 && x >= 8 * 4 && x < 130 * 4) textDiff += diff;
        }
    EXPECT_LT(static_cast<double>(total) / (160 * 100 * 4), 1.0);
    EXPECT_LT(far, 160 * 100 * 4 / 200);
    EXPECT_LT(textDiff, 20000);
    cairo_surface_destroy(direct);
    cairo_surface_destroy(image);
    cairo_surface_destroy(written);
    // cairo's font caches may still hold the face: it stays open.
    cairo_font_face_destroy(vera);
    fs::remove_all(dir);
}

}  // namespace
