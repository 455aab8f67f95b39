// Default delegates of tables and arrays (array sorting is in ArraySort.cpp).
#include "base/BaseLibrary.h"
#include "base/BaseSupport.h"

using namespace baselib;

SQInteger array_sort(HSQUIRRELVM v);

namespace {

SQInteger container_len(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_getsize(v, 1));
    return 1;
}

SQInteger table_rawget(HSQUIRRELVM v)
{
    sq_push(v, 2);
    if (SQ_FAILED(sq_rawget(v, 1)))
        return sq_throwerror(v, "the index doesn't exist");
    return 1;
}

SQInteger table_rawset(HSQUIRRELVM v)
{
    if (sq_gettype(v, 2) == OT_NULL)
        return sq_throwerror(v, "null key");
    sq_push(v, 2);
    sq_push(v, 3);
    if (SQ_FAILED(sq_rawset(v, 1)))
        return SQ_ERROR;
    return 0;
}

SQInteger table_rawdelete(HSQUIRRELVM v)
{
    if (!hasOwnSlot(v))
        return 0;
    sq_push(v, 2);
    if (SQ_FAILED(sq_rawdeleteslot(v, 1, SQTrue)))
        return SQ_ERROR;
    return 1;
}

SQInteger array_append(HSQUIRRELVM v)
{
    sq_push(v, 2);
    sq_arrayappend(v, 1);
    return 0;
}

SQInteger array_extend(HSQUIRRELVM v)
{
    // the count is taken first, so an array extended by itself doubles once
    SQInteger count = sq_getsize(v, 2);
    for (SQInteger i = 0; i < count; ++i) {
        if (!pushItem(v, 2, i))
            break;
        sq_arrayappend(v, 1);
    }
    return 0;
}

SQInteger array_pop(HSQUIRRELVM v)
{
    if (sq_getsize(v, 1) <= 0)
        return sq_throwerror(v, "empty array");
    if (SQ_FAILED(sq_arraypop(v, 1, SQTrue)))
        return SQ_ERROR;
    return 1;
}

SQInteger array_top(HSQUIRRELVM v)
{
    SQInteger size = sq_getsize(v, 1);
    if (size <= 0)
        return sq_throwerror(v, "top() on a empty array");
    pushItem(v, 1, size - 1);
    return 1;
}

SQInteger array_insert(HSQUIRRELVM v)
{
    SQInteger at = 0;
    sq_getinteger(v, 2, &at);
    if (at < 0 || at > sq_getsize(v, 1))
        return sq_throwerror(v, "index out of range");
    sq_push(v, 3);
    if (SQ_FAILED(sq_arrayinsert(v, 1, at)))
        return sq_throwerror(v, "index out of range");
    return 0;
}

SQInteger array_remove(HSQUIRRELVM v)
{
    SQInteger at = 0;
    if (SQ_FAILED(sq_getinteger(v, 2, &at)))
        return sq_throwerror(v, "wrong type");
    if (at < 0 || at >= sq_getsize(v, 1))
        return sq_throwerror(v, "idx out of range");
    pushItem(v, 1, at);
    if (SQ_FAILED(sq_arrayremove(v, 1, at)))
        return sq_throwerror(v, "idx out of range");
    return 1;
}

SQInteger array_resize(HSQUIRRELVM v)
{
    SQInteger size = 0;
    if (SQ_FAILED(sq_getinteger(v, 2, &size)))
        return sq_throwerror(v, "size must be a number");
    if (size < 0)
        return sq_throwerror(v, "negative size");
    SQInteger before = sq_getsize(v, 1);
    if (SQ_FAILED(sq_arrayresize(v, 1, size)))
        return SQ_ERROR;
    if (sq_gettop(v) > 2 && sq_gettype(v, 3) != OT_NULL) {
        for (SQInteger i = before; i < size; ++i) {
            sq_push(v, 3);
            popIntoItem(v, 1, i);
        }
    }
    return 0;
}

SQInteger array_reverse(HSQUIRRELVM v)
{
    sq_arrayreverse(v, 1);
    return 0;
}

SQInteger array_slice(HSQUIRRELVM v)
{
    SQInteger start = 0, end = 0;
    if (const SQChar *error = sliceBounds(v, sq_getsize(v, 1), &start, &end))
        return sq_throwerror(v, error);
    sq_newarray(v, 0);
    SQInteger slice = sq_gettop(v);
    for (SQInteger i = start; i < end; ++i) {
        pushItem(v, 1, i);
        sq_arrayappend(v, slice);
    }
    return 1;
}

} // namespace

const SQRegFunction kTableDelegate[] = {
    {"len", container_len, 1, "t"},
    {"rawget", table_rawget, 2, "t"},
    {"rawset", table_rawset, 3, "t"},
    {"rawdelete", table_rawdelete, 2, "t"},
    {"rawin", anyRawin, 2, "t"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {"clear", anyClear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kArrayDelegate[] = {
    {"len", container_len, 1, "a"},
    {"append", array_append, 2, "a"},
    {"extend", array_extend, 2, "aa"},
    {"push", array_append, 2, "a"},
    {"pop", array_pop, 1, "a"},
    {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},
    {"remove", array_remove, 2, "an"},
    {"resize", array_resize, -2, "an"},
    {"reverse", array_reverse, 1, "a"},
    {"sort", array_sort, -1, "ac"},
    {"slice", array_slice, -1, "ann"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {"clear", anyClear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};
