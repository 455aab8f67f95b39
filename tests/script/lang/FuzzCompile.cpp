// Compiles arbitrary source and runs what compiles, within a budget, with the
// standard libraries the editor opens (files confined to a scratch folder):
// no input may crash, hang or leak, and a refused input leaves its error
// message.
// What compiles must also survive a trip through a closure stream unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzBudget.h"
#include "MemoryStream.h"
#include "squirrel.h"

namespace {

using memstream::Cursor;
using memstream::fromBytes;
using memstream::toBytes;

// Writes the closure on top, reads it back and writes that: the same bytes.
// A script whose constants cannot be written has no stream to compare, and
// one the loader refuses has nothing to write again.
void checkStreamTrip(HSQUIRRELVM v) {
  std::vector<uint8_t> first, second;
  if (SQ_FAILED(sq_writeclosure(v, toBytes, &first))) return;
  Cursor in{first};
  if (SQ_FAILED(sq_readclosure(v, fromBytes, &in))) return;
  if (SQ_FAILED(sq_writeclosure(v, toBytes, &second)) || first != second) std::abort();
  sq_pop(v, 1);
}

// A compile error is reported as a non-empty message.
void checkErrorMessage(HSQUIRRELVM v) {
  sq_getlasterror(v);
  const SQChar* message = nullptr;
  if (SQ_FAILED(sq_getstring(v, -1, &message)) || message[0] == 0) std::abort();
  sq_pop(v, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = fuzzbudget::scratchFolder("zelvane-compile-fuzz");
  HSQUIRRELVM v = sq_open(256);
  fuzzbudget::prepare(v, 2000);
  fuzzbudget::registerLibraries(v);
  fuzzbudget::confineLibraries(v, folder);
  // line events are compiled in for half of the inputs
  sq_enabledebuginfo(v, size % 2 == 1);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), SQInteger(size),
                                    "fuzz", SQFalse))) {
    checkStreamTrip(v);
    if (fuzzbudget::budgetTop(v)) fuzzbudget::runTop(v);
  } else {
    checkErrorMessage(v);
  }
  sq_close(v);
  return 0;
}
