// Compiles arbitrary source and runs what compiles, within an execution
// budget: no input may crash, hang or leak.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "sqstdlib.h"
#include "sqvm.h"

static void Quiet(HSQUIRRELVM, const SQChar *, ...) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HSQUIRRELVM v = sq_open(256);
    sq_setprintfunc(v, Quiet);
    _ss(v)->_budget = 20000;
    _ss(v)->_maxbuild = 1 << 16;
    if (SQ_SUCCEEDED(sq_compilebuffer(v, (const SQChar *)data, (SQInteger)size, "fuzz", SQFalse))) {
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQFalse);
    }
    sq_close(v);
    return 0;
}
