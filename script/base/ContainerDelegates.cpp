// Default delegates of tables and arrays (array sorting is in ArraySort.cpp).
#include "base/BaseLibrary.h"
#include "base/BaseSupport.h"

using namespace baselib;

// The definition is in ArraySort.cpp at file scope, so this declaration stays outside the
// anonymous namespace.
SQInteger sortArray(HSQUIRRELVM v);

namespace {

SQInteger itemCount(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_getsize(v, 1));
    return 1;
}

SQInteger ownSlotGet(HSQUIRRELVM v)
{
    sq_push(v, 2);
    // A raw get skips delegates, so a key missing from the receiver itself is an error here.
    if (SQ_FAILED(sq_rawget(v, 1)))
        return sq_throwerror(v, "the index doesn't exist");
    return 1;
}

SQInteger ownSlotSet(HSQUIRRELVM v)
{
    // A null key is refused before anything is pushed.
    if (sq_gettype(v, 2) == OT_NULL)
        return sq_throwerror(v, "null key");
    sq_push(v, 2);
    sq_push(v, 3);
    if (SQ_FAILED(sq_rawset(v, 1)))
        return SQ_ERROR;
    return 0;
}

SQInteger ownSlotDelete(HSQUIRRELVM v)
{
    // A missing key is not an error: nothing is returned, so the script gets null.
    if (!hasOwnSlot(v))
        return 0;
    sq_push(v, 2);
    // SQTrue asks sq_rawdeleteslot to push the removed value, which becomes the result.
    if (SQ_FAILED(sq_rawdeleteslot(v, 1, SQTrue)))
        return SQ_ERROR;
    return 1;
}

SQInteger appendValue(HSQUIRRELVM v)
{
    sq_push(v, 2);
    sq_arrayappend(v, 1);
    return 0;
}

SQInteger appendAllOf(HSQUIRRELVM v)
{
    // the count is taken first, so an array extended by itself doubles once
    SQInteger count = sq_getsize(v, 2);
    for (SQInteger i = 0; i < count; ++i) {
        // The loop stops at the first item that cannot be read. pushItem has pushed a null by
        // then, and that null is left on the stack.
        if (!pushItem(v, 2, i))
            break;
        sq_arrayappend(v, 1);
    }
    return 0;
}

SQInteger popLast(HSQUIRRELVM v)
{
    if (sq_getsize(v, 1) <= 0)
        return sq_throwerror(v, "empty array");
    // SQTrue pushes the popped item, which becomes the result.
    if (SQ_FAILED(sq_arraypop(v, 1, SQTrue)))
        return SQ_ERROR;
    return 1;
}

SQInteger peekLast(HSQUIRRELVM v)
{
    SQInteger size = sq_getsize(v, 1);
    if (size <= 0)
        return sq_throwerror(v, "top() on a empty array");
    pushItem(v, 1, size - 1);
    return 1;
}

SQInteger insertAt(HSQUIRRELVM v)
{
    SQInteger at = 0;
    sq_getinteger(v, 2, &at);
    // at may equal the size, which appends the item. Example: with size 3, indexes 0 to 3 are
    // accepted.
    if (at < 0 || at > sq_getsize(v, 1))
        return sq_throwerror(v, "index out of range");
    sq_push(v, 3);
    if (SQ_FAILED(sq_arrayinsert(v, 1, at)))
        return sq_throwerror(v, "index out of range");
    return 0;
}

SQInteger removeAt(HSQUIRRELVM v)
{
    SQInteger at = 0;
    if (SQ_FAILED(sq_getinteger(v, 2, &at)))
        return sq_throwerror(v, "wrong type");
    if (at < 0 || at >= sq_getsize(v, 1))
        return sq_throwerror(v, "idx out of range");
    // The item is fetched before it is removed, so it can be returned.
    pushItem(v, 1, at);
    if (SQ_FAILED(sq_arrayremove(v, 1, at)))
        return sq_throwerror(v, "idx out of range");
    return 1;
}

SQInteger resizeTo(HSQUIRRELVM v)
{
    SQInteger size = 0;
    if (SQ_FAILED(sq_getinteger(v, 2, &size)))
        return sq_throwerror(v, "size must be a number");
    if (size < 0)
        return sq_throwerror(v, "negative size");
    SQInteger before = sq_getsize(v, 1);
    if (SQ_FAILED(sq_arrayresize(v, 1, size)))
        return SQ_ERROR;
    // Only the new slots from the old size up to the new size are filled, so a shrink or a null
    // fill leaves nothing to do. Example: growing size 2 to 5 with a fill value sets items 2, 3
    // and 4.
    if (sq_gettop(v) > 2 && sq_gettype(v, 3) != OT_NULL) {
        for (SQInteger i = before; i < size; ++i) {
            sq_push(v, 3);
            popIntoItem(v, 1, i);
        }
    }
    return 0;
}

SQInteger reverseInPlace(HSQUIRRELVM v)
{
    sq_arrayreverse(v, 1);
    return 0;
}

SQInteger sliceArray(HSQUIRRELVM v)
{
    SQInteger start = 0, end = 0;
    // A non-null result is the error text from sliceBounds, such as "wrong indexes".
    if (const SQChar *error = sliceBounds(v, sq_getsize(v, 1), &start, &end))
        return sq_throwerror(v, error);
    sq_newarray(v, 0);
    SQInteger slice = sq_gettop(v);
    // Example: start 1 and end 3 on [a, b, c, d] append b and c to the new array.
    for (SQInteger i = start; i < end; ++i) {
        pushItem(v, 1, i);
        sq_arrayappend(v, slice);
    }
    return 1;
}

} // namespace

// The raw natives' masks check only that `this` is a table, so any key type reaches them.
const SQRegFunction kTableDelegate[] = {
    {"len", itemCount, 1, "t"},
    {"rawget", ownSlotGet, 2, "t"},
    {"rawset", ownSlotSet, 3, "t"},
    {"rawdelete", ownSlotDelete, 2, "t"},
    {"rawin", anyRawin, 2, "t"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {"clear", anyClear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// push and append share one native. 'n' requires a number for the index or size. sort's 'c' and
// slice's 'n's apply only when those optional arguments are passed.
const SQRegFunction kArrayDelegate[] = {
    {"len", itemCount, 1, "a"},
    {"append", appendValue, 2, "a"},
    {"extend", appendAllOf, 2, "aa"},
    {"push", appendValue, 2, "a"},
    {"pop", popLast, 1, "a"},
    {"top", peekLast, 1, "a"},
    {"insert", insertAt, 3, "an"},
    {"remove", removeAt, 2, "an"},
    {"resize", resizeTo, -2, "an"},
    {"reverse", reverseInPlace, 1, "a"},
    {"sort", sortArray, -1, "ac"},
    {"slice", sliceArray, -1, "ann"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {"clear", anyClear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};
