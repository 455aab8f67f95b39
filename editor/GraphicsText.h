// Text for the graphics bindings: every font a script draws with comes from the
// program's font registry, whatever fontconfig the host process has loaded.
#pragma once

#include <cairo.h>

namespace fontlayer {
struct FontRegistry;
}

// The face the registry matches for a family, slant and weight, made the way
// cairo's FreeType backend would make it (pattern, both substitutions, match,
// the matched FT_Face); a new reference, or null when nothing matches.
// A null registry means the process-wide one.
cairo_font_face_t* registryFontFace(fontlayer::FontRegistry* registry, const char* family, cairo_font_slant_t slant,
                                    cairo_font_weight_t weight);

// cairo_select_font_face, answered from the registry.
void selectRegistryFontFace(cairo_t* cr, const char* family, cairo_font_slant_t slant, cairo_font_weight_t weight);

// Replaces a toy face (cairo's default, or one a script picked before) on the
// context with the registry's match for the same family, slant and weight.
void useRegistryFontFace(cairo_t* cr);

// The same for a face handed to cairo_scaled_font_create: a new reference.
cairo_font_face_t* registryFontFaceFor(cairo_font_face_t* face);
