// A stand-in for the part of the interpreter's C API that registering the
// graphics bindings uses: it records the calls made and fills a root table of
// closures and integers, so that a test can check the registration itself.
// The natives run in the interpreter proper (see GraphicsScript.h); the rest
// of the API they link against aborts here.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "squirrel.h"

namespace fake {

struct Closure {
    SQFUNCTION function = nullptr;
    SQInteger paramsCheck = 0;
    std::string mask;
    std::string name;
};

struct Root {};
using Null = std::monostate;
using Value = std::variant<Null, SQInteger, std::string, std::shared_ptr<Closure>, Root>;

}  // namespace fake

struct SQVM {
    std::vector<fake::Value> stack;
    std::map<std::string, fake::Value> root;
    // The API calls made, with their index arguments, as "sq_newslot(-3,0)".
    std::vector<std::string> log;
};
