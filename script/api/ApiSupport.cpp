/*
 * Out-of-line helpers shared by the C API functions: error setters that write type names and keys
 * into the VM's last error and answer SQ_ERROR, and checks that set those messages before
 * answering false.
 */
#include "api/ApiSupport.h"

namespace api {

// Default-constructed; valueAt returns a reference to it, so it must outlive every caller.
const Value kNoValue;

bool haveValues(HSQUIRRELVM v, SQInteger n)
{
    if (v->apiTop() >= n)
        return true;
    fail(v, "not enough params in the stack");
    return false;
}

SQRESULT wrongType(HSQUIRRELVM v, SQObjectType expected, const Value& got)
{
    return v->errorf("wrong argument type, expected '%s' got '%.50s'", vm::typeName(expected),
                     vm::typeName(got.type()));
}

bool expectType(HSQUIRRELVM v, SQInteger idx, SQObjectType t)
{
    const Value& value = valueAt(v, idx);
    if (value.type() == t)
        return true;
    wrongType(v, t, value);
    return false;
}

SQRESULT fail(HSQUIRRELVM v, const char* message)
{
    v->setError(v->string(message));
    return SQ_ERROR;
}

}  // namespace api

namespace api {

SQRESULT unexpectedType(HSQUIRRELVM v, const Value& got)
{
    return v->errorf("unexpected type %s", vm::typeName(got.type()));
}

SQRESULT missingIndex(HSQUIRRELVM v, const Value& key)
{
    switch (key.type()) {
    case OT_STRING: return v->errorf("the index '%.50s' does not exist", key.as<vm::String>()->text());
    case OT_INTEGER: return v->errorf("the index '%d' does not exist", key.i());
    // Floats print with up to 14 significant digits, and string keys are cut at 50 characters.
    case OT_FLOAT: return v->errorf("the index '%.14g' does not exist", static_cast<double>(key.f()));
    default: return v->errorf("the index '%.50s' does not exist", vm::typeName(key.type()));
    }
}

}  // namespace api
