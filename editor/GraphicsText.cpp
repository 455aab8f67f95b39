// The text natives do what cairo's FreeType backend would do with the system
// fontconfig, but against the program's own layer, and then hand cairo the
// face. Nothing here relies on symbol interposition.
#include "editor/GraphicsText.h"

#include <cairo-ft.h>

#include "editor/FontLayer.h"

namespace {

// Load flags from the rendering options the match carries, as the backend
// reads them.
int loadFlags(const fontlayer::FcPattern* match) {
    int hinting = 1, hintStyle = 3, autohint = 0, vertical = 0;
    fontlayer::FcPatternGetBool(match, "hinting", 0, &hinting);
    fontlayer::FcPatternGetInteger(match, "hintstyle", 0, &hintStyle);
    fontlayer::FcPatternGetBool(match, "autohint", 0, &autohint);
    fontlayer::FcPatternGetBool(match, "verticallayout", 0, &vertical);
    int flags = FT_LOAD_DEFAULT;
    if (!hinting || hintStyle == 0)
        flags |= FT_LOAD_NO_HINTING;
    else if (hintStyle == 1)
        flags |= FT_LOAD_TARGET_LIGHT;
    if (autohint) flags |= FT_LOAD_FORCE_AUTOHINT;
    if (vertical) flags |= FT_LOAD_VERTICAL_LAYOUT;
    return flags;
}

}  // namespace

cairo_font_face_t* registryFontFace(fontlayer::FontRegistry* registry, const char* family, cairo_font_slant_t slant,
                                    cairo_font_weight_t weight) {
    fontlayer::FcPattern* pattern = fontlayer::FcPatternCreate();
    fontlayer::FcPatternAddString(pattern, "family", family ? family : "");
    fontlayer::FcPatternAddInteger(pattern, "slant",
                                   slant == CAIRO_FONT_SLANT_ITALIC    ? 100
                                   : slant == CAIRO_FONT_SLANT_OBLIQUE ? 110
                                                                       : 0);
    fontlayer::FcPatternAddInteger(pattern, "weight", weight == CAIRO_FONT_WEIGHT_BOLD ? 200 : 100);
    fontlayer::FcConfigSubstitute(nullptr, pattern, fontlayer::FcMatchPattern);
    fontlayer::FcDefaultSubstitute(pattern);
    fontlayer::FcResult result;
    fontlayer::FcPattern* match = fontlayer::FcFontMatch(registry, pattern, &result);
    cairo_font_face_t* face = nullptr;
    FT_Face ftFace = nullptr;
    if (match && result == fontlayer::FcResultMatch &&
        fontlayer::FcPatternGetFTFace(match, "ftface", 0, &ftFace) == fontlayer::FcResultMatch && ftFace) {
        // The registry keeps the FT_Face open until it goes away.
        face = cairo_ft_font_face_create_for_ft_face(ftFace, loadFlags(match));
    }
    fontlayer::FcPatternDestroy(match);
    fontlayer::FcPatternDestroy(pattern);
    return face;
}

void selectRegistryFontFace(cairo_t* cr, const char* family, cairo_font_slant_t slant, cairo_font_weight_t weight) {
    cairo_font_face_t* face = registryFontFace(nullptr, family, slant, weight);
    if (face) {
        cairo_set_font_face(cr, face);
        cairo_font_face_destroy(face);
    } else {
        // An empty registry: cairo keeps a toy face and draws nothing of ours.
        cairo_select_font_face(cr, family, slant, weight);
    }
}

cairo_font_face_t* registryFontFaceFor(cairo_font_face_t* face) {
    if (!face || cairo_font_face_get_type(face) != CAIRO_FONT_TYPE_TOY) return cairo_font_face_reference(face);
    cairo_font_face_t* ours = registryFontFace(nullptr, cairo_toy_font_face_get_family(face),
                                               cairo_toy_font_face_get_slant(face),
                                               cairo_toy_font_face_get_weight(face));
    return ours ? ours : cairo_font_face_reference(face);
}

void useRegistryFontFace(cairo_t* cr) {
    cairo_font_face_t* current = cairo_get_font_face(cr);
    if (!current || cairo_font_face_get_type(current) != CAIRO_FONT_TYPE_TOY) return;
    cairo_font_face_t* ours = registryFontFaceFor(current);
    if (ours != current) cairo_set_font_face(cr, ours);
    cairo_font_face_destroy(ours);
}
