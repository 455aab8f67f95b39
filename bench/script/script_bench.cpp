// Interpreter speed on the benchmark programs beside this file; the same
// programs in Lua 5.4 are timed by compare_lua.sh for the yardstick.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "sqstdlib.h"

namespace {

// Print callback that drops everything, so a program's output adds no console work to the timing.
void Discard(HSQUIRRELVM, const SQChar *, ...) {}

// Reads SCRIPT_BENCH_DIR/name.nut and compiles it once. Each iteration then calls the compiled
// closure with the root table as its this, so only running is timed, not compiling.
void RunProgram(benchmark::State &state, const char *name)
{
    std::ifstream in(std::string(SCRIPT_BENCH_DIR) + "/" + name + ".nut");
    if (!in) {
        // an empty program would compile and time nothing
        state.SkipWithError("program not found");
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string src = ss.str();
    HSQUIRRELVM v = sq_open(1024);
    sq_setprintfunc(v, Discard);
    // The string library goes into the root table. The pop then removes the root table and leaves
    // the stack as it was.
    sq_pushroottable(v);
    sqstd_register_stringlib(v);
    sq_pop(v, 1);
    // On success the compiled closure sits at the top of the stack and stays there for every
    // iteration.
    if (SQ_FAILED(sq_compilebuffer(v, src.c_str(), (SQInteger)src.size(), name, SQTrue))) {
        state.SkipWithError("compile failed");
        sq_close(v);
        return;
    }
    for (auto _ : state) {
        // The call is made on a copy of the closure. sq_call pops the argument but not the
        // function, so the pop below removes only the copy, and the original stays at -1 for the
        // next round.
        sq_push(v, -1);
        sq_pushroottable(v);
        const bool ran = SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQFalse));
        sq_pop(v, 1);
        if (!ran) {
            state.SkipWithError("run failed");
            // Stop at the first failing run; repeating it would only time errors.
            break;
        }
    }
    // Closing the VM also frees the closure still on its stack.
    sq_close(v);
}

}  // namespace

BENCHMARK_CAPTURE(RunProgram, fib, "fib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, loop, "loop")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, tables, "tables")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, strings, "strings")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, methods, "methods")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, closures, "closures")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, arrays, "arrays")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, generators, "generators")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunProgram, foreach, "foreach")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
