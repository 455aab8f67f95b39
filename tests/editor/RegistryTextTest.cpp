// Text drawn through the editor's text path comes from the program's font
// registry even in a process where the system fontconfig is loaded and
// initialised, as it is in a host that uses cairo itself.
#include <cstdlib>
#include <string>

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "editor/GraphicsText.h"

// The system fontconfig keeps its configuration until exit.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libfontconfig.so"; }

namespace {

const char* const veraPath = "/usr/share/fonts/truetype/ttf-bitstream-vera/Vera.ttf";
const char* const sample = "Hamburgefonstiv 0123";

// Black text on white; the text path draws with subpixel antialiasing in RGB
// order, the options every match of the font layer carries.
struct Canvas {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 40);
    cairo_t* cr = cairo_create(surface);
    Canvas() {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_font_size(cr, 18);
        cairo_move_to(cr, 4, 28);
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void show() {
        cairo_show_text(cr, sample);
        cairo_surface_flush(surface);
    }
    std::string family() {
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
        FT_Face face = cairo_ft_scaled_font_lock_face(font);
        std::string name = face && face->family_name ? face->family_name : "";
        cairo_ft_scaled_font_unlock_face(font);
        return name;
    }

    // Rendering options for drawing with a face that does not carry them.
    void options(cairo_antialias_t antialias, cairo_subpixel_order_t order) {
        cairo_font_options_t* o = cairo_font_options_create();
        cairo_font_options_set_antialias(o, antialias);
        cairo_font_options_set_subpixel_order(o, order);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        cairo_set_font_options(cr, o);
        cairo_font_options_destroy(o);
    }
};

// Sum of absolute differences of the colour channels.
long difference(Canvas& a, Canvas& b) {
    const unsigned char* pa = cairo_image_surface_get_data(a.surface);
    const unsigned char* pb = cairo_image_surface_get_data(b.surface);
    int bytes = cairo_image_surface_get_stride(a.surface) * cairo_image_surface_get_height(a.surface);
    long sum = 0;
    for (int i = 0; i < bytes; ++i)
        if (i % 4 != 3) sum += std::abs(pa[i] - pb[i]);
    return sum;
}

long ink(Canvas& a) {
    Canvas blank;
    return difference(a, blank);
}

class RegistryText : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FcInit());
        // The system answers this family with a font of its own.
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        ASSERT_NE(match, nullptr);
        FcChar8* family = nullptr;
        FcPatternGetString(match, FC_FAMILY, 0, &family);
        systemFamily = reinterpret_cast<const char*>(family);
        FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    std::string systemFamily;
};

TEST_F(RegistryText, SelectedFamilyComesFromTheRegistry) {
    ASSERT_NE(systemFamily, "Bitstream Vera Sans");

    // Vera opened straight from its file, for the reference rendering.
    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, veraPath, 0, &face), 0);
    cairo_font_face_t* vera = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_TARGET_LIGHT);
    {
        Canvas ours;
        selectRegistryFontFace(ours.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        ours.show();
        EXPECT_EQ(ours.family(), "Bitstream Vera Sans");

        // The match's antialias and rgba values reach cairo: the text is
        // drawn with subpixel antialiasing in RGB order.
        struct Reference {
            cairo_antialias_t antialias;
            cairo_subpixel_order_t order;
            bool same;
        } references[] = {
            {CAIRO_ANTIALIAS_SUBPIXEL, CAIRO_SUBPIXEL_ORDER_RGB, true},
            {CAIRO_ANTIALIAS_SUBPIXEL, CAIRO_SUBPIXEL_ORDER_BGR, false},
            {CAIRO_ANTIALIAS_GRAY, CAIRO_SUBPIXEL_ORDER_DEFAULT, false},
            {CAIRO_ANTIALIAS_NONE, CAIRO_SUBPIXEL_ORDER_DEFAULT, false},
        };
        long total = ink(ours);
        EXPECT_GT(total, 20000);
        for (const Reference& r : references) {
            Canvas reference;
            reference.options(r.antialias, r.order);
            cairo_set_font_face(reference.cr, vera);
            reference.show();
            long diff = difference(ours, reference);
            if (r.same)
                EXPECT_LT(diff, total / 50) << r.antialias << " " << r.order;
            else
                EXPECT_GT(diff, total / 10) << r.antialias << " " << r.order;
        }

        Canvas system;
        system.options(CAIRO_ANTIALIAS_SUBPIXEL, CAIRO_SUBPIXEL_ORDER_RGB);
        cairo_select_font_face(system.cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        system.show();
        EXPECT_EQ(system.family(), systemFamily);
        // DejaVu grew out of Vera: most of its outlines are close.
        EXPECT_GT(difference(ours, system), total / 20);
    }
    // cairo's font caches may still hold the face: it stays open.
    cairo_font_face_destroy(vera);
}

TEST_F(RegistryText, DefaultFaceIsReplacedBeforeDrawing) {
    Canvas canvas;
    useRegistryFontFace(canvas.cr);
    canvas.show();
    EXPECT_EQ(canvas.family(), "Bitstream Vera Sans");
    EXPECT_GT(ink(canvas), 20000);

    Canvas bold;
    cairo_select_font_face(bold.cr, "sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    useRegistryFontFace(bold.cr);
    EXPECT_EQ(cairo_font_face_get_type(cairo_get_font_face(bold.cr)), CAIRO_FONT_TYPE_FT);
    EXPECT_EQ(bold.family(), "Bitstream Vera Sans");
}

}  // namespace
