// Shared helpers of the C API: stack access by API index, type checks that
// set the messages hosts see, and conversions between handles and values.
#pragma once

#include "vm/SQVM.h"

namespace api {

// Answered for indexes outside the frame.
extern const Value kNoValue;

// Whether `idx` names a value of the current frame. Natives call these on
// every argument, so they stay inline.
inline bool validIndex(HSQUIRRELVM v, SQInteger idx)
{
    if (idx == 0)
        return false;
    const int32_t at = v->absolute(idx);
    return at >= v->base && at < v->top;
}

// The value at an API index, or null when the index lies outside the
// current frame (hosts probe empty stacks; that must not read garbage).
inline const Value& valueAt(HSQUIRRELVM v, SQInteger idx)
{
    return validIndex(v, idx) ? v->at(idx) : kNoValue;
}

// Fails with "not enough params in the stack" unless the frame holds `n` values.
bool haveValues(HSQUIRRELVM v, SQInteger n);

// "wrong argument type, expected '<type>' got '<type>'"; answers SQ_ERROR.
SQRESULT wrongType(HSQUIRRELVM v, SQObjectType expected, const Value& got);

// Checks that the value at `idx` has type `t`, setting the message above.
bool expectType(HSQUIRRELVM v, SQInteger idx, SQObjectType t);

// Sets the last error to `message` and answers SQ_ERROR.
SQRESULT fail(HSQUIRRELVM v, const char* message);

}  // namespace api

namespace api {

// "unexpected type <type>"; answers SQ_ERROR.
SQRESULT unexpectedType(HSQUIRRELVM v, const Value& got);

// "the index '<key>' does not exist", the key shown as the VM shows it.
SQRESULT missingIndex(HSQUIRRELVM v, const Value& key);

}  // namespace api
