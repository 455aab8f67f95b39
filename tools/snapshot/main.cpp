// zelvane-snapshot [--script FILE] [--events FILE] OUT.png
//
// Opens the editor on a new instrument as a host would (createToolkitPluginGui,
// then open with a view interface of the tool's own), runs the built-in
// editor script or, with --script, the given file loaded as the built-in image
// would be, replays the events file, and writes the editor's pixel buffer as
// an 8-bit RGBA PNG. The script's output goes to standard output as in a host.
// Exit status: 0 when the PNG was written, 1 on any other failure, 2 for a
// malformed events file.
#include <dlfcn.h>
#include <png.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EventScript.h"
#include "editor/EditorScript.h"
#include "editor/PluginGui.h"

namespace {

struct Options {
    const char* script = nullptr;
    const char* events = nullptr;
    const char* output = nullptr;
};

// The view side of the tool: never modal, nothing to update on screen.
class SnapshotView : public OSInterface {
public:
    int setModal(bool) override { return 0; }
    void windowUpdate() override {}
};

int usage() {
    std::fprintf(stderr, "usage: zelvane-snapshot [--script FILE] [--events FILE] OUT.png\n");
    return 1;
}

bool readFile(const char* path, std::vector<unsigned char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// cairo's premultiplied native-endian ARGB words become straight RGBA bytes.
std::vector<unsigned char> straightRgba(const unsigned char* pixels, int width, int height, int stride) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t word;
            std::memcpy(&word, pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4, 4);
            unsigned alpha = word >> 24;
            unsigned char* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) {
                unsigned channel = (word >> (16 - 8 * c)) & 0xFF;
                out[c] = alpha ? static_cast<unsigned char>(std::min(255u, (channel * 255 + alpha / 2) / alpha)) : 0;
            }
            out[3] = static_cast<unsigned char>(alpha);
        }
    return rgba;
}

bool writePng(const char* path, const std::vector<unsigned char>& rgba, int width, int height) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
            png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * width * 4]));
        png_write_end(png, nullptr);
        written = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--script" || arg == "--events") && i + 1 < argc)
            (arg == "--script" ? options.script : options.events) = argv[++i];
        else if (arg.size() > 1 && arg[0] == '-')
            return usage();
        else if (!options.output)
            options.output = argv[i];
        else
            return usage();
    }
    if (!options.output) return usage();

    std::vector<GuiEvent> events;
    if (options.events) {
        std::vector<unsigned char> bytes;
        if (!readFile(options.events, bytes)) {
            std::fprintf(stderr, "zelvane-snapshot: cannot read the events file %s\n", options.events);
            return 1;
        }
        std::string error;
        if (!parseEvents(std::string(bytes.begin(), bytes.end()), events, error)) {
            std::fprintf(stderr, "zelvane-snapshot: %s: %s\n", options.events, error.c_str());
            return 2;
        }
    }

    std::vector<unsigned char> script;
    EditorScriptImage image{};
    if (options.script) {
        if (!readFile(options.script, script)) {
            std::fprintf(stderr, "zelvane-snapshot: cannot read the script %s\n", options.script);
            return 1;
        }
        image = {nullptr, 0, script.data(), static_cast<uint32_t>(script.size()), 0};
        useEditorScriptImage(&image);
    }

    // The instrument comes from the built plug-in, as a host gets it.
    void* library = dlopen(ZELVANE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    auto create = library ? reinterpret_cast<PluginInterface* (*)()>(dlsym(library, "createToolkitPlugin")) : nullptr;
    PluginInterface* instrument = create ? create() : nullptr;
    if (!instrument) {
        std::fprintf(stderr, "zelvane-snapshot: cannot make the instrument from %s\n", ZELVANE_PLUGIN_PATH);
        return 1;
    }

    SnapshotView view;
    PluginGuiInterface* gui = createToolkitPluginGui();
    gui->open(static_cast<PluginInterfaceExt*>(instrument), &view);
    replayEvents(gui, events);

    void* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    bool shown = gui->getBitmap(&pixels, &width, &height, &stride) && pixels && width > 0 && height > 0;
    std::vector<unsigned char> rgba;
    if (shown) rgba = straightRgba(static_cast<const unsigned char*>(pixels), width, height, stride);
    std::fflush(stdout);
    gui->close();
    instrument->destroy();
    useEditorScriptImage(nullptr);

    if (!shown) {
        std::fprintf(stderr, "zelvane-snapshot: the editor's pixel buffer is empty (%d x %d)\n", width, height);
        return 1;
    }
    if (!writePng(options.output, rgba, width, height)) {
        std::fprintf(stderr, "zelvane-snapshot: cannot write %s\n", options.output);
        return 1;
    }
    return 0;
}
