/*
 * Implements just enough of the Squirrel API to record how natives are registered. Each call
 * appends its name and arguments to v->log, and values live on a plain vector stack. sq_newslot
 * stores the top value under a string key in v->root when the target is the pushed root table.
 * Closures keep their function, parameter check and name for tests to inspect. Every other API
 * function prints its name and aborts, because natives are never run here.
 */
#include "FakeSquirrel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using fake::Value;

namespace {

// Positive indices count from the bottom starting at 1, and negative ones from the top, so -1 is
// the last value. An index of 0 or one outside the stack throws std::out_of_range instead of
// reading past the vector.
Value& at(HSQUIRRELVM v, SQInteger idx) {
    size_t i = idx > 0 ? static_cast<size_t>(idx) - 1 : v->stack.size() + static_cast<size_t>(idx);
    if (i >= v->stack.size()) throw std::out_of_range("fake stack index");
    return v->stack[i];
}

// Reports which API function was reached and aborts, so a test that reaches one fails at once.
[[noreturn]] void notHere(const char* function) {
    fprintf(stderr, "%s: the natives run in the interpreter, not in the registration stand-in\n", function);
    abort();
}

}  // namespace

void sq_pushroottable(HSQUIRRELVM v) {
    v->log.push_back("sq_pushroottable");
    v->stack.emplace_back(std::in_place_type<fake::Root>);
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    v->log.push_back("sq_pushstring(" + std::to_string(len) + ")");
    // A null string pushes null, and a negative len means the length is measured with strlen.
    if (!s)
        v->stack.emplace_back(std::in_place_type<fake::Null>);
    else
        v->stack.emplace_back(std::in_place_type<std::string>, s, len < 0 ? strlen(s) : static_cast<size_t>(len));
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n) {
    v->log.push_back("sq_pushinteger");
    v->stack.emplace_back(std::in_place_type<SQInteger>, n);
}
void sq_pop(HSQUIRRELVM v, SQInteger n) {
    v->log.push_back("sq_pop(" + std::to_string(n) + ")");
    v->stack.resize(v->stack.size() - static_cast<size_t>(n));
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION f, SQUnsignedInteger nfree) {
    v->log.push_back("sq_newclosure(" + std::to_string(nfree) + ")");
    auto closure = std::make_shared<fake::Closure>();
    closure->function = f;
    v->stack.emplace_back(std::in_place_type<std::shared_ptr<fake::Closure>>, closure);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger n, const SQChar* mask) {
    v->log.push_back("sq_setparamscheck");
    // Applies to the closure just pushed. std::get throws std::bad_variant_access if the top is
    // not a closure, and a null mask is kept as "".
    auto& closure = std::get<std::shared_ptr<fake::Closure>>(at(v, -1));
    closure->paramsCheck = n;
    closure->mask = mask ? mask : "";
    return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    v->log.push_back("sq_setnativeclosurename(" + std::to_string(idx) + ")");
    // Like sq_setparamscheck, this needs a closure at idx, or std::get throws.
    std::get<std::shared_ptr<fake::Closure>>(at(v, idx))->name = name;
    return SQ_OK;
}

// Only the root table can take slots. The key is read from -2 and the value from -1, and both are
// popped on success. On SQ_ERROR the stack is left untouched, and isStatic is only logged.
SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool isStatic) {
    v->log.push_back("sq_newslot(" + std::to_string(idx) + "," + std::to_string(isStatic) + ")");
    if (!std::holds_alternative<fake::Root>(at(v, idx))) return SQ_ERROR;
    std::string key = std::get<std::string>(at(v, -2));
    v->root[key] = at(v, -1);
    v->stack.resize(v->stack.size() - 2);
    return SQ_OK;
}


// The rest of the API the bindings and the interpreter's registration helpers use.
#define NOT_HERE(result, name, ...) \
    result name(__VA_ARGS__) { notHere(#name); }
// Each remaining function is defined to print its name and abort through notHere, which never
// returns, so no return value is needed.
NOT_HERE(void, sq_push, HSQUIRRELVM, SQInteger)
NOT_HERE(void, sq_remove, HSQUIRRELVM, SQInteger)
NOT_HERE(SQInteger, sq_gettop, HSQUIRRELVM)
NOT_HERE(SQUserPointer, sq_newuserdata, HSQUIRRELVM, SQUnsignedInteger)
NOT_HERE(void, sq_newtable, HSQUIRRELVM)
NOT_HERE(void, sq_pushfloat, HSQUIRRELVM, SQFloat)
NOT_HERE(void, sq_pushbool, HSQUIRRELVM, SQBool)
NOT_HERE(void, sq_pushuserpointer, HSQUIRRELVM, SQUserPointer)
NOT_HERE(SQObjectType, sq_gettype, HSQUIRRELVM, SQInteger)
NOT_HERE(SQInteger, sq_getsize, HSQUIRRELVM, SQInteger)
NOT_HERE(SQRESULT, sq_getstring, HSQUIRRELVM, SQInteger, const SQChar**)
NOT_HERE(SQRESULT, sq_getinteger, HSQUIRRELVM, SQInteger, SQInteger*)
NOT_HERE(SQRESULT, sq_getfloat, HSQUIRRELVM, SQInteger, SQFloat*)
NOT_HERE(SQRESULT, sq_getuserdata, HSQUIRRELVM, SQInteger, SQUserPointer*, SQUserPointer*)
NOT_HERE(SQRESULT, sq_settypetag, HSQUIRRELVM, SQInteger, SQUserPointer)
NOT_HERE(void, sq_setreleasehook, HSQUIRRELVM, SQInteger, SQRELEASEHOOK)
NOT_HERE(SQRESULT, sq_rawget, HSQUIRRELVM, SQInteger)
NOT_HERE(SQRESULT, sq_setdelegate, HSQUIRRELVM, SQInteger)
NOT_HERE(SQRESULT, sq_getdelegate, HSQUIRRELVM, SQInteger)
NOT_HERE(SQRESULT, sq_throwerror, HSQUIRRELVM, const SQChar*)
NOT_HERE(SQRESULT, sq_getinstanceup, HSQUIRRELVM, SQInteger, SQUserPointer*, SQUserPointer)
#undef NOT_HERE
