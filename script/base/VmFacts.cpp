// The few facts the C API does not expose, read from the VM's objects.
#include "base/BaseSupport.h"
#include "vm/SQVM.h"

namespace baselib {

SQInteger raiseValue(HSQUIRRELVM v, SQInteger idx)
{
    // Makes the value at idx the VM's pending error, so a native that returns this result throws
    // that value rather than a message.
    v->setError(v->at(idx));
    return SQ_ERROR;
}

const SQChar *generatorState(HSQUIRRELVM v, SQInteger idx)
{
    // Expects a generator at idx. Dead, and any state not listed, reads as "dead".
    switch (v->at(idx).as<vm::Generator>()->state) {
    case vm::Generator::State::Suspended: return "suspended";
    case vm::Generator::State::Running: return "running";
    case vm::Generator::State::Dead: break;
    }
    return "dead";
}

namespace {

void putSlot(HSQUIRRELVM v, vm::Table *facts, const char *key, const Value &value)
{
    facts->put(v->string(key), value);
}

void describeScriptClosure(HSQUIRRELVM v, vm::Table *facts, const SQClosure *closure)
{
    // Parameter names are listed in declaration order, with "..." after them for a variadic
    // function.
    const SQFunctionProto *proto = closure->function();
    vm::Array *parameters = vm::Array::create(v->shared, 0);
    Value parameterList(parameters);
    for (const Value &name : proto->parameters)
        parameters->items.push_back(name);
    if (proto->varParams)
        parameters->items.push_back(v->string("..."));
    putSlot(v, facts, "native", Value::boolean(false));
    putSlot(v, facts, "name", proto->name);
    putSlot(v, facts, "src", proto->sourceName);
    putSlot(v, facts, "parameters", parameterList);
    putSlot(v, facts, "varargs", Value::boolean(proto->varParams));
}

void describeNativeClosure(HSQUIRRELVM v, vm::Table *facts, const vm::NativeClosure *native)
{
    putSlot(v, facts, "native", Value::boolean(true));
    putSlot(v, facts, "name", native->name);
    putSlot(v, facts, "paramscheck", Value::integer(native->paramCheck));
    Value masks;
    // With no type mask, the typecheck slot holds a default-constructed Value instead of an empty
    // array.
    if (!native->typeMask.empty()) {
        vm::Array *list = vm::Array::create(v->shared, 0);
        masks = Value(list);
        for (int32_t mask : native->typeMask)
            list->items.push_back(Value::integer(mask));
    }
    putSlot(v, facts, "typecheck", masks);
}

} // namespace

SQRESULT pushFunctionFacts(HSQUIRRELVM v, SQInteger idx)
{
    Value function = v->at(idx);
    vm::Table *facts = vm::Table::create(v->shared, 0);
    Value table(facts);
    // Only script and native closures are described. Anything else returns the error and pushes
    // nothing, and the table is pushed only after all its slots are filled.
    if (function.type() == OT_CLOSURE)
        describeScriptClosure(v, facts, function.as<SQClosure>());
    else if (function.type() == OT_NATIVECLOSURE)
        describeNativeClosure(v, facts, function.as<vm::NativeClosure>());
    else
        return v->errorf("the object is not a closure");
    v->push(table);
    return SQ_OK;
}

SQInteger closureStackSize(HSQUIRRELVM v, SQInteger idx)
{
    const Value &function = v->at(idx);
    // Native closures and non-closures report 0.
    if (function.type() != OT_CLOSURE)
        return 0;
    return function.as<SQClosure>()->function()->stackSize;
}

} // namespace baselib
