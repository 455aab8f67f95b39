// zelvane-snapshot [--script FILE] [--events FILE] OUT.png
//
// Opens the editor on a new instrument as a host would (createToolkitPluginGui,
// then open with a view interface of the tool's own), runs the built-in
// editor script or, with --script, the given file loaded as the built-in image
// would be, replays the events file, and writes the editor's pixel buffer as
// an 8-bit RGBA PNG. The script's output goes to standard output as in a host.
// A file it cannot use (a folder, a missing or empty file, binary data, a
// script that does not load) ends it with one line on standard error.
// Exit status: 0 when the PNG was written, 1 on any other failure, 2 for a
// malformed events file.
#include <dlfcn.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "EventScript.h"
#include "ToolFiles.h"
#include "editor/EditorScript.h"
#include "editor/PluginGui.h"

namespace {

struct Options {
    const char* script = nullptr;
    const char* events = nullptr;
    const char* output = nullptr;
};

// The view side of the tool: never modal, nothing to update on screen (the
// interface's own answers).
class SnapshotView : public OSInterface {};

int usage() {
    std::fprintf(stderr, "usage: zelvane-snapshot [--script FILE] [--events FILE] OUT.png\n");
    return 1;
}

int fail(const std::string& error) {
    std::fprintf(stderr, "zelvane-snapshot: %s\n", error.c_str());
    return 1;
}

// cairo writes its premultiplied native-endian ARGB words as straight RGBA.
bool writePng(const char* path, std::vector<unsigned char>& pixels, int width, int height, int stride) {
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, width, height, stride);
    bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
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
    std::string error;
    if (options.events) {
        std::string content;
        if (!readToolFile(options.events, "the events file", content, error)) return fail(error);
        if (!holdsText(content)) return fail(std::string("the events file ") + options.events + " is binary data, not text");
        if (!parseEvents(content, events, error)) {
            std::fprintf(stderr, "zelvane-snapshot: %s: %s\n", options.events, error.c_str());
            return 2;
        }
    }

    std::string script;
    EditorScriptImage image{};
    if (options.script) {
        if (!readToolFile(options.script, "the script", script, error) ||
            !checkEditorScript(options.script, script, error))
            return fail(error);
        image = {nullptr, 0, reinterpret_cast<unsigned char*>(script.data()), static_cast<uint32_t>(script.size()), 0};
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
    // The pixels go with the editor: keep a copy to write once it is closed.
    std::vector<unsigned char> copy;
    if (shown) {
        const auto* bytes = static_cast<const unsigned char*>(pixels);
        copy.assign(bytes, bytes + static_cast<size_t>(stride) * static_cast<size_t>(height));
    }
    std::fflush(stdout);
    gui->close();
    instrument->destroy();
    useEditorScriptImage(nullptr);

    if (!shown) {
        std::fprintf(stderr, "zelvane-snapshot: the editor's pixel buffer is empty (%d x %d)\n", width, height);
        return 1;
    }
    if (!writePng(options.output, copy, width, height, stride)) {
        std::fprintf(stderr, "zelvane-snapshot: cannot write %s\n", options.output);
        return 1;
    }
    return 0;
}
