// Object lifetimes, strings, arrays, weak references and closures.
#include "vm/SQVM.h"

#include <new>

namespace vm {

namespace {

// Allocates raw storage for a T plus `extra` trailing bytes and constructs T in place; strings use
// the trailing bytes for their text. Objects made here must be freed with release, which runs the
// destructor and then the matching operator delete.
template <class T>
T* allocate(size_t extra = 0) {
  void* mem = ::operator new(sizeof(T) + extra);
  return new (mem) T();
}

template <class T>
void release(T* o) {
  o->~T();
  ::operator delete(static_cast<void*>(o));
}

}  // namespace

// Several kinds share a name: script closures, native closures and function prototypes all report
// "function", and userdata and userpointers both report "userdata". A value outside the
// enumeration falls through to "(null)".
const char* typeName(SQObjectType t) {
  switch (t) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_USERDATA: return "userdata";
    case OT_CLOSURE: return "function";
    case OT_NATIVECLOSURE: return "function";
    case OT_GENERATOR: return "generator";
    case OT_USERPOINTER: return "userdata";
    case OT_THREAD: return "thread";
    case OT_FUNCPROTO: return "function";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
  }
  return "(null)";
}

// ---- destruction ------------------------------------------------------------

namespace {

// Objects whose last reference went while another object was being freed.
// Freeing them from a queue keeps long chains (lists built of tables or
// arrays) from recursing once per link.
thread_local std::vector<HeapObject*>* t_dying = nullptr;

void freeObject(HeapObject* o);

}  // namespace

// Clears the weak reference's target first, so live weakrefs read null from now on, and leaves the
// tracked chain if linked. The outermost call owns the queue: it frees o, then drains objects
// queued by nested calls (from field or delegate drops) in LIFO order until none remain.
void destroyObject(HeapObject* o) {
  if (o->weak) {
    o->weak->target._type = OT_NULL;
    o->weak->target._unVal.raw = nullptr;
    o->weak = nullptr;
  }
  if (o->gcPrev) o->shared->untrack(o);
  // held until freed, so that nothing that runs meanwhile frees it again
  o->refs = 1;
  // A free is already in progress further up the stack, so defer instead of recursing.
  if (t_dying) {
    t_dying->push_back(o);
    return;
  }
  std::vector<HeapObject*> queue;
  t_dying = &queue;
  freeObject(o);
  while (!queue.empty()) {
    HeapObject* next = queue.back();
    queue.pop_back();
    freeObject(next);
  }
  t_dying = nullptr;
}

namespace {

// Dispatches on kind to run the concrete destructor; any references the destroyed object drops
// re-enter destroyObject and land on the queue.
void freeObject(HeapObject* o) {
  switch (o->kind) {
    case OT_STRING: {
      auto* s = static_cast<String*>(o);
      // Unlinks the string so the pool never hands out a freed entry from intern.
      if (s->pool) s->pool->forget(s);
      release(s);
      break;
    }
    case OT_TABLE: release(static_cast<Table*>(o)); break;
    case OT_ARRAY: release(static_cast<Array*>(o)); break;
    case OT_WEAKREF: {
      auto* w = static_cast<WeakRef*>(o);
      // Only ref-counted targets are heap objects whose back pointer must be cleared.
      if (w->target._type & SQOBJECT_REF_COUNTED) reinterpret_cast<HeapObject*>(w->target._unVal.raw)->weak = nullptr;
      release(w);
      break;
    }
    case OT_NATIVECLOSURE: release(static_cast<NativeClosure*>(o)); break;
    case OT_CLOSURE: release(static_cast<SQClosure*>(o)); break;
    case OT_FUNCPROTO: release(static_cast<SQFunctionProto*>(o)); break;
    case OT_GENERATOR: release(static_cast<Generator*>(o)); break;
    case OT_USERDATA: {
      auto* u = static_cast<SQUserData*>(o);
      if (u->releaseHook) u->releaseHook(u->payload(), u->size);
      // The delegate is read before release because the userdata memory is gone afterwards, and
      // the hook runs while the payload still exists.
      Table* d = u->delegate;
      release(u);
      dropRef(d);
      break;
    }
    case OT_CLASS: release(static_cast<Class*>(o)); break;
    case OT_INSTANCE: {
      auto* in = static_cast<Instance*>(o);
      if (in->releaseHook) in->releaseHook(in->userPointer, 0);
      Value* f = in->fields();
      // Fields live in storage after the instance, so each Value is destroyed by hand before
      // release.
      for (uint32_t i = 0; i < in->fieldCount; ++i) f[i].~Value();
      Class* c = in->cls;
      release(in);
      if (c && --c->refs == 0) destroyObject(c);
      break;
    }
    case OT_THREAD: release(static_cast<SQVM*>(o)); break;
    default: break;
  }
}

}  // namespace

// Pushes o at the head of an intrusive doubly linked list whose sentinel is gcChain; a non-null
// gcPrev is what marks an object as tracked.
void Runtime::track(HeapObject* o) {
  o->shared = this;
  o->gcNext = gcChain.gcNext;
  o->gcPrev = &gcChain;
  if (gcChain.gcNext) gcChain.gcNext->gcPrev = o;
  gcChain.gcNext = o;
}

void Runtime::untrack(HeapObject* o) {
  o->gcPrev->gcNext = o->gcNext;
  if (o->gcNext) o->gcNext->gcPrev = o->gcPrev;
  o->gcPrev = o->gcNext = nullptr;
}

char* Runtime::scratchPad(size_t minSize) {
  // Grows with headroom so repeated small increases do not resize each time: a request for 100
  // bytes resizes to 166. The buffer never shrinks, and a later larger request invalidates earlier
  // pointers.
  if (scratch.size() < minSize) scratch.resize(minSize + minSize / 2 + 16);
  return scratch.data();
}

// ---- strings ------------------------------------------------------------------

SQHash hashBytes(const char* s, size_t len) {
  SQHash h = (SQHash)len;
  // Long strings are sampled, not hashed byte by byte: below 64 bytes step is 1, while a 100-byte
  // string uses step 3 and mixes 33 bytes.
  size_t step = (len >> 5) | 1;
  const char* p = s;
  for (size_t left = len; left >= step; left -= step) {
    SQHash c = (uint16_t)(int16_t)(signed char)*p++;
    h = h ^ ((h << 5) + (h >> 2) + c);
  }
  return h;
}

// Bucket counts stay powers of two (256, then doubled), which the `hash & (size - 1)` indexing
// depends on.
StringPool::StringPool() : buckets_(256, nullptr) {}

// Strings are not freed here, only detached, so their later destruction skips forget on a pool
// that no longer exists.
StringPool::~StringPool() {
  for (String* s : buckets_) {
    while (s) {
      String* next = s->poolNext;
      s->pool = nullptr;
      s = next;
    }
  }
}

String* StringPool::intern(const char* s, size_t len) {
  SQHash h = hashBytes(s, len);
  // Equal hashes are rechecked by length and bytes, since sampling lets different strings collide.
  size_t b = h & (buckets_.size() - 1);
  for (String* e = buckets_[b]; e; e = e->poolNext)
    if (e->hash == h && e->length == len && std::memcmp(e->text(), s, len) == 0) return e;
  // The extra byte holds a terminating zero, so text() can be used as a C string.
  String* str = allocate<String>(len + 1);
  str->length = (uint32_t)len;
  str->hash = h;
  str->pool = this;
  if (len) std::memcpy(str->text(), s, len);
  str->text()[len] = 0;
  str->poolNext = buckets_[b];
  buckets_[b] = str;
  // Load factor is kept at one entry per bucket: interning the 257th string grows 256 buckets to
  // 512.
  if (++count_ > buckets_.size()) grow();
  return str;
}

void StringPool::forget(String* s) {
  String** link = &buckets_[s->hash & (buckets_.size() - 1)];
  while (*link && *link != s) link = &(*link)->poolNext;
  if (*link) *link = s->poolNext;
  --count_;
}

void StringPool::grow() {
  // Every chain is rehashed into the doubled table; node order within buckets is not preserved.
  std::vector<String*> bigger(buckets_.size() * 2, nullptr);
  for (String* s : buckets_) {
    while (s) {
      String* next = s->poolNext;
      size_t b = s->hash & (bigger.size() - 1);
      s->poolNext = bigger[b];
      bigger[b] = s;
      s = next;
    }
  }
  buckets_.swap(bigger);
}

// ---- arrays ---------------------------------------------------------------------

Array* Array::create(Runtime* s, SQInteger size) {
  Array* a = allocate<Array>();
  // Zero or negative sizes give an empty array.
  if (size > 0) a->items.resize((size_t)size);
  s->track(a);
  return a;
}

bool Array::get(SQInteger i, Value& out) const {
  // Out-of-range indices return false and leave out untouched; set likewise never grows the array.
  if (i < 0 || (size_t)i >= items.size()) return false;
  out = resolveWeak(items[(size_t)i]);
  return true;
}

bool Array::set(SQInteger i, const Value& v) {
  if (i < 0 || (size_t)i >= items.size()) return false;
  items[(size_t)i] = v;
  return true;
}

// ---- weak references --------------------------------------------------------------

Value makeWeak(Runtime* s, const Value& v) {
  // Non-heap values are returned unchanged rather than wrapped.
  if (!v.isHeap()) return v;
  HeapObject* o = v.heap();
  // Each object has at most one WeakRef, which is reused by every later call; it is not added to
  // the tracked chain.
  if (!o->weak) {
    WeakRef* w = allocate<WeakRef>();
    w->target = static_cast<const SQObject&>(v);
    o->weak = w;
  }
  return Value(OT_WEAKREF, o->weak);
}

// ---- closures -------------------------------------------------------------------------

NativeClosure* NativeClosure::create(Runtime* s, SQFUNCTION f, size_t outerCount) {
  NativeClosure* c = allocate<NativeClosure>();
  c->function = f;
  c->outers.resize(outerCount);
  s->track(c);
  return c;
}

NativeClosure* NativeClosure::copy(Runtime* s) const {
  // Created with no outers because the whole outers vector is copied below.
  NativeClosure* c = create(s, function, 0);
  c->paramCheck = paramCheck;
  c->typeMask = typeMask;
  c->name = name;
  c->outers = outers;
  c->env = env;
  return c;
}

// Returns 0 for an unknown letter, which the caller treats as an error; '.' gives all bits set and
// so accepts any type.
static int32_t maskLetter(char c) {
  switch (c) {
    case 'o': return _RT_NULL;
    case 'i': return _RT_INTEGER;
    case 'f': return _RT_FLOAT;
    case 'n': return _RT_INTEGER | _RT_FLOAT;
    case 's': return _RT_STRING;
    case 't': return _RT_TABLE;
    case 'a': return _RT_ARRAY;
    case 'u': return _RT_USERDATA;
    case 'c': return _RT_CLOSURE | _RT_NATIVECLOSURE;
    case 'b': return _RT_BOOL;
    case 'g': return _RT_GENERATOR;
    case 'p': return _RT_USERPOINTER;
    case 'v': return _RT_THREAD;
    case 'x': return _RT_INSTANCE;
    case 'y': return _RT_CLASS;
    case 'r': return _RT_WEAKREF;
    case '.': return -1;
  }
  return 0;
}

// Entries are separated by spaces or simply adjacent, and letters joined by '|' merge into one
// entry: "n|s x" yields two entries, integer-float-string and instance. Fails on an unknown letter
// or a trailing '|', leaving out holding the entries parsed so far.
bool compileTypeMask(const char* mask, std::vector<int32_t>& out) {
  out.clear();
  const char* p = mask;
  while (*p) {
    if (*p == ' ') { ++p; continue; }
    int32_t m = 0;
    for (;;) {
      int32_t bit = maskLetter(*p);
      if (bit == 0) return false;
      m |= bit;
      ++p;
      if (*p != '|') break;
      ++p;
      if (*p == 0) return false;
    }
    out.push_back(m);
  }
  return true;
}

NativeClosure* nativeFromRegistration(Runtime* s, const SQRegFunction& reg) {
  NativeClosure* c = NativeClosure::create(s, reg.f, 0);
  c->name = s->string(reg.name);
  c->paramCheck = reg.nparamscheck;
  if (reg.typemask) compileTypeMask(reg.typemask, c->typeMask);
  // The special value is replaced by the number of mask entries, so the call checks exactly that
  // many parameters.
  if (c->paramCheck == SQ_MATCHTYPEMASKSTRING) c->paramCheck = (SQInteger)c->typeMask.size();
  return c;
}

}  // namespace vm

using namespace vm;

SQClosure* SQClosure::create(Runtime* s, SQFunctionProto* p) {
  SQClosure* c = allocate<SQClosure>();
  // The prototype is held through a Value, which keeps it referenced for the closure's lifetime.
  c->proto = Value(OT_FUNCPROTO, p);
  c->plainCallArgs = p->plainCallArgs;
  s->track(c);
  return c;
}

SQClosure* SQClosure::copy(Runtime* s) const {
  SQClosure* c = create(s, function());
  c->outers = outers;
  c->defaults = defaults;
  c->bindEnv(env);
  return c;
}

SQUserData* SQUserData::create(Runtime* s, SQInteger size) {
  // Negative sizes are clamped to zero; the payload begins at payloadOffset and is zero-filled.
  if (size < 0) size = 0;
  void* mem = ::operator new(payloadOffset() + (size_t)size);
  SQUserData* u = new (mem) SQUserData();
  u->size = size;
  std::memset(u->payload(), 0, (size_t)size);
  s->track(u);
  return u;
}

// Returns the line of the last entry whose instruction is below index, defaulting to the first
// entry. With entries (0,10),(5,12),(9,15), index 7 gives 12 and index 5 gives 10; no entries
// gives 0.
SQInteger SQFunctionProto::lineAt(size_t index) const {
  if (lines.empty()) return 0;
  SQInteger line = lines[0].line;
  for (size_t i = 1; i < lines.size(); ++i) {
    if ((size_t)lines[i].instruction >= index) break;
    line = lines[i].line;
  }
  return line;
}
