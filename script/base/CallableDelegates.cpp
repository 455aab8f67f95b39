// Default delegates of functions, generators and threads.
#include "base/BaseLibrary.h"
#include "base/BaseSupport.h"

using namespace baselib;

namespace {

// Calls the receiver with the values from stack index 2 up (the first is
// `this`) and leaves the result on top.
SQInteger callWithStack(HSQUIRRELVM v, SQBool reportErrors)
{
    if (SQ_FAILED(sq_call(v, sq_gettop(v) - 1, SQTrue, reportErrors)))
        return SQ_ERROR;
    return 1;
}

// Calls the receiver with the items of the array at index 2 as its values.
SQInteger callWithArray(HSQUIRRELVM v, SQBool reportErrors)
{
    SQInteger count = sq_getsize(v, 2);
    sq_push(v, 1);
    for (SQInteger i = 0; i < count; ++i)
        pushItem(v, 2, i);
    if (SQ_FAILED(sq_call(v, count, SQTrue, reportErrors)))
        return SQ_ERROR;
    return 1;
}

SQInteger callReporting(HSQUIRRELVM v) { return callWithStack(v, SQTrue); }
SQInteger callQuietly(HSQUIRRELVM v) { return callWithStack(v, SQFalse); }
SQInteger callArrayReporting(HSQUIRRELVM v) { return callWithArray(v, SQTrue); }
SQInteger callArrayQuietly(HSQUIRRELVM v) { return callWithArray(v, SQFalse); }

SQInteger bindEnvironment(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_bindenv(v, 1)))
        return SQ_ERROR;
    return 1;
}

SQInteger describeFunction(HSQUIRRELVM v)
{
    if (SQ_FAILED(pushFunctionFacts(v, 1)))
        return SQ_ERROR;
    return 1;
}

SQInteger generatorStatus(HSQUIRRELVM v)
{
    sq_pushstring(v, generatorState(v, 1), -1);
    return 1;
}

HSQUIRRELVM receiverThread(HSQUIRRELVM v)
{
    HSQUIRRELVM thread = nullptr;
    if (SQ_FAILED(sq_getthread(v, 1, &thread)))
        return nullptr;
    return thread;
}

// Moves the thread's result to the caller, or its error when it failed.
// `before` is the thread's top before the run's values were pushed.
SQInteger finishThreadRun(HSQUIRRELVM v, HSQUIRRELVM thread, SQInteger before, SQRESULT outcome)
{
    if (SQ_FAILED(outcome))
        sq_getlasterror(thread);
    sq_move(v, thread, -1);
    sq_pop(thread, 1);
    // a finished thread keeps only its function, ready for the next call; a
    // run refused while suspended leaves the suspended one as it was
    if (sq_getvmstate(thread) == SQ_VMSTATE_IDLE)
        sq_settop(thread, 1);
    else if (SQ_FAILED(outcome))
        sq_settop(thread, before);
    return SQ_FAILED(outcome) ? raiseValue(v, -1) : 1;
}

SQInteger startThread(HSQUIRRELVM v)
{
    HSQUIRRELVM thread = receiverThread(v);
    if (!thread)
        return sq_throwerror(v, "wrong parameter");
    SQInteger top = sq_gettop(v);
    SQInteger before = sq_gettop(thread);
    sq_pushroottable(thread);
    for (SQInteger i = 2; i <= top; ++i)
        sq_move(thread, v, i);
    // an error escaping the call is the caller's to handle: it is raised there
    // without a report (wakeup, below, reports it first)
    return finishThreadRun(v, thread, before, sq_call(thread, top, SQTrue, SQFalse));
}

SQInteger wakeThread(HSQUIRRELVM v)
{
    HSQUIRRELVM thread = receiverThread(v);
    if (!thread)
        return sq_throwerror(v, "wrong parameter");
    switch (sq_getvmstate(thread)) {
    case SQ_VMSTATE_IDLE: return sq_throwerror(v, "cannot wakeup a idle thread");
    case SQ_VMSTATE_RUNNING: return sq_throwerror(v, "cannot wakeup a running thread");
    default: break;
    }
    SQInteger before = sq_gettop(thread);
    bool handsValue = sq_gettop(v) > 1;
    if (handsValue)
        sq_move(thread, v, 2);
    return finishThreadRun(v, thread, before,
                           sq_wakeupvm(thread, handsValue, SQTrue, SQTrue, SQFalse));
}

SQInteger threadStatus(HSQUIRRELVM v)
{
    HSQUIRRELVM thread = receiverThread(v);
    const SQChar *state = "internal VM error";
    switch (thread ? sq_getvmstate(thread) : -1) {
    case SQ_VMSTATE_IDLE: state = "idle"; break;
    case SQ_VMSTATE_RUNNING: state = "running"; break;
    case SQ_VMSTATE_SUSPENDED: state = "suspended"; break;
    default: return sq_throwerror(v, state);
    }
    sq_pushstring(v, state, -1);
    return 1;
}

} // namespace

const SQRegFunction kClosureDelegate[] = {
    {"call", callReporting, -1, "c"},
    {"pcall", callQuietly, -1, "c"},
    {"acall", callArrayReporting, 2, "ca"},
    {"pacall", callArrayQuietly, 2, "ca"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {"bindenv", bindEnvironment, 2, "c x|y|t"},
    {"getinfos", describeFunction, 1, "c"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kGeneratorDelegate[] = {
    {"getstatus", generatorStatus, 1, "g"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kThreadDelegate[] = {
    {"call", startThread, -1, "v"},
    {"wakeup", wakeThread, -1, "v"},
    {"getstatus", threadStatus, 1, "v"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};
