// Helpers shared by the base library and the default delegates.
#pragma once

#include "squirrel.h"

namespace baselib {

// A value type's name as `typeof`, type() and the error messages spell it.
const SQChar *typeName(SQObjectType type);

// Truncates toward zero as the x86 conversion does: NaN and values outside
// the integer range become the smallest integer instead of being undefined.
SQInteger truncateToInteger(double value);

// The number a string starts with, read the way tointeger()/tofloat() read
// it: with a '.' anywhere in the text as a C double, else as a base-10 long.
struct LeadingNumber {
    bool found = false;
    bool fractional = false;  // read as a double
    double real = 0;
    long whole = 0;
};
LeadingNumber readLeadingNumber(const SQChar *text);

// Start and end of a slice of `length` items from the optional arguments at
// stack indexes 2 and 3. Returns the error text, or null when they are valid.
const SQChar *sliceBounds(HSQUIRRELVM v, SQInteger length, SQInteger *start, SQInteger *end);

// Pushes item `i` of the array at the absolute stack index `array`.
bool pushItem(HSQUIRRELVM v, SQInteger array, SQInteger i);
// Pops the top value into item `i` of the array at the absolute index `array`.
bool popIntoItem(HSQUIRRELVM v, SQInteger array, SQInteger i);

// Natives that several delegates share.
SQInteger anyWeakref(HSQUIRRELVM v);
SQInteger anyTostring(HSQUIRRELVM v);
SQInteger anyClear(HSQUIRRELVM v);
SQInteger anyRawin(HSQUIRRELVM v);

// Whether the receiver has an own slot or member named by argument 2.
bool hasOwnSlot(HSQUIRRELVM v);

// What the C API cannot reach; these read the VM's objects (VmFacts.cpp).
// Makes the value at `idx` the VM's last error, whatever its type; returns
// the native error result.
SQInteger raiseValue(HSQUIRRELVM v, SQInteger idx);
// "suspended", "running" or "dead" for the generator at `idx`.
const SQChar *generatorState(HSQUIRRELVM v, SQInteger idx);
// Pushes the getinfos() table of the closure or native closure at `idx`.
SQRESULT pushFunctionFacts(HSQUIRRELVM v, SQInteger idx);
// A script closure's stack size, for sizing a new thread's stack (0 if unknown).
SQInteger closureStackSize(HSQUIRRELVM v, SQInteger idx);

} // namespace baselib
