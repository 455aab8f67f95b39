/*
 * Implements the helpers shared by the base library and the default delegates: type names, number
 * conversion, slice bounds, reading and writing array items through the stack, and natives reused
 * by several delegate tables. The array and slot helpers take absolute stack indexes. pushItem
 * leaves exactly one value pushed, while popIntoItem and hasOwnSlot reset the top, so callers'
 * indexes stay valid.
 */
#include "base/BaseSupport.h"

#include "vm/Objects.h"

#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace baselib {

const SQChar *typeName(SQObjectType type)
{
    return vm::typeName(type);
}

SQInteger truncateToInteger(double value)
{
    // The negated test also catches NaN, because every comparison with NaN is false. Example: 3e9
    // gives INT_MIN, and -2.9 truncates to -2.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT_MIN;
    return static_cast<SQInteger>(value);
}

LeadingNumber readLeadingNumber(const SQChar *text)
{
    LeadingNumber n;
    char *end = nullptr;
    // A '.' anywhere in the text selects strtod. Example: "7 items." is read as the double 7.0 and
    // marked fractional.
    if (std::strchr(text, '.')) {
        n.fractional = true;
        n.real = std::strtod(text, &end);
    } else {
        n.whole = std::strtol(text, &end, 10);
    }
    // found is false only when no character was consumed, for example with "abc".
    n.found = end != text;
    return n;
}

const SQChar *sliceBounds(HSQUIRRELVM v, SQInteger length, SQInteger *start, SQInteger *end)
{
    SQInteger first = 0;
    SQInteger last = length;
    SQInteger top = sq_gettop(v);
    if (top >= 2)
        sq_getinteger(v, 2, &first);
    if (top >= 3)
        sq_getinteger(v, 3, &last);
    // Example: with length 5, slice(-2) gives first 3 and last 5, which is items 3 and 4. slice(1,
    // -1) gives items 1 to 3.
    if (first < 0)
        first += length;
    if (last < 0)
        last += length;
    if (last < first)
        return "wrong indexes";
    // a start still before the first item would read outside the object
    if (last > length || first < 0)
        return "slice out of range";
    *start = first;
    *end = last;
    return nullptr;
}

bool pushItem(HSQUIRRELVM v, SQInteger array, SQInteger i)
{
    sq_pushinteger(v, i);
    // On failure a null is pushed in the item's place, so the stack always grows by one.
    if (SQ_SUCCEEDED(sq_rawget(v, array)))
        return true;
    sq_pushnull(v);
    return false;
}

bool popIntoItem(HSQUIRRELVM v, SQInteger array, SQInteger i)
{
    SQInteger top = sq_gettop(v);
    sq_pushinteger(v, i);
    // The stack becomes value, index, copy. sq_rawset consumes the index and the copy, and
    // sq_settop then drops the original value.
    sq_push(v, -2);
    bool stored = SQ_SUCCEEDED(sq_rawset(v, array));
    sq_settop(v, top - 1);
    return stored;
}

SQInteger anyWeakref(HSQUIRRELVM v)
{
    sq_weakref(v, 1);
    return 1;
}

SQInteger anyTostring(HSQUIRRELVM v)
{
    sq_tostring(v, 1);
    return 1;
}

SQInteger anyClear(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_clear(v, 1)))
        return sq_throwerror(v, "clear only works on table and array");
    return 0;
}

bool hasOwnSlot(HSQUIRRELVM v)
{
    SQInteger top = sq_gettop(v);
    sq_push(v, 2);
    // Found or not, sq_settop drops whatever the lookup left, whether that is the key or the
    // fetched value.
    bool found = SQ_SUCCEEDED(sq_rawget(v, 1));
    sq_settop(v, top);
    return found;
}

SQInteger anyRawin(HSQUIRRELVM v)
{
    sq_pushbool(v, hasOwnSlot(v));
    return 1;
}

} // namespace baselib
