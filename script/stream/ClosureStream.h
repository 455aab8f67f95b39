// The closure stream: a script's main function prototype with all nested
// prototypes, as bytes moved through a host's read or write function.
//
// The stream works on FunctionDraft; the VM converts its prototypes to and
// from drafts around these calls.
#pragma once

#include "lang/FunctionDraft.h"
#include "squirrel.h"

#include <memory>
#include <string>

// Writes the stream tag, then the prototype. On failure returns false with
// the VM's error message in `error` ("io error", "io error (write function
// failure)", "cannot serialize a %s"). A DraftValue of kind Object holds the
// type name of the object it stands for in `bytes`, for that last message.
bool writeClosureStream(const FunctionDraft& main, SQWRITEFUNC write, SQUserPointer user,
                        std::string& error);

// Reads the stream tag and one prototype. On failure returns null with the
// message in `error` ("io error", "invalid stream", the short-read message,
// "cannot serialize a %s"); nothing read so far is kept. What comes back has
// passed verifyDraft (stream/VerifyDraft.h), so the VM may run it as it is.
std::unique_ptr<FunctionDraft> readClosureStream(SQREADFUNC read, SQUserPointer user,
                                                 std::string& error);

// One prototype with its nested prototypes, without the stream tag (what
// SQFunctionProto::Save writes). Same messages as writeClosureStream.
bool writeFunctionDraft(const FunctionDraft& function, SQWRITEFUNC write, SQUserPointer user,
                        std::string& error);

// One prototype without the stream tag (what SQFunctionProto::Load reads),
// verified as a script's main function. Same messages as readClosureStream.
std::unique_ptr<FunctionDraft> readFunctionDraft(SQREADFUNC read, SQUserPointer user,
                                                 std::string& error);

// One object: its type tag, then its payload.
bool WriteObject(const DraftValue& value, SQWRITEFUNC write, SQUserPointer user,
                 std::string& error);
bool ReadObject(DraftValue& value, SQREADFUNC read, SQUserPointer user, std::string& error);
