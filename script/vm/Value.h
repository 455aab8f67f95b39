// A script value: the public SQObject layout plus ownership of one reference.
//
// Scalars (null, integer, float, bool, userpointer) live in the value itself and
// never touch the heap. Reference-counted kinds point at a vm::HeapObject;
// copying a Value takes a reference, destroying it drops one. A Value and an
// HSQOBJECT have the same bytes, so handles convert both ways (converting a
// handle into a Value takes a reference; `borrow` looks at one without).
#pragma once

#include "squirrel.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace vm {
struct WeakRef;
struct Runtime;

// The header of every reference-counted object. Kinds are told apart by
// `kind` (no virtual functions), so a handle's pointer is the header itself.
struct HeapObject {
  uint32_t refs = 0;
  uint32_t gcMark = 0;
  SQObjectType kind;
  WeakRef* weak = nullptr;        // the one weak reference to this object, if made
  Runtime* shared = nullptr;  // set for collectable kinds (linked below)
  HeapObject* gcPrev = nullptr;   // chain of collectable objects of one shared state
  HeapObject* gcNext = nullptr;

  explicit HeapObject(SQObjectType k) : kind(k) {}
  HeapObject(const HeapObject&) = delete;
  HeapObject& operator=(const HeapObject&) = delete;
};

void destroyObject(HeapObject* o);  // runs when the last reference goes
}  // namespace vm

class Value : public SQObject {
 public:
  // Values are copied field by field, and scalars are written as one whole
  // 8-byte payload: a 16-byte copy of a value stored piecewise just before
  // stalls the CPU's store forwarding, and the interpreter does that a lot.
  static void* intBits(SQInteger i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(i))); }
  static void* floatBits(SQFloat f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(b));
  }
  void setBits(SQObjectType t, void* payload) { _type = t; _unVal.raw = payload; }
  void copyBits(const SQObject& o) { _type = o._type; _unVal.raw = o._unVal.raw; }

  Value() { setBits(OT_NULL, nullptr); }
  Value(const SQObject& o) { copyBits(o); retain(); }
  Value(const Value& o) { copyBits(o); retain(); }
  Value(Value&& o) noexcept { copyBits(o); o.setBits(OT_NULL, nullptr); }
  // Takes a reference on h.
  Value(SQObjectType t, vm::HeapObject* h) { _type = t; _unVal.raw = h; h->refs++; }
  explicit Value(vm::HeapObject* h) { _type = h->kind; _unVal.raw = h; h->refs++; }
  ~Value() { drop(); }

  // (Assigning a value to itself takes a reference and drops it again.)
  __attribute__((always_inline)) Value& operator=(const Value& o) {
    SQObjectType oldType = _type;
    void* oldRaw = _unVal.raw;
    copyBits(o);
    retain();
    dropBits(oldType, oldRaw);
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      SQObjectType oldType = _type;
      void* oldRaw = _unVal.raw;
      copyBits(o);
      o.setBits(OT_NULL, nullptr);
      dropBits(oldType, oldRaw);
    }
    return *this;
  }

  // Takes over the reference that `o` holds, dropping this value's.
  __attribute__((always_inline)) void adopt(const SQObject& o) {
    SQObjectType oldType = _type;
    void* oldRaw = _unVal.raw;
    copyBits(o);
    dropBits(oldType, oldRaw);
  }
  // Drops the reference that `o` holds.
  static void release(const SQObject& o) { dropObject(o); }

  static Value integer(SQInteger i) { Value v; v.setBits(OT_INTEGER, intBits(i)); return v; }
  static Value real(SQFloat f) { Value v; v.setBits(OT_FLOAT, floatBits(f)); return v; }
  static Value boolean(bool b) { Value v; v.setBits(OT_BOOL, intBits(b ? 1 : 0)); return v; }
  static Value userPointer(SQUserPointer p) { Value v; v.setBits(OT_USERPOINTER, p); return v; }
  // A view of a handle without taking a reference (the caller keeps it alive).
  static const Value& borrow(const SQObject& o) { return static_cast<const Value&>(o); }

  SQObjectType type() const { return _type; }
  bool isNull() const { return _type == OT_NULL; }
  bool isInt() const { return _type == OT_INTEGER; }
  bool isFloat() const { return _type == OT_FLOAT; }
  bool isNumber() const { return (_type & SQOBJECT_NUMERIC) != 0; }
  bool isString() const { return _type == OT_STRING; }
  bool isHeap() const { return (_type & SQOBJECT_REF_COUNTED) != 0; }
  SQInteger i() const { return _unVal.nInteger; }
  SQFloat f() const { return _unVal.fFloat; }
  // Numeric value as a float / as an integer (floats truncate toward zero).
  SQFloat toFloat() const { return _type == OT_INTEGER ? (SQFloat)_unVal.nInteger : _unVal.fFloat; }
  SQInteger toInt() const;
  vm::HeapObject* heap() const { return reinterpret_cast<vm::HeapObject*>(_unVal.raw); }
  template <class T> T* as() const { return static_cast<T*>(reinterpret_cast<vm::HeapObject*>(_unVal.raw)); }
  // Same type and same bits: the identity used for table keys and `==` on objects.
  bool same(const Value& o) const {
    if (_type != o._type) return false;
    switch (_type) {
      case OT_NULL: return true;
      case OT_INTEGER: case OT_BOOL: case OT_FLOAT: return _unVal.nInteger == o._unVal.nInteger;
      default: return _unVal.raw == o._unVal.raw;
    }
  }
  // Truthiness: null, 0, +/-0.0 and false are false; everything else is true.
  bool truthy() const {
    if (__builtin_expect(!(_type & SQOBJECT_CANBEFALSE), 0)) return true;
    if (_type == OT_FLOAT) return _unVal.fFloat != 0.0f;
    return _type != OT_NULL && _unVal.nInteger != 0;
  }
  void clear() {
    SQObjectType oldType = _type;
    void* oldRaw = _unVal.raw;
    setBits(OT_NULL, nullptr);
    dropBits(oldType, oldRaw);
  }
  // Gives up ownership: the caller now holds the reference this value held.
  SQObject detach() { SQObject o; o._type = _type; o._unVal.raw = _unVal.raw; setBits(OT_NULL, nullptr); return o; }

 private:
  inline void retain() const;
  inline void drop();
  static inline void dropObject(const SQObject& o);
  static inline void dropBits(SQObjectType t, void* raw);
};
static_assert(sizeof(Value) == sizeof(SQObject), "a Value is an SQObject");

inline SQInteger Value::toInt() const {
  if (_type == OT_INTEGER) return _unVal.nInteger;
  if (_type == OT_BOOL) return _unVal.nInteger;
  float f = _unVal.fFloat;
  // out-of-range floats saturate instead of invoking undefined conversion
  if (!(f == f)) return 0;
  if (f >= 2147483648.0f) return 0x7FFFFFFF;
  if (f <= -2147483648.0f) return (SQInteger)0x80000000u;
  return (SQInteger)f;
}

// Three-way orders as comparisons answer them. Integers give their wrapped
// difference: two more than half the range apart compare the other way round,
// as scripts have always seen. Floats are equal only when their bits are (so
// 0.0 and -0.0 are not); a NaN on either side answers 1.
inline int32_t integerOrder(SQInteger a, SQInteger b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
inline int32_t floatOrder(const Value& a, const Value& b) { return a.same(b) ? 0 : a.f() < b.f() ? -1 : 1; }

inline __attribute__((always_inline)) void Value::retain() const {
  if (_type & SQOBJECT_REF_COUNTED) reinterpret_cast<vm::HeapObject*>(_unVal.raw)->refs++;
}
inline __attribute__((always_inline)) void Value::dropBits(SQObjectType t, void* raw) {
  if ((t & SQOBJECT_REF_COUNTED) && --reinterpret_cast<vm::HeapObject*>(raw)->refs == 0)
    vm::destroyObject(reinterpret_cast<vm::HeapObject*>(raw));
}
inline __attribute__((always_inline)) void Value::dropObject(const SQObject& o) { dropBits(o._type, o._unVal.raw); }
inline __attribute__((always_inline)) void Value::drop() { dropObject(*this); }
