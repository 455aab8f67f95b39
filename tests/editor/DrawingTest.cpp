// A drawing made by a script through the natives (shapes, gradients, an
// embedded image decoded from memory, text) is written to a PNG and compared,
// with a tolerance, with the same drawing made straight through cairo with
// Vera opened from its file.
#include <cairo-ft.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "GraphicsScript.h"

namespace {

const int width = 160, height = 100;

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

// The same drawing through cairo. Text is drawn with the options every match
// of the font layer carries: subpixel antialiasing in RGB order, slight hinting.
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
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_SUBPIXEL);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    cairo_set_font_face(cr, vera);
    cairo_set_font_size(cr, 20);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 8, 85);
    cairo_show_text(cr, "Zelvane 42");
}

using Drawing = GraphicsScript;

TEST_F(Drawing, ScriptDrawingMatchesCairo) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(::testing::TempDir()) / "editor_script_drawing";
    std::string output = runBesideChecker(dir, drawingScript);
    EXPECT_EQ(output, std::to_string(fs::file_size(dir / "checker.png")) + " 0");

    cairo_surface_t* written = cairo_image_surface_create_from_png((dir / "drawing.png").c_str());
    ASSERT_EQ(cairo_surface_status(written), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(written), width);
    ASSERT_EQ(cairo_image_surface_get_height(written), height);
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf", 0, &face), 0);
    cairo_font_face_t* vera = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_surface_t* image = cairo_image_surface_create_from_png((dir / "checker.png").c_str());
    cairo_surface_t* direct = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(direct);
    drawDirect(cr, vera, image);
    cairo_destroy(cr);
    cairo_surface_flush(direct);

    const unsigned char* a = cairo_image_surface_get_data(written);
    const unsigned char* b = cairo_image_surface_get_data(direct);
    int stride = cairo_image_surface_get_stride(direct);
    long total = 0, far = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 4; ++x) {
            int diff = std::abs(a[y * stride + x] - b[y * stride + x]);
            total += diff;
            if (diff > 24) ++far;
        }
    EXPECT_LT(static_cast<double>(total) / (width * height * 4), 1.0);
    EXPECT_LT(far, width * height * 4 / 200);
    // The text left ink where the background was light, and the same ink: a
    // different typeface moves most of its edges.
    long inked = 0, textDiff = 0;
    for (int y = 66; y < 92; ++y)
        for (int x = 8; x < 130; ++x) {
            if (b[y * stride + x * 4 + 1] < 64) ++inked;
            textDiff += std::abs(a[y * stride + x * 4 + 1] - b[y * stride + x * 4 + 1]);
        }
    EXPECT_GT(inked, 100);
    EXPECT_LT(textDiff, 5000);  // a serif face instead gives about 44000
    cairo_surface_destroy(direct);
    cairo_surface_destroy(image);
    cairo_surface_destroy(written);
    // cairo's font caches may still hold the face: it stays open.
    cairo_font_face_destroy(vera);
    fs::remove_all(dir);
}

}  // namespace
