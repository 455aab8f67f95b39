// How the editor calls the script's global functions: the root table as
// `this`, errors reported by the interpreter's error handler, results read
// with the editor's coercions, and the interpreter stack left as it was.
#pragma once

#include <initializer_list>

#include "squirrel.h"

struct ScriptArg {
    enum class Type { Integer, Float, String };
    Type type;
    SQInteger integer = 0;
    SQFloat real = 0;
    const char* text = nullptr;

    ScriptArg(int value) : type(Type::Integer), integer(value) {}
    ScriptArg(float value) : type(Type::Float), real(value) {}
    ScriptArg(const char* value) : type(Type::String), text(value) {}
};

// One call of a global function. The result, when asked for and the call
// succeeded, stays on top of the stack until the object goes, which then
// restores the stack. A missing function is reported through the print
// function as the error handler reports errors, and counts as a failed call.
class ScriptCall {
public:
    ScriptCall(HSQUIRRELVM vm, const char* name, std::initializer_list<ScriptArg> args, bool wantResult);
    ~ScriptCall();
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

    bool answered() const { return hasResult; }
    // An integer, or a float truncated toward zero; fallback for anything else.
    int integerResult(int fallback) const;
    // Only a script bool counts; anything else is false.
    bool boolResult() const;

private:
    HSQUIRRELVM vm;
    SQInteger top;
    bool hasResult = false;
};
