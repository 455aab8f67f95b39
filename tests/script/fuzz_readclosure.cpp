// Reads arbitrary bytes as a closure stream and runs what loads, within a
// budget: no input may crash, hang, leak or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzBudget.h"
#include "squirrel.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, at;
};

SQInteger readInput(SQUserPointer user, SQUserPointer into, SQInteger n) {
  Input* in = static_cast<Input*>(user);
  if (n <= 0 || in->size - in->at < size_t(n)) return -1;
  std::memcpy(into, in->data + in->at, size_t(n));
  in->at += size_t(n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HSQUIRRELVM v = sq_open(256);
  fuzzbudget::prepare(v, 2000);
  Input in{data, size, 0};
  const SQInteger top = sq_gettop(v);
  if (SQ_SUCCEEDED(sq_readclosure(v, readInput, &in))) {
    if (fuzzbudget::budgetTop(v)) fuzzbudget::runTop(v);
  } else if (sq_gettop(v) != top) {
    std::abort();  // a failed read pushes nothing
  }
  sq_close(v);
  return 0;
}
