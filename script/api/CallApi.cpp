// Calls from the host, errors, and what hosts learn about running code.
#include "api/ApiSupport.h"

using api::fail;
using api::valueAt;

// The callee lies below the `params` arguments; it stays on the stack.
SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror)
{
    if (params < 0 || !api::haveValues(v, params + 1))
        return SQ_ERROR;
    const Value callee = valueAt(v, -params - 1);
    Value result;
    if (!v->call(callee, params, result, raiseerror != 0))
        return SQ_ERROR;
    // a call that suspended the VM answers the value handed to suspend
    if (retval)
        v->push(std::move(result));
    return SQ_OK;
}

SQRESULT sq_resume(HSQUIRRELVM v, SQBool retval, SQBool raiseerror)
{
    const Value generator = valueAt(v, -1);
    if (generator.type() != OT_GENERATOR)
        return fail(v, "only generators can be resumed");
    Value result;
    if (!v->resume(generator, result, raiseerror != 0))
        return SQ_ERROR;
    if (retval)
        v->push(std::move(result));
    return SQ_OK;
}

const SQChar* sq_getlocal(HSQUIRRELVM v, SQUnsignedInteger level, SQUnsignedInteger idx)
{
    Value local;
    const char* name = v->localVariable(level, idx, local);
    if (name)
        v->push(std::move(local));
    return name;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err)
{
    return fail(v, err ? err : "");
}

void sq_reseterror(HSQUIRRELVM v)
{
    v->resetError();
}

void sq_getlasterror(HSQUIRRELVM v)
{
    Value error = v->lastError;
    v->push(std::move(error));
}

SQRESULT sq_stackinfos(HSQUIRRELVM v, SQInteger level, SQStackInfos* si)
{
    return v->stackInfo(level, *si) ? SQ_OK : SQ_ERROR;
}
