// A drawing made through the natives (shapes, gradients, an image decoded from
// memory, text) is written to a PNG and compared, with a tolerance, with the
// same drawing made straight through cairo with Vera opened from its file.
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeSquirrel.h"
#include "editor/CairoBindings.h"

#include "PngFixtures.h"

namespace {

using fake::Handle;
using fake::Value;

const int width = 160, height = 100;
const char* const caption = "Zelvane 42";

std::vector<unsigned char> checkerPng() {
    cairo_surface_t* s = checkerSurface();
    std::vector<unsigned char> png = encodePng(s);
    cairo_surface_destroy(s);
    return png;
}

// The drawing, written once against the cairo API.
template <typename Draw>
void drawScene(Draw& d) {
    d.linearBackground();
    d.call("cairo_set_line_width", {SQFloat(3)});
    d.call("cairo_set_source_rgb", {SQInteger(0), SQFloat(0.4f), SQInteger(0)});
    d.call("cairo_rectangle", {SQInteger(8), SQInteger(8), SQInteger(60), SQInteger(40)});
    d.call("cairo_stroke", {});
    d.radialDisc();
    d.image(90, 10);
    d.text(8, 85);
}

// Through the natives.
struct ScriptDrawing {
    SQVM& vm;
    Handle surface, cr;

    explicit ScriptDrawing(SQVM& v) : vm(v) {
        surface = must("cairo_image_surface_create", {SQInteger(CAIRO_FORMAT_ARGB32), SQInteger(width), SQInteger(height)})
                      .handle();
        cr = must("cairo_create", {surface}).handle();
        must("autodelete", {surface, std::string("cairo_surface_t")});
        must("autodelete", {cr, std::string("cairo_t")});
    }
    fake::Outcome must(const char* name, const std::vector<Value>& args) {
        fake::Outcome out = vm.call(name, args);
        EXPECT_TRUE(out.ok) << name << ": " << out.error;
        return out;
    }
    void call(const char* name, std::vector<Value> args) {
        args.insert(args.begin(), cr);
        must(name, args);
    }
    void linearBackground() {
        Handle p = must("cairo_pattern_create_linear", {SQInteger(0), SQInteger(0), SQInteger(0), SQInteger(height)}).handle();
        must("autodelete", {p, std::string("cairo_pattern_t")});
        must("cairo_pattern_add_color_stop_rgb", {p, SQInteger(0), SQFloat(0.95f), SQFloat(0.95f), SQFloat(0.8f)});
        must("cairo_pattern_add_color_stop_rgb", {p, SQInteger(1), SQFloat(0.5f), SQFloat(0.5f), SQFloat(0.6f)});
        call("cairo_set_source", {p});
        call("cairo_paint", {});
    }
    void radialDisc() {
        Handle p = must("cairo_pattern_create_radial",
                        {SQInteger(110), SQInteger(60), SQInteger(2), SQInteger(110), SQInteger(60), SQInteger(30)})
                       .handle();
        must("autodelete", {p, std::string("cairo_pattern_t")});
        must("cairo_pattern_add_color_stop_rgba", {p, SQInteger(0), SQInteger(1), SQInteger(1), SQInteger(1), SQInteger(1)});
        must("cairo_pattern_add_color_stop_rgba", {p, SQInteger(1), SQInteger(0), SQInteger(0), SQFloat(0.5f), SQFloat(0.8f)});
        call("cairo_set_source", {p});
        call("cairo_arc", {SQInteger(110), SQInteger(60), SQInteger(30), SQInteger(0), SQFloat(6.2831853f)});
        call("cairo_fill", {});
    }
    void image(int x, int y) {
        Handle literal = fake::userdata(checkerPng());
        Handle data = must("userdata_ptr", {literal}).handle();
        SQInteger size = must("userdata_size", {literal}).integer();
        Handle img = must("cairo_image_surface_create_from_png_data", {data, size}).handle();
        must("autodelete", {img, std::string("cairo_surface_t")});
        call("cairo_set_source_surface", {img, SQInteger(x), SQInteger(y)});
        call("cairo_paint", {});
    }
    void text(int x, int y) {
        call("cairo_select_font_face", {std::string("Arial"), SQInteger(CAIRO_FONT_SLANT_NORMAL),
                                        SQInteger(CAIRO_FONT_WEIGHT_NORMAL)});
        call("cairo_set_font_size", {SQInteger(20)});
        call("cairo_set_source_rgb", {SQInteger(0), SQInteger(0), SQInteger(0)});
        call("cairo_move_to", {SQInteger(x), SQInteger(y)});
        call("cairo_show_text", {std::string(caption)});
    }
    void writePng(const std::string& path) {
        EXPECT_EQ(must("cairo_surface_write_to_png", {surface, path}).integer(), CAIRO_STATUS_SUCCESS);
    }
};

// Straight through cairo.
struct DirectDrawing {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_font_face_t* vera;

    explicit DirectDrawing(cairo_font_face_t* face) : vera(face) {}
    ~DirectDrawing() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    static double number(const Value& v) {
        return std::holds_alternative<SQInteger>(v) ? std::get<SQInteger>(v) : std::get<SQFloat>(v);
    }
    void call(const std::string& name, const std::vector<Value>& a) {
        if (name == "cairo_set_line_width") cairo_set_line_width(cr, number(a[0]));
        else if (name == "cairo_set_source_rgb") cairo_set_source_rgb(cr, number(a[0]), number(a[1]), number(a[2]));
        else if (name == "cairo_rectangle") cairo_rectangle(cr, number(a[0]), number(a[1]), number(a[2]), number(a[3]));
        else if (name == "cairo_stroke") cairo_stroke(cr);
        else FAIL() << name;
    }
    void linearBackground() {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, height);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.95f, 0.95f, 0.8f);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.5f, 0.5f, 0.6f);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    }
    void radialDisc() {
        cairo_pattern_t* p = cairo_pattern_create_radial(110, 60, 2, 110, 60, 30);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0.5f, 0.8f);
        cairo_set_source(cr, p);
        cairo_arc(cr, 110, 60, 30, 0, 6.2831853f);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    void image(int x, int y) {
        std::vector<unsigned char> png = checkerPng();
        struct Reader {
            const unsigned char* p;
            size_t left;
        } reader{png.data(), png.size()};
        cairo_surface_t* img = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                if (length > r->left) return CAIRO_STATUS_READ_ERROR;
                memcpy(data, r->p, length);
                r->p += length;
                r->left -= length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        cairo_set_source_surface(cr, img, x, y);
        cairo_paint(cr);
        cairo_surface_destroy(img);
    }
    void text(int x, int y) {
        cairo_set_font_face(cr, vera);
        cairo_set_font_size(cr, 20);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, caption);
    }
};

TEST(Drawing, ScriptDrawingMatchesCairo) {
    SQVM vm;
    registerCairoBindings(&vm);
    std::string path = ::testing::TempDir() + "editor_drawing.png";
    {
        ScriptDrawing script(vm);
        drawScene(script);
        script.writePng(path);
    }

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", 0, &face), 0);
    cairo_font_face_t* vera = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_TARGET_LIGHT);
    {
        DirectDrawing direct(vera);
        drawScene(direct);
        cairo_surface_flush(direct.surface);

        cairo_surface_t* written = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(written), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(written), width);
        ASSERT_EQ(cairo_image_surface_get_height(written), height);
        const unsigned char* a = cairo_image_surface_get_data(written);
        const unsigned char* b = cairo_image_surface_get_data(direct.surface);
        int stride = cairo_image_surface_get_stride(written);
        long total = 0, far = 0, inked = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width * 4; ++x) {
                int diff = std::abs(a[y * stride + x] - b[y * stride + x]);
                total += diff;
                if (diff > 24) ++far;
            }
        // The text left ink where the background was light, and the same ink:
        // a different typeface moves most of its edges.
        long textDiff = 0;
        for (int y = 66; y < 92; ++y)
            for (int x = 8; x < 130; ++x) {
                if (b[y * stride + x * 4 + 1] < 64) ++inked;
                textDiff += std::abs(a[y * stride + x * 4 + 1] - b[y * stride + x * 4 + 1]);
            }
        EXPECT_GT(inked, 100);
        EXPECT_LT(textDiff, 5000);  // a serif face instead gives about 44000
        EXPECT_LT(static_cast<double>(total) / (width * height * 4), 1.0);
        EXPECT_LT(far, width * height * 4 / 200);
        cairo_surface_destroy(written);
    }
    // cairo's font caches may still hold the face: it stays open.
    cairo_font_face_destroy(vera);
    std::remove(path.c_str());
}

}  // namespace
