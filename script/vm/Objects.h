// The object kinds of the interpreter's heap.
//
// Every kind starts with vm::HeapObject. Collectable kinds (those that can hold
// other objects and so take part in cycles) are chained in their shared state
// so that the cycle collector can find them; strings, prototypes and weak
// references are not. Objects die the moment their last reference goes
// (running a userdata's or instance's release hook); `collectGarbage` frees
// unreachable cycles; closing a VM frees everything that is left.
#pragma once

#include "vm/Value.h"
#include "lang/FunctionDraft.h"
#include "lang/Opcodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SQVM;
struct SQClosure;
struct SQFunctionProto;
struct SQUserData;

namespace vm {

struct Runtime;
struct Table;
struct Class;

// Drops a reference held through a raw pointer.
inline void dropRef(HeapObject* o) {
  if (o && --o->refs == 0) destroyObject(o);
}
inline void takeRef(HeapObject* o) {
  if (o) o->refs++;
}

// ---- strings -------------------------------------------------------------

// An immutable, interned byte string. Equal contents share one object, so
// string equality is pointer equality. A zero byte follows the last byte.
class StringPool;
struct String : HeapObject {
  uint32_t length = 0;
  SQHash hash = 0;
  // The node where a table last found this string as a key: tried first,
  // which spares walking a collision chain when the same key is looked up
  // again (a global, a member, a delegate's method).
  mutable uint32_t nodeHint = 0;
  // The member slot (kMemberField or kMemberMethod with its index) this
  // string names in the class with serial number `memberClass`, found the
  // last time it named a member of an instance's class.
  mutable uint32_t memberSlot = 0;
  mutable uint64_t memberClass = 0;
  String* poolNext = nullptr;  // chain within the string pool's bucket
  StringPool* pool = nullptr;  // where it is interned
  char* text() { return reinterpret_cast<char*>(this + 1); }
  const char* text() const { return reinterpret_cast<const char*>(this + 1); }
  String() : HeapObject(OT_STRING) {}
};

// The hash used for string interning and table placement.
SQHash hashBytes(const char* s, size_t len);

class StringPool {
 public:
  StringPool();
  ~StringPool();
  // Returns the interned string (a new object has no references yet).
  String* intern(const char* s, size_t len);
  String* intern(const std::string& s) { return intern(s.data(), s.size()); }
  void forget(String* s);  // called when a string dies
  size_t size() const { return count_; }

 private:
  void grow();
  std::vector<String*> buckets_;
  size_t count_ = 0;
};

// ---- weak references -----------------------------------------------------

// Points at an object without keeping it alive; becomes null when it dies.
struct WeakRef : HeapObject {
  SQObject target;  // not owned
  WeakRef() : HeapObject(OT_WEAKREF) { target._type = OT_NULL; target._unVal.raw = nullptr; }
};

// Containers answer the target of a stored weak reference.
inline const Value& resolveWeak(const Value& v) {
  if (v._type == OT_WEAKREF) return Value::borrow(v.as<WeakRef>()->target);
  return v;
}

// ---- tables --------------------------------------------------------------

// A hash table laid out so that iteration visits nodes in the order that the
// language's `foreach` has always shown: open hashing with chains threaded
// through one node array, collisions moved into the highest free node.
struct Table : HeapObject {
  struct Node {
    Value key;
    Value value;
    Node* next = nullptr;
  };
  Node* nodes = nullptr;
  uint32_t capacity = 0;  // a power of two, at least 4
  uint32_t used = 0;
  Node* freeCursor = nullptr;
  Table* delegate = nullptr;  // holds a reference
  // One of its shared state's default delegates, whose slot changes it counts.
  bool defaultDelegate = false;

  Table() : HeapObject(OT_TABLE) {}
  ~Table();

  static Table* create(Runtime* s, uint32_t sizeHint);

  inline Node* find(const Value& key) const;
  bool get(const Value& key, Value& out) const {    // own slots only, weakrefs resolved
    Node* n = find(key);
    if (!n) return false;
    out = resolveWeak(n->value);
    return true;
  }
  void put(const Value& key, const Value& value);    // insert or overwrite (key not null)
  bool update(const Value& key, const Value& value); // overwrite an existing slot only
  bool remove(const Value& key);
  void clearAll();
  // Iteration: `pos` is 0 to start; answers the position to pass next time,
  // or -1 when there are no more slots.
  int32_t next(int32_t pos, Value& key, Value& value) const;
  Table* cloneTable(Runtime* s) const;
  bool setDelegate(Table* d);  // false when it would make a cycle
  // Called by everything that changes a slot (the interpreter sets values in
  // place too).
  inline void noteEdit();

 private:
  Node* mainPosition(const Value& key) const;
  void allocate(uint32_t size);
  void rehash(bool force);
  Node* insertKey(const Value& key);
};

inline SQHash keyHash(const Value& k) {
  switch (k.type()) {
    case OT_STRING: return static_cast<const String*>(k.heap())->hash;
    case OT_INTEGER: case OT_BOOL: return (SQHash)k.i();
    case OT_FLOAT: return (SQHash)k.toInt();
    default: return (SQHash)(reinterpret_cast<uintptr_t>(k._unVal.raw) >> 3);
  }
}

inline __attribute__((always_inline)) Table::Node* Table::find(const Value& key) const {
  if (key.type() == OT_STRING) {
    const String* s = static_cast<const String*>(key.heap());
    uint32_t hint = s->nodeHint;
    if (hint < capacity && nodes[hint].key._unVal.raw == key._unVal.raw && nodes[hint].key._type == OT_STRING)
      return &nodes[hint];
    for (Node* n = &nodes[s->hash & (capacity - 1)]; n; n = n->next)
      if (n->key._unVal.raw == key._unVal.raw && n->key._type == OT_STRING) {
        s->nodeHint = (uint32_t)(n - nodes);
        return n;
      }
    return nullptr;
  }
  if (key.isNull()) return nullptr;
  for (Node* n = &nodes[keyHash(key) & (capacity - 1)]; n; n = n->next)
    if (n->key.same(key)) return n;
  return nullptr;
}

// ---- arrays --------------------------------------------------------------

struct Array : HeapObject {
  std::vector<Value> items;
  Array() : HeapObject(OT_ARRAY) {}
  static Array* create(Runtime* s, SQInteger size);
  bool get(SQInteger i, Value& out) const;  // weakrefs resolved
  bool set(SQInteger i, const Value& v);
};

// A weak reference to `v` (the value itself for scalars).
Value makeWeak(Runtime* s, const Value& v);

// ---- functions -----------------------------------------------------------

// The default-delegate natives that a call can do in place (what their
// function does, for the arguments their registration accepts).
enum class QuickNative : uint8_t { None, ArrayLen, ArrayAppend, ArrayPop, ArrayTop, StringLen, TableLen };

// A native closure: a C function with its parameter rules and free variables.
struct NativeClosure : HeapObject {
  SQFUNCTION function = nullptr;
  QuickNative quick = QuickNative::None;  // set only on the default delegates' own natives
  SQInteger paramCheck = 0;      // >0 exact count, <0 minimum count, 0 unchecked
  std::vector<int32_t> typeMask; // one mask of raw type bits per parameter
  Value name;
  std::vector<Value> outers;
  Value env;  // weak reference to the bound environment, or null

  NativeClosure() : HeapObject(OT_NATIVECLOSURE) {}
  static NativeClosure* create(Runtime* s, SQFUNCTION f, size_t outerCount);
  NativeClosure* copy(Runtime* s) const;
};

// Compiles a typemask string ("t|a n .") into per-parameter masks; false
// when the mask is malformed.
bool compileTypeMask(const char* mask, std::vector<int32_t>& out);

// Creates the native closure for one library entry (name, count, mask).
NativeClosure* nativeFromRegistration(Runtime* s, const SQRegFunction& reg);

}  // namespace vm

struct OuterInfo {
  OuterKind kind = OuterKind::Local;
  Value source;  // Local: parent slot; Outer: parent's outer index; Symbol: the name
  Value name;
};

struct LocalInfo {
  Value name;
  uint32_t position = 0;
  uint32_t firstInstruction = 0;
  uint32_t lastInstruction = 0;
};

// A compiled function: code and constants, shared by all its closures.
struct SQFunctionProto : vm::HeapObject {
  Value sourceName;
  Value name;
  std::vector<Value> literals;
  std::vector<Value> parameters;  // names, "this" first
  std::vector<OuterInfo> outers;
  std::vector<LocalInfo> locals;
  std::vector<DraftLine> lines;
  std::vector<int32_t> defaultParameters;
  std::vector<Instruction> code;
  std::vector<Value> functions;  // nested prototypes
  int32_t stackSize = 0;
  bool varParams = false;
  bool generator = false;
  // Set from the fields above when the prototype is built, for the call path.
  int32_t paramCount = 0;  // parameters.size()
  int32_t plainCallArgs = -1;  // paramCount, or -1 for a generator (no plain call)
  int32_t stackNeed = 0;   // slots a call makes sure of: every slot an operand can name

  SQFunctionProto() : HeapObject(OT_FUNCPROTO) {}

  // Draft conversion. `resolve` answers the value behind a DraftValue of kind
  // Object (a constant-table object the compiler referred to); null resolver
  // turns such literals into null.
  using ObjectResolver = Value (*)(void* ctx, uint64_t handle);
  static SQFunctionProto* fromDraft(SQVM* v, const FunctionDraft& d,
                                    ObjectResolver resolve = nullptr, void* ctx = nullptr);
  // Literals that a stream cannot hold become Kind::Object with the type
  // name in `bytes`.
  std::unique_ptr<FunctionDraft> toDraft() const;

  // Closure stream of one prototype (defined with the closure-stream glue).
  bool Save(SQVM* v, SQUserPointer up, SQWRITEFUNC write);
  static bool Load(SQVM* v, SQUserPointer up, SQREADFUNC read, Value& out);

  // Line of the instruction at `index` (from the line records).
  SQInteger lineAt(size_t index) const;
};

// A script closure: a prototype plus captured outer values and default
// parameter values, optionally bound to an environment.
struct SQClosure : vm::HeapObject {
  Value proto;  // SQFunctionProto
  std::vector<Value> outers;
  std::vector<Value> defaults;
  Value env;  // weak reference to the bound environment, or null; set through bindEnv
  // The argument count of a call that needs nothing but a new frame: the
  // prototype's plainCallArgs while no environment is bound, else -1.
  int32_t plainCallArgs = -1;

  SQClosure() : HeapObject(OT_CLOSURE) {}
  static SQClosure* create(vm::Runtime* s, SQFunctionProto* p);
  SQFunctionProto* function() const { return proto.as<SQFunctionProto>(); }
  SQClosure* copy(vm::Runtime* s) const;
  void bindEnv(Value weakEnv) {
    env = std::move(weakEnv);
    plainCallArgs = env.isNull() ? function()->plainCallArgs : -1;
  }

  // Closure stream (defined with the closure-stream glue).
  bool Save(SQVM* v, SQUserPointer up, SQWRITEFUNC write);
  static bool Load(SQVM* v, SQUserPointer up, SQREADFUNC read, Value& out);
};

// A block of bytes owned by the VM.
struct SQUserData : vm::HeapObject {
  SQInteger size = 0;
  SQUserPointer typeTag = nullptr;
  SQRELEASEHOOK releaseHook = nullptr;
  vm::Table* delegate = nullptr;  // holds a reference

  SQUserData() : HeapObject(OT_USERDATA) {}
  static SQUserData* create(vm::Runtime* s, SQInteger size);
  // The payload, 16-byte aligned, directly after the object.
  SQUserPointer payload() { return reinterpret_cast<char*>(this) + payloadOffset(); }
  static constexpr size_t payloadOffset() { return (sizeof(SQUserData) + 15) & ~size_t(15); }
};

namespace vm {

// ---- generators ----------------------------------------------------------

struct Trap {
  int32_t handler = 0;   // instruction index of the catch code
  int32_t catchSlot = 0; // frame-relative slot that receives the error
  int32_t base = 0;      // absolute stack base when pushed
  int32_t top = 0;       // absolute stack top when pushed
};

// A generator: a suspended frame of a generator function.
struct Generator : HeapObject {
  enum class State { Suspended, Running, Dead };
  State state = State::Suspended;
  Value closure;              // SQClosure
  std::vector<Value> slots;   // the frame's stack slots while suspended
  std::vector<Value> varargs;
  std::vector<Trap> traps;    // stack-relative to the frame base while suspended
  int32_t ip = 0;             // instruction index to continue at
  int32_t yieldTarget = -1;   // slot (frame-relative, in the resumer) for the next yield

  Generator() : HeapObject(OT_GENERATOR) {}
};

// ---- classes and instances -----------------------------------------------

enum Metamethod : uint8_t {
  MM_ADD, MM_SUB, MM_MUL, MM_DIV, MM_UNM, MM_MODULO, MM_SET, MM_GET, MM_TYPEOF, MM_NEXTI,
  MM_CMP, MM_CALL, MM_CLONED, MM_NEWSLOT, MM_DELSLOT, MM_TOSTRING, MM_NEWMEMBER, MM_INHERITED,
  MM_COUNT
};
extern const char* const kMetamethodNames[MM_COUNT];

// A member's slot in the class members table: an integer tagged as a field
// or a method index.
constexpr SQInteger kMemberMethod = 0x01000000;
constexpr SQInteger kMemberField = 0x02000000;
constexpr SQInteger kMemberIndexMask = 0x00FFFFFF;

struct ClassMember {
  Value value;
  Value attributes;
};

struct Class : HeapObject {
  Class* base = nullptr;    // holds a reference
  Table* members = nullptr; // name -> tagged index; holds a reference
  std::vector<ClassMember> fields;   // default values of instance fields
  std::vector<ClassMember> methods;  // methods and static members
  Value metamethods[MM_COUNT];
  Value attributes;
  SQUserPointer typeTag = nullptr;
  SQRELEASEHOOK releaseHook = nullptr;  // given to each new instance
  SQInteger userDataSize = 0;
  bool locked = false;
  int32_t constructorIndex = -1;  // method index of "constructor"
  uint64_t serial = 0;  // tells classes apart for the strings' member hints; never reused

  Class() : HeapObject(OT_CLASS) {}
  ~Class();
  static Class* create(Runtime* s, Class* base);
  // Adds or replaces a member; false when the class is locked.
  bool addMember(Runtime* s, const Value& key, const Value& value, bool isStatic);
  bool getMember(const Value& key, Value& out) const;  // field default or method
  bool setAttributes(const Value& key, const Value& attrs, Value& old);  // key null: class
  bool getAttributes(const Value& key, Value& out) const;
  void lock();  // this class and its bases
  bool isA(const Class* other) const;  // this class or one of its bases
  // The member slot of `key` (kMemberField or kMemberMethod with its index),
  // or -1. Only for locked classes: their members no longer change.
  inline SQInteger lockedMemberSlot(const Value& key) const;
};

inline __attribute__((always_inline)) SQInteger Class::lockedMemberSlot(const Value& key) const {
  if (key.type() == OT_STRING) {
    const String* s = key.as<String>();
    if (s->memberClass == serial) return s->memberSlot;
    Table::Node* n = members->find(key);
    if (!n) return -1;
    s->memberClass = serial;
    s->memberSlot = (uint32_t)n->value.i();
    return n->value.i();
  }
  Table::Node* n = members->find(key);
  return n ? n->value.i() : -1;
}

struct Instance : HeapObject {
  Class* cls = nullptr;  // holds a reference
  SQUserPointer userPointer = nullptr;
  SQRELEASEHOOK releaseHook = nullptr;
  uint32_t fieldCount = 0;
  Value* fields() { return reinterpret_cast<Value*>(this + 1); }
  const Value* fields() const { return reinterpret_cast<const Value*>(this + 1); }

  Instance() : HeapObject(OT_INSTANCE) {}
  // A new instance with the class's field defaults (locks the class).
  static Instance* create(Runtime* s, Class* c);
  Instance* cloneInstance(Runtime* s) const;
  bool get(const Value& key, Value& out) const;       // field or method
  bool setField(const Value& key, const Value& value); // existing fields only
  const Value& metamethod(Metamethod m) const { return cls->metamethods[m]; }
};

// Type names as `typeof` and the error messages spell them.
const char* typeName(SQObjectType t);

}  // namespace vm
