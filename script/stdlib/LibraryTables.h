// Registration of native functions into the table on top of the stack.
#pragma once

#include "squirrel.h"

namespace sqstd {

// Adds every function of the null-terminated list as a named native closure
// with its parameter check. The table stays on top of the stack.
void registerFunctions(HSQUIRRELVM v, const SQRegFunction *functions);

} // namespace sqstd

