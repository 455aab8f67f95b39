/*
 * The constructor records the stack top, looks the name up in the root table, and calls the
 * function with the root table and the arguments pushed after it. The result readers inspect the
 * value left on top, and the destructor cuts the stack back to the recorded top.
 */
#include "editor/ScriptCall.h"

#include <climits>
#include <cmath>

namespace {

void pushArg(HSQUIRRELVM vm, const ScriptArg& arg) {
    switch (arg.type) {
    case ScriptArg::Type::Integer: sq_pushinteger(vm, arg.integer); break;
    case ScriptArg::Type::Float: sq_pushfloat(vm, arg.real); break;
    case ScriptArg::Type::String: sq_pushstring(vm, arg.text, -1); break;
    }
}

}  // namespace

ScriptCall::ScriptCall(HSQUIRRELVM vm, const char* name, std::initializer_list<ScriptArg> args, bool wantResult)
    : vm(vm), top(sq_gettop(vm)) {
    sq_pushroottable(vm);
    sq_pushstring(vm, name, -1);
    if (SQ_FAILED(sq_get(vm, -2))) {
        if (SQPRINTFUNCTION print = sq_getprintfunc(vm))
            print(vm, "\nAN ERROR HAS OCCURED [the index '%s' does not exist]\n", name);
        // The root table is still pushed here and hasResult stays false; the destructor's settop
        // removes the root table.
        return;
    }
    sq_pushroottable(vm);
    for (const ScriptArg& arg : args) pushArg(vm, arg);
    // The root table counts as the first parameter, so two arguments make 3.
    SQInteger params = static_cast<SQInteger>(args.size()) + 1;
    // The final SQTrue sends errors to the installed handler. hasResult is true only when a result
    // was asked for and the call succeeded.
    hasResult = SQ_SUCCEEDED(sq_call(vm, params, wantResult ? SQTrue : SQFalse, SQTrue)) && wantResult;
}

ScriptCall::~ScriptCall() { sq_settop(vm, top); }

int ScriptCall::integerResult(int fallback) const {
    if (!hasResult) return fallback;
    switch (sq_gettype(vm, -1)) {
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(vm, -1, &i);
        return i;
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(vm, -1, &f);
        if (std::isnan(f)) return fallback;
        // Truncated toward zero; values beyond the int range stop at its ends.
        if (f >= 2147483648.0f) return INT_MAX;
        if (f <= -2147483648.0f) return INT_MIN;
        return static_cast<int>(f);
    }
    default: return fallback;
    }
}

bool ScriptCall::boolResult() const {
    if (!hasResult || sq_gettype(vm, -1) != OT_BOOL) return false;
    SQBool b = SQFalse;
    sq_getbool(vm, -1, &b);
    return b != SQFalse;
}
