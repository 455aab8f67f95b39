// Slots of tables, classes, instances and arrays; the root, registry and
// constant tables; delegates, cloning and iteration.
//
// The slot calls pop the key (and value) they take from the top even when
// the operation fails (a missing or null key, a refused slot). Calls that
// check their target first (sq_deleteslot, the array calls) leave the stack
// alone when it has the wrong type; sq_setdelegate and sq_setfreevariable
// pop only on success.
#include "api/ApiSupport.h"

#include <algorithm>

using api::expectType;
using api::fail;
using api::haveValues;
using api::valueAt;

void sq_pushroottable(HSQUIRRELVM v)
{
    // The root table is copied before being pushed, so the thread keeps its own reference.
    Value root = v->rootTable;
    v->push(std::move(root));
}

void sq_pushregistrytable(HSQUIRRELVM v)
{
    Value registry = v->shared->registry;
    v->push(std::move(registry));
}

void sq_pushconsttable(HSQUIRRELVM v)
{
    Value constants = v->shared->constTable;
    v->push(std::move(constants));
}

SQRESULT sq_setroottable(HSQUIRRELVM v)
{
    const Value& top = valueAt(v, -1);
    // Null is accepted here as a root table, whereas the constant table below must be a table.
    if (top.type() != OT_TABLE && !top.isNull())
        return fail(v, "ivalid type");
    // The top is a reference into the stack, so it is stored before the pop releases that slot.
    v->rootTable = top;
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_setconsttable(HSQUIRRELVM v)
{
    const Value& top = valueAt(v, -1);
    if (top.type() != OT_TABLE)
        return fail(v, "ivalid type, expected table");
    v->shared->constTable = top;
    v->pop(1);
    return SQ_OK;
}

// ---- slots ------------------------------------------------------------------

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic)
{
    // Three values are required: the target plus the key and value on top.
    if (!haveValues(v, 3))
        return SQ_ERROR;
    // All three are copied before the pop, which releases the key and value slots that references
    // would still point at.
    const Value self = valueAt(v, idx), key = valueAt(v, -2), value = valueAt(v, -1);
    v->pop(2);
    if (key.isNull())
        return fail(v, "null is not a valid key");
    // Whether the slot is static is passed on to the VM. Any error message for a refused slot is
    // set by newSlot.
    return v->newSlot(self, key, value, bstatic != 0) ? SQ_OK : SQ_ERROR;
}

SQRESULT sq_deleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    if (!haveValues(v, 2) || !expectType(v, idx, OT_TABLE))
        return SQ_ERROR;
    const Value self = valueAt(v, idx), key = valueAt(v, -1);
    v->pop(1);
    if (key.isNull())
        return fail(v, "null is not a valid key");
    Value removed;
    // When pushval is set, the removed value is pushed only on success.
    if (!v->deleteSlot(self, key, removed))
        return SQ_ERROR;
    if (pushval)
        v->push(std::move(removed));
    return SQ_OK;
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx)
{
    if (!haveValues(v, 3))
        return SQ_ERROR;
    const Value self = valueAt(v, idx), key = valueAt(v, -2), value = valueAt(v, -1);
    v->pop(2);
    // A refused assignment reports the missing key through missingIndex.
    if (!v->set(self, key, value))
        return api::missingIndex(v, key);
    return SQ_OK;
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx)
{
    if (!haveValues(v, 1))
        return SQ_ERROR;
    const Value self = valueAt(v, idx), key = valueAt(v, -1);
    v->pop(1);
    Value found;
    // Unlike sq_rawget, this lookup goes through the VM's general get.
    if (!v->get(self, key, found))
        return fail(v, "the index doesn't exist");
    v->push(std::move(found));
    return SQ_OK;
}

// Own slots only: no delegates, no metamethods.
SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx)
{
    if (!haveValues(v, 1))
        return SQ_ERROR;
    const Value self = valueAt(v, idx), key = valueAt(v, -1);
    v->pop(1);
    Value found;
    bool ok = false;
    switch (self.type()) {
    case OT_TABLE: ok = self.as<vm::Table>()->get(key, found); break;
    case OT_CLASS: ok = self.as<vm::Class>()->getMember(key, found); break;
    case OT_INSTANCE: ok = self.as<vm::Instance>()->get(key, found); break;
    // Arrays accept only numeric keys, converted with toInt. Any other key counts as a missing
    // index rather than a type error.
    case OT_ARRAY: ok = key.isNumber() && self.as<vm::Array>()->get(key.toInt(), found); break;
    default: return fail(v, "rawget works only on array/table/instance and class");
    }
    if (!ok)
        return fail(v, "the index doesn't exist");
    v->push(std::move(found));
    return SQ_OK;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx)
{
    if (!haveValues(v, 3))
        return SQ_ERROR;
    const Value self = valueAt(v, idx), key = valueAt(v, -2), value = valueAt(v, -1);
    v->pop(2);
    // A null key is rejected before the type check, after key and value are already popped.
    if (key.isNull())
        return fail(v, "null key");
    switch (self.type()) {
    case OT_TABLE:
    case OT_CLASS:
    case OT_INSTANCE:
    case OT_ARRAY:
        if (!v->rawSet(self, key, value))
            return api::missingIndex(v, key);
        return SQ_OK;
    default: return fail(v, "rawset works only on array/table/class and instance");
    }
}

SQRESULT sq_rawdeleteslot(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    if (!haveValues(v, 2) || !expectType(v, idx, OT_TABLE))
        return SQ_ERROR;
    const Value self = valueAt(v, idx), key = valueAt(v, -1);
    v->pop(1);
    Value removed;
    // With pushval set, something is pushed even when the key was missing: whatever removed holds,
    // its default when nothing was removed.
    v->rawDelete(self, key, removed);  // a missing key removes nothing
    if (pushval)
        v->push(std::move(removed));
    return SQ_OK;
}

// ---- arrays -------------------------------------------------------------------

namespace {

vm::Array* arrayAt(HSQUIRRELVM v, SQInteger idx)
{
    // Returns null after expectType has already reported the error, so callers only need to return
    // SQ_ERROR.
    return expectType(v, idx, OT_ARRAY) ? valueAt(v, idx).as<vm::Array>() : nullptr;
}

}  // namespace

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx)
{
    vm::Array* array = arrayAt(v, idx);
    // Two values are needed: the array and the item on top, which is appended and then popped.
    if (!array || !haveValues(v, 2))
        return SQ_ERROR;
    array->items.push_back(valueAt(v, -1));
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_arraypop(HSQUIRRELVM v, SQInteger idx, SQBool pushval)
{
    vm::Array* array = arrayAt(v, idx);
    if (!array)
        return SQ_ERROR;
    if (array->items.empty())
        return fail(v, "empty array");
    // The last item is moved out before pop_back, so it can still be pushed when pushval is set.
    Value last = std::move(array->items.back());
    array->items.pop_back();
    if (pushval)
        v->push(std::move(last));
    return SQ_OK;
}

SQRESULT sq_arrayresize(HSQUIRRELVM v, SQInteger idx, SQInteger newsize)
{
    vm::Array* array = arrayAt(v, idx);
    if (!array)
        return SQ_ERROR;
    if (newsize < 0)
        return fail(v, "negative size");
    // Growing fills the new slots with default values. Shrinking drops the tail.
    array->items.resize(static_cast<size_t>(newsize));
    return SQ_OK;
}

SQRESULT sq_arrayreverse(HSQUIRRELVM v, SQInteger idx)
{
    vm::Array* array = arrayAt(v, idx);
    if (!array)
        return SQ_ERROR;
    std::reverse(array->items.begin(), array->items.end());
    return SQ_OK;
}

SQRESULT sq_arrayremove(HSQUIRRELVM v, SQInteger idx, SQInteger itemidx)
{
    vm::Array* array = arrayAt(v, idx);
    if (!array)
        return SQ_ERROR;
    // Valid indices are 0 through size - 1. For a 3-item array, itemidx 3 fails.
    if (itemidx < 0 || static_cast<size_t>(itemidx) >= array->items.size())
        return fail(v, "index out of range");
    // The element is moved out before erase and released when the function returns.
    Value removed = std::move(array->items[static_cast<size_t>(itemidx)]);
    array->items.erase(array->items.begin() + itemidx);
    return SQ_OK;
}

SQRESULT sq_arrayinsert(HSQUIRRELVM v, SQInteger idx, SQInteger destpos)
{
    vm::Array* array = arrayAt(v, idx);
    if (!array || !haveValues(v, 2))
        return SQ_ERROR;
    Value value = valueAt(v, -1);
    // The value is popped before the range check, so a bad position still consumes it.
    v->pop(1);
    // destpos may equal the size, which appends. For a 3-item array, 3 is allowed and 4 fails.
    if (destpos < 0 || static_cast<size_t>(destpos) > array->items.size())
        return fail(v, "index out of range");
    array->items.insert(array->items.begin() + destpos, std::move(value));
    return SQ_OK;
}

// ---- delegates, cloning, free variables ------------------------------------------------

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx)
{
    if (!haveValues(v, 2))
        return SQ_ERROR;
    const Value self = valueAt(v, idx), delegate = valueAt(v, -1);
    // Both types are checked before anything is popped. On any failure the delegate stays on the
    // stack.
    if (self.type() != OT_TABLE && self.type() != OT_USERDATA)
        return api::unexpectedType(v, self);
    if (delegate.type() != OT_TABLE && !delegate.isNull())
        return api::unexpectedType(v, delegate);
    vm::Table* table = delegate.isNull() ? nullptr : delegate.as<vm::Table>();
    if (self.type() == OT_TABLE) {
        // The table refuses a delegate that would form a cycle, and the stack is left unchanged.
        if (!self.as<vm::Table>()->setDelegate(table))
            return fail(v, "delagate cycle");
    } else {
        SQUserData* data = self.as<SQUserData>();
        // the userdata holds a reference to its delegate
        Value previous;
        if (data->delegate) {
            // previous keeps the old delegate referenced until the function returns. Even if the
            // old delegate is the same table being set again, the decrement cannot drop its last
            // reference.
            previous = Value(OT_TABLE, data->delegate);
            data->delegate->refs--;
        }
        data->delegate = table;
        // A null delegate clears the link without touching any count.
        if (table)
            table->refs++;
    }
    v->pop(1);
    return SQ_OK;
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx)
{
    const Value& self = valueAt(v, idx);
    vm::Table* delegate = nullptr;
    switch (self.type()) {
    case OT_TABLE: delegate = self.as<vm::Table>()->delegate; break;
    case OT_USERDATA: delegate = self.as<SQUserData>()->delegate; break;
    default: return fail(v, "wrong type");
    }
    // A missing delegate pushes null, so success always pushes one value.
    if (delegate)
        v->push(Value(OT_TABLE, delegate));
    else
        v->pushNull();
    return SQ_OK;
}

SQRESULT sq_clone(HSQUIRRELVM v, SQInteger idx)
{
    const Value source = valueAt(v, idx);
    Value copy;
    // On failure the VM's clone sets any error, and nothing is pushed.
    if (!v->clone(source, copy))
        return SQ_ERROR;
    v->push(std::move(copy));
    return SQ_OK;
}

SQRESULT sq_setfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    if (!haveValues(v, 2))
        return SQ_ERROR;
    const Value target = valueAt(v, idx);
    std::vector<Value>* outers = nullptr;
    switch (target.type()) {
    case OT_CLOSURE: outers = &target.as<SQClosure>()->outers; break;
    case OT_NATIVECLOSURE: outers = &target.as<vm::NativeClosure>()->outers; break;
    default: return api::unexpectedType(v, target);
    }
    // Indices past the closure's free variables fail and leave the value on the stack.
    if (nval >= outers->size())
        return fail(v, "invalid free var index");
    (*outers)[nval] = valueAt(v, -1);
    v->pop(1);
    return SQ_OK;
}

const SQChar* sq_getfreevariable(HSQUIRRELVM v, SQInteger idx, SQUnsignedInteger nval)
{
    const Value target = valueAt(v, idx);
    if (target.type() == OT_CLOSURE) {
        const SQClosure* closure = target.as<SQClosure>();
        const SQFunctionProto* proto = closure->function();
        // The index must fit both the closure's captured values and the prototype's outer
        // descriptions, since the name comes from the latter.
        if (nval >= closure->outers.size() || nval >= proto->outers.size())
            return nullptr;
        Value copy = closure->outers[nval];
        v->push(std::move(copy));
        const Value& name = proto->outers[nval].name;
        // The value is already pushed at this point, so a null return here still leaves one new
        // value on the stack.
        return name.isString() ? name.as<vm::String>()->text() : nullptr;
    }
    if (target.type() == OT_NATIVECLOSURE) {
        const vm::NativeClosure* native = target.as<vm::NativeClosure>();
        if (nval >= native->outers.size())
            return nullptr;
        Value copy = native->outers[nval];
        v->push(std::move(copy));
        // Native closures have no names for their free variables and return this fixed label.
        return "@NATIVE";
    }
    // Other types push nothing and return null.
    return nullptr;
}

// ---- iteration and clearing ------------------------------------------------------

// The iterator is on top (null to start); it is replaced by the next one and
// the key and value are pushed. Fails at the end without a message.
SQRESULT sq_next(HSQUIRRELVM v, SQInteger idx)
{
    if (!haveValues(v, 1))
        return SQ_ERROR;
    const Value container = valueAt(v, idx), iterator = valueAt(v, -1);
    // Generators are refused before the VM is asked to iterate.
    if (container.type() == OT_GENERATOR)
        return fail(v, "cannot iterate a generator");
    Value next, key, value;
    bool done = false;
    // Reaching the end sets done, and the call returns SQ_ERROR with nothing pushed or replaced. A
    // failing iterate returns the same way.
    if (!v->iterate(container, iterator, next, key, value, done) || done)
        return SQ_ERROR;
    // The old iterator slot is overwritten in place, then key and value are pushed. The stack
    // grows by two per step.
    v->at(-1) = std::move(next);
    v->push(std::move(key));
    v->push(std::move(value));
    return SQ_OK;
}

SQRESULT sq_clear(HSQUIRRELVM v, SQInteger idx)
{
    const Value target = valueAt(v, idx);
    switch (target.type()) {
    // Tables and arrays are emptied in place; any other type fails.
    case OT_TABLE: target.as<vm::Table>()->clearAll(); return SQ_OK;
    case OT_ARRAY: target.as<vm::Array>()->items.clear(); return SQ_OK;
    default: return fail(v, "clear only works on table and array");
    }
}
