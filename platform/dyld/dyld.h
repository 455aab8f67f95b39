// The dynamic loader's image queries: the loaded images numbered from 0 (the
// host program), each with its header address and the path it was loaded from.
#pragma once

#include <cstdint>

struct mach_header;

uint32_t _dyld_image_count();
// The address at which image i's header is mapped, or null past the last image.
const struct mach_header* _dyld_get_image_header(uint32_t imageIndex);
// The image's path, absolute where it can be resolved; null past the last image.
const char* _dyld_get_image_name(uint32_t imageIndex);

// The header of the image that contains address: what a bundle compares
// against _dyld_get_image_header to find itself among the loaded images.
const struct mach_header* dyld_image_header_containing(const void* address);
