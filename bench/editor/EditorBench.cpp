// initScript split into its phases (open the interpreter, register what the
// script may use, load and run the script with its "init", the first paint),
// then the steady state: one paint, one event call.
#include <benchmark/benchmark.h>

#include "editor/AudioPluginEditor.h"
#include "editor/EditorScript.h"
#include "editor/ScriptCall.h"
#include "editor/ScriptHost.h"

namespace {

void loadBuiltInScript(HSQUIRRELVM v) {
    inflateEditorScript();
    const EditorScriptImage& image = editorScriptImage();
    loadEditorScript(v, image.buffer, static_cast<int32_t>(image.unpackedLength));
    ScriptCall init(v, "init", {}, false);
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
        loadBuiltInScript(v);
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
        loadBuiltInScript(v);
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
}
BENCHMARK(InitScriptWhole)->Unit(benchmark::kMicrosecond);

void Paint(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    editor.initScript();
    for (auto _ : state) editor.paint();
    editor.closeScript();
}
BENCHMARK(Paint)->Unit(benchmark::kMicrosecond);

void EventCall(benchmark::State& state) {
    AudioPluginEditor editor(nullptr);
    editor.initScript();
    int x = 0;
    for (auto _ : state) editor.mouseMove(x++ & 255, 100);
    editor.closeScript();
}
BENCHMARK(EventCall)->Unit(benchmark::kMicrosecond);

}  // namespace
