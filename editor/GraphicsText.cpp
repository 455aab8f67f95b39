// The text natives do what cairo's FreeType backend would do with the system
// fontconfig, but against the program's own layer, and then hand cairo the
// matched face with the match's rendering options. Nothing here relies on
// symbol interposition.
#include "editor/GraphicsText.h"

#include <cairo-ft.h>
#include <fontconfig/fcfreetype.h>

#include "editor/FontLayer.h"

namespace {

// cairo takes a face's rendering options only from a fontconfig pattern. The
// match's options go into one beside the matched face, and the backend reads
// them there as it reads those of a match of its own; with the face given it
// looks nothing up in the system's configuration.
cairo_font_face_t* fontFaceForMatch(const fontlayer::FcPattern* match, FT_Face face) {
    ::FcPattern* pattern = ::FcPatternCreate();
    if (!pattern) return nullptr;
    ::FcPatternAddFTFace(pattern, FC_FT_FACE, face);
    for (const char* key : {FC_ANTIALIAS, FC_HINTING, FC_AUTOHINT, FC_VERTICAL_LAYOUT}) {
        fontlayer::FcBool value;
        if (fontlayer::FcPatternGetBool(match, key, 0, &value) == fontlayer::FcResultMatch)
            ::FcPatternAddBool(pattern, key, value ? FcTrue : FcFalse);
    }
    for (const char* key : {FC_RGBA, FC_HINT_STYLE}) {
        int value;
        if (fontlayer::FcPatternGetInteger(match, key, 0, &value) == fontlayer::FcResultMatch)
            ::FcPatternAddInteger(pattern, key, value);
    }
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_pattern(pattern);
    ::FcPatternDestroy(pattern);
    return fontFace;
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
        face = fontFaceForMatch(match, ftFace);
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
