// Error reports for hosts: compile errors, and uncaught runtime errors with
// the call stack and the variables of the innermost frames.
#include "sqstdaux.h"

namespace {

// Frames whose variables the report lists, counted from the handler itself.
constexpr SQUnsignedInteger kReportedFrames = 10;

// The value on top of the stack, as the report shows it.
void printVariable(HSQUIRRELVM v, SQPRINTFUNCTION print, const SQChar *name)
{
    const char *word = nullptr;
    switch (sq_gettype(v, -1)) {
    case OT_NULL: word = "NULL"; break;
    case OT_INTEGER: {
        SQInteger i;
        sq_getinteger(v, -1, &i);
        print(v, "[%s] %d\n", name, i);
        return;
    }
    case OT_FLOAT: {
        SQFloat f;
        sq_getfloat(v, -1, &f);
        print(v, "[%s] %.14g\n", name, static_cast<double>(f));
        return;
    }
    case OT_STRING: {
        const SQChar *s;
        sq_getstring(v, -1, &s);
        print(v, "[%s] \"%s\"\n", name, s);
        return;
    }
    case OT_BOOL: {
        SQBool b;
        sq_getbool(v, -1, &b);
        word = b ? "true" : "false";
        break;
    }
    case OT_TABLE: word = "TABLE"; break;
    case OT_ARRAY: word = "ARRAY"; break;
    case OT_CLOSURE: word = "CLOSURE"; break;
    case OT_NATIVECLOSURE: word = "NATIVECLOSURE"; break;
    case OT_GENERATOR: word = "GENERATOR"; break;
    case OT_USERDATA: word = "USERDATA"; break;
    case OT_USERPOINTER: word = "USERPOINTER"; break;
    case OT_THREAD: word = "THREAD"; break;
    case OT_CLASS: word = "CLASS"; break;
    case OT_INSTANCE: word = "INSTANCE"; break;
    case OT_WEAKREF: word = "WEAKREF"; break;
    default: return;
    }
    print(v, "[%s] %s\n", name, word);
}

// Installed as the runtime error handler; the error value is its argument.
SQInteger reportError(HSQUIRRELVM v)
{
    SQPRINTFUNCTION print = sq_getprintfunc(v);
    if (!print || sq_gettop(v) < 1)
        return 0;
    const SQChar *message = nullptr;
    if (SQ_SUCCEEDED(sq_getstring(v, 2, &message)))
        print(v, "\nAN ERROR HAS OCCURED [%s]\n", message);
    else
        print(v, "\nAN ERROR HAS OCCURED [unknown]\n");
    sqstd_printcallstack(v);
    return 0;
}

void reportCompileError(HSQUIRRELVM v, const SQChar *message, const SQChar *source,
                        SQInteger line, SQInteger column)
{
    if (SQPRINTFUNCTION print = sq_getprintfunc(v))
        print(v, "%s line = (%d) column = (%d) : error %s\n", source, line, column, message);
}

} // namespace

extern "C" {

// Level 0 is the caller of this function (the error handler), so the stack
// listing starts one frame further out.
void sqstd_printcallstack(HSQUIRRELVM v)
{
    SQPRINTFUNCTION print = sq_getprintfunc(v);
    if (!print)
        return;
    print(v, "\nCALLSTACK\n");
    SQStackInfos info;
    for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &info)); ++level) {
        print(v, "*FUNCTION [%s()] %s line [%d]\n", info.funcname ? info.funcname : "unknown",
              info.source ? info.source : "unknown", info.line);
    }
    print(v, "\nLOCALS\n");
    for (SQUnsignedInteger level = 0; level < kReportedFrames; ++level) {
        for (SQUnsignedInteger seq = 0;; ++seq) {
            const SQChar *name = sq_getlocal(v, level, seq);
            if (!name)
                break;
            printVariable(v, print, name);
            sq_pop(v, 1);
        }
    }
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
    sq_setcompilererrorhandler(v, reportCompileError);
    sq_newclosure(v, reportError, 0);
    sq_seterrorhandler(v);
}

} // extern "C"
