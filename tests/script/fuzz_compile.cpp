// Compiles arbitrary source and runs what compiles, within a budget: no input
// may crash, hang or leak.
#include <cstddef>
#include <cstdint>

#include "FuzzBudget.h"
#include "squirrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HSQUIRRELVM v = sq_open(256);
  fuzzbudget::prepare(v, 2000);
  sq_enabledebuginfo(v, SQTrue);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, reinterpret_cast<const SQChar*>(data), SQInteger(size),
                                    "fuzz", SQFalse))) {
    if (fuzzbudget::budgetTop(v)) fuzzbudget::runTop(v);
  }
  sq_close(v);
  return 0;
}
