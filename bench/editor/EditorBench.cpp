// The editor running the built-in script: initScript (unpacked image, main
// body, init, first paint), a paint that redraws the whole panel, a paint
// with nothing to redraw and an idle tick. The image's sizes and prototype
// count are reported as counters of the initScript run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AudioPluginFinal.h"
#include "editor/AudioPluginEditor.h"
#include "editor/EditorScript.h"
#include "squirrel.h"
#include "stream/ClosureStream.h"
#include "tests/script/MemoryStream.h"

namespace {

class QuietInstrument : public AudioPluginBase {};
using QuietPlugin = AudioPluginFinal<QuietInstrument>;

int countPrototypes(const FunctionDraft& function) {
    int count = 1;
    for (const auto& nested : function.functions) count += countPrototypes(*nested);
    return count;
}

// An editor with the script loaded and its first paint done.
struct OpenEditor {
    QuietPlugin instrument;
    AudioPluginEditor editor{&instrument};
    OpenEditor() { editor.initScript(); }
    ~OpenEditor() { editor.closeScript(); }

    // Marks the whole panel for repainting, as a change of every widget would.
    void updateAll() {
        HSQUIRRELVM v = editor.vm;
        SQInteger top = sq_gettop(v);
        sq_pushroottable(v);
        sq_pushstring(v, "mainWidget", -1);
        sq_get(v, -2);
        sq_pushstring(v, "update", -1);
        sq_get(v, -2);
        sq_push(v, -2);
        sq_call(v, 1, SQFalse, SQTrue);
        sq_settop(v, top);
    }
};

void BM_InitScript(benchmark::State& state) {
    OpenEditor open;
    for (auto _ : state) open.editor.initScript();

    const EditorScriptImage& image = editorScriptImage();
    std::vector<uint8_t> bytes(image.buffer, image.buffer + image.unpackedLength);
    memstream::Cursor cursor{bytes};
    std::string error;
    std::unique_ptr<FunctionDraft> main = readClosureStream(memstream::fromBytes, &cursor, error);
    state.counters["packed_bytes"] = image.packedSize;
    state.counters["unpacked_bytes"] = image.unpackedLength;
    state.counters["prototypes"] = main ? countPrototypes(*main) : 0;
}
BENCHMARK(BM_InitScript)->Unit(benchmark::kMillisecond);

void BM_FullPaint(benchmark::State& state) {
    OpenEditor open;
    for (auto _ : state) {
        open.updateAll();
        open.editor.paint();
        benchmark::DoNotOptimize(open.editor.pixels);
    }
}
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMicrosecond);

void BM_PaintNothingChanged(benchmark::State& state) {
    OpenEditor open;
    for (auto _ : state) open.editor.paint();
}
BENCHMARK(BM_PaintNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_IdleTick(benchmark::State& state) {
    OpenEditor open;
    for (auto _ : state) open.editor.tick();
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
