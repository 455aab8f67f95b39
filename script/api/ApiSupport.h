// Shared helpers of the C API: stack access by API index, type checks that
// set the messages hosts see, and conversions between handles and values.
#pragma once

#include "vm/SQVM.h"

namespace api {

// The value at an API index, or null when the index lies outside the
// current frame (hosts probe empty stacks; that must not read garbage).
const Value& valueAt(HSQUIRRELVM v, SQInteger idx);

// Whether `idx` names a value of the current frame.
bool validIndex(HSQUIRRELVM v, SQInteger idx);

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
