// Reads arbitrary bytes as a closure stream and runs what loads, within an
// execution budget: no input may crash, hang, leak or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sqstdlib.h"
#include "sqvm.h"

namespace {

struct Input {
    const uint8_t *data;
    size_t size, pos;
};

SQInteger Read(SQUserPointer up, SQUserPointer dst, SQInteger n)
{
    Input *in = static_cast<Input *>(up);
    if (n <= 0 || in->size - in->pos < (size_t)n) return -1;
    std::memcpy(dst, in->data + in->pos, (size_t)n);
    in->pos += (size_t)n;
    return n;
}

void Quiet(HSQUIRRELVM, const SQChar *, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    HSQUIRRELVM v = sq_open(256);
    sq_setprintfunc(v, Quiet);
    _ss(v)->_budget = 20000;
    _ss(v)->_maxbuild = 1 << 16;
    Input in{data, size, 0};
    if (SQ_SUCCEEDED(sq_readclosure(v, Read, &in))) {
        sq_pushroottable(v);
        sq_call(v, 1, SQFalse, SQFalse);
    }
    sq_close(v);
    return 0;
}
