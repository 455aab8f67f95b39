// Creating objects and reading their properties: userdata, tables, arrays,
// native closures, classes and instances, weak references.
#include "api/ApiSupport.h"

using api::expectType;
using api::fail;
using api::valueAt;

// Allocates a userdata of the requested size, pushes it and hands back its payload so the host can
// fill it in while the value is still on the stack.
SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size)
{
    SQUserData* data = SQUserData::create(v->shared, static_cast<SQInteger>(size));
    v->push(Value(OT_USERDATA, data));
    return data->payload();
}

void sq_newtable(HSQUIRRELVM v)
{
    v->push(Value(OT_TABLE, vm::Table::create(v->shared, 0)));
}

void sq_newarray(HSQUIRRELVM v, SQInteger size)
{
    v->push(Value(OT_ARRAY, vm::Array::create(v->shared, size > 0 ? size : 0)));
}

// The value on top becomes free variable 0, the one below it 1, and so on.
void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars)
{
    // The count is clamped to the stack height. For example, asking for 3 free variables with only
    // 2 values on the stack captures 2.
    const size_t count = std::min<size_t>(nfreevars, static_cast<size_t>(v->apiTop()));
    Value closure(OT_NATIVECLOSURE, vm::NativeClosure::create(v->shared, func, count));
    auto* native = closure.as<vm::NativeClosure>();
    // Free variable i is read from stack index -1 - i, so the top value becomes free variable 0.
    // The captured values are popped only after every one has been copied.
    for (size_t i = 0; i < count; ++i)
        native->outers[i] = valueAt(v, -1 - static_cast<SQInteger>(i));
    v->pop(static_cast<SQInteger>(count));
    v->push(std::move(closure));
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask)
{
    const Value& top = valueAt(v, -1);
    if (top.type() != OT_NATIVECLOSURE)
        return fail(v, "native closure expected");
    auto* native = top.as<vm::NativeClosure>();
    // The check count is stored before the mask is parsed. A bad typemask therefore fails but
    // still leaves the new count in place.
    native->paramCheck = nparamscheck;
    if (!typemask) {
        native->typeMask.clear();
        return SQ_OK;
    }
    std::vector<int32_t> masks;
    if (!vm::compileTypeMask(typemask, masks))
        return fail(v, "invalid typemask");
    native->typeMask = std::move(masks);
    // With SQ_MATCHTYPEMASKSTRING the count comes from the mask itself. A mask that compiles to 3
    // entries sets paramCheck to 3.
    if (nparamscheck == SQ_MATCHTYPEMASKSTRING)
        native->paramCheck = static_cast<SQInteger>(native->typeMask.size());
    return SQ_OK;
}

SQRESULT sq_bindenv(HSQUIRRELVM v, SQInteger idx)
{
    // Target and environment are copied out of the stack because the stack is popped and pushed
    // afterwards.
    const Value target = valueAt(v, idx);
    if (target.type() != OT_CLOSURE && target.type() != OT_NATIVECLOSURE)
        return fail(v, "the target is not a closure");
    const Value env = valueAt(v, -1);
    if (env.type() != OT_TABLE && env.type() != OT_CLASS && env.type() != OT_INSTANCE)
        return fail(v, "invalid environment");
    // The environment is held through a weak reference, so binding does not keep the environment
    // alive.
    Value weakEnv = vm::makeWeak(v->shared, env);
    Value bound;
    // The closure at idx is left as it is. A copy gets the environment, and the environment on top
    // is replaced by that bound copy.
    if (target.type() == OT_CLOSURE) {
        SQClosure* copy = target.as<SQClosure>()->copy(v->shared);
        bound = Value(OT_CLOSURE, copy);
        copy->bindEnv(std::move(weakEnv));
    } else {
        vm::NativeClosure* copy = target.as<vm::NativeClosure>()->copy(v->shared);
        bound = Value(OT_NATIVECLOSURE, copy);
        copy->env = std::move(weakEnv);
    }
    v->pop(1);
    v->push(std::move(bound));
    return SQ_OK;
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name)
{
    const Value& target = valueAt(v, idx);
    if (target.type() != OT_NATIVECLOSURE)
        return fail(v, "the object is not a nativeclosure");
    // A null name clears the stored name instead of failing.
    target.as<vm::NativeClosure>()->name = name ? v->string(name) : Value();
    return SQ_OK;
}

SQRESULT sq_getclosureinfo(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger* nparams,
                           SQUnsignedInteger* nfreevars)
{
    const Value& target = valueAt(v, idx);
    if (target.type() != OT_CLOSURE)
        return fail(v, "the object is not a closure");
    const SQClosure* closure = target.as<SQClosure>();
    *nparams = static_cast<SQUnsignedInteger>(closure->function()->parameters.size());
    *nfreevars = static_cast<SQUnsignedInteger>(closure->outers.size());
    return SQ_OK;
}

SQRESULT sq_getfunctioninfo(HSQUIRRELVM v, SQInteger level, SQFunctionInfo* fi)
{
    return v->functionInfo(level, *fi) ? SQ_OK : SQ_ERROR;
}

// ---- type tags, release hooks, user pointers --------------------------------

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag)
{
    const Value& target = valueAt(v, idx);
    switch (target.type()) {
    // Only userdata and classes carry tags directly. Instances answer sq_gettypetag through their
    // class.
    case OT_USERDATA: target.as<SQUserData>()->typeTag = typetag; return SQ_OK;
    case OT_CLASS: target.as<vm::Class>()->typeTag = typetag; return SQ_OK;
    default: return fail(v, "invalid object type");
    }
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag)
{
    // Converts the stack slot to a raw handle so it can share the type switch in sq_getobjtypetag.
    HSQOBJECT handle = valueAt(v, idx);
    if (SQ_FAILED(sq_getobjtypetag(&handle, typetag)))
        return fail(v, "invalid object type");
    return SQ_OK;
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook)
{
    const Value& target = valueAt(v, idx);
    // Types other than userdata, instance and class are ignored without an error.
    switch (target.type()) {
    case OT_USERDATA: target.as<SQUserData>()->releaseHook = hook; break;
    case OT_INSTANCE: target.as<vm::Instance>()->releaseHook = hook; break;
    case OT_CLASS: target.as<vm::Class>()->releaseHook = hook; break;
    default: break;
    }
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p)
{
    const Value& target = valueAt(v, idx);
    if (target.type() != OT_INSTANCE)
        return fail(v, "the object is not a class instance");
    target.as<vm::Instance>()->userPointer = p;
    return SQ_OK;
}

// With a tag, the instance's class or one of its bases must carry it.
SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag)
{
    const Value& target = valueAt(v, idx);
    if (target.type() != OT_INSTANCE)
        return fail(v, "the object is not a class instance");
    const vm::Instance* instance = target.as<vm::Instance>();
    if (typetag) {
        // The walk climbs base links until a class carries the tag. A tag set only on a base
        // therefore matches instances of every subclass, while a tag found nowhere in the chain
        // fails.
        const vm::Class* cls = instance->cls;
        while (cls && cls->typeTag != typetag)
            cls = cls->base;
        if (!cls)
            return fail(v, "invalid type tag");
    }
    *p = instance->userPointer;
    return SQ_OK;
}

// ---- classes and instances ----------------------------------------------------

SQRESULT sq_setclassudsize(HSQUIRRELVM v, SQInteger idx, SQInteger udsize)
{
    const Value& target = valueAt(v, idx);
    if (target.type() != OT_CLASS)
        return fail(v, "the object is not a class");
    vm::Class* cls = target.as<vm::Class>();
    // A locked class refuses a new userdata size.
    if (cls->locked)
        return fail(v, "the class is locked");
    cls->userDataSize = udsize;
    return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase)
{
    Value base;
    if (hasbase) {
        // The base is taken from the top and popped only once it is known to be a class. On
        // failure the stack is left unchanged.
        base = valueAt(v, -1);
        if (base.type() != OT_CLASS)
            return fail(v, "invalid base type");
        v->pop(1);
    }
    vm::Class* cls = vm::Class::create(v->shared, hasbase ? base.as<vm::Class>() : nullptr);
    v->push(Value(OT_CLASS, cls));
    return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx)
{
    // The class is copied by value because the push below may move the stack.
    const Value target = valueAt(v, idx);
    if (target.type() != OT_CLASS)
        return fail(v, "the object is not a class");
    v->push(Value(OT_INSTANCE, vm::Instance::create(v->shared, target.as<vm::Class>())));
    return SQ_OK;
}

// Key at -2 (null for the class itself), new attributes at -1; pushes the
// attributes they replace.
SQRESULT sq_setattributes(HSQUIRRELVM v, SQInteger idx)
{
    if (!expectType(v, idx, OT_CLASS) || !api::haveValues(v, 2))
        return SQ_ERROR;
    vm::Class* cls = valueAt(v, idx).as<vm::Class>();
    const Value key = valueAt(v, -2), attributes = valueAt(v, -1);
    Value old;
    // Key and attributes are popped before the lookup, so a wrong index still consumes both. On
    // success the replaced attributes take their place.
    v->pop(2);
    if (!cls->setAttributes(key, attributes, old))
        return fail(v, "wrong index");
    v->push(std::move(old));
    return SQ_OK;
}

SQRESULT sq_getattributes(HSQUIRRELVM v, SQInteger idx)
{
    if (!expectType(v, idx, OT_CLASS) || !api::haveValues(v, 1))
        return SQ_ERROR;
    const vm::Class* cls = valueAt(v, idx).as<vm::Class>();
    const Value key = valueAt(v, -1);
    Value attributes;
    // The key is popped even when the lookup fails.
    v->pop(1);
    if (!cls->getAttributes(key, attributes))
        return fail(v, "wrong index");
    v->push(std::move(attributes));
    return SQ_OK;
}

SQRESULT sq_getclass(HSQUIRRELVM v, SQInteger idx)
{
    if (!expectType(v, idx, OT_INSTANCE))
        return SQ_ERROR;
    // Pushes the instance's class, leaving the instance where it is.
    v->push(Value(OT_CLASS, valueAt(v, idx).as<vm::Instance>()->cls));
    return SQ_OK;
}

SQRESULT sq_getbase(HSQUIRRELVM v, SQInteger idx)
{
    if (!expectType(v, idx, OT_CLASS))
        return SQ_ERROR;
    vm::Class* base = valueAt(v, idx).as<vm::Class>()->base;
    // A class without a base pushes null, so the call still succeeds and the stack always grows by
    // one.
    if (base)
        v->push(Value(OT_CLASS, base));
    else
        v->pushNull();
    return SQ_OK;
}

// The instance is at -1, the class at -2.
SQBool sq_instanceof(HSQUIRRELVM v)
{
    const Value& instance = valueAt(v, -1);
    const Value& cls = valueAt(v, -2);
    if (instance.type() != OT_INSTANCE || cls.type() != OT_CLASS) {
        // A wrong type records an error but still answers false, so a false result alone does not
        // tell a mismatch from a bad argument.
        fail(v, "invalid param type");
        return SQFalse;
    }
    return instance.as<vm::Instance>()->cls->isA(cls.as<vm::Class>()) ? SQTrue : SQFalse;
}

// ---- weak references and default delegates ---------------------------------------

void sq_weakref(HSQUIRRELVM v, SQInteger idx)
{
    // Pushes a weak reference to the value at idx.
    Value weak = vm::makeWeak(v->shared, valueAt(v, idx));
    v->push(std::move(weak));
}

SQRESULT sq_getweakrefval(HSQUIRRELVM v, SQInteger idx)
{
    const Value& ref = valueAt(v, idx);
    if (ref.type() != OT_WEAKREF)
        return fail(v, "the object must be a weakref");
    // The referenced target is pushed as it currently stands.
    Value target = Value::borrow(ref.as<vm::WeakRef>()->target);
    v->push(std::move(target));
    return SQ_OK;
}

SQRESULT sq_getdefaultdelegate(HSQUIRRELVM v, SQObjectType t)
{
    const Value& delegate = v->shared->defaultDelegate(t);
    // Types with no default delegate fail with a message instead of pushing null.
    if (delegate.isNull())
        return fail(v, "the type doesn't have a default delegate");
    // The delegate lives in shared state, so a copy is pushed and the original stays put.
    Value copy = delegate;
    v->push(std::move(copy));
    return SQ_OK;
}
