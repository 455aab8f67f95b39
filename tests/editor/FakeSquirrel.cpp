#include "FakeSquirrel.h"

#include <cstring>
#include <stdexcept>

using fake::Value;

namespace fake {

UserData::~UserData() {
    if (hook) hook(payload.data(), static_cast<SQInteger>(payload.size()));
}

SQInteger Outcome::integer() const { return std::get<SQInteger>(value); }
SQFloat Outcome::real() const { return std::get<SQFloat>(value); }
bool Outcome::boolean() const { return std::get<bool>(value); }
Handle Outcome::handle() const { return std::get<Handle>(value); }
std::string Outcome::text() const { return std::get<std::string>(value); }

Handle userdata(const std::vector<unsigned char>& bytes) {
    auto ud = std::make_shared<UserData>();
    ud->payload = bytes;
    return ud;
}

void* held(const Handle& handle) {
    void* p = nullptr;
    memcpy(&p, handle->payload.data(), sizeof p);
    return p;
}

}  // namespace fake

namespace {

Value& at(HSQUIRRELVM v, SQInteger idx) {
    size_t i = idx > 0 ? v->base + static_cast<size_t>(idx) - 1 : v->stack.size() + static_cast<size_t>(idx);
    if (i >= v->stack.size()) throw std::out_of_range("fake stack index");
    return v->stack[i];
}

const char* typeName(const Value& value) {
    static const char* const names[] = {"null", "integer", "float", "bool", "string", "userdata", "function", "table"};
    return names[value.index()];
}

// The interpreter's type-mask letters that the bindings use.
bool accepts(char letter, const Value& value) {
    switch (letter) {
    case '.': return true;
    case 'n': return std::holds_alternative<SQInteger>(value) || std::holds_alternative<SQFloat>(value);
    case 'i': return std::holds_alternative<SQInteger>(value);
    case 'f': return std::holds_alternative<SQFloat>(value);
    case 's': return std::holds_alternative<std::string>(value);
    case 'u': return std::holds_alternative<fake::Handle>(value);
    case 'b': return std::holds_alternative<bool>(value);
    }
    return false;
}

const char* expected(char letter) {
    switch (letter) {
    case 'n': return "integer|float";
    case 'i': return "integer";
    case 'f': return "float";
    case 's': return "string";
    case 'u': return "userdata";
    case 'b': return "bool";
    }
    return "?";
}

}  // namespace

fake::Outcome SQVM::call(const std::string& name, const std::vector<fake::Value>& args) {
    fake::Outcome out;
    auto slot = root.find(name);
    if (slot == root.end() || !std::holds_alternative<std::shared_ptr<fake::Closure>>(slot->second)) {
        out.error = "the index '" + name + "' does not exist";
        return out;
    }
    fake::Closure& closure = *std::get<std::shared_ptr<fake::Closure>>(slot->second);
    std::vector<Value> values{fake::Root{}};
    values.insert(values.end(), args.begin(), args.end());
    if (closure.paramsCheck > 0 && static_cast<SQInteger>(values.size()) != closure.paramsCheck) {
        out.error = "wrong number of parameters";
        return out;
    }
    for (size_t i = 0; i < values.size() && i < closure.mask.size(); ++i) {
        if (accepts(closure.mask[i], values[i])) continue;
        out.error = "parameter " + std::to_string(i) + " has an invalid type '" + typeName(values[i]) +
                    "' ; expected: '" + expected(closure.mask[i]) + "'";
        return out;
    }
    size_t savedBase = base, savedTop = stack.size();
    base = stack.size();
    stack.insert(stack.end(), values.begin(), values.end());
    lastError.clear();
    SQInteger result = closure.function(this);
    if (result < 0) {
        out.error = lastError;
    } else {
        out.ok = true;
        if (result > 0) out.value = stack.back();
    }
    stack.resize(savedTop);
    base = savedBase;
    return out;
}

void sq_pushroottable(HSQUIRRELVM v) {
    v->log.push_back("sq_pushroottable");
    v->stack.push_back(fake::Root{});
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
    v->log.push_back("sq_pushstring(" + std::to_string(len) + ")");
    if (!s)
        v->stack.push_back(fake::Null{});
    else
        v->stack.push_back(len < 0 ? std::string(s) : std::string(s, static_cast<size_t>(len)));
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n) {
    v->log.push_back("sq_pushinteger");
    v->stack.push_back(n);
}
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->stack.push_back(f); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->stack.push_back(b != 0); }
void sq_pop(HSQUIRRELVM v, SQInteger n) {
    v->log.push_back("sq_pop(" + std::to_string(n) + ")");
    v->stack.resize(v->stack.size() - static_cast<size_t>(n));
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION f, SQUnsignedInteger nfree) {
    v->log.push_back("sq_newclosure(" + std::to_string(nfree) + ")");
    auto closure = std::make_shared<fake::Closure>();
    closure->function = f;
    v->stack.push_back(closure);
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger n, const SQChar* mask) {
    v->log.push_back("sq_setparamscheck");
    auto& closure = std::get<std::shared_ptr<fake::Closure>>(at(v, -1));
    closure->paramsCheck = n;
    closure->mask = mask ? mask : "";
    return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
    v->log.push_back("sq_setnativeclosurename(" + std::to_string(idx) + ")");
    std::get<std::shared_ptr<fake::Closure>>(at(v, idx))->name = name;
    return SQ_OK;
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool isStatic) {
    v->log.push_back("sq_newslot(" + std::to_string(idx) + "," + std::to_string(isStatic) + ")");
    if (!std::holds_alternative<fake::Root>(at(v, idx))) return SQ_ERROR;
    std::string key = std::get<std::string>(at(v, -2));
    v->root[key] = at(v, -1);
    v->stack.resize(v->stack.size() - 2);
    return SQ_OK;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) {
    v->lastError = err ? err : "";
    return SQ_ERROR;
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
    const Value& value = at(v, idx);
    if (auto* n = std::get_if<SQInteger>(&value)) return *i = *n, SQ_OK;
    if (auto* f = std::get_if<SQFloat>(&value)) return *i = static_cast<SQInteger>(*f), SQ_OK;
    return SQ_ERROR;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
    const Value& value = at(v, idx);
    if (auto* n = std::get_if<SQInteger>(&value)) return *f = static_cast<SQFloat>(*n), SQ_OK;
    if (auto* x = std::get_if<SQFloat>(&value)) return *f = *x, SQ_OK;
    return SQ_ERROR;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c) {
    if (auto* s = std::get_if<std::string>(&at(v, idx))) return *c = s->c_str(), SQ_OK;
    return SQ_ERROR;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
    auto* ud = std::get_if<fake::Handle>(&at(v, idx));
    if (!ud) return SQ_ERROR;
    *p = (*ud)->payload.data();
    if (typetag) *typetag = (*ud)->tag;
    return SQ_OK;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
    const Value& value = at(v, idx);
    if (auto* ud = std::get_if<fake::Handle>(&value)) return static_cast<SQInteger>((*ud)->payload.size());
    if (auto* s = std::get_if<std::string>(&value)) return static_cast<SQInteger>(s->size());
    return SQ_ERROR;
}

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
    auto ud = std::make_shared<fake::UserData>();
    ud->payload.resize(size);
    v->stack.push_back(ud);
    return ud->payload.data();
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
    std::get<fake::Handle>(at(v, idx))->tag = typetag;
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
    if (auto* ud = std::get_if<fake::Handle>(&at(v, idx))) (*ud)->hook = hook;
}
