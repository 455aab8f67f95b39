// The editor-script image loader: any image an editor may be given to load,
// as the tools' --script hands it over (source text or a compiled script)
// and in the compressed form the program carries, loaded by initScript and
// then driven by a few calls (ticks, pointer, keys, text, paints).
//
// The interpreter has no budget of its own and a script may loop for ever,
// so each image that would run first runs as a budgeted copy (its closure
// rewritten to count, see FuzzBudget.h) on a twin editor; only an image whose
// copy ends within the budget is then loaded as it is. Both editors get the
// fuzz runs' guards and confined libraries through the instrument, which
// takes the interpreter it is offered ("registerSquirrel").
//
// The input: one byte (bit 0: compressed), for a compressed image the
// unpacked length (4 bytes), the image's length (4 bytes) and bytes, then
// the calls, one byte each followed by their arguments.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "AudioPluginFinal.h"
#include "FuzzBudget.h"
#include "FuzzInput.h"
#include "FuzzSeeds.h"
#include "MemoryStream.h"
#include "editor/AudioPluginEditor.h"
#include "editor/EditorScript.h"
#include "squirrel.h"

namespace {

constexpr int kTicks = 4000;
constexpr uint32_t kLargestImage = 1 << 20;

std::string& confinedFolder() {
    static std::string folder = fuzzbudget::scratchFolder("zelvane-script-image");
    return folder;
}

// An instrument with two parameters that takes the interpreter it is offered
// and sets it up for a fuzz run.
class ImageInstrument : public AudioPluginBase {
public:
    float level = 0.5f, colour = 0.0f;
    void init() override {
        synth = 1;
        addParameter(&level, "level", "Level", nullptr, 0.0f, 1.0f, 1.0f);
        addParameter(&colour, "colour", "Colour", nullptr, 0.0f, 10.0f, 1.0f);
    }
    bool hasExtensions() override { return true; }
    int extension(const char* name, void* buffer, int size, int flags) override {
        if (!name || std::strcmp(name, "registerSquirrel") != 0) return 0;
        auto v = static_cast<HSQUIRRELVM>(buffer);
        fuzzbudget::prepare(v, kTicks);
        fuzzbudget::confineLibraries(v, confinedFolder());
        return 1;
    }
};

class QuietView : public OSInterface {
public:
    int setModal(bool) override { return 1; }
};

const int32_t kCoordinates[] = {0, 1, 10, 50, 100, 199, 200, 478, -1, 100000};
const int32_t kKeys[] = {13, 8, 27, 37, 65, 0, 269};

// Opens an editor on image, runs the calls, closes it.
void runEditor(EditorScriptImage& image, FuzzInput calls) {
    useEditorScriptImage(&image);
    AudioPluginFinal<ImageInstrument> instrument;
    QuietView view;
    AudioPluginEditor editor(&instrument);
    editor.os = &view;
    editor.defaultRect = {0, 0, 16, 8};
    editor.initScript();
    for (int steps = 0; calls.more() && steps < 32; ++steps) {
        switch (calls.byte() % 8) {
        case 0: editor.tick(); break;
        case 1: {
            const int32_t x = calls.pick(kCoordinates), y = calls.pick(kCoordinates);
            editor.mouseDown(x, y, 1);
            editor.mouseUp(x, y, 1);
            break;
        }
        case 2: {
            const int32_t x = calls.pick(kCoordinates), y = calls.pick(kCoordinates);
            editor.mouseMove(x, y);
            editor.mouseWheel(x, y, 1, 1.5f);
            break;
        }
        case 3: editor.keyDown(calls.pick(kKeys)); break;
        case 4: editor.textInput(calls.text(16).c_str()); break;
        case 5: editor.paint(); break;
        case 6: editor.updateParams(); break;
        case 7: editor.paramAt(calls.pick(kCoordinates), calls.pick(kCoordinates)); break;
        }
    }
    editor.closeScript();
    useEditorScriptImage(nullptr);
}

// The budgeted copy of the script content would load as: its closure
// rewritten to count. Empty when the content would not load at all (nothing
// runs then); false when it loads but cannot be rewritten.
bool budgetedCopy(const std::vector<uint8_t>& content, std::vector<uint8_t>& copy) {
    copy.clear();
    if (content.size() >= 2 && content[0] == 0xEF && content[1] == 0xBB) return true;
    HSQUIRRELVM v = sq_open(256);
    memstream::Cursor cursor{content};
    const bool stream = content.size() >= 2 && content[0] == 0xFA && content[1] == 0xFA;
    SQRESULT loaded = stream ? sq_readclosure(v, memstream::fromBytes, &cursor)
                             : sq_compilebuffer(v, reinterpret_cast<const SQChar*>(content.data()),
                                                SQInteger(content.size()), "buffer", SQTrue);
    bool ok = true;
    if (SQ_SUCCEEDED(loaded)) ok = fuzzbudget::budgetTop(v) && SQ_SUCCEEDED(sq_writeclosure(v, memstream::toBytes, &copy));
    sq_close(v);
    return ok;
}

// A small panel: a surface of its own, painted in the colour of a
// parameter, that reacts to every call.
const char* const kPanel = R"(
screen := null
function init() { screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 32); autodelete(screen, "cairo_surface_t") }
function paint() {
    var cr = cairo_create(screen)
    cairo_set_source_rgb(cr, getParameter(0), 0.5, getParameter(1) / 10.0)
    cairo_paint(cr)
    cairo_destroy(cr)
    return screen
}
function tick() { setParameter(0, (getParameter(0) + 0.1) % 1.0) }
function mouseDown(x, y, b) { update(); return true }
function keyDown(k) { return k == "return" }
function textInput(t) { setParamFromEdit(1, t); return true }
function paramAt(x, y) { return x < 32 ? 0 : 1 }
)";

std::vector<uint8_t> compiled(const std::string& source) {
    HSQUIRRELVM v = sq_open(256);
    std::vector<uint8_t> out;
    if (SQ_SUCCEEDED(sq_compilebuffer(v, source.c_str(), SQInteger(source.size()), "buffer", SQTrue)))
        sq_writeclosure(v, memstream::toBytes, &out);
    sq_close(v);
    return out;
}

std::vector<uint8_t> packed(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, bytes.data(), uLong(bytes.size()));
    out.resize(size);
    return out;
}

const uint8_t kCalls[] = {0, 1, 2, 4, 2, 3, 5, 4, 2, '4', '2', 3, 0, 5, 7, 0, 0, 6};

void writeSeed(const std::string& name, bool compressed, const std::vector<uint8_t>& image, uint32_t unpacked) {
    FuzzProgram p;
    p.byte(compressed ? 1 : 0);
    if (compressed) p.u32(unpacked);
    p.u32(uint32_t(image.size())).raw(image);
    for (uint8_t c : kCalls) p.byte(c);
    writeFuzzSeed(name, p.bytes);
}

// The panel as source, compiled and compressed; the built-in image; a
// source that does not compile, an image in a text encoding, one byte.
void writeSeeds() {
    const std::vector<uint8_t> source(kPanel, kPanel + std::strlen(kPanel));
    const std::vector<uint8_t> stream = compiled(kPanel);
    writeSeed("source", false, source, 0);
    writeSeed("compiled", false, stream, 0);
    writeSeed("compressed", true, packed(stream), uint32_t(stream.size()));
    const EditorScriptImage& builtIn = editorScriptImage();
    if (builtIn.packed)
        writeSeed("built-in", true, std::vector<uint8_t>(builtIn.packed, builtIn.packed + builtIn.packedSize),
                  builtIn.unpackedLength);
    writeSeed("broken-source", false, std::vector<uint8_t>(source.begin(), source.begin() + 80), 0);
    writeSeed("text-encoding", false, {0xEF, 0xBB, 0xBF, 'x'}, 0);
    writeSeed("one-byte", false, {'1'}, 0);
}

}  // namespace

// Graphics objects a script drops without destroying them or marking them
// for autodelete stay allocated by design; every other allocation must be
// given back.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libcairo.so\nleak:libpixman-1.so\nleak:libfreetype.so\nleak:libpng16.so\n"
           "leak:editor/GraphicsHandles.cpp\nleak:editor/CairoBindingTable.cpp\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    confinedFolder();
    if (fuzzSeedFolder()) writeSeeds();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const bool compressed = in.byte() & 1;
    const uint32_t unpackedLength = compressed ? in.u32() % kLargestImage : 0;
    const std::vector<uint8_t> image = in.bytes(in.u32() % kLargestImage);
    const FuzzInput calls = in;

    // What the loader will see once the image is unpacked.
    std::vector<uint8_t> content;
    bool unpacks = !compressed;
    if (compressed) {
        content.resize(unpackedLength);
        uLongf length = unpackedLength;
        unpacks = uncompress(content.data(), &length, image.data(), uLong(image.size())) == Z_OK &&
                  length == unpackedLength;
    } else {
        content = image;
    }

    // A budgeted run first, for an image that would run script code.
    if (unpacks) {
        std::vector<uint8_t> copy;
        if (!budgetedCopy(content, copy)) return 0;
        if (!copy.empty()) {
            EditorScriptImage twin{nullptr, 0, copy.data(), uint32_t(copy.size()), 0};
            runEditor(twin, calls);
            if (fuzzbudget::spent()) return 0;
        }
    }

    // The image itself.
    std::vector<uint8_t> buffer(compressed ? unpackedLength : image.size());
    if (!compressed) copyBytes(buffer.data(), image);
    EditorScriptImage real{compressed ? image.data() : nullptr, uint32_t(image.size()), buffer.data(),
                           uint32_t(buffer.size()), compressed ? 1 : 0};
    runEditor(real, calls);
    return 0;
}
