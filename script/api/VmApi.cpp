// Opening and closing interpreters, threads, handlers and VM-wide settings.
#include "api/ApiSupport.h"

using api::fail;
using api::valueAt;

namespace {

// Error handlers and debug hooks are functions, or null to remove them.
bool isHandler(const Value& value)
{
    return value.type() == OT_CLOSURE || value.type() == OT_NATIVECLOSURE || value.isNull();
}

}  // namespace

HSQUIRRELVM sq_open(SQInteger initialstacksize)
{
    return SQVM::open(initialstacksize);
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger initialstacksize)
{
    // The new thread is pushed onto friendvm's stack as a thread value as well as returned, so the
    // caller's stack grows by one.
    SQVM* thread = friendvm->newThread(initialstacksize);
    friendvm->push(Value(OT_THREAD, thread));
    return thread;
}

void sq_close(HSQUIRRELVM v)
{
    // Whichever VM is passed, the close goes to the shared state's root VM.
    v->shared->rootVm->close();
}

void sq_seterrorhandler(HSQUIRRELVM v)
{
    // With an empty stack, or a top value that is neither a function nor null, nothing is set and
    // nothing is popped, so the value stays on the stack.
    if (v->apiTop() < 1 || !isHandler(valueAt(v, -1)))
        return;
    // The handler is copied out before the pop, so it outlives its stack slot.
    v->errorHandler = valueAt(v, -1);
    v->pop(1);
}

void sq_setdebughook(HSQUIRRELVM v)
{
    if (v->apiTop() < 1 || !isHandler(valueAt(v, -1)))
        return;
    v->setDebugHook(valueAt(v, -1));
    v->pop(1);
}

void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p)
{
    v->foreignPtr = p;
}

SQUserPointer sq_getforeignptr(HSQUIRRELVM v)
{
    return v->foreignPtr;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION printfunc)
{
    // The print function is kept on the shared state rather than on v, unlike the foreign pointer
    // above.
    v->shared->printFunction = printfunc;
}

SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v)
{
    return v->shared->printFunction;
}

SQRESULT sq_suspendvm(HSQUIRRELVM v)
{
    return v->suspend();
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror,
                     SQBool throwerror)
{
    // Only a suspended VM can be woken; an idle or running one gets this error instead.
    if (v->state() != vm::VmState::Suspended)
        return fail(v, "cannot resume a vm that is not running any code");
    Value result;
    if (!v->wakeup(resumedret != 0, raiseerror != 0, throwerror != 0, result))
        return SQ_ERROR;
    // The resumed code's result is pushed only when retval is set; otherwise it is dropped.
    if (retval)
        v->push(std::move(result));
    return SQ_OK;
}

SQInteger sq_getvmstate(HSQUIRRELVM v)
{
    return static_cast<SQInteger>(v->state());
}

void sq_enabledebuginfo(HSQUIRRELVM v, SQBool enable)
{
    v->shared->debugInfo = enable != 0;
}

void sq_notifyallexceptions(HSQUIRRELVM v, SQBool enable)
{
    v->shared->notifyAllExceptions = enable != 0;
}

void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f)
{
    v->shared->compilerErrorHandler = f;
}

SQInteger sq_collectgarbage(HSQUIRRELVM v)
{
    return v->collectGarbage();
}

SQChar* sq_getscratchpad(HSQUIRRELVM v, SQInteger minsize)
{
    // A zero or negative minsize is passed on as 0.
    return v->shared->scratchPad(minsize > 0 ? static_cast<size_t>(minsize) : 0);
}
