// The base library and the default delegates, written over the public C API.
// The VM registers them: the base functions into each new root table, the
// delegate tables when a shared state is created.
#pragma once

#include "squirrel.h"

// Each list ends with an entry whose name is null.
extern const SQRegFunction kBaseFunctions[];
extern const SQRegFunction kTableDelegate[];
extern const SQRegFunction kArrayDelegate[];
extern const SQRegFunction kStringDelegate[];
extern const SQRegFunction kNumberDelegate[];  // integers and floats
extern const SQRegFunction kClosureDelegate[];  // script and native closures
extern const SQRegFunction kGeneratorDelegate[];
extern const SQRegFunction kThreadDelegate[];
extern const SQRegFunction kClassDelegate[];
extern const SQRegFunction kInstanceDelegate[];
extern const SQRegFunction kWeakRefDelegate[];

// Puts the base functions (and any base constants) into the table at the top
// of the stack; the stack is left as it was.
void registerBaseLibrary(HSQUIRRELVM v);
