// Reads arbitrary bytes as a closure stream and runs what loads, within a
// budget, with the standard libraries the editor opens (files confined to a
// scratch folder): no input may crash, hang, leak or allocate beyond what it
// delivers.
// Whatever loads must write back to as many bytes as were read, and read
// back to itself.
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

struct Input {
  const uint8_t* data;
  size_t size, at;
};

SQInteger readInput(SQUserPointer user, SQUserPointer into, SQInteger n) {
  Input* in = static_cast<Input*>(user);
  if (n <= 0) std::abort();  // the reader never asks for nothing
  if (in->size - in->at < size_t(n)) return -1;
  std::memcpy(into, in->data + in->at, size_t(n));
  in->at += size_t(n);
  return n;
}

// The closure on top, written, read and written again. Only the flags
// words' unused bits may differ from the input.
void checkStreamTrip(HSQUIRRELVM v, size_t bytesRead) {
  std::vector<uint8_t> again, third;
  if (SQ_FAILED(sq_writeclosure(v, toBytes, &again)) || again.size() != bytesRead) std::abort();
  Cursor in{again};
  if (SQ_FAILED(sq_readclosure(v, fromBytes, &in))) std::abort();
  if (SQ_FAILED(sq_writeclosure(v, toBytes, &third)) || third != again) std::abort();
  sq_pop(v, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = fuzzbudget::scratchFolder("zelvane-readclosure-fuzz");
  HSQUIRRELVM v = sq_open(256);
  fuzzbudget::prepare(v, 2000);
  fuzzbudget::registerLibraries(v);
  fuzzbudget::confineLibraries(v, folder);
  Input in{data, size, 0};
  const SQInteger top = sq_gettop(v);
  if (SQ_SUCCEEDED(sq_readclosure(v, readInput, &in))) {
    checkStreamTrip(v, in.at);
    if (fuzzbudget::budgetTop(v)) fuzzbudget::runTop(v);
  } else if (sq_gettop(v) != top) {
    std::abort();  // a failed read pushes nothing
  }
  sq_close(v);
  return 0;
}
