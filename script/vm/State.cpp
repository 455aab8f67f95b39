// Creating and closing VMs, the C API's view of the stack, and call-stack
// inspection.
#include "vm/SQVM.h"
#include "base/BaseLibrary.h"

#include <cstring>
#include <new>

using namespace vm;

namespace vm {

// Fills one name per metamethod slot (MM_COUNT of them) from kMetamethodNames, then the
// constructor and len names. It starts the constant table and the registry as empty tables,
// tracked by this shared state.
Runtime::Runtime() {
  for (int i = 0; i < MM_COUNT; ++i) metamethodNames[i] = string(kMetamethodNames[i]);
  constructorName = string("constructor");
  lenName = string("len");
  constTable = Value(Table::create(this, 0));
  registry = Value(Table::create(this, 0));
}

namespace {

// The default-delegate natives that a call may do in place, by the name
// they are registered under.
struct QuickName {
  const char* name;
  QuickNative kind;
};
// Both push and append map to ArrayAppend. Every list ends with a nullptr name, which the loops in
// delegateTable stop on.
const QuickName kArrayQuick[] = {{"len", QuickNative::ArrayLen}, {"append", QuickNative::ArrayAppend},
                                 {"push", QuickNative::ArrayAppend}, {"pop", QuickNative::ArrayPop},
                                 {"top", QuickNative::ArrayTop}, {nullptr, QuickNative::None}};
const QuickName kStringQuick[] = {{"len", QuickNative::StringLen}, {nullptr, QuickNative::None}};
const QuickName kTableQuick[] = {{"len", QuickNative::TableLen}, {nullptr, QuickNative::None}};
const QuickName kNoQuick[] = {{nullptr, QuickNative::None}};

}  // namespace

// Builds one delegate table from a registration list ending in a null name. Each native whose name
// appears in quick gets that in-place kind; a name listed twice in quick keeps the last match. The
// table is marked as a default delegate.
static Value delegateTable(Runtime* s, const SQRegFunction* list, const QuickName* quick = kNoQuick) {
  Value t(Table::create(s, 0));
  for (const SQRegFunction* r = list; r->name; ++r) {
    NativeClosure* nc = nativeFromRegistration(s, *r);
    for (const QuickName* q = quick; q->name; ++q)
      if (std::strcmp(q->name, r->name) == 0) nc->quick = q->kind;
    t.as<Table>()->put(s->string(r->name), Value(nc));
  }
  t.as<Table>()->defaultDelegate = true;
  return t;
}

}  // namespace vm

// The stack always has at least 16 usable slots, plus kHeadroom slots past stackLimit. For
// example, stackSize 0 gives 16 + kHeadroom entries with stackLimit 16.
static SQVM* allocateVm(Runtime* s, SQInteger stackSize) {
  void* mem = ::operator new(sizeof(SQVM));
  SQVM* v = new (mem) SQVM();
  v->shared = s;
  v->stack.resize((size_t)std::max<SQInteger>(stackSize, 16) + SQVM::kHeadroom);
  v->stackLimit = (int32_t)(v->stack.size() - SQVM::kHeadroom);
  return v;
}

// The delegates are built before the root table, and the root table is pushed while
// registerBaseLibrary runs. setApiTop(0) then clears that slot and anything the library left, so
// the caller gets an empty API stack.
SQVM* SQVM::open(SQInteger initialStackSize) {
  Runtime* s = new Runtime();
  SQVM* v = allocateVm(s, initialStackSize);
  v->refs = 1;  // owned by the shared state until close
  s->rootVm = v;
  s->tableDelegate = delegateTable(s, kTableDelegate, kTableQuick);
  s->arrayDelegate = delegateTable(s, kArrayDelegate, kArrayQuick);
  s->stringDelegate = delegateTable(s, kStringDelegate, kStringQuick);
  s->numberDelegate = delegateTable(s, kNumberDelegate);
  s->closureDelegate = delegateTable(s, kClosureDelegate);
  s->generatorDelegate = delegateTable(s, kGeneratorDelegate);
  s->threadDelegate = delegateTable(s, kThreadDelegate);
  s->classDelegate = delegateTable(s, kClassDelegate);
  s->instanceDelegate = delegateTable(s, kInstanceDelegate);
  s->weakRefDelegate = delegateTable(s, kWeakRefDelegate);
  v->rootTable = Value(Table::create(s, 0));
  v->push(v->rootTable);
  registerBaseLibrary(v);
  v->setApiTop(0);
  return v;
}

// A thread shares the Runtime, root table, error handler and debug hook, but gets its own stack.
// It is tracked by the shared state instead of taking refs = 1 as the root VM does.
SQVM* SQVM::newThread(SQInteger initialStackSize) {
  SQVM* t = allocateVm(shared, initialStackSize);
  t->rootTable = rootTable;
  t->errorHandler = errorHandler;
  t->debugHook = debugHook;
  // Natives find their host through the foreign pointer; a coroutine's
  // natives must find the same host as its creator's.
  t->foreignPtr = foreignPtr;
  shared->track(t);
  return t;
}

SQVM::~SQVM() = default;

// n counts from base, and a negative n clamps to base. Shrinking clears the dropped slots so their
// references go. Growing first ensures capacity, then nulls the new slots. For example, base 5 and
// n 3 give top 8.
void SQVM::setApiTop(SQInteger n) {
  int32_t newTop = base + (int32_t)n;
  if (newTop < base) newTop = base;
  if (newTop < top) {
    while (top > newTop) stack[--top].clear();
  } else {
    ensureStack(newTop);
    while (top < newTop) stack[top++].clear();
  }
}

// Indices outside [base, top) are ignored. Later slots move down one place, and the vacated top
// slot is cleared so it holds no reference.
void SQVM::removeAt(SQInteger idx) {
  int32_t at = absolute(idx);
  if (at < base || at >= top) return;
  for (int32_t i = at; i + 1 < top; ++i) stack[i] = std::move(stack[i + 1]);
  stack[--top].clear();
}

// The stack at least doubles. For example, 64 entries asked for 100 become max(128, 100 +
// kHeadroom). resize may move the storage, so every frame's slots pointer is recomputed from its
// base.
void SQVM::growStack(int32_t size) {
  size_t want = (size_t)size + kHeadroom;
  size_t n = stack.size() * 2;
  stack.resize(n > want ? n : want);
  stackLimit = (int32_t)(stack.size() - kHeadroom);
  for (size_t i = 0; i < frames.size(); ++i) frames[i].slots = stack.data() + frames[i].base;
}

// A non-null hook clears fastReturn on every live frame, so frames already running lose it too.
// Clearing the hook leaves the flags as they are.
void SQVM::setDebugHook(const Value& hook) {
  debugHook = hook;
  if (hook.isNull()) return;
  for (size_t i = 0; i < frames.size(); ++i) frames[i].fastReturn = false;
}

// ---- call-stack inspection -------------------------------------------------------------

static const Frame* frameAt(const SQVM* v, SQInteger level) {
  // Level 0 is the innermost (last pushed) frame. Any level out of range yields null, and the
  // callers below then return false or null.
  if (level < 0 || (size_t)level >= v->frames.size()) return nullptr;
  return &v->frames[v->frames.size() - 1 - (size_t)level];
}

static const char* textOr(const Value& v, const char* fallback) {
  return v.isString() ? v.as<String>()->text() : fallback;
}

bool SQVM::stackInfo(SQInteger level, SQStackInfos& out) const {
  const Frame* f = frameAt(this, level);
  if (!f) return false;
  if (f->native) {
    out.funcname = textOr(f->callee.as<NativeClosure>()->name, "unknown");
    out.source = "NATIVE";
    out.line = -1;
    return true;
  }
  SQFunctionProto* p = f->callee.as<SQClosure>()->function();
  out.funcname = textOr(p->name, "unknown");
  out.source = textOr(p->sourceName, "unknown");
  out.line = p->lineAt((size_t)(f->ip - p->code.data()));
  return true;
}

bool SQVM::functionInfo(SQInteger level, SQFunctionInfo& out) const {
  const Frame* f = frameAt(this, level);
  if (!f || f->native) return false;
  SQFunctionProto* p = f->callee.as<SQClosure>()->function();
  out.funcid = p;
  out.name = textOr(p->name, "unknown");
  out.source = textOr(p->sourceName, "unknown");
  return true;
}

// n indexes the closure's outers first, then the locals live at the current pc. For example, with
// 2 outers, n = 3 is the second live local. Native frames and running out of locals return null.
const char* SQVM::localVariable(SQUnsignedInteger level, SQUnsignedInteger n, Value& out) const {
  const Frame* f = frameAt(this, (SQInteger)level);
  if (!f || f->native) return nullptr;
  SQClosure* c = f->callee.as<SQClosure>();
  SQFunctionProto* p = c->function();
  if (n < p->outers.size()) {
    out = c->outers[n];
    return textOr(p->outers[n].name, "");
  }
  n -= (SQUnsignedInteger)p->outers.size();
  uint32_t pc = (uint32_t)(f->ip - p->code.data());
  // This steps back one instruction, so the live-range test uses the instruction before ip.
  if (pc > 0) --pc;
  for (const LocalInfo& l : p->locals) {
    if (l.firstInstruction <= pc && l.lastInstruction >= pc) {
      if (n == 0) {
        out = stack[(size_t)(f->base + (int32_t)l.position)];
        return textOr(l.name, "");
      }
      --n;
    }
  }
  return nullptr;
}
