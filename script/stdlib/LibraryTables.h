// Registration of native functions into the table on top of the stack.
#pragma once

#include "squirrel.h"

namespace sqstd {

// Adds one named native closure with its parameter check to the table on top
// of the stack; the table stays there.
void registerFunction(HSQUIRRELVM v, const SQChar *name, SQFUNCTION function,
                      SQInteger paramsCheck, const SQChar *typeMask);

// Adds every function of the null-terminated list as a named native closure
// with its parameter check. The table stays on top of the stack.
void registerFunctions(HSQUIRRELVM v, const SQRegFunction *functions);

// For a native class's constructor: true when 'this' is an instance of a
// class carrying `tag`, with the object it already holds (or null) in `held`.
// A constructor called on another class's instance must not attach its
// object there, or that class's methods would take it for their own.
bool constructing(HSQUIRRELVM v, SQUserPointer tag, SQUserPointer *held);

} // namespace sqstd

