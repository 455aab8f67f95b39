// Classes and instances.
#include "vm/SQVM.h"

#include <new>

namespace vm {

// One name per metamethod slot, so position i holds the name of metamethod i and the order must
// follow the MM_ indices that metamethods[] uses.
const char* const kMetamethodNames[MM_COUNT] = {
    "_add", "_sub", "_mul", "_div", "_unm", "_modulo", "_set", "_get", "_typeof",
    "_nexti", "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring",
    "_newmember", "_inherited"};

// A derived class starts as a copy of its base. It gets a clone of the base's members table,
// copies of the field and method vectors, the metamethods, the user data size and the constructor
// index. It also holds a reference to the base. The serial comes from a per-runtime counter that
// is incremented first, so the first class of a runtime gets 1.
Class* Class::create(Runtime* s, Class* base) {
  void* mem = ::operator new(sizeof(Class));
  Class* c = new (mem) Class();
  c->serial = ++s->classSerials;
  if (base) {
    takeRef(base);
    c->base = base;
    c->members = base->members->cloneTable(s);
    c->fields = base->fields;
    c->methods = base->methods;
    for (int i = 0; i < MM_COUNT; ++i) c->metamethods[i] = base->metamethods[i];
    c->userDataSize = base->userDataSize;
    c->constructorIndex = base->constructorIndex;
  } else {
    c->members = Table::create(s, 0);
  }
  // The class's own reference to its members table; the destructor's dropRef(members) balances it.
  c->members->refs++;
  s->track(c);
  return c;
}

// Releases the two references create took; base is null for a class with no parent.
Class::~Class() {
  dropRef(members);
  dropRef(base);
}

// Compares string identity (the raw pointer) with the runtime's metamethod names, not the text.
// Answers the MM_ index or -1, and -1 for any key that is not a string.
static int metamethodIndex(Runtime* s, const Value& key) {
  if (!key.isString()) return -1;
  for (int i = 0; i < MM_COUNT; ++i)
    if (s->metamethodNames[i]._unVal.raw == key._unVal.raw) return i;
  return -1;
}

// A member's slot in the members table is an integer: kMemberField or kMemberMethod ORed with an
// index into fields or methods. A key already bound to a field only gets a new default value. A
// function named like a metamethod goes into metamethods[] and gets no member slot. Other
// functions and static values become methods. Anything else appends a field. Example: on an empty
// class, adding x = 1 and then f = a closure gives x → kMemberField|0 and f → kMemberMethod|0. A
// locked class refuses every addition.
bool Class::addMember(Runtime* s, const Value& key, const Value& value, bool isStatic) {
  if (locked) return false;
  Value slot;
  bool exists = members->get(key, slot);
  if (exists && (slot.i() & kMemberField)) {
    fields[(size_t)(slot.i() & kMemberIndexMask)].value = value;
    return true;
  }
  // Both script and native closures count as functions; a non-function value lands among the
  // methods only when it is static.
  bool isFunction = value.type() == OT_CLOSURE || value.type() == OT_NATIVECLOSURE;
  if (isFunction || isStatic) {
    int mm = isFunction ? metamethodIndex(s, key) : -1;
    if (mm >= 0) {
      metamethods[mm] = value;
      return true;
    }
    if (exists && (slot.i() & kMemberMethod)) {
      methods[(size_t)(slot.i() & kMemberIndexMask)].value = value;
    } else {
      members->put(key, Value::integer(kMemberMethod | (SQInteger)methods.size()));
      // The constructor is recognised by identity with the runtime's constructorName. Its index is
      // the position the method is about to be pushed to.
      if (key.isString() && key._unVal.raw == s->constructorName._unVal.raw)
        constructorIndex = (int32_t)methods.size();
      methods.push_back({value, Value()});
    }
    return true;
  }
  members->put(key, Value::integer(kMemberField | (SQInteger)fields.size()));
  fields.push_back({value, Value()});
  return true;
}

// Reads the class-level default of a field, not any instance's value; weak references in fields
// are resolved, methods come back as stored.
bool Class::getMember(const Value& key, Value& out) const {
  Value slot;
  if (!members->get(key, slot)) return false;
  size_t idx = (size_t)(slot.i() & kMemberIndexMask);
  if (slot.i() & kMemberField) out = resolveWeak(fields[idx].value);
  else out = methods[idx].value;
  return true;
}

// A null key addresses the class's own attributes, any other key the attributes of that member; an
// unknown key answers false and leaves `old` untouched.
bool Class::setAttributes(const Value& key, const Value& attrs, Value& old) {
  if (key.isNull()) {
    old = attributes;
    attributes = attrs;
    return true;
  }
  Value slot;
  if (!members->get(key, slot)) return false;
  size_t idx = (size_t)(slot.i() & kMemberIndexMask);
  ClassMember& m = (slot.i() & kMemberField) ? fields[idx] : methods[idx];
  old = m.attributes;
  m.attributes = attrs;
  return true;
}

bool Class::getAttributes(const Value& key, Value& out) const {
  if (key.isNull()) {
    out = attributes;
    return true;
  }
  Value slot;
  if (!members->get(key, slot)) return false;
  size_t idx = (size_t)(slot.i() & kMemberIndexMask);
  out = (slot.i() & kMemberField) ? fields[idx].attributes : methods[idx].attributes;
  return true;
}

// Walks the whole base chain, so no ancestor of a class that has instances can gain or rebind
// members either.
void Class::lock() {
  for (Class* c = this; c; c = c->base) c->locked = true;
}

// Inclusive: a class isA itself, and a null `other` never matches.
bool Class::isA(const Class* other) const {
  for (const Class* c = this; c; c = c->base)
    if (c == other) return true;
  return false;
}

// One allocation holds the Instance header, then fieldCount Values, then userDataSize zeroed bytes
// that userPointer points at. Example: 3 fields and userDataSize 16 take sizeof(Instance) +
// 3*sizeof(Value) + 16 bytes. A negative userDataSize counts as 0 and leaves userPointer unset.
static Instance* allocateInstance(Runtime* s, Class* c, uint32_t fieldCount) {
  size_t ud = (size_t)(c->userDataSize > 0 ? c->userDataSize : 0);
  size_t fieldBytes = sizeof(Value) * fieldCount;
  void* mem = ::operator new(sizeof(Instance) + fieldBytes + ud);
  Instance* in = new (mem) Instance();
  in->fieldCount = fieldCount;
  Value* f = in->fields();
  for (uint32_t i = 0; i < fieldCount; ++i) new (&f[i]) Value();
  takeRef(c);
  in->cls = c;
  in->releaseHook = c->releaseHook;
  if (ud) {
    char* p = reinterpret_cast<char*>(f + fieldCount);
    std::memset(p, 0, ud);
    in->userPointer = p;
  }
  s->track(in);
  return in;
}

// Instance fields start as the class's default values. Locking afterwards keeps the member indices
// that lockedMemberSlot returns matching this instance's field array.
Instance* Instance::create(Runtime* s, Class* c) {
  Instance* in = allocateInstance(s, c, (uint32_t)c->fields.size());
  Value* f = in->fields();
  for (uint32_t i = 0; i < in->fieldCount; ++i) f[i] = c->fields[i].value;
  c->lock();
  return in;
}

// Copies the current field values of this instance, not the class defaults; the user data bytes of
// the clone start zeroed, not copied.
Instance* Instance::cloneInstance(Runtime* s) const {
  Instance* in = allocateInstance(s, cls, fieldCount);
  for (uint32_t i = 0; i < fieldCount; ++i) in->fields()[i] = fields()[i];
  return in;
}

// A negative slot means the key names no member; field values resolve weak references, while
// methods are read from the class.
bool Instance::get(const Value& key, Value& out) const {
  SQInteger slot = cls->lockedMemberSlot(key);
  if (slot < 0) return false;
  size_t idx = (size_t)(slot & kMemberIndexMask);
  if (slot & kMemberField) out = resolveWeak(fields()[idx]);
  else out = cls->methods[idx].value;
  return true;
}

// Only fields can be written through an instance; methods and unknown keys answer false.
bool Instance::setField(const Value& key, const Value& value) {
  SQInteger slot = cls->lockedMemberSlot(key);
  if (slot < 0 || !(slot & kMemberField)) return false;
  fields()[(size_t)(slot & kMemberIndexMask)] = value;
  return true;
}

}  // namespace vm
