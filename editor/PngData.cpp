/*
 * Feeds cairo's PNG reader from the byte range in a png_data_closure, moving its pointer forward
 * and lowering its count with each read.
 */
#include "editor/PngData.h"

#include <cstring>

cairo_status_t png_data_read(void* closure, unsigned char* buffer, unsigned int length) {
    png_data_closure* png = static_cast<png_data_closure*>(closure);
    if (length == 0) return CAIRO_STATUS_SUCCESS;
    if (png->remaining < 1) return CAIRO_STATUS_READ_ERROR;
    unsigned int copied = length;
    if (length > static_cast<unsigned int>(png->remaining)) {
        // For example, with 3 bytes left and 8 asked, 3 bytes are copied and 5 zeros follow;
        // success is reported, and the next read fails.
        memset(buffer, 0, length);
        copied = static_cast<unsigned int>(png->remaining);
    }
    memcpy(buffer, png->data, copied);
    png->data += copied;
    png->remaining -= static_cast<int32_t>(copied);
    return CAIRO_STATUS_SUCCESS;
}
