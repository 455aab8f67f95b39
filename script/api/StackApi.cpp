// The value stack as hosts use it: moving values, pushing and reading
// scalars, and raw object handles.
#include "api/ApiSupport.h"

#include <cstring>

using api::expectType;
using api::valueAt;

void sq_push(HSQUIRRELVM v, SQInteger idx)
{
    Value copy = valueAt(v, idx);  // pushing may move the stack
    v->push(std::move(copy));
}

void sq_pop(HSQUIRRELVM v, SQInteger nelemstopop)
{
    // The count is clamped to the stack height. Popping 5 with 3 values on the stack pops 3.
    v->pop(std::min<SQInteger>(nelemstopop, v->apiTop()));
}

void sq_poptop(HSQUIRRELVM v)
{
    sq_pop(v, 1);
}

void sq_remove(HSQUIRRELVM v, SQInteger idx)
{
    // An invalid index is ignored silently.
    if (api::validIndex(v, idx))
        v->removeAt(idx);
}

SQInteger sq_gettop(HSQUIRRELVM v)
{
    return v->apiTop();
}

void sq_settop(HSQUIRRELVM v, SQInteger newtop)
{
    // Negative tops are ignored.
    if (newtop >= 0)
        v->setApiTop(newtop);
}

void sq_reservestack(HSQUIRRELVM v, SQInteger nsize)
{
    // A reservation of zero or less is ignored.
    if (nsize > 0)
        v->reserve(nsize);
}

SQInteger sq_cmp(HSQUIRRELVM v)
{
    Value top = valueAt(v, -1), below = valueAt(v, -2);
    // If compare does not set a result, the call returns 0.
    int result = 0;
    v->compare(top, below, result);
    return result;
}

void sq_move(HSQUIRRELVM dest, HSQUIRRELVM src, SQInteger idx)
{
    // The value is copied from src to dest, and the source stack is left unchanged.
    Value copy = valueAt(src, idx);
    dest->push(std::move(copy));
}

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len)
{
    if (!s) {
        v->pushNull();
        return;
    }
    // A negative length measures the string with strlen. For "abc" with len -1, 3 characters are
    // used.
    v->push(v->string(s, len < 0 ? std::strlen(s) : static_cast<size_t>(len)));
}

void sq_pushfloat(HSQUIRRELVM v, SQFloat f)
{
    v->push(Value::real(f));
}

void sq_pushinteger(HSQUIRRELVM v, SQInteger n)
{
    v->push(Value::integer(n));
}

void sq_pushbool(HSQUIRRELVM v, SQBool b)
{
    v->push(Value::boolean(b != 0));
}

void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p)
{
    v->push(Value::userPointer(p));
}

void sq_pushnull(HSQUIRRELVM v)
{
    v->pushNull();
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx)
{
    return valueAt(v, idx).type();
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx)
{
    const Value& value = valueAt(v, idx);
    switch (value.type()) {
    case OT_STRING: return static_cast<SQInteger>(value.as<vm::String>()->length);
    // Tables report their count of used slots.
    case OT_TABLE: return static_cast<SQInteger>(value.as<vm::Table>()->used);
    case OT_ARRAY: return static_cast<SQInteger>(value.as<vm::Array>()->items.size());
    case OT_USERDATA: return value.as<SQUserData>()->size;
    default: return api::unexpectedType(v, value);
    }
}

void sq_tostring(HSQUIRRELVM v, SQInteger idx)
{
    Value source = valueAt(v, idx), text;
    v->toString(source, text);
    v->push(std::move(text));
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    *b = valueAt(v, idx).truthy() ? SQTrue : SQFalse;
}

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** c)
{
    if (!expectType(v, idx, OT_STRING))
        return SQ_ERROR;
    *c = valueAt(v, idx).as<vm::String>()->text();
    return SQ_OK;
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i)
{
    const Value& value = valueAt(v, idx);
    // Floats are accepted and converted with toInt. A non-number fails without setting an error
    // message.
    if (!value.isNumber())
        return SQ_ERROR;
    *i = value.toInt();
    return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f)
{
    const Value& value = valueAt(v, idx);
    if (!value.isNumber())
        return SQ_ERROR;
    *f = value.toFloat();
    return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b)
{
    const Value& value = valueAt(v, idx);
    // Only real booleans are read, with no truthiness conversion. That is unlike sq_tobool, which
    // accepts any value.
    if (value.type() != OT_BOOL)
        return SQ_ERROR;
    *b = value.i() ? SQTrue : SQFalse;
    return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread)
{
    if (!expectType(v, idx, OT_THREAD))
        return SQ_ERROR;
    *thread = valueAt(v, idx).as<SQVM>();
    return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p)
{
    if (!expectType(v, idx, OT_USERPOINTER))
        return SQ_ERROR;
    *p = valueAt(v, idx)._unVal.pUserPointer;
    return SQ_OK;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag)
{
    if (!expectType(v, idx, OT_USERDATA))
        return SQ_ERROR;
    SQUserData* data = valueAt(v, idx).as<SQUserData>();
    *p = data->payload();
    if (typetag)
        *typetag = data->typeTag;
    return SQ_OK;
}

// ---- raw object handles ----------------------------------------------------

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po)
{
    *po = valueAt(v, idx);
    return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj)
{
    // Pushes the value described by the raw handle.
    v->push(Value(obj));
}

void sq_addref(HSQUIRRELVM v, HSQOBJECT* po)
{
    // Values that are not reference counted need no tracking.
    if (!ISREFCOUNTED(po->_type))
        return;
    const Value& object = Value::borrow(*po);
    // hostRefs maps each heap object to a stored Value and a count. The first addref stores the
    // Value that keeps the object alive, and later calls only raise the count.
    auto& entry = v->shared->hostRefs[object.heap()];
    if (entry.second++ == 0)
        entry.first = object;
}

SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po)
{
    // Non-counted values always report released. Unknown objects, and objects still held after the
    // decrement, report SQFalse.
    if (!ISREFCOUNTED(po->_type))
        return SQTrue;
    auto& refs = v->shared->hostRefs;
    auto found = refs.find(Value::borrow(*po).heap());
    if (found == refs.end())
        return SQFalse;
    if (--found->second.second > 0)
        return SQFalse;
    // the object may die here; take it out of the map before it does
    Value last = std::move(found->second.first);
    refs.erase(found);
    return SQTrue;
}

void sq_resetobject(HSQOBJECT* po)
{
    po->_type = OT_NULL;
    po->_unVal.raw = nullptr;
}

const SQChar* sq_objtostring(HSQOBJECT* o)
{
    return o->_type == OT_STRING ? Value::borrow(*o).as<vm::String>()->text() : nullptr;
}

SQBool sq_objtobool(HSQOBJECT* o)
{
    // Only a bool with a nonzero payload gives true. Every other type gives false.
    return o->_type == OT_BOOL && o->_unVal.nInteger ? SQTrue : SQFalse;
}

SQInteger sq_objtointeger(HSQOBJECT* o)
{
    const Value& value = Value::borrow(*o);
    // Non-numbers give 0, which cannot be told apart from a real 0.
    return value.isNumber() ? value.toInt() : 0;
}

SQFloat sq_objtofloat(HSQOBJECT* o)
{
    const Value& value = Value::borrow(*o);
    return value.isNumber() ? value.toFloat() : 0.0f;
}

SQRESULT sq_getobjtypetag(HSQOBJECT* o, SQUserPointer* typetag)
{
    const Value& value = Value::borrow(*o);
    switch (value.type()) {
    // Instances report their class's tag, matching how sq_settypetag stores tags on classes.
    case OT_INSTANCE: *typetag = value.as<vm::Instance>()->cls->typeTag; return SQ_OK;
    case OT_USERDATA: *typetag = value.as<SQUserData>()->typeTag; return SQ_OK;
    case OT_CLASS: *typetag = value.as<vm::Class>()->typeTag; return SQ_OK;
    default: return SQ_ERROR;
    }
}
