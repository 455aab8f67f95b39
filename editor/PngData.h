// Decoding PNG images from memory through cairo's stream reader.
#pragma once

#include <cairo.h>

#include <cstdint>

struct png_data_closure {
    const unsigned char* data;  // the next byte to deliver
    int32_t remaining;
};

// cairo's read function over a png_data_closure. Data that runs short reads
// as if padded with zero bytes, up to the first read that finds nothing left.
cairo_status_t png_data_read(void* closure, unsigned char* buffer, unsigned int length);
