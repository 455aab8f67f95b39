#include "FuzzBudget.h"
#include "MemoryStream.h"

#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "stream/ClosureStream.h"
#include "TickRewrite.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace fuzzbudget {
namespace {

// Not a name a script can spell, so only the rewrite calls it.
const char kTickName[] = "\x01tick";

// Largest size a guarded native may be asked to build.
constexpr SQInteger kMaxBuild = 1 << 16;

int ticksLeft = 0;

void quiet(HSQUIRRELVM, const SQChar*, ...) {}

// A script can double a string on every tick, so the heap in use is bounded
// too (as the sanitizer runtime counts it, else as the C library does).
constexpr size_t kMaxHeapInUse = size_t(256) << 20;

size_t heapInUse() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

SQInteger tick(HSQUIRRELVM v) {
  if (ticksLeft <= 0) return sq_throwerror(v, "fuzz budget spent");
  if (heapInUse() > kMaxHeapInUse) return sq_throwerror(v, "fuzz memory budget spent");
  ticksLeft--;
  return 0;
}

using memstream::Cursor;
using memstream::fromBytes;
using memstream::toBytes;

// ---------------------------------------------------------------------------
// Guards on natives

// Calls the original native (free variable) unless an integer argument is
// too large to build.
SQInteger sizeGuard(HSQUIRRELVM v) {
  const SQInteger top = sq_gettop(v);  // arguments 1 .. top-1, original at top
  for (SQInteger i = 2; i < top; i++) {
    SQInteger n;
    if (sq_gettype(v, i) == OT_INTEGER && SQ_SUCCEEDED(sq_getinteger(v, i, &n)) && n > kMaxBuild)
      return sq_throwerror(v, "too large for a fuzz run");
  }
  sq_push(v, top);
  for (SQInteger i = 1; i < top; i++) sq_push(v, i);
  if (SQ_FAILED(sq_call(v, top - 1, SQTrue, SQFalse))) return SQ_ERROR;
  return 1;
}

// Calls the original compilestring (free variable) and budgets what it made.
SQInteger compileGuard(HSQUIRRELVM v) {
  const SQInteger top = sq_gettop(v);
  sq_push(v, top);
  for (SQInteger i = 1; i < top; i++) sq_push(v, i);
  if (SQ_FAILED(sq_call(v, top - 1, SQTrue, SQFalse))) return SQ_ERROR;
  if (!budgetTop(v)) return sq_throwerror(v, "cannot budget the compiled closure");
  return 1;
}

// Wraps the slot `name` of the table on top in `guard`, which gets the
// original as its free variable.
void guard(HSQUIRRELVM v, const char* name, SQFUNCTION guardFunction) {
  sq_pushstring(v, name, -1);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_rawget(v, -3))) {
    sq_pop(v, 1);
    return;
  }
  sq_newclosure(v, guardFunction, 1);
  sq_rawset(v, -3);
}

}  // namespace

void prepare(HSQUIRRELVM v, int ticks) {
  ticksLeft = ticks;
  sq_setprintfunc(v, quiet);
  sq_pushroottable(v);
  sq_pushstring(v, kTickName, -1);
  sq_newclosure(v, tick, 0);
  sq_newslot(v, -3, SQFalse);
  guard(v, "array", sizeGuard);
  guard(v, "compilestring", compileGuard);
  sq_pop(v, 1);
  sq_getdefaultdelegate(v, OT_ARRAY);
  guard(v, "resize", sizeGuard);
  sq_pop(v, 1);
}

bool budgetTop(HSQUIRRELVM v) {
  std::vector<uint8_t> plain;
  if (SQ_FAILED(sq_writeclosure(v, toBytes, &plain))) return false;
  Cursor in{plain};
  std::string error;
  auto draft = readClosureStream(fromBytes, &in, error);
  if (!draft || !addTicks(*draft, kTickName)) return false;
  std::vector<uint8_t> budgeted;
  if (!writeClosureStream(*draft, toBytes, &budgeted, error)) return false;
  Cursor again{budgeted};
  if (SQ_FAILED(sq_readclosure(v, fromBytes, &again))) return false;
  sq_remove(v, -2);
  return true;
}

void runTop(HSQUIRRELVM v) {
  sq_pushroottable(v);
  sq_call(v, 1, SQFalse, SQFalse);
  sq_pop(v, 1);
}

}  // namespace fuzzbudget
