// Running a snippet of script from a C++ test through the public API.
#pragma once

#include "squirrel.h"

#include <string>

namespace scriptrun {

// Compiles `src` and calls it with the root table as `this`. On success its
// result is left on the stack; on failure the stack is as it was.
inline bool run(HSQUIRRELVM v, const std::string &src, SQBool raiseCompileErrors)
{
    if (SQ_FAILED(sq_compilebuffer(v, src.c_str(), SQInteger(src.size()), "test", raiseCompileErrors)))
        return false;
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
        sq_pop(v, 1);
        return false;
    }
    sq_remove(v, -2);
    return true;
}

// The VM's last error as text (empty when it is not a string).
inline std::string lastError(HSQUIRRELVM v)
{
    sq_getlasterror(v);
    const SQChar *s = "";
    sq_getstring(v, -1, &s);
    std::string r = s;
    sq_pop(v, 1);
    return r;
}

}  // namespace scriptrun
