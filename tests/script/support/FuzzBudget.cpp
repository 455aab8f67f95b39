#include "FuzzBudget.h"
#include "MemoryStream.h"

#include <malloc.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "sqstdblob.h"
#include "sqstdio.h"
#include "sqstdmath.h"
#include "sqstdstring.h"
#include "sqstdsystem.h"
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

// ---------------------------------------------------------------------------
// Confined libraries

std::string confinedFolder;

// A script's file name as a name inside the confined folder: separators
// become '_', so nothing reaches above it; "." and ".." get a prefix. The
// empty name stays the folder itself.
std::string confinedPath(const char* name) {
  std::string base(name);
  for (char& c : base)
    if (c == '/' || c == '\\') c = '_';
  if (base == "." || base == "..") base = "_" + base;
  return confinedFolder + "/" + base;
}

// Calls the original native (the first free variable) with the string
// arguments the mask (the second) marks turned into confined paths.
SQInteger pathGuard(HSQUIRRELVM v) {
  const SQInteger top = sq_gettop(v);  // arguments 1 .. top-2, mask, original
  SQInteger mask = 0;
  sq_getinteger(v, top - 1, &mask);
  sq_push(v, top);
  for (SQInteger i = 1; i < top - 1; i++) {
    const SQChar* name = nullptr;
    if ((mask >> i & 1) && sq_gettype(v, i) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, i, &name)))
      sq_pushstring(v, confinedPath(name).c_str(), -1);
    else
      sq_push(v, i);
  }
  if (SQ_FAILED(sq_call(v, top - 2, SQTrue, SQFalse))) return SQ_ERROR;
  return 1;
}

// loadfile, confined, with what it compiled budgeted.
SQInteger loadGuard(HSQUIRRELVM v) {
  if (pathGuard(v) == SQ_ERROR) return SQ_ERROR;
  if (sq_gettype(v, -1) == OT_CLOSURE && !budgetTop(v)) return sq_throwerror(v, "cannot budget the loaded closure");
  return 1;
}

// dofile as loadfile (guarded) and a call with the caller's `this`.
SQInteger runFileGuard(HSQUIRRELVM v) {
  const SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushstring(v, "loadfile", -1);
  if (SQ_FAILED(sq_get(v, -2))) return sq_throwerror(v, "no loadfile");
  sq_push(v, 1);
  for (SQInteger i = 2; i <= top; i++) sq_push(v, i);
  if (SQ_FAILED(sq_call(v, top, SQTrue, SQFalse))) return SQ_ERROR;
  sq_push(v, 1);
  if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) return SQ_ERROR;
  return 1;
}

// Replaces the slot `name` of the table on top by `guard` over the original
// and, for pathGuard, the mask of path arguments.
void guardPaths(HSQUIRRELVM v, const char* name, SQFUNCTION guardFunction, SQInteger mask) {
  sq_pushstring(v, name, -1);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_rawget(v, -3))) {
    sq_pop(v, 1);
    return;
  }
  sq_pushinteger(v, mask);
  sq_newclosure(v, guardFunction, 2);
  sq_rawset(v, -3);
}

// Wraps a method of the class in slot className of the table on top in
// sizeGuard (the class must not have made instances yet).
void guardMethod(HSQUIRRELVM v, const char* className, const char* method) {
  const SQInteger top = sq_gettop(v);
  sq_pushstring(v, className, -1);
  if (SQ_SUCCEEDED(sq_rawget(v, -2)) && sq_gettype(v, -1) == OT_CLASS) {
    sq_pushstring(v, method, -1);
    sq_pushstring(v, method, -1);
    if (SQ_SUCCEEDED(sq_rawget(v, -3))) {
      sq_newclosure(v, sizeGuard, 1);
      sq_newslot(v, -3, SQFalse);
    }
  }
  sq_settop(v, top);
}

void removeSlot(HSQUIRRELVM v, const char* name) {
  sq_pushstring(v, name, -1);
  sq_rawdeleteslot(v, -2, SQFalse);
}

}  // namespace

bool spent() { return ticksLeft <= 0; }

void registerLibraries(HSQUIRRELVM v) {
  sq_pushroottable(v);
  sqstd_register_bloblib(v);
  sqstd_register_iolib(v);
  sqstd_register_systemlib(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_pop(v, 1);
}

void confineLibraries(HSQUIRRELVM v, const std::string& folder) {
  confinedFolder = folder;
  const SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  guardPaths(v, "file", pathGuard, 1 << 2);
  guardPaths(v, "writeclosuretofile", pathGuard, 1 << 2);
  guardPaths(v, "loadfile", loadGuard, 1 << 2);
  guardPaths(v, "remove", pathGuard, 1 << 2);
  guardPaths(v, "rename", pathGuard, 1 << 2 | 1 << 3);
  sq_pushstring(v, "dofile", -1);
  sq_newclosure(v, runFileGuard, 0);
  sq_rawset(v, -3);
  for (const char* name : {"system", "exit", "stdin", "stdout", "stderr"}) removeSlot(v, name);
  guardMethod(v, "blob", "constructor");
  guardMethod(v, "blob", "resize");
  sq_settop(v, top);
}

std::string scratchFolder(const char* name) {
  static std::vector<std::string> folders;
  std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  if (folders.empty())
    std::atexit([] {
      std::error_code ignored;
      for (const std::string& f : folders) std::filesystem::remove_all(f, ignored);
    });
  folders.push_back(pattern);
  return pattern;
}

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
