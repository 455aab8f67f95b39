// Small PNG images for the graphics tests, drawn with cairo.
#pragma once

#include <cairo.h>

#include <vector>

// The surface encoded as PNG bytes in memory.
inline std::vector<unsigned char> encodePng(cairo_surface_t* surface)
{
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* out = static_cast<std::vector<unsigned char>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

// A 16 x 16 red square with two blue quarters; the caller destroys it.
inline cairo_surface_t* checkerSurface()
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.9);
    cairo_rectangle(cr, 0, 0, 8, 8);
    cairo_rectangle(cr, 8, 8, 8, 8);
    cairo_fill(cr);
    cairo_destroy(cr);
    return s;
}
