// The global functions every root table starts with.
#include "base/BaseLibrary.h"
#include "base/BaseSupport.h"

#include <algorithm>

using namespace baselib;

namespace {

bool isCallableOrNull(SQObjectType t)
{
    return t == OT_CLOSURE || t == OT_NATIVECLOSURE || t == OT_NULL;
}

SQInteger installErrorHandler(HSQUIRRELVM v)
{
    // Argument 2 is pushed again because sq_seterrorhandler takes its handler from the top of the
    // stack. Any other type is ignored without an error.
    if (isCallableOrNull(sq_gettype(v, 2))) {
        sq_push(v, 2);
        sq_seterrorhandler(v);
    }
    return 0;
}

SQInteger installDebugHook(HSQUIRRELVM v)
{
    if (isCallableOrNull(sq_gettype(v, 2))) {
        sq_push(v, 2);
        sq_setdebughook(v);
    }
    return 0;
}

SQInteger switchDebugInfo(HSQUIRRELVM v)
{
    // any value but null switches it on, false included
    sq_enabledebuginfo(v, sq_gettype(v, 2) != OT_NULL);
    return 0;
}

SQInteger describeCallLevel(HSQUIRRELVM v)
{
    SQInteger level = 0;
    sq_getinteger(v, 2, &level);
    SQStackInfos where;
    // An unknown level answers nothing: returning 0 gives the script null.
    if (SQ_FAILED(sq_stackinfos(v, level, &where)))
        return 0;
    sq_newtable(v);
    // facts is the table's absolute index, so the pushes below do not shift it.
    SQInteger facts = sq_gettop(v);
    auto putString = [&](const SQChar *key, const SQChar *text) {
        sq_pushstring(v, key, -1);
        // A null function name or source is stored as "unknown".
        sq_pushstring(v, text ? text : "unknown", -1);
        sq_newslot(v, facts, SQFalse);
    };
    putString("func", where.funcname);
    putString("src", where.source);
    sq_pushstring(v, "line", -1);
    sq_pushinteger(v, where.line);
    sq_newslot(v, facts, SQFalse);

    sq_pushstring(v, "locals", -1);
    sq_newtable(v);
    SQInteger locals = sq_gettop(v);
    // The loop runs until sq_getlocal returns null for the first index past the last local. Each
    // local that is found leaves its value on top.
    for (SQUnsignedInteger n = 0;; ++n) {
        const SQChar *name = sq_getlocal(v, static_cast<SQUnsignedInteger>(level), n);
        if (!name)
            break;
        // the value is on top; put the name below it
        sq_pushstring(v, name, -1);
        sq_push(v, -2);
        sq_newslot(v, locals, SQFalse);
        // The stack is value, name, copy; sq_newslot consumes the name and the copy, and this pop
        // removes the original value, so each round ends with the locals table on top.
        sq_pop(v, 1);
    }
    // The stack now holds facts, "locals" and the locals table. This stores the locals table under
    // "locals" and leaves facts on top as the result.
    sq_newslot(v, facts, SQFalse);
    return 1;
}

SQInteger answerRootTable(HSQUIRRELVM v)
{
    sq_pushroottable(v);
    return 1;
}

SQInteger replaceRootTable(HSQUIRRELVM v)
{
    // sq_setroottable takes the new root table from the top of the stack.
    sq_push(v, 2);
    if (SQ_FAILED(sq_setroottable(v)))
        return SQ_ERROR;
    return 0;
}

SQInteger answerConstTable(HSQUIRRELVM v)
{
    sq_pushconsttable(v);
    return 1;
}

SQInteger replaceConstTable(HSQUIRRELVM v)
{
    sq_push(v, 2);
    if (SQ_FAILED(sq_setconsttable(v)))
        return SQ_ERROR;
    return 0;
}

SQInteger checkAssertion(HSQUIRRELVM v)
{
    SQBool holds = SQFalse;
    // The assertion fails for any value that sq_tobool reads as false.
    sq_tobool(v, 2, &holds);
    if (!holds)
        return sq_throwerror(v, "assertion failed");
    return 0;
}

SQInteger printValue(HSQUIRRELVM v)
{
    // Argument 2 is converted to a string pushed on top. Printing is skipped silently when no
    // print function is set.
    sq_tostring(v, 2);
    const SQChar *text = nullptr;
    SQPRINTFUNCTION out = sq_getprintfunc(v);
    if (out && SQ_SUCCEEDED(sq_getstring(v, -1, &text)))
        out(v, "%s", text);
    return 0;
}

SQInteger compileText(HSQUIRRELVM v)
{
    const SQChar *source = nullptr;
    sq_getstring(v, 2, &source);
    const SQChar *name = "unnamedbuffer";
    if (sq_gettop(v) > 2)
        sq_getstring(v, 3, &name);
    // the error is thrown to the script, not reported to the compiler handler
    if (SQ_FAILED(sq_compilebuffer(v, source, sq_getsize(v, 2), name, SQFalse)))
        return SQ_ERROR;
    // The compiled closure that sq_compilebuffer leaves on top is the result.
    return 1;
}

SQInteger makeThread(HSQUIRRELVM v)
{
    // Example: a stack size of 3 gives 3*2+2 = 8, raised to the floor of 12. A size of 20 gives
    // 42, and an unknown 0 gives 12.
    SQInteger stack = std::max<SQInteger>(12, closureStackSize(v, 2) * 2 + 2);
    HSQUIRRELVM thread = sq_newthread(v, stack);
    // This copies the function at index 2 onto the new thread's stack. The thread value that
    // sq_newthread pushed stays on top of v and is returned.
    sq_move(thread, v, 2);
    return 1;
}

SQInteger suspendThread(HSQUIRRELVM v)
{
    // the VM hands the value on top (the argument, else `this`) to the waker
    return sq_suspendvm(v);
}

SQInteger makeArray(HSQUIRRELVM v)
{
    SQInteger size = 0;
    sq_getinteger(v, 2, &size);
    if (size < 0)
        return sq_throwerror(v, "negative size");
    // A null fill value is treated like a missing one and leaves the items as sq_newarray made
    // them.
    bool filled = sq_gettop(v) >= 3 && sq_gettype(v, 3) != OT_NULL;
    sq_newarray(v, size);
    if (filled) {
        SQInteger array = sq_gettop(v);
        // Example: array(3, "x") pushes "x" three times and stores it into items 0, 1 and 2.
        for (SQInteger i = 0; i < size; ++i) {
            sq_push(v, 3);
            popIntoItem(v, array, i);
        }
    }
    return 1;
}

SQInteger rawTypeName(HSQUIRRELVM v)
{
    sq_pushstring(v, typeName(sq_gettype(v, 2)), -1);
    return 1;
}

SQInteger doNothing(HSQUIRRELVM)
{
    return 0;
}

SQInteger collectCycles(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_collectgarbage(v));
    return 1;
}

} // namespace

// Each entry gives the name, the native, the parameter count including `this` (negative -n means
// at least n) and the type mask. Example: "compilestring", -2, ".ss" takes any `this`, a source
// string and an optional name string.
const SQRegFunction kBaseFunctions[] = {
    {"seterrorhandler", installErrorHandler, 2, nullptr},
    {"setdebughook", installDebugHook, 2, nullptr},
    {"enabledebuginfo", switchDebugInfo, 2, nullptr},
    {"getstackinfos", describeCallLevel, 2, ".n"},
    {"getroottable", answerRootTable, 1, nullptr},
    {"setroottable", replaceRootTable, 2, nullptr},
    {"getconsttable", answerConstTable, 1, nullptr},
    {"setconsttable", replaceConstTable, 2, nullptr},
    {"assert", checkAssertion, 2, nullptr},
    {"print", printValue, 2, nullptr},
    {"compilestring", compileText, -2, ".ss"},
    {"newthread", makeThread, 2, ".c"},
    {"suspend", suspendThread, -1, nullptr},
    {"array", makeArray, -2, ".n"},
    {"type", rawTypeName, 2, nullptr},
    {"dummy", doNothing, 0, nullptr},
    {"collectgarbage", collectCycles, 1, "t"},
    {nullptr, nullptr, 0, nullptr},
};

void registerBaseLibrary(HSQUIRRELVM v)
{
    // table is an absolute index, so it is unaffected by the pushes below, and sq_settop uses it
    // to restore the stack at the end.
    SQInteger table = sq_gettop(v);
    for (const SQRegFunction *f = kBaseFunctions; f->name; ++f) {
        sq_pushstring(v, f->name, -1);
        sq_newclosure(v, f->f, 0);
        sq_setparamscheck(v, f->nparamscheck, f->typemask);
        sq_setnativeclosurename(v, -1, f->name);
        sq_newslot(v, table, SQFalse);
    }
    auto putInteger = [&](const SQChar *name, SQInteger value) {
        sq_pushstring(v, name, -1);
        sq_pushinteger(v, value);
        sq_newslot(v, table, SQFalse);
    };
    sq_pushstring(v, "_version_", -1);
    sq_pushstring(v, SQUIRREL_VERSION, -1);
    sq_newslot(v, table, SQFalse);
    // The sizes are in bytes, as sizeof gives them.
    putInteger("_charsize_", sizeof(SQChar));
    putInteger("_intsize_", sizeof(SQInteger));
    putInteger("_floatsize_", sizeof(SQFloat));
    sq_settop(v, table);
}
