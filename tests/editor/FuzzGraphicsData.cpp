// Untrusted bytes reach the graphics layer as font files (cairo_add_font) and
// PNG images (cairo_image_surface_create_from_png_data). The first byte picks
// the path; the rest is the file.
#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/FontLayer.h"
#include "editor/PngData.h"

#include "PngFixtures.h"


namespace {

void writeSeed(const std::string& path, char kind, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.put(kind);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// When seeds are asked for (ZELVANE_FUZZ_SEEDS), a font and a PNG seed are written first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = getenv("ZELVANE_FUZZ_SEEDS");
    if (!dir) return 0;
    std::ifstream in("/usr/share/fonts/truetype/ttf-bitstream-vera/VeraMono.ttf", std::ios::binary);
    writeSeed(std::string(dir) + "/font", 'f', std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    std::vector<unsigned char> png = encodePng(s);
    cairo_surface_destroy(s);
    writeSeed(std::string(dir) + "/png", 'p', png);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    const unsigned char* file = data + 1;
    int32_t length = static_cast<int32_t>(size - 1);
    if (data[0] == 'f') {
        static fontlayer::FontRegistry* registry = fontlayer::createFontRegistry();
        std::string name = "fuzz" + std::to_string(registry->files.size());
        if (fontlayer::addFontData(registry, name.c_str(), file, length, true) == 1) {
            for (const auto& [key, entries] : registry->families) {
                FT_Face face = fontlayer::findFace(registry, key, 200, 100);
                if (face) FT_Load_Char(face, 'A', FT_LOAD_DEFAULT);
            }
        }
        // Start afresh now and then so that memory stays bounded.
        if (registry->files.size() > 64) {
            fontlayer::destroyFontRegistry(registry);
            registry = fontlayer::createFontRegistry();
        }
    } else {
        png_data_closure png{file, length};
        cairo_surface_t* image = cairo_image_surface_create_from_png_stream(png_data_read, &png);
        cairo_surface_destroy(image);
    }
    return 0;
}
