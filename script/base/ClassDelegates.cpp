// Default delegates of classes, instances and weak references.
#include "base/BaseLibrary.h"
#include "base/BaseSupport.h"

using namespace baselib;

namespace {

SQInteger class_getattributes(HSQUIRRELVM v)
{
    sq_push(v, 2);
    if (SQ_FAILED(sq_getattributes(v, 1)))
        return sq_throwerror(v, "wrong index");
    return 1;
}

SQInteger class_setattributes(HSQUIRRELVM v)
{
    sq_push(v, 2);
    sq_push(v, 3);
    // answers the attributes the member had before
    if (SQ_FAILED(sq_setattributes(v, 1)))
        return sq_throwerror(v, "wrong index");
    return 1;
}

SQInteger class_instance(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_createinstance(v, 1)))
        return SQ_ERROR;
    return 1;
}

SQInteger instance_getclass(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_getclass(v, 1)))
        return SQ_ERROR;
    return 1;
}

SQInteger weakref_ref(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_getweakrefval(v, 1)))
        return sq_throwerror(v, "the object must be a weakref");
    return 1;
}

} // namespace

const SQRegFunction kClassDelegate[] = {
    {"getattributes", class_getattributes, 2, "y."},
    {"setattributes", class_setattributes, 3, "y.."},
    {"rawin", anyRawin, 2, "y"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {"instance", class_instance, 1, "y"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kInstanceDelegate[] = {
    {"getclass", instance_getclass, 1, "x"},
    {"rawin", anyRawin, 2, "x"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kWeakRefDelegate[] = {
    {"ref", weakref_ref, 1, "r"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};
