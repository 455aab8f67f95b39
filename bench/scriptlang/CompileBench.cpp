// How fast source turns into drafts: a toolkit-like script of classes,
// methods, loops and tables, a few hundred kilobytes long.
#include "lang/Compile.h"
#include "sqstdio.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// The benchmark's scripts embed no files.
SQFILE sqstd_fopen(const SQChar*, const SQChar*) { return nullptr; }
// These replace the standard file functions, so a script that opens a file gets none: open gives
// null, reads give 0 bytes, and seek and tell give -1.
SQInteger sqstd_fread(SQUserPointer, SQInteger, SQInteger, SQFILE) { return 0; }
SQInteger sqstd_fseek(SQFILE, SQInteger, SQInteger) { return -1; }
SQInteger sqstd_ftell(SQFILE) { return -1; }
SQInteger sqstd_fclose(SQFILE) { return 0; }

namespace {

// A scope with no constants. Every name and member lookup misses and every definition is dropped,
// so each compile starts from the same empty scope.
class NoConstants : public ConstantScope {
 public:
  Found find(const std::string&, DraftValue&) override { return Found::None; }
  bool findMember(const std::string&, const std::string&, DraftValue&) override { return false; }
  void defineValue(const std::string&, const DraftValue&) override {}
  void defineTable(const std::string&, const std::vector<std::pair<std::string, DraftValue>>&) override {}
};

// One unit of the script. Each %d is the unit's index, which makes the class and helper names
// unique, and %% comes out as a single % so the script keeps its modulo.
const char* const kUnit = R"(
class Widget%d extends Base </ kind = "widget", order = %d /> {
  x = 0; y = 0; width = 10; height = 10; children = null
  constructor(owner, rect = null) {
    children = []
    if (rect != null) { x = rect.x; y = rect.y; width = rect.w; height = rect.h }
    owner.add(this)
  }
  function contains(px, py) { return px >= x && px < x + width && py >= y && py < y + height }
  function draw(g) {
    foreach (i, child in children) {
      if (!child.visible) continue
      g.save(); g.translate(child.x, child.y); child.draw(g); g.restore()
    }
    var label = "w" + %d + ":" + width + "x" + height
    switch (state) { case 0: g.text(label); break; case 1: g.fill(0xFF00FF); default: g.stroke() }
  }
  static function make(n) { var list = []; for (var i = 0; i < n; i++) list.append(Widget%d(null)); return list }
}
function helper%d(a, b, ...) : (limit) {
  var t = { count = vargc, first = vargc > 0 ? vargv[0] : null, [a] = b }
  try { t.count += a * b - (a %% 3) << 1 } catch (e) { ::print(e) }
  while (t.count > limit) t.count /= 2
  return t
}
)";

// Joins that many formatted units. With 300, the source holds the classes Widget0 to Widget299 and
// the functions helper0 to helper299.
std::string makeSource(int units) {
  std::string out;
  char buffer[4096];
  for (int i = 0; i < units; ++i) {
    std::snprintf(buffer, sizeof buffer, kUnit, i, i, i, i, i);
    out += buffer;
  }
  return out;
}

// Read position into a string the cursor does not own; the string must outlive it.
struct Cursor {
  const std::string* text;
  size_t at;
};

// Returns the next byte as an unsigned value. At the end it returns 0, which Squirrel's lexer
// readers use to mean end of input.
SQInteger readByte(SQUserPointer p) {
  auto* c = static_cast<Cursor*>(p);
  return c->at < c->text->size() ? static_cast<unsigned char>((*c->text)[c->at++]) : 0;
}

void CompileToolkitScript(benchmark::State& state) {
  const std::string source = makeSource(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The scope, the error and the cursor are made fresh on each iteration, so every compile
    // starts at byte 0 with nothing left over.
    NoConstants constants;
    CompileError error;
    Cursor cursor{&source, 0};
    // The second benchmark argument, when nonzero, is passed as true for the compiler's flag.
    auto draft = compileScript(readByte, &cursor, "bench", state.range(1) != 0, constants, error);
    if (!draft) state.SkipWithError(error.message.c_str());
    benchmark::DoNotOptimize(draft);
  }
  // Bytes are source bytes per compile times iterations, so the rate reads as source bytes
  // compiled per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}
// The same 300-unit source, compiled once with the flag off and once with it on.
BENCHMARK(CompileToolkitScript)->Args({300, 0})->Args({300, 1})->Unit(benchmark::kMillisecond);

}  // namespace
