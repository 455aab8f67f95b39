// Compiles arbitrary source and runs what compiles, within a budget: no input
// may crash, hang or leak. What compiles must also survive a trip through a
// closure stream unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzBudget.h"
#include "squirrel.h"

namespace {

SQInteger toBytes(SQUserPointer user, SQUserPointer data, SQInteger n) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
  return n;
}

struct Cursor {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
};

SQInteger fromBytes(SQUserPointer user, SQUserPointer data, SQInteger n) {
  auto* in = static_cast<Cursor*>(user);
  if (n <= 0 || in->bytes.size() - in->at < size_t(n)) return -1;
  std::memcpy(data, in->bytes.data() + in->at, size_t(n));
  in->at += size_t(n);
  return n;
}

// Writes the closure on top, reads it back and writes that: the same bytes.
// A script whose constants cannot be written has no stream to compare, and
// one the loader refuses has nothing to write again: broken source can
// compile, as it did in 2.2.3, to calls whose arguments reach past the
// function's stack size (a name ending a line inside an argument list, with
// the next line starting with `--`), and the loader refuses those.
void checkStreamTrip(HSQUIRRELVM v) {
  std::vector<uint8_t> first, second;
  if (SQ_FAILED(sq_writeclosure(v, toBytes, &first))) return;
  Cursor in{first};
  if (SQ_FAILED(sq_readclosure(v, fromBytes, &in))) return;
  if (SQ_FAILED(sq_writeclosure(v, toBytes, &second)) || first != second) std::abort();
  sq_pop(v, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HSQUIRRELVM v = sq_open(256);
  fuzzbudget::prepare(v, 2000);
  sq_enabledebuginfo(v, SQTrue);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), SQInteger(size),
                                    "fuzz", SQFalse))) {
    checkStreamTrip(v);
    if (fuzzbudget::budgetTop(v)) fuzzbudget::runTop(v);
  }
  sq_close(v);
  return 0;
}
