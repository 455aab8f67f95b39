// initScript split into its phases (open the interpreter, register what the
// script may use, load and run the script with its "init", the first paint),
// then the steady state: a paint with nothing to redraw, a paint of the whole
// panel, an idle tick, one event call. The whole initScript also reports the
// built-in image's sizes and prototype count. Last, the preset store lists a
// user folder that links back up into itself.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/AudioPluginEditor.h"
#include "editor/EditorScript.h"
#include "editor/PluginPresets.h"
#include "editor/ScriptHost.h"
#include "stream/ClosureStream.h"
#include "tests/script/support/MemoryStream.h"

namespace {

int countPrototypes(const FunctionDraft& function) {
    int count = 1;
    for (const auto& nested : function.functions) count += countPrototypes(*nested);
    return count;
}

// Asks the panel's main widget to repaint all of itself, as a change of
// every widget on it would.
void updateWholePanel(HSQUIRRELVM v) {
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

void InitScriptOpen(benchmark::State& state) {
    for (auto _ : state) {
        HSQUIRRELVM v = openEditorInterpreter();
        benchmark::DoNotOptimize(v);
        state.PauseTiming();
        sq_close(v);
        state.ResumeTiming();
    }
}
BENCHMARK(InitScriptOpen)->Unit(benchmark::kMicrosecond);

void InitScriptRegister(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        HSQUIRRELVM v = openEditorInterpreter();
        state.ResumeTiming();
        registerEditorInterface(v, &editor);
        state.PauseTiming();
        sq_close(v);
        state.ResumeTiming();
    }
}
BENCHMARK(InitScriptRegister)->Unit(benchmark::kMicrosecond);

void InitScriptLoad(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        HSQUIRRELVM v = openEditorInterpreter();
        registerEditorInterface(v, &editor);
        state.ResumeTiming();
        runEditorScript(v);
        state.PauseTiming();
        sq_close(v);
        state.ResumeTiming();
    }
}
BENCHMARK(InitScriptLoad)->Unit(benchmark::kMicrosecond);

void InitScriptFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto* editor = new AudioPluginEditor(nullptr);
        HSQUIRRELVM v = openEditorInterpreter();
        registerEditorInterface(v, editor);
        runEditorScript(v);
        editor->vm = v;
        state.ResumeTiming();
        editor->paint();
        state.PauseTiming();
        editor->closeScript();
        delete editor;
        state.ResumeTiming();
    }
}
BENCHMARK(InitScriptFirstPaint)->Unit(benchmark::kMicrosecond);

void InitScriptWhole(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    for (auto _ : state) editor.initScript();
    editor.closeScript();

    const EditorScriptImage& image = editorScriptImage();
    std::vector<uint8_t> bytes(image.buffer, image.buffer + image.unpackedLength);
    memstream::Cursor cursor{bytes};
    std::string error;
    std::unique_ptr<FunctionDraft> main = readClosureStream(memstream::fromBytes, &cursor, error);
    state.counters["packed_bytes"] = image.packedSize;
    state.counters["unpacked_bytes"] = image.unpackedLength;
    state.counters["prototypes"] = main ? countPrototypes(*main) : 0;
}
BENCHMARK(InitScriptWhole)->Unit(benchmark::kMicrosecond);

void Paint(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    editor.initScript();
    for (auto _ : state) editor.paint();
    editor.closeScript();
}
BENCHMARK(Paint)->Unit(benchmark::kMicrosecond);

void PaintWholePanel(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    editor.initScript();
    for (auto _ : state) {
        updateWholePanel(editor.vm);
        editor.paint();
    }
    editor.closeScript();
}
BENCHMARK(PaintWholePanel)->Unit(benchmark::kMicrosecond);

void IdleTick(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    editor.initScript();
    for (auto _ : state) editor.tick();
    editor.closeScript();
}
BENCHMARK(IdleTick)->Unit(benchmark::kMicrosecond);

void EventCall(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    editor.initScript();
    int x = 0;
    for (auto _ : state) editor.mouseMove(x++ & 255, 100);
    editor.closeScript();
}
BENCHMARK(EventCall)->Unit(benchmark::kMicrosecond);

// A user folder with two presets and twelve links back up to itself: the
// listing is the two presets.
void PresetListingThroughLinks(benchmark::State& state) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zelvane-preset-bench-XXXXXX";
    fs::path base = mkdtemp(pattern);
    setPresetRoot((base / "Shared Items").string() + "/");
    fs::path folder = base / "Shared Items" / "VstPresets" / "Keys";
    fs::create_directories(folder / "Bank");
    for (const char* file : {"Soft", "Bank/Hard"}) std::ofstream(folder / file) << file;
    for (int i = 0; i < 12; ++i) fs::create_directory_symlink(folder, folder / ("up" + std::to_string(i)));
    PluginPresets store("Keys", nullptr, 0);
    size_t listed = 0;
    for (auto _ : state) listed = store.userPresets().size();
    state.counters["listed"] = static_cast<double>(listed);
    setPresetRoot("/Shared Items/");
    fs::remove_all(base);
}
BENCHMARK(PresetListingThroughLinks)->Unit(benchmark::kMillisecond);

}  // namespace
