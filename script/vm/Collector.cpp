// The cycle collector and the teardown of a whole shared state.
//
// Reference counting frees everything that is not part of a cycle. The
// collector marks what the roots reach, then breaks the references held by
// everything else so that counting frees it.
#include "vm/SQVM.h"

using namespace vm;

namespace {

// Marks without recursion. visit stamps an object with the epoch and queues it, and drain pops
// queued objects and visits their children until none are left. An object already bearing the
// current epoch is not queued again, which also ends cycles.
class Marker {
 public:
  explicit Marker(uint32_t epoch) : epoch_(epoch) {}

  void mark(const Value& v) {
    if (v.isHeap()) visit(v.heap());
  }
  void visit(HeapObject* o) {
    // Null children (no delegate, no base class) are allowed and ignored.
    if (!o || o->gcMark == epoch_) return;
    o->gcMark = epoch_;
    pending_.push_back(o);
  }
  void drain() {
    while (!pending_.empty()) {
      HeapObject* o = pending_.back();
      pending_.pop_back();
      children(o);
    }
  }

 private:
  void children(HeapObject* o) {
    switch (o->kind) {
      case OT_TABLE: {
        Table* t = static_cast<Table*>(o);
        // Every node up to capacity is visited, empty ones included; mark ignores values that hold
        // no heap object.
        for (uint32_t i = 0; i < t->capacity; ++i) {
          mark(t->nodes[i].key);
          mark(t->nodes[i].value);
        }
        visit(t->delegate);
        break;
      }
      case OT_ARRAY:
        for (const Value& v : static_cast<Array*>(o)->items) mark(v);
        break;
      case OT_CLOSURE: {
        SQClosure* c = static_cast<SQClosure*>(o);
        mark(c->proto);
        for (const Value& v : c->outers) mark(v);
        for (const Value& v : c->defaults) mark(v);
        break;
      }
      case OT_NATIVECLOSURE:
        for (const Value& v : static_cast<NativeClosure*>(o)->outers) mark(v);
        break;
      case OT_FUNCPROTO: {
        SQFunctionProto* p = static_cast<SQFunctionProto*>(o);
        for (const Value& v : p->literals) mark(v);
        for (const Value& v : p->functions) mark(v);
        break;
      }
      case OT_GENERATOR: {
        Generator* g = static_cast<Generator*>(o);
        mark(g->closure);
        for (const Value& v : g->slots) mark(v);
        for (const Value& v : g->varargs) mark(v);
        break;
      }
      case OT_USERDATA: visit(static_cast<SQUserData*>(o)->delegate); break;
      case OT_CLASS: {
        Class* c = static_cast<Class*>(o);
        visit(c->base);
        visit(c->members);
        for (const ClassMember& m : c->fields) { mark(m.value); mark(m.attributes); }
        for (const ClassMember& m : c->methods) { mark(m.value); mark(m.attributes); }
        for (const Value& v : c->metamethods) mark(v);
        mark(c->attributes);
        break;
      }
      case OT_INSTANCE: {
        Instance* in = static_cast<Instance*>(o);
        visit(in->cls);
        for (uint32_t i = 0; i < in->fieldCount; ++i) mark(in->fields()[i]);
        break;
      }
      case OT_THREAD: {
        SQVM* v = static_cast<SQVM*>(o);
        for (const Value& s : v->stack) mark(s);
        // A thread reaches its callees, the generators its frames run, its varargs, root table,
        // handlers and last error, as well as every stack slot up to the end of the stack.
        for (size_t i = 0; i < v->frames.size(); ++i) { mark(v->frames[i].callee); mark(v->frames[i].generatorRef); }
        for (const Value& s : v->varargs) mark(s);
        mark(v->rootTable);
        mark(v->errorHandler);
        mark(v->debugHook);
        mark(v->lastError);
        break;
      }
      default: break;
    }
  }

  uint32_t epoch_;
  std::vector<HeapObject*> pending_;
};

// Releases every reference an object holds, which breaks the cycles it is in.
void dropChildren(HeapObject* o) {
  // Leaves each object in a valid but empty state. It is only used on objects that are about to be
  // released or are being torn down.
  switch (o->kind) {
    case OT_TABLE: {
      Table* t = static_cast<Table*>(o);
      t->clearAll();
      t->setDelegate(nullptr);
      break;
    }
    case OT_ARRAY: static_cast<Array*>(o)->items.clear(); break;
    case OT_CLOSURE: {
      SQClosure* c = static_cast<SQClosure*>(o);
      c->outers.clear();
      c->defaults.clear();
      c->env.clear();
      break;
    }
    case OT_NATIVECLOSURE: {
      NativeClosure* c = static_cast<NativeClosure*>(o);
      c->outers.clear();
      c->env.clear();
      break;
    }
    case OT_GENERATOR: {
      Generator* g = static_cast<Generator*>(o);
      g->slots.clear();
      g->varargs.clear();
      // A generator stripped of its slots is marked Dead, so resuming it reports a dead generator
      // instead of running with no state.
      g->state = Generator::State::Dead;
      break;
    }
    case OT_USERDATA: {
      SQUserData* u = static_cast<SQUserData*>(o);
      Table* d = u->delegate;
      // The field is cleared before the reference is dropped, so the object never points at a
      // delegate whose count it no longer holds; the class base below is handled the same way.
      u->delegate = nullptr;
      dropRef(d);
      break;
    }
    case OT_CLASS: {
      Class* c = static_cast<Class*>(o);
      c->fields.clear();
      c->methods.clear();
      for (Value& v : c->metamethods) v.clear();
      c->attributes.clear();
      Class* b = c->base;
      c->base = nullptr;
      dropRef(b);
      break;
    }
    case OT_INSTANCE: {
      Instance* in = static_cast<Instance*>(o);
      for (uint32_t i = 0; i < in->fieldCount; ++i) in->fields()[i].clear();
      break;
    }
    case OT_THREAD: {
      SQVM* v = static_cast<SQVM*>(o);
      for (Value& s : v->stack) s.clear();
      v->frames.clear();
      v->varargs.clear();
      v->rootTable.clear();
      v->errorHandler.clear();
      v->debugHook.clear();
      v->lastError.clear();
      break;
    }
    default: break;
  }
}

// Frees every tracked object whose mark differs from `epoch`.
SQInteger freeUnmarked(Runtime* s, uint32_t epoch) {
  // Garbage is listed first, so the walk of gcChain ends before any object can be freed. Each
  // listed object then gets an extra reference, so dropping the children of one cannot free
  // another that is still in the list. The last dropRef releases that extra reference. The count
  // covers every unmarked object found, including ones that outside references keep alive.
  std::vector<HeapObject*> garbage;
  for (HeapObject* o = s->gcChain.gcNext; o; o = o->gcNext)
    if (o->gcMark != epoch) garbage.push_back(o);
  for (HeapObject* o : garbage) o->refs++;
  for (HeapObject* o : garbage) dropChildren(o);
  for (HeapObject* o : garbage) dropRef(o);
  return (SQInteger)garbage.size();
}

// Epochs come from one process-wide counter shared by all runtimes; on wrap-around 0 is skipped,
// so no epoch is ever 0.
uint32_t nextEpoch(Runtime* s) {
  static uint32_t counter = 0;
  (void)s;
  if (++counter == 0) ++counter;
  return counter;
}

}  // namespace

// The roots are the root VM, the calling thread, the constant table, the registry, the type
// default delegates and the host references. Whatever they do not reach is released by
// freeUnmarked, and the number of unmarked objects is returned.
SQInteger SQVM::collectGarbage() {
  Runtime* s = shared;
  uint32_t epoch = nextEpoch(s);
  Marker m(epoch);
  m.visit(s->rootVm);
  m.visit(this);
  m.mark(s->constTable);
  m.mark(s->registry);
  for (const Value* d : {&s->tableDelegate, &s->arrayDelegate, &s->stringDelegate, &s->numberDelegate,
                         &s->closureDelegate, &s->generatorDelegate, &s->threadDelegate,
                         &s->classDelegate, &s->instanceDelegate, &s->weakRefDelegate})
    m.mark(*d);
  // Only the first element of each host reference's stored pair is a value to mark.
  for (const auto& e : s->hostRefs) m.mark(e.second.first);
  m.drain();
  return freeUnmarked(s, epoch);
}

// Teardown order matters. The roots are emptied first, so counting frees everything outside
// cycles. Then repeated passes break cycles. Only after that are the shared name strings cleared,
// the root VM destroyed in place and the runtime deleted. No pointer into this runtime may be used
// after close.
void SQVM::close() {
  Runtime* s = shared;
  SQVM* root = s->rootVm;
  s->closing = true;
  // Drop the roots; counting frees all that is not in a cycle.
  s->hostRefs.clear();
  // The root VM's own references (stack, frames, root table, handlers) go first, since it is the
  // main owner of script data.
  dropChildren(root);
  s->constTable.clear();
  s->registry.clear();
  for (Value* d : {&s->tableDelegate, &s->arrayDelegate, &s->stringDelegate, &s->numberDelegate,
                   &s->closureDelegate, &s->generatorDelegate, &s->threadDelegate, &s->classDelegate,
                   &s->instanceDelegate, &s->weakRefDelegate})
    d->clear();
  // What is left lives in cycles: nothing is marked now.
  // Objects that something outside the VM still references cannot be freed;
  // stop once a pass frees nothing.
  for (;;) {
    // Each pass counts the tracked objects before and after a full release. The loop ends when
    // none are left, or when a pass does not shrink the chain because something outside the VM
    // still holds references.
    size_t before = 0;
    for (HeapObject* o = s->gcChain.gcNext; o; o = o->gcNext) ++before;
    if (before == 0) break;
    freeUnmarked(s, 0xFFFFFFFFu);
    size_t after = 0;
    for (HeapObject* o = s->gcChain.gcNext; o; o = o->gcNext) ++after;
    if (after >= before) break;
  }
  for (Value& n : s->metamethodNames) n.clear();
  s->constructorName.clear();
  s->lenName.clear();
  // The root VM is destroyed directly, with its count forced to 0, rather than through dropRef.
  root->refs = 0;
  root->~SQVM();
  ::operator delete(static_cast<void*>(root));
  delete s;
}
