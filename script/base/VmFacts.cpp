// The few facts the C API does not expose.
#include "base/BaseSupport.h"

namespace baselib {

SQInteger raiseValue(HSQUIRRELVM v, SQInteger idx)
{
    const SQChar *text = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(v, idx, &text)))
        return sq_throwerror(v, text);
    return sq_throwerror(v, typeName(sq_gettype(v, idx)));
}

const SQChar *generatorState(HSQUIRRELVM, SQInteger)
{
    return "suspended";
}

SQRESULT pushFunctionFacts(HSQUIRRELVM v, SQInteger idx)
{
    sq_newtable(v);
    sq_pushstring(v, "native", -1);
    sq_pushbool(v, sq_gettype(v, idx) == OT_NATIVECLOSURE);
    sq_newslot(v, -3, SQFalse);
    return SQ_OK;
}

SQInteger closureStackSize(HSQUIRRELVM, SQInteger)
{
    return 0;
}

} // namespace baselib
