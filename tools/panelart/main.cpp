// zelvane-panelart FONT.ttf OUT.png: draws the editor's background, a
// 478 x 235 picture of the electric piano's control panel, and writes it as
// an 8-bit RGB PNG. The drawing is deterministic, so every build makes the
// same bytes. Text is set in the font file given (the bundled Vera).
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <utility>

namespace {

constexpr int panelWidth = 478;
constexpr int panelHeight = 235;
constexpr double pi = 3.14159265358979323846;

// The metal strip that carries the controls.
constexpr double stripTop = 58;
// The strip spans y 58 to 182, 124 pixels. The screws, knobs and labels are placed relative to
// this band.
constexpr double stripBottom = 182;

// A small fixed generator for the texture grain, so the picture never varies.
struct Grain {
    // Each Grain starts from a fixed seed and uses xorshift steps. A nonzero state stays nonzero,
    // and next returns the low 24 bits over 2^24, a value in [0, 1).
    uint32_t state = 0x2545F491u;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state & 0xFFFFFF) / double(0x1000000);
    }
};

void rgb(cairo_t* cr, int hex, double alpha = 1.0) {
    // 0xRRGGBB is split into bytes scaled to 0..1. For example, 0xC8402E gives 200/255, 64/255 and
    // 46/255.
    cairo_set_source_rgba(cr, ((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0, alpha);
}

// Dark covering with a fine grain, lighter towards the top edge.
void drawCabinet(cairo_t* cr) {
    cairo_pattern_t* shade = cairo_pattern_create_linear(0, 0, 0, panelHeight);
    cairo_pattern_add_color_stop_rgb(shade, 0.0, 0.17, 0.16, 0.16);
    cairo_pattern_add_color_stop_rgb(shade, 0.5, 0.11, 0.105, 0.10);
    cairo_pattern_add_color_stop_rgb(shade, 1.0, 0.07, 0.065, 0.065);
    cairo_set_source(cr, shade);
    cairo_paint(cr);
    cairo_pattern_destroy(shade);

    // Each speck takes three draws, in the order x, y, tone. Changing the count or the order moves
    // every speck. floor snaps each 1x1 rectangle onto a single pixel.
    Grain grain;
    for (int i = 0; i < 5200; ++i) {
        double gx = grain.next() * panelWidth;
        double gy = grain.next() * panelHeight;
        double tone = grain.next();
        cairo_set_source_rgba(cr, tone, tone, tone, 0.05);
        cairo_rectangle(cr, std::floor(gx), std::floor(gy), 1, 1);
        cairo_fill(cr);
    }
}

// Brushed aluminium: a gradient with fine horizontal streaks and bevelled edges.
void drawStrip(cairo_t* cr) {
    double h = stripBottom - stripTop;
    cairo_pattern_t* metal = cairo_pattern_create_linear(0, stripTop, 0, stripBottom);
    cairo_pattern_add_color_stop_rgb(metal, 0.0, 0.80, 0.81, 0.82);
    cairo_pattern_add_color_stop_rgb(metal, 0.45, 0.68, 0.69, 0.70);
    cairo_pattern_add_color_stop_rgb(metal, 1.0, 0.55, 0.56, 0.57);
    cairo_rectangle(cr, 0, stripTop, panelWidth, h);
    cairo_set_source(cr, metal);
    cairo_fill(cr);
    cairo_pattern_destroy(metal);

    Grain grain;
    // A different seed from the cabinet's, so the streaks do not repeat the speck pattern.
    grain.state = 0x9E3779B9u;
    cairo_set_line_width(cr, 1);
    // Rows sit at pixel centres (y + 0.5) so 1-pixel lines stay sharp. Each streak is 20 to 110 px
    // long, white or black at alpha 0.03 to 0.08, and followed by a gap of up to 12 px.
    for (double y = stripTop + 0.5; y < stripBottom; y += 1) {
        double x = 0;
        while (x < panelWidth) {
            double len = 20 + grain.next() * 90;
            double tone = grain.next();
            cairo_set_source_rgba(cr, tone > 0.5 ? 1 : 0, tone > 0.5 ? 1 : 0, tone > 0.5 ? 1 : 0, 0.03 + 0.05 * grain.next());
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + len, y);
            cairo_stroke(cr);
            x += len + grain.next() * 12;
        }
    }

    // The bevel is a light top row and a dark bottom row inside the strip, plus a 2-pixel shadow
    // just below it.
    rgb(cr, 0xFFFFFF, 0.55);
    cairo_rectangle(cr, 0, stripTop, panelWidth, 1);
    cairo_fill(cr);
    rgb(cr, 0x000000, 0.6);
    cairo_rectangle(cr, 0, stripBottom - 1, panelWidth, 1);
    cairo_fill(cr);
    rgb(cr, 0x000000, 0.35);
    cairo_rectangle(cr, 0, stripBottom, panelWidth, 2);
    cairo_fill(cr);
}

// A disc lit from (lx, ly): its colour runs from the stops' first at the
// light to their last at the rim. The path is left for an outline.
void litDisc(cairo_t* cr, double cx, double cy, double radius, double lx, double ly,
             std::initializer_list<std::pair<double, int>> stops) {
    // The gradient runs from a 0.5 px circle at the light point out to the disc's own circle.
    // fill_preserve keeps the arc, so drawScrew strokes it as an outline, while drawKnob and
    // drawLamp discard it with cairo_new_path.
    cairo_pattern_t* shade = cairo_pattern_create_radial(lx, ly, 0.5, cx, cy, radius);
    for (const auto& [offset, hex] : stops)
        cairo_pattern_add_color_stop_rgb(shade, offset, ((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0,
                                         (hex & 0xFF) / 255.0);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * pi);
    cairo_set_source(cr, shade);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);
}

void drawScrew(cairo_t* cr, double cx, double cy) {
    // The light is up and to the left. The stroke outlines the preserved disc, then a short
    // diagonal line forms the slot.
    litDisc(cr, cx, cy, 4.5, cx - 1.5, cy - 1.5, {{0, 0xF2F2F2}, {1, 0x737378}});
    rgb(cr, 0x000000, 0.5);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    cairo_set_line_width(cr, 1.2);
    rgb(cr, 0x303030, 0.9);
    cairo_move_to(cr, cx - 3, cy - 1.2);
    cairo_line_to(cr, cx + 3, cy + 1.2);
    cairo_stroke(cr);
}

void centredText(cairo_t* cr, double cx, double baseline, const char* text, double size) {
    cairo_set_font_size(cr, size);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, text, &ext);
    // The text is centred on its advance width rather than its ink bounds, and sits on the
    // baseline given.
    cairo_move_to(cr, cx - ext.x_advance / 2, baseline);
    cairo_show_text(cr, text);
}

// Engraved text: a light line under the dark one.
void engraved(cairo_t* cr, double cx, double baseline, const char* text, double size) {
    // The light copy is drawn first, one pixel lower, so the dark text on top leaves only a
    // highlight beneath it.
    rgb(cr, 0xFFFFFF, 0.5);
    centredText(cr, cx, baseline + 1, text, size);
    rgb(cr, 0x1C1C1E);
    centredText(cr, cx, baseline, text, size);
}

// A skirted knob with its scale from 7 to 5 o'clock and the pointer at value.
void drawKnob(cairo_t* cr, double cx, double cy, double value) {
    // With y pointing down, cairo angles turn clockwise from +x, so 0.75π is lower left and the
    // sweep ends at 2.25π, lower right. A value of 0.5 lands at 1.5π, straight up.
    const double start = pi * 0.75;
    const double sweep = pi * 1.5;

    cairo_set_line_width(cr, 1.2);
    // Eleven ticks, one per tenth. Ticks 0, 5 and 10 start at radius 25 instead of 26.5, so they
    // are longer.
    for (int i = 0; i <= 10; ++i) {
        double a = start + sweep * i / 10.0;
        double inner = i % 5 == 0 ? 25 : 26.5;
        rgb(cr, 0x1C1C1E, 0.9);
        cairo_move_to(cr, cx + std::cos(a) * inner, cy + std::sin(a) * inner);
        cairo_line_to(cr, cx + std::cos(a) * 29.5, cy + std::sin(a) * 29.5);
        cairo_stroke(cr);
    }

    // shadow
    cairo_arc(cr, cx + 1.5, cy + 3, 22, 0, 2 * pi);
    rgb(cr, 0x000000, 0.35);
    cairo_fill(cr);

    // skirt
    cairo_pattern_t* skirt = cairo_pattern_create_linear(cx, cy - 22, cx, cy + 22);
    cairo_pattern_add_color_stop_rgb(skirt, 0, 0.30, 0.30, 0.31);
    cairo_pattern_add_color_stop_rgb(skirt, 1, 0.05, 0.05, 0.06);
    cairo_arc(cr, cx, cy, 22, 0, 2 * pi);
    cairo_set_source(cr, skirt);
    cairo_fill(cr);
    cairo_pattern_destroy(skirt);

    // ridged cap
    cairo_set_line_width(cr, 1);
    // Thirty-six ridges, one every 10°, alternate dark and grey in the ring from radius 14 to
    // 16.5, around the cap.
    for (int i = 0; i < 36; ++i) {
        double a = i * pi / 18;
        rgb(cr, i % 2 ? 0x000000 : 0x555558, 0.6);
        cairo_move_to(cr, cx + std::cos(a) * 14, cy + std::sin(a) * 14);
        cairo_line_to(cr, cx + std::cos(a) * 16.5, cy + std::sin(a) * 16.5);
        cairo_stroke(cr);
    }
    litDisc(cr, cx, cy, 14, cx - 5, cy - 6, {{0, 0x6B6B70}, {1, 0x1A1A1C}});
    // Drops the cap's preserved arc so the pointer stroke does not also trace the circle.
    cairo_new_path(cr);

    // pointer
    double a = start + sweep * value;
    // Line cap is context state, so the pointer's round cap is set back to butt for the strokes
    // drawn later.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 2.4);
    rgb(cr, 0xF2F0E8);
    cairo_move_to(cr, cx + std::cos(a) * 6, cy + std::sin(a) * 6);
    cairo_line_to(cr, cx + std::cos(a) * 20.5, cy + std::sin(a) * 20.5);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
}

void drawLamp(cairo_t* cr, double cx, double cy) {
    // A dark bezel of radius 9 surrounds a lens of radius 7 that runs from a pale highlight
    // through red to dark red. The lens path is then dropped.
    cairo_arc(cr, cx, cy, 9, 0, 2 * pi);
    rgb(cr, 0x202022);
    cairo_fill(cr);
    litDisc(cr, cx, cy, 7, cx - 2, cy - 2, {{0, 0xFFD9BF}, {0.35, 0xF22E1A}, {1, 0x730805}});
    cairo_new_path(cr);
}

void drawNamePlate(cairo_t* cr) {
    rgb(cr, 0xE8E2D0);
    cairo_set_font_size(cr, 27);
    cairo_move_to(cr, 24, 35);
    cairo_show_text(cr, "ZELVANE");
    rgb(cr, 0xC8402E);
    cairo_set_font_size(cr, 10);
    cairo_move_to(cr, 26, 49);
    cairo_show_text(cr, "ELECTRIC PIANO");

    rgb(cr, 0xE8E2D0, 0.55);
    cairo_set_font_size(cr, 10);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, "MODEL 64", &ext);
    // "MODEL 64" is right-aligned 24 px from the right edge by subtracting its advance width. All
    // three lines sit above stripTop, so the strip does not cover them.
    cairo_move_to(cr, panelWidth - 24 - ext.x_advance, 49);
    cairo_show_text(cr, "MODEL 64");
}

// The keyboard's top edge below the strip: the key slip and a row of keys.
void drawKeys(cairo_t* cr) {
    // White keys start at y 204 under a 4-pixel black slip. Each key is about 16.48 px wide
    // (478/29), inset half a pixel on each side to leave 1-pixel gaps.
    double top = 204;
    rgb(cr, 0x0C0B0B);
    cairo_rectangle(cr, 0, top - 4, panelWidth, 4);
    cairo_fill(cr);
    double keyWidth = panelWidth / 29.0;
    for (int i = 0; i < 29; ++i) {
        double kx = i * keyWidth;
        cairo_pattern_t* ivory = cairo_pattern_create_linear(0, top, 0, panelHeight);
        cairo_pattern_add_color_stop_rgb(ivory, 0, 0.80, 0.78, 0.72);
        cairo_pattern_add_color_stop_rgb(ivory, 1, 0.97, 0.96, 0.92);
        cairo_rectangle(cr, kx + 0.5, top, keyWidth - 1, panelHeight - top);
        cairo_set_source(cr, ivory);
        cairo_fill(cr);
        cairo_pattern_destroy(ivory);
    }
    // Starting from C, a black key follows every white key except E and B. Over the 28 gaps
    // between 29 keys this gives 20 black keys, each 0.6 key wide and centred on the gap, 11 px
    // shorter than the white keys.
    static const bool blackAfter[7] = {true, true, false, true, true, true, false};
    for (int i = 0; i < 28; ++i) {
        if (!blackAfter[i % 7])
            continue;
        double kx = (i + 1) * keyWidth - keyWidth * 0.3;
        cairo_pattern_t* ebony = cairo_pattern_create_linear(kx, 0, kx + keyWidth * 0.6, 0);
        cairo_pattern_add_color_stop_rgb(ebony, 0, 0.16, 0.16, 0.17);
        cairo_pattern_add_color_stop_rgb(ebony, 0.5, 0.05, 0.05, 0.05);
        cairo_pattern_add_color_stop_rgb(ebony, 1, 0.12, 0.12, 0.13);
        cairo_rectangle(cr, kx, top, keyWidth * 0.6, panelHeight - top - 11);
        cairo_set_source(cr, ebony);
        cairo_fill(cr);
        cairo_pattern_destroy(ebony);
    }
    // An 8-pixel fade from 55% black to clear is laid over the key tops.
    cairo_pattern_t* shadow = cairo_pattern_create_linear(0, top, 0, top + 8);
    cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
    cairo_rectangle(cr, 0, top, panelWidth, 8);
    cairo_set_source(cr, shadow);
    cairo_fill(cr);
    cairo_pattern_destroy(shadow);
}

void drawControls(cairo_t* cr) {
    struct Control {
        double x;
        const char* label;
        double value;
    };
    // Each knob's centre x and pointer position. The knobs share y 112 and put their labels on
    // baseline 163.
    static const Control controls[] = {
        {62, "VOLUME", 0.7}, {140, "BASS", 0.5}, {210, "TREBLE", 0.55}, {306, "RATE", 0.35}, {376, "DEPTH", 0.45},
    };
    const double knobY = 112;
    for (const Control& c : controls) {
        drawKnob(cr, c.x, knobY, c.value);
        engraved(cr, c.x, 163, c.label, 10);
    }
    engraved(cr, 175, 74, "TONE", 8.5);
    engraved(cr, 341, 74, "TREMOLO", 8.5);
    rgb(cr, 0x1C1C1E, 0.7);
    cairo_set_line_width(cr, 1);
    // The dividers sit on half-pixel x so that 1-pixel lines cover exactly one column.
    for (double lx : {108.5, 242.5, 274.5, 408.5}) {
        cairo_move_to(cr, lx, 72);
        cairo_line_to(cr, lx, 168);
        cairo_stroke(cr);
    }

    drawLamp(cr, 442, 106);
    engraved(cr, 442, 163, "POWER", 10);
}

}  // namespace

// Exits with 2 on a usage error and 1 when the font cannot be loaded or the PNG cannot be written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelvane-panelart FONT.ttf OUT.png\n");
        return 2;
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "zelvane-panelart: cannot load the font %s\n", argv[1]);
        return 1;
    }
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);

    // RGB24 has no alpha channel, so the PNG is written as plain RGB.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, panelWidth, panelHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_font_face(cr, font);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinting and antialiasing are fixed here instead of being left to the surface's defaults.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);

    // Later layers paint over earlier ones. The strip covers the cabinet's grain within its band,
    // and the screws and controls land on the strip. The screws sit 10 px in from each side and
    // from the strip's top and bottom edges.
    drawCabinet(cr);
    drawNamePlate(cr);
    drawStrip(cr);
    for (double sx : {10.0, panelWidth - 10.0})
        for (double sy : {stripTop + 10, stripBottom - 10})
            drawScrew(cr, sx, sy);
    drawControls(cr);
    drawKeys(cr);

    // Drawing errors stick to the context and are checked before anything is written. The same
    // status then carries the write result, and everything is freed before an error is reported.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_write_to_png(surface, argv[2]);
    cairo_surface_destroy(surface);
    cairo_font_face_destroy(font);
    // cairo's caches may still hold the face; empty them before freeing it.
    cairo_debug_reset_static_data();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (status != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "zelvane-panelart: cannot write %s: %s\n", argv[2], cairo_status_to_string(status));
        return 1;
    }
    return 0;
}
