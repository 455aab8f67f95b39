// Default delegates of classes, instances and weak references.
#include "base/BaseLibrary.h"
#include "base/BaseSupport.h"

using namespace baselib;

namespace {

SQInteger memberAttributes(HSQUIRRELVM v)
{
    // Argument 2 is the member key, which sq_getattributes takes from the top of the stack.
    sq_push(v, 2);
    if (SQ_FAILED(sq_getattributes(v, 1)))
        return sq_throwerror(v, "wrong index");
    return 1;
}

SQInteger replaceMemberAttributes(HSQUIRRELVM v)
{
    // The key is pushed below the new attributes, in the order sq_setattributes reads them.
    sq_push(v, 2);
    sq_push(v, 3);
    // answers the attributes the member had before
    if (SQ_FAILED(sq_setattributes(v, 1)))
        return sq_throwerror(v, "wrong index");
    return 1;
}

SQInteger bareInstance(HSQUIRRELVM v)
{
    // The instance is created from the class at index 1 without running a constructor.
    if (SQ_FAILED(sq_createinstance(v, 1)))
        return SQ_ERROR;
    return 1;
}

SQInteger classOfInstance(HSQUIRRELVM v)
{
    if (SQ_FAILED(sq_getclass(v, 1)))
        return SQ_ERROR;
    return 1;
}

SQInteger weakTarget(HSQUIRRELVM v)
{
    // Failure from sq_getweakrefval becomes a fixed message.
    if (SQ_FAILED(sq_getweakrefval(v, 1)))
        return sq_throwerror(v, "the object must be a weakref");
    return 1;
}

} // namespace

// The masks check `this` first. For getattributes the '.' admits any key, and rawin's argument has
// no mask position of its own.
const SQRegFunction kClassDelegate[] = {
    {"getattributes", memberAttributes, 2, "y."},
    {"setattributes", replaceMemberAttributes, 3, "y.."},
    {"rawin", anyRawin, 2, "y"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {"instance", bareInstance, 1, "y"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kInstanceDelegate[] = {
    {"getclass", classOfInstance, 1, "x"},
    {"rawin", anyRawin, 2, "x"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kWeakRefDelegate[] = {
    {"ref", weakTarget, 1, "r"},
    {"weakref", anyWeakref, 1, nullptr},
    {"tostring", anyTostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};
