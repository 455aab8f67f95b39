// A stand-in for the part of the interpreter's C API that the graphics natives
// use: a value stack, a root table, userdata with type tags and release hooks,
// and native closures with the interpreter's parameter check. It lets the
// natives run from C++ tests without a script.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "squirrel.h"

namespace fake {

struct UserData {
    std::vector<unsigned char> payload;
    SQUserPointer tag = nullptr;
    SQRELEASEHOOK hook = nullptr;
    ~UserData();
};

struct Closure {
    SQFUNCTION function = nullptr;
    SQInteger paramsCheck = 0;
    std::string mask;
    std::string name;
};

struct Root {};
using Null = std::monostate;
using Handle = std::shared_ptr<UserData>;
using Value = std::variant<Null, SQInteger, SQFloat, bool, std::string, Handle, std::shared_ptr<Closure>, Root>;

struct Outcome {
    bool ok = false;
    std::string error;
    Value value;

    SQInteger integer() const;
    SQFloat real() const;
    bool boolean() const;
    Handle handle() const;
    std::string text() const;
};

// A userdata of the given bytes without tag or hook, as an `embed` literal is.
Handle userdata(const std::vector<unsigned char>& bytes);
// The pointer a handle holds.
void* held(const Handle& handle);

}  // namespace fake

struct SQVM {
    std::vector<fake::Value> stack;
    size_t base = 0;
    std::map<std::string, fake::Value> root;
    std::string lastError;
    // The API calls made, with their index arguments, as "sq_newslot(-3,0)".
    std::vector<std::string> log;

    // Calls the native in the root slot name with `this` = the root table,
    // after the interpreter's count and type-mask check.
    fake::Outcome call(const std::string& name, const std::vector<fake::Value>& args);
};
