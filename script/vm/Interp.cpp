// The interpreter: frames, calls, the dispatch loop, traps, generators and
// suspended threads.
#include "vm/SQVM.h"
#include "vm/QuickOps.h"

#include <algorithm>
#include <new>

using namespace vm;

namespace {

// Bound on nestedCalls, which execute, callNative and the in-place native calls count, so native
// code that recurses through the VM ends with "Native stack overflow" instead of exhausting the
// C++ stack.
constexpr int32_t kMaxNestedCalls = 100;
// Script recursion has no limit of its own; this bound turns runaway
// recursion into an error instead of exhausting memory.
constexpr size_t kMaxFrames = 1000000;

// Integer and float arithmetic without leaving the loop; false for anything
// that needs the general path (other types, division by zero).
inline __attribute__((always_inline)) bool quickArith(int op, const Value& a, const Value& b, Value& dst);

// (slots mostly hold no reference: the plain store is the straight path)
inline __attribute__((always_inline)) void storeInt(Value& dst, SQInteger i) {
  // A slot that holds a heap reference goes through assignment, so that reference is released; any
  // other slot gets its type and bits written directly.
  if (__builtin_expect(dst.isHeap(), 0)) dst = Value::integer(i);
  else dst.setBits(OT_INTEGER, Value::intBits(i));
}
inline __attribute__((always_inline)) void storeFloat(Value& dst, SQFloat f) {
  if (__builtin_expect(dst.isHeap(), 0)) dst = Value::real(f);
  else dst.setBits(OT_FLOAT, Value::floatBits(f));
}
inline __attribute__((always_inline)) void storeBool(Value& dst, bool b) {
  if (__builtin_expect(dst.isHeap(), 0)) dst = Value::boolean(b);
  else dst.setBits(OT_BOOL, Value::intBits(b ? 1 : 0));
}

// Integer operations run in uint32_t, so overflow wraps instead of being undefined: 2147483647 + 1
// gives -2147483648. Division and modulo by 0 go to the general path, and so does a divisor of -1,
// since INT32_MIN / -1 overflows in C++. Any other pair of numbers is computed in float. A float
// modulo or an unknown op answers false.
inline __attribute__((always_inline)) bool quickArith(int op, const Value& a, const Value& b, Value& dst) {
  if (a.isInt() && b.isInt()) {
    uint32_t x = (uint32_t)a.i(), y = (uint32_t)b.i();
    switch (op) {
      case '+': storeInt(dst, (int32_t)(x + y)); return true;
      case '-': storeInt(dst, (int32_t)(x - y)); return true;
      case '*': storeInt(dst, (int32_t)(x * y)); return true;
      case '/':
        if (y == 0 || (int32_t)y == -1) return false;
        storeInt(dst, a.i() / b.i());
        return true;
      case '%':
        if (y == 0 || (int32_t)y == -1) return false;
        storeInt(dst, a.i() % b.i());
        return true;
    }
    return false;
  }
  if (a.isNumber() && b.isNumber()) {
    float x = a.toFloat(), y = b.toFloat();
    switch (op) {
      case '+': storeFloat(dst, x + y); return true;
      case '-': storeFloat(dst, x - y); return true;
      case '*': storeFloat(dst, x * y); return true;
      case '/': storeFloat(dst, x / y); return true;
    }
  }
  return false;
}

// A call of a default-delegate native done in place: false (nothing
// changed) unless the arguments are ones the native's registration accepts
// and it would succeed with them. The result's reference goes to `out`.
inline __attribute__((always_inline)) bool quickNative(QuickNative kind, Value* args, int32_t nargs,
                                                       SQObject& out) {
  // The result is written raw into `out`, so the caller adopts its reference without another
  // count; ArrayPop moves the popped item's reference out with detach. Popping or reading the top
  // of an empty array answers false, so the full native runs and reports its own error.
  const Value& self = args[0];
  // (the length of an array first: it is what loops ask for)
  if (kind == QuickNative::ArrayLen) {
    if (nargs != 1 || self.type() != OT_ARRAY) return false;
    // Example: an array of 5 items gives an integer 5 with no reference to manage.
    out._type = OT_INTEGER;
    out._unVal.raw = Value::intBits((SQInteger)self.as<Array>()->items.size());
    return true;
  }
  switch (kind) {
    case QuickNative::ArrayAppend:
      if (nargs != 2 || self.type() != OT_ARRAY) return false;
      self.as<Array>()->items.push_back(args[1]);
      out._type = OT_NULL;
      out._unVal.raw = nullptr;
      return true;
    case QuickNative::ArrayPop: {
      if (nargs != 1 || self.type() != OT_ARRAY) return false;
      std::vector<Value>& items = self.as<Array>()->items;
      if (items.empty()) return false;
      out = items.back().detach();
      items.pop_back();
      return true;
    }
    case QuickNative::ArrayTop: {
      if (nargs != 1 || self.type() != OT_ARRAY) return false;
      const std::vector<Value>& items = self.as<Array>()->items;
      if (items.empty()) return false;
      // The top item is copied with weak references resolved, as other array reads do, and then
      // detached into `out`.
      out = Value(resolveWeak(items.back())).detach();
      return true;
    }
    case QuickNative::StringLen:
      if (nargs != 1 || self.type() != OT_STRING) return false;
      out._type = OT_INTEGER;
      out._unVal.raw = Value::intBits((SQInteger)self.as<String>()->length);
      return true;
    case QuickNative::TableLen:
      if (nargs != 1 || self.type() != OT_TABLE) return false;
      out._type = OT_INTEGER;
      out._unVal.raw = Value::intBits((SQInteger)self.as<Table>()->used);
      return true;
    case QuickNative::ArrayLen: case QuickNative::None: break;
  }
  return false;
}

// Releases the references in slots that mostly hold none: the temporaries
// above a call's arguments, which no code reads before writing them again,
// so numbers and other scalars may stay.
inline __attribute__((always_inline)) void clearSparse(Value* v, Value* end) {
  // Only slots that hold references are touched; integers, floats and nulls above the new top keep
  // their bits.
  for (; v < end; ++v)
    if (__builtin_expect(v->isHeap(), 0)) v->clear();
}

// A returning frame's references go, in slot order; numbers and other
// scalars may stay above the top (code writes a slot before it reads it, and
// the API hands out only slots below the top). Slot 0 (`this`) mostly holds a
// reference and the others mostly none, so those are tested all at once
// first.
// (Slots are tested two at a time, so the one at the top may be tested too:
// there is always stack above the top, and a reference there only sends the
// loop the exact way.)
inline __attribute__((always_inline)) void releaseFrameSlots(Value* slots, Value* end) {
  // The type tags of the slots above slot 0 are ORed together, so a single test of
  // SQOBJECT_REF_COUNTED decides whether any of them needs releasing. Example: a frame whose
  // locals are all integers skips the second loop entirely.
  if (slots->isHeap()) slots->clear();
  uint32_t kinds = 0;
  for (Value* v = slots + 1; v < end; v += 2) kinds |= (uint32_t)v[0]._type | (uint32_t)v[1]._type;
  if (__builtin_expect((kinds & SQOBJECT_REF_COUNTED) != 0, 0))
    for (Value* v = slots + 1; v < end; ++v)
      if (v->isHeap()) v->clear();
}

// Clears a slot that most likely holds no reference.
inline __attribute__((always_inline)) void nullify(Value& v) {
  // A slot that holds no reference is set to null by writing bits, with no release.
  if (__builtin_expect(v.isHeap(), 0)) v.clear();
  else v.setBits(OT_NULL, nullptr);
}

// Bit i of the mask stands for kinds[i]; the names of all set bits are joined with "|" for the
// parameter type error.
std::string expectedTypes(int32_t mask) {
  std::string s;
  for (int bit = 0; bit < 16; ++bit) {
    if (!(mask & (1 << bit))) continue;
    static const SQObjectType kinds[16] = {
        OT_NULL, OT_INTEGER, OT_FLOAT, OT_BOOL, OT_STRING, OT_TABLE, OT_ARRAY, OT_USERDATA,
        OT_CLOSURE, OT_NATIVECLOSURE, OT_GENERATOR, OT_USERPOINTER, OT_THREAD, OT_FUNCPROTO,
        OT_CLASS, OT_INSTANCE};
    if (!s.empty()) s += "|";
    s += typeName(kinds[bit]);
  }
  return s;
}

}  // namespace

// ---- frames --------------------------------------------------------------------------

inline __attribute__((always_inline)) void SQVM::enterClosure(
    Value callee, int32_t argBase, int32_t nargs, int32_t target, bool entry, uint32_t tailCalls) {
  // When the argument count differs from paramCount, three cases follow. With too few arguments,
  // the missing trailing parameters take the last `missing` defaults. With too many, a vararg
  // function moves the surplus onto the vararg stack. Anything else raises. Example: 4 params, 2
  // defaults and 3 args give missing = 1, so param 3 gets defaults[1].
  SQClosure* c = callee.as<SQClosure>();
  SQFunctionProto* p = c->function();
  int32_t params = p->paramCount;
  int32_t varargBase = (int32_t)varargs.size(), varargCount = 0;
  if (__builtin_expect(frames.size() >= kMaxFrames, 0)) raisef("stack overflow");
  // The stack must hold both the callee's stackNeed and every passed argument plus one.
  ensureStack(std::max(argBase + p->stackNeed, argBase + nargs + 1));
  if (__builtin_expect(nargs != params, 0)) {
    int32_t defaults = (int32_t)c->defaults.size();
    if (defaults > 0 && nargs < params) {
      int32_t missing = params - nargs;
      if (missing > defaults) raisef("wrong number of parameters");
      for (int32_t i = nargs; i < params; ++i)
        stack[argBase + i] = c->defaults[defaults - missing + (i - nargs)];
    } else if (p->varParams && nargs > params) {
      for (int32_t i = params; i < nargs; ++i) varargs.push_back(std::move(stack[argBase + i]));
      varargCount = nargs - params;
    } else {
      raisef("wrong number of parameters");
    }
  }
  // A closure bound to an environment gets that environment as `this` in slot 0, in place of the
  // passed one.
  if (__builtin_expect(!c->env.isNull(), 0)) stack[argBase] = resolveWeak(c->env);
  Frame& f = frames.emplace_back();
  f.callee = std::move(callee);
  f.ip = p->code.data();
  f.literals = p->literals.data();
  f.base = argBase;
  f.slots = stack.data() + argBase;
  f.prevTop = top;
  f.target = target;
  f.varargBase = varargBase;
  f.varargCount = varargCount;
  f.entry = entry;
  // Entry frames and frames with varargs take the general return, which can hand a result back to
  // C++ or trim the vararg stack.
  f.plainReturn = !entry && varargCount == 0;
  f.tailCalls = tailCalls;
  f.updateFastReturn(!debugHook.isNull());
  base = argBase;
  int32_t newTop = argBase + p->stackSize;
  // Only references between the new top and the old top are released, because code writes a slot
  // before it reads it; top then becomes argBase + stackSize.
  clearSparse(stack.data() + newTop, stack.data() + top);
  top = newTop;
  // Generator functions get no call event here, since this frame only builds the generator.
  if (__builtin_expect(!debugHook.isNull(), 0) && !inDebugHook && !p->generator)
    callDebugHook('c', p, p->lineAt(0));
}

// Every slot from the frame base to the top is released. The vararg stack and trap stack are cut
// back to where this frame found them. With killGenerator, a generator frame that returns or
// unwinds is left Dead and empty. yield and makeGenerator pass false so the generator keeps its
// state.
inline __attribute__((always_inline)) void SQVM::leaveFrame(bool killGenerator) {
  Frame& f = frames.back();
  Value* slot = stack.data() + f.base;
  for (Value* end = stack.data() + top; slot < end; ++slot) slot->clear();
  // a frame's varargs are the last ones on the vararg stack
  if (__builtin_expect(f.varargCount != 0, 0)) varargs.resize((size_t)f.varargBase);
  if (__builtin_expect(f.trapCount > 0, 0)) traps.resize(traps.size() - (size_t)f.trapCount);
  if (__builtin_expect(f.generator != nullptr, 0) && killGenerator) {
    f.generator->state = Generator::State::Dead;
    f.generator->slots.clear();
    f.generator->traps.clear();
    f.generator->varargs.clear();
  }
  top = f.prevTop;
  frames.pop_back();
  base = frames.empty() ? 0 : frames.back().base;
}

// Runs right after enterClosure has pushed a generator function's frame. Its slots move into a new
// generator with ip 0 and its varargs are copied, then the frame is left without running any code.
// The body runs only when the generator is resumed.
void SQVM::makeGenerator(Value& out) {
  Frame& f = frames.back();
  SQFunctionProto* p = f.callee.as<SQClosure>()->function();
  void* mem = ::operator new(sizeof(Generator));
  Generator* g = new (mem) Generator();
  Value gv(g);
  shared->track(g);
  g->closure = f.callee;
  g->slots.resize((size_t)p->stackSize);
  for (int32_t i = 0; i < p->stackSize; ++i) g->slots[(size_t)i] = std::move(stack[f.base + i]);
  // The varargs are copied here, because leaveFrame right after trims the vararg stack back to
  // this frame's base.
  for (int32_t i = 0; i < f.varargCount; ++i) g->varargs.push_back(varargs[(size_t)(f.varargBase + i)]);
  g->ip = 0;
  leaveFrame(false);
  out = std::move(gv);
}

// The generator's frame is rebuilt at the current top. Its saved slots move back onto the stack
// and its saved varargs onto the vararg stack. Its traps, saved relative to the frame base, are
// rebased to nb. State becomes Running, so any attempt to resume it from inside raises. Example: a
// trap saved with base 0 and top 5, resumed at nb 40, becomes base 40 and top 45.
void SQVM::pushGeneratorFrame(Generator* g, int32_t target, bool entry) {
  SQFunctionProto* p = g->closure.as<SQClosure>()->function();
  int32_t nb = top;
  // At least 256 slots above the new base are reserved, whatever the function's own stack size.
  ensureStack(nb + std::max(p->stackSize, 256) + 1);
  for (size_t i = 0; i < g->slots.size(); ++i) stack[nb + (int32_t)i] = std::move(g->slots[i]);
  g->slots.clear();
  frames.emplace_back();
  Frame& f = frames.back();
  f.callee = g->closure;
  f.ip = p->code.data() + g->ip;
  f.literals = p->literals.data();
  f.base = nb;
  f.slots = stack.data() + nb;
  // prevTop equals nb, so leaving this frame puts the top back where the resume found it.
  f.prevTop = top;
  f.target = target;
  f.entry = entry;
  f.generator = g;
  f.generatorRef = Value(g);
  f.varargBase = (int32_t)varargs.size();
  f.varargCount = (int32_t)g->varargs.size();
  for (Value& v : g->varargs) varargs.push_back(std::move(v));
  g->varargs.clear();
  for (const Trap& t : g->traps) traps.push_back({t.handler, t.catchSlot, t.base + nb, t.top + nb});
  f.trapCount = (int32_t)g->traps.size();
  g->traps.clear();
  g->state = Generator::State::Running;
  base = nb;
  top = nb + p->stackSize;
}

// ---- natives -----------------------------------------------------------------------------

SQVM::NativeResult SQVM::callNative(NativeClosure* nc, int32_t argBase, int32_t nargs, Value& out) {
  // A positive paramCheck demands exactly that many arguments, a negative one at least its
  // magnitude, and 0 accepts any count. Example: -2 accepts 2 or more arguments. Each typeMask
  // entry covers one argument, and -1 accepts any type; arguments beyond the mask's length go
  // unchecked.
  if ((nc->paramCheck > 0 && nargs != nc->paramCheck) ||
      (nc->paramCheck < 0 && nargs < -nc->paramCheck)) {
    errorf("wrong number of parameters");
    return NativeResult::Error;
  }
  size_t checks = std::min(nc->typeMask.size(), (size_t)nargs);
  for (size_t i = 0; i < checks; ++i) {
    int32_t mask = nc->typeMask[i];
    const Value& arg = stack[argBase + (int32_t)i];
    if (mask != -1 && !(_RAW_TYPE(arg.type()) & mask)) {
      errorf("parameter %d has an invalid type '%s' ; expected: '%s'", (int)i, typeName(arg.type()),
             expectedTypes(mask).c_str());
      return NativeResult::Error;
    }
  }
  if (nestedCalls >= kMaxNestedCalls) {
    errorf("Native stack overflow");
    return NativeResult::Error;
  }
  // The frame is marked native, so suspend can tell that its caller is a native call.
  Frame& f = frames.emplace_back();
  f.callee = Value(OT_NATIVECLOSURE, nc);
  f.base = argBase;
  f.slots = stack.data() + argBase;
  f.prevTop = top;
  f.native = true;
  f.varargBase = (int32_t)varargs.size();
  base = argBase;
  int32_t newTop = argBase + nargs;
  clearSparse(stack.data() + newTop, stack.data() + top);
  top = newTop;
  // As for closures, a bound environment replaces `this`.
  if (!nc->env.isNull()) stack[argBase] = resolveWeak(nc->env);
  ensureStack(top + (int32_t)nc->outers.size() + 10);
  // The native's outer values are pushed above its arguments, where it reads them as extra stack
  // values.
  for (const Value& o : nc->outers) stack[top++] = o;
  ++nestedCalls;
  SQInteger r = nc->function(this);
  --nestedCalls;
  // A negative return other than kSuspendCode is a failure whose error the native has already set.
  // A positive return takes the top value as the result, and 0 gives null.
  bool failed = r < 0 && r != kSuspendCode;
  if (!failed) {
    if (r != 0 && top > base) out = std::move(stack[top - 1]);
    else out.clear();
  }
  Frame& done = frames.back();
  // Unlike clearSparse, every slot of the native frame is released, scalars included.
  for (Value *slot = stack.data() + done.base, *end = stack.data() + top; slot < end; ++slot) slot->clear();
  top = done.prevTop;
  frames.pop_back();
  base = frames.empty() ? 0 : frames.back().base;
  if (failed) return NativeResult::Error;
  return r == kSuspendCode ? NativeResult::Suspended : NativeResult::Ok;
}

// ---- calls from C++ ------------------------------------------------------------------------

bool SQVM::invoke(const Value& calleeValue, int32_t argBase, int32_t nargs, Value& result,
                  bool raiseError) {
  // The callee is copied, so it stays alive if the slot it came from is overwritten while the call
  // runs (the _call case below shifts slots).
  Value callee = calleeValue;
  // Failures before any script code runs (parameter checks, natives,
  // values that cannot be called) are not reported to the error handler.
  auto fail = []() { return false; };
  switch (callee.type()) {
    case OT_CLOSURE: {
      if (nestedCalls >= kMaxNestedCalls) {
        errorf("Native stack overflow");
        return fail();
      }
      try {
        // enterClosure raises for a bad argument count or too many frames; the error is caught
        // here, so no script code has run.
        enterClosure(callee, argBase, nargs, -1, true, 0);
      } catch (ScriptError&) {
        return fail();
      }
      if (callee.as<SQClosure>()->function()->generator) {
        makeGenerator(result);
        return true;
      }
      // The new frame's index is the entry, so the run stops when that frame returns.
      return execute((int32_t)frames.size() - 1, raiseError, result);
    }
    case OT_NATIVECLOSURE: {
      NativeResult r = callNative(callee.as<NativeClosure>(), argBase, nargs, result);
      if (r == NativeResult::Error) return fail();
      return true;
    }
    // The constructor runs with the new instance as `this` at argBase. Its own result is
    // discarded, and if it fails the whole call fails.
    case OT_CLASS: {
      Class* c = callee.as<Class>();
      Value inst(Instance::create(shared, c));
      if (c->constructorIndex >= 0) {
        Value ctor = c->methods[(size_t)c->constructorIndex].value;
        stack[argBase] = inst;
        Value ignored;
        if (!invoke(ctor, argBase, nargs, ignored, raiseError)) return false;
      }
      result = std::move(inst);
      return true;
    }
    case OT_TABLE: case OT_USERDATA: case OT_INSTANCE: {
      Value fn;
      if (metamethod(callee, MM_CALL, fn)) {
        ensureStack(top + 1);
        // The arguments shift up one slot, so the callee itself becomes `this` of _call and nargs
        // grows by one. Example: argBase 10 and top 12 move slots 10 and 11 to 11 and 12, put the
        // callee at 10 and make top 13.
        for (int32_t i = top; i > argBase; --i) stack[i] = std::move(stack[i - 1]);
        stack[argBase] = callee;
        ++top;
        if (invoke(fn, argBase, nargs + 1, result, false)) return true;
        // as with every metamethod, the operation's own error replaces the metamethod's
      }
    }
      [[fallthrough]];
    default:
      errorf("attempt to call '%s'", typeName(callee.type()));
      return fail();
  }
}

// The arguments are the top nargs slots, with `this` first, and never reach below the frame base.
// Afterwards they are popped. The exception is an outermost call that left the VM suspended: there
// the base is kept in suspendedCallBase, and wakeup pops them later.
bool SQVM::call(const Value& callee, SQInteger nargs, Value& result, bool raiseError) {
  int32_t argBase = top - (int32_t)nargs;
  if (argBase < base) argBase = base;
  Value r;
  bool ok;
  try {
    ok = invoke(callee, argBase, (int32_t)nargs, r, raiseError);
  } catch (ScriptError&) {
    ok = false;
  }
  if (vmState == VmState::Suspended && runDepth == 0) {
    suspendedCallBase = argBase;
  } else {
    while (top > argBase) stack[--top].clear();
  }
  if (ok) result = std::move(r);
  return ok;
}

// keep holds a reference, so the generator outlives the run even if nothing else refers to it; the
// resumed frame becomes the entry.
bool SQVM::resume(const Value& generator, Value& result, bool raiseError) {
  if (generator.type() != OT_GENERATOR) return errorf("only generators can be resumed"), false;
  Generator* g = generator.as<Generator>();
  if (g->state == Generator::State::Dead) return errorf("resuming dead generator"), false;
  if (g->state == Generator::State::Running) return errorf("resuming active generator"), false;
  if (nestedCalls >= kMaxNestedCalls) return errorf("Native stack overflow"), false;
  Value keep = generator;
  pushGeneratorFrame(g, -1, true);
  Value r;
  bool ok = execute((int32_t)frames.size() - 1, raiseError, r);
  if (ok) result = std::move(r);
  return ok;
}

// Succeeds only when one run is active, the current frame is a native and the frame below it is
// script code. The native must return kSuspendCode; callNative turns that into Suspended, and the
// dispatch loop then records where to resume.
SQRESULT SQVM::suspend() {
  if (vmState == VmState::Suspended) return errorf("cannot suspend an already suspended vm");
  if (runDepth != 1 || frames.size() < 2 || frames[frames.size() - 2].native)
    return errorf("cannot suspend through native calls/metamethods");
  return kSuspendCode;
}

// The value handed in, taken from the top of the stack, becomes the result of the native call that
// suspended. With throwError, execute raises right away, so a trap in the resumed script can catch
// it. If the run finishes without suspending again, the arguments of the original call are popped,
// as call would have done.
bool SQVM::wakeup(bool hasValue, bool raiseError, bool throwError, Value& result) {
  if (vmState != VmState::Suspended) return errorf("cannot resume a vm that is not running any code"), false;
  Value v;
  if (hasValue && top > base) {
    v = stack[top - 1];
    pop(1);
  }
  if (suspendedTarget >= 0) stack[suspendedTarget] = v;
  vmState = VmState::Running;
  pendingThrow = throwError;
  int32_t callBase = suspendedCallBase;
  Value r;
  bool ok = execute(suspendedEntry, raiseError, r);
  if (vmState != VmState::Suspended && callBase >= 0) {
    while (top > callBase) stack[--top].clear();
    suspendedCallBase = -1;
  }
  if (ok) result = std::move(r);
  return ok;
}

// ---- errors and hooks ---------------------------------------------------------------------

void SQVM::callErrorHandler(const Value& error) {
  // Never re-entered. lastError is saved and restored, so the handler's own failures do not
  // replace the error being reported.
  if (inErrorHandler) return;
  if (errorHandler.type() != OT_CLOSURE && errorHandler.type() != OT_NATIVECLOSURE) return;
  Value handler = errorHandler, err = error, ignored, saved = lastError;
  inErrorHandler = true;
  push(rootTable);
  push(err);
  call(handler, 2, ignored, false);
  inErrorHandler = false;
  lastError = saved;
}

// The hook gets the root table, the event character as an integer, the source name, the line and
// the function name. inDebugHook keeps hook code from firing hooks itself.
void SQVM::callDebugHook(int event, SQFunctionProto* p, SQInteger line) {
  Value hook = debugHook, ignored, saved = lastError;
  inDebugHook = true;
  push(rootTable);
  push(Value::integer(event));
  push(p->sourceName);
  push(Value::integer(line));
  push(p->name);
  call(hook, 5, ignored, false);
  inDebugHook = false;
  lastError = saved;
}

// Looks for the innermost frame at or above `entry` that has a trap. Frames above it are left,
// killing their generators. Its last trap is popped, the stack is cut back to the trap's base and
// top, and execution goes on at the handler with the error in the catch slot. Example: entry 2,
// five frames and a trap in frame 3: frame 4 is left and frame 3 resumes at its handler. Without a
// trap, every frame down to the entry is left and false is returned.
bool SQVM::handleError(int32_t entry, bool raiseError) {
  Value err = lastError;
  if (shared->notifyAllExceptions) callErrorHandler(err);
  int32_t fi = (int32_t)frames.size() - 1;
  while (fi >= entry && frames[(size_t)fi].trapCount == 0) --fi;
  if (fi >= entry) {
    while ((int32_t)frames.size() - 1 > fi) leaveFrame(true);
    Frame& f = frames.back();
    Trap t = traps.back();
    traps.pop_back();
    --f.trapCount;
    f.updateFastReturn(!debugHook.isNull());
    for (int32_t i = t.top; i < top; ++i) stack[i].clear();
    base = t.base;
    top = t.top;
    f.ip = f.callee.as<SQClosure>()->function()->code.data() + t.handler;
    stack[base + t.catchSlot] = err;
    return true;
  }
  // The handler runs once per error: either before the search when notifyAllExceptions is set, or
  // here once nothing caught it.
  if (raiseError && !shared->notifyAllExceptions) callErrorHandler(err);
  while ((int32_t)frames.size() > entry) leaveFrame(true);
  lastError = err;
  return false;
}

// runLoop reports script errors by throwing. handleError then either resumes at a trap, and the
// loop runs again, or ends the run with false. runDepth counts nested runs: the outermost one sets
// the VM Running, and it goes Idle when that one returns unless it was suspended.
bool SQVM::execute(int32_t entry, bool raiseError, Value& result) {
  ++nestedCalls;
  if (++runDepth == 1) vmState = VmState::Running;
  bool ok;
  for (;;) {
    try {
      if (pendingThrow) {
        pendingThrow = false;
        throw ScriptError{};
      }
      ok = runLoop(entry, result);
      break;
    } catch (ScriptError&) {
      if (!handleError(entry, raiseError)) {
        ok = false;
        break;
      }
    } catch (std::bad_alloc&) {
      // a script that asks for more memory than there is gets an error
      lastError = string("out of memory");
      if (!handleError(entry, raiseError)) {
        ok = false;
        break;
      }
    }
  }
  --nestedCalls;
  if (--runDepth == 0 && vmState != VmState::Suspended) vmState = VmState::Idle;
  return ok;
}

// ---- the dispatch loop ---------------------------------------------------------------------

bool SQVM::runLoop(int32_t entry, Value& result) {
  // (the innermost frame, read where needed: a variable of its own would
  // mostly live on the stack anyway)
#define frame (&frames.back())
  // Cached copies of the innermost frame's ip, literals and slot base. They must be refreshed
  // after anything that pushes or pops frames or may move the stack.
  const Instruction* ip = frame->ip;
  const Value* K = frame->literals;
  Value* S = stack.data() + base;

#define SYNC_FRAME()          \
  do {                        \
    ip = frame->ip;           \
    K = frame->literals;      \
    S = stack.data() + base;  \
  } while (0)
// RELOAD only rebases the slot pointer, for calls that may grow the stack but leave the same frame
// on top; SYNC_FRAME also reloads ip and literals.
#define RELOAD() (S = stack.data() + base)
#define CLOSURE_PROTO() (frame->callee.as<SQClosure>()->function())

  // Every handler ends by dispatching the next instruction directly. `ip`
  // already points past the running instruction (`in`); the frame's copy of
  // it is written only where something may look at it (calls, errors,
  // natives, hooks), see SAVE_IP.
  static void* const kHandlers[kAllOpcodeCount] = {&&L_OP_LINE, &&L_OP_LOAD, &&L_OP_LOADINT, &&L_OP_LOADFLOAT, &&L_OP_DLOAD, &&L_OP_TAILCALL, &&L_OP_CALL, &&L_OP_PREPCALL, &&L_OP_PREPCALLK, &&L_OP_GETK, &&L_OP_MOVE, &&L_OP_NEWSLOT, &&L_OP_DELETE, &&L_OP_SET, &&L_OP_GET, &&L_OP_EQ, &&L_OP_NE, &&L_OP_ARITH, &&L_OP_BITW, &&L_OP_RETURN, &&L_OP_LOADNULLS, &&L_OP_LOADROOTTABLE, &&L_OP_LOADBOOL, &&L_OP_DMOVE, &&L_OP_JMP, &&L_OP_JNZ, &&L_OP_JZ, &&L_OP_LOADFREEVAR, &&L_OP_VARGC, &&L_OP_GETVARGV, &&L_OP_NEWTABLE, &&L_OP_NEWARRAY, &&L_OP_APPENDARRAY, &&L_OP_GETPARENT, &&L_OP_COMPARITH, &&L_OP_COMPARITHL, &&L_OP_INC, &&L_OP_INCL, &&L_OP_PINC, &&L_OP_PINCL, &&L_OP_CMP, &&L_OP_EXISTS, &&L_OP_INSTANCEOF, &&L_OP_AND, &&L_OP_OR, &&L_OP_NEG, &&L_OP_NOT, &&L_OP_BWNOT, &&L_OP_CLOSURE, &&L_OP_YIELD, &&L_OP_RESUME, &&L_OP_FOREACH, &&L_OP_POSTFOREACH, &&L_OP_DELEGATE, &&L_OP_CLONE, &&L_OP_TYPEOF, &&L_OP_PUSHTRAP, &&L_OP_POPTRAP, &&L_OP_THROW, &&L_OP_CLASS, &&L_OP_NEWSLOTA,
      &&L_Q_ADD, &&L_Q_SUB, &&L_Q_MUL, &&L_Q_DIV, &&L_Q_MOD,
      &&L_Q_ADDK, &&L_Q_SUBK, &&L_Q_MULK, &&L_Q_DIVK, &&L_Q_MODK,
      &&L_Q_ADDK_OVER, &&L_Q_SUBK_OVER, &&L_Q_MULK_OVER, &&L_Q_DIVK_OVER, &&L_Q_MODK_OVER,
      &&L_Q_GT_JZ, &&L_Q_GE_JZ, &&L_Q_LT_JZ, &&L_Q_LE_JZ,
      &&L_Q_GTK_JZ, &&L_Q_GEK_JZ, &&L_Q_LTK_JZ, &&L_Q_LEK_JZ, &&L_Q_METHOD_CALL0,
      &&L_Q_METHOD_CALL0_GT_JZ, &&L_Q_METHOD_CALL0_GE_JZ, &&L_Q_METHOD_CALL0_LT_JZ, &&L_Q_METHOD_CALL0_LE_JZ,
      &&L_Q_PINCL_JMP,
      // (the general call, which TAILCALL's handler begins too; `in.op`
      // tells them apart there)
      &&L_OP_TAILCALL};
  // Opcodes are checked when code is loaded (the compiler emits only valid
  // ones), so dispatch indexes the table directly.
#define in (ip[-1])
#define NEXT() goto* kHandlers[(ip++)->op]
  // Handlers that may raise an error or run other code record where the
  // frame stands first: stack traces, locals and returns read it.
#define SAVE_IP() (frame->ip = ip)
  // Handlers that end with `continue` come back here and dispatch from the cached ip, which
  // SYNC_FRAME has refreshed whenever the frame changed.
  for (;;) {
    // handlers that end with `continue` come back here
    NEXT();
    switch (in.op) {
      case _OP_LINE: L_OP_LINE:
        // The hook is not called for lines of the hook function itself, nor while a hook is
        // already running.
        if (!debugHook.isNull() && !inDebugHook && !debugHook.same(frame->callee)) {
          SAVE_IP();
          callDebugHook('l', CLOSURE_PROTO(), in.arg1);
          RELOAD();
        }
        NEXT();
      case _OP_LOAD: L_OP_LOAD: S[in.arg0] = K[in.arg1]; NEXT();
      case _OP_LOADINT: L_OP_LOADINT: storeInt(S[in.arg0], in.arg1); NEXT();
      case _OP_LOADFLOAT: L_OP_LOADFLOAT: {
        float fv;
        // The literal's 32 bits are reinterpreted as a float, not converted.
        std::memcpy(&fv, &in.arg1, 4);
        storeFloat(S[in.arg0], fv);
        NEXT();
      }
      case _OP_DLOAD: L_OP_DLOAD:
        S[in.arg0] = K[in.arg1];
        S[in.arg2] = K[in.arg3];
        NEXT();
      case _OP_TAILCALL: L_OP_TAILCALL:
        SAVE_IP();
        goto L_CALL_GENERAL;
      case _OP_CALL: L_OP_CALL: {
        SAVE_IP();  // where the caller goes on, and where an error points
        // Plain script calls dispatch the callee's first instruction
        // directly; no local needing destruction is alive at NEXT().
        if (S[in.arg1].type() == OT_CLOSURE) {
          SQClosure* c = S[in.arg1].as<SQClosure>();
          SQFunctionProto* p = c->function();
          // The fast path needs an argument count equal to the closure's plainCallArgs and no
          // debug hook, so there is nothing to bind and nothing to report.
          if (__builtin_expect(in.arg3 == c->plainCallArgs && debugHook.isNull(), 1)) {
            // the common call: exact arguments, nothing to bind or hook (a
            // new chunk of frames takes the general way, which checks the
            // depth: kMaxFrames is a multiple of the chunk size)
            static_assert(kMaxFrames % FrameStack::kChunk == 0, "frame limit on a chunk boundary");
            int32_t argBase = base + in.arg2;
            // growStack may reallocate the stack, so the caller's slot pointer is rebased before
            // the new frame's slots are computed.
            if (__builtin_expect(argBase + p->stackNeed > stackLimit, 0)) {
              growStack(argBase + p->stackNeed);
              S = stack.data() + base;  // the stack moved
            }
            // push_in_chunk gives null when the current chunk is full; the call then goes through
            // enterClosure, which checks kMaxFrames.
            if (Frame* nf = frames.push_in_chunk()) {
              // (the new slots follow from the old ones: no loads on the way
              // to the callee's first instruction)
              Value* slots = S + in.arg2;
              const Instruction* code = p->code.data();
              const Value* literals = p->literals.data();
              // The callee is stored without taking a reference, and borrowedCallee marks it;
              // plainReturn and fastReturn let RETURN take its short path.
              nf->callee.setBits(OT_CLOSURE, c);
              nf->ip = code;
              nf->literals = literals;
              nf->base = argBase;
              nf->slots = slots;
              nf->prevTop = top;
              nf->target = in.arg0;
              nf->entry = nf->native = false;
              nf->plainReturn = nf->fastReturn = nf->borrowedCallee = true;
              clearSparse(slots + p->stackSize, stack.data() + top);
              top = argBase + p->stackSize;
              base = argBase;
              ip = code;
              K = literals;
              S = slots;
              NEXT();
            }
          }
          // Generator functions and calls that need defaults, varargs or hooks are entered the
          // general way.
          if (!p->generator) {
            enterClosure(Value(S[in.arg1]), base + in.arg2, in.arg3, in.arg0, false, 0);
            SYNC_FRAME();
            NEXT();
          }
        } else if (S[in.arg1].type() == OT_NATIVECLOSURE) {
          NativeClosure* nc = S[in.arg1].as<NativeClosure>();
          SQObject res;
          // The in-place native call needs no environment, room under kMaxNestedCalls, and
          // arguments that quickNative accepts; otherwise the call goes through callNative.
          if (nc->quick != QuickNative::None && nc->env.isNull() && nestedCalls < kMaxNestedCalls &&
              quickNative(nc->quick, S + in.arg2, in.arg3, res)) {
            // the caller's slots from the arguments up end cleared, as a
            // native call leaves them
            Value* args = S + in.arg2;
            clearSparse(args + in.arg3, stack.data() + top);
            // The arguments are released too, so the caller's slots end as a callNative call would
            // leave them.
            for (int32_t i = 0; i < in.arg3; ++i) args[i].clear();
            S[in.arg0].adopt(res);
            NEXT();
          }
        }
      L_CALL_GENERAL:
        // TAILCALL's handler joins here, and in.op tells the two apart below.
        Value callee = S[in.arg1];
        int32_t argBase = base + in.arg2;
        int32_t nargs = in.arg3;
        if (callee.type() == OT_CLOSURE) {
          SQFunctionProto* p = callee.as<SQClosure>()->function();
          // A tail call reuses the current frame, unless the callee or the caller is a generator
          // or the caller has active traps. The arguments move down to the frame base, the rest is
          // released and the frame's varargs are dropped. The callee is then entered at the same
          // base, with the old target and entry flag and tailCalls + 1.
          if (in.op == _OP_TAILCALL && !p->generator && !frame->generator && frame->trapCount == 0) {
            for (int32_t i = 0; i < nargs; ++i) stack[base + i] = std::move(stack[argBase + i]);
            int32_t frameBase = base;
            for (int32_t i = frameBase + nargs; i < top; ++i) stack[i].clear();
            if (frame->varargCount != 0) varargs.resize((size_t)frame->varargBase);
            int32_t prevTop = frame->prevTop, target = frame->target;
            bool wasEntry = frame->entry;
            uint32_t tailCalls = frame->tailCalls + 1;
            frames.pop_back();
            // The top is at least the end of the moved arguments, so enterClosure's clearing range
            // covers the old frame's slots.
            top = std::max(prevTop, frameBase + nargs);
            enterClosure(std::move(callee), frameBase, nargs, target, wasEntry, tailCalls);
            // enterClosure recorded the current top; the popped frame's prevTop is put back, so
            // the return restores the caller's top.
            frames.back().prevTop = prevTop;
            SYNC_FRAME();
            continue;
          }
          bool generator = p->generator;
          enterClosure(std::move(callee), argBase, nargs, in.arg0, false, 0);
          // The frame just entered is turned straight into a generator, and the generator becomes
          // the call's result.
          if (generator) {
            Value g;
            makeGenerator(g);
            SYNC_FRAME();
            S[in.arg0] = std::move(g);
            continue;
          }
          SYNC_FRAME();
          continue;
        }
        Value res;
        switch (callee.type()) {
          case OT_NATIVECLOSURE: {
            NativeResult r = callNative(callee.as<NativeClosure>(), argBase, nargs, res);
            if (r == NativeResult::Error) throw ScriptError{};
            // A native that suspended ends the run. Its result goes to the host, and the target
            // slot and entry are kept for wakeup.
            if (r == NativeResult::Suspended) {
              vmState = VmState::Suspended;
              suspendedTarget = base + in.arg0;
              suspendedEntry = entry;
              result = std::move(res);
              return true;
            }
            break;
          }
          case OT_CLASS: {
            Class* c = callee.as<Class>();
            Value inst(Instance::create(shared, c));
            if (c->constructorIndex >= 0) {
              Value ctor = c->methods[(size_t)c->constructorIndex].value;
              stack[argBase] = inst;
              // The constructor's frame clears its slots when it returns: only
              // a result slot below them keeps the instance put there now.
              if (ctor.type() == OT_CLOSURE && in.arg0 < in.arg2) {
                S[in.arg0] = inst;
                enterClosure(std::move(ctor), argBase, nargs, -1, false, 0);
                SYNC_FRAME();
                continue;
              }
              Value ignored;
              // Native constructors, and results that land at or above the arguments, go through
              // invoke, which runs the constructor to completion here.
              if (!invoke(ctor, argBase, nargs, ignored, false)) throw ScriptError{};
            }
            res = std::move(inst);
            break;
          }
          case OT_TABLE: case OT_USERDATA: case OT_INSTANCE: {
            Value fn;
            if (metamethod(callee, MM_CALL, fn)) {
              // _call receives the called object as `this`, then the original arguments.
              push(callee);
              for (int32_t i = 0; i < nargs; ++i) push(Value(stack[argBase + i]));
              if (call(fn, nargs + 1, res, false)) break;
            }
            // a failing _call reports the call itself, as other metamethods do
            raisef("attempt to call '%s'", typeName(callee.type()));
          }
          default:
            raisef("attempt to call '%s'", typeName(callee.type()));
        }
        // The stack may have moved during the call.
        RELOAD();
        S[in.arg0] = std::move(res);
        continue;
      }
      // The callee and `this` straight from a table's own slot, an instance's
      // member, or the default delegate of an array, string or number.
#define PREPCALL_FAST(KEY)                                                          \
  {                                                                                 \
    const Value& key = KEY;                                                         \
    const Value& o = S[in.arg2];                                                    \
    if (o.type() == OT_TABLE) {                                                     \
      if (Table::Node* n = o.as<Table>()->find(key)) {                              \
        if (in.arg3 != in.arg2) S[in.arg3] = o;                                     \
        S[in.arg0] = resolveWeak(n->value);                                         \
        NEXT();                                                                     \
      }                                                                             \
      goto L_PREPCALL_SLOW;                                                         \
    }                                                                               \
    switch (o.type()) {                                                             \
      case OT_INSTANCE: {                                                           \
        Instance* inst = o.as<Instance>();                                          \
        SQInteger slot = inst->cls->lockedMemberSlot(key);                          \
        if (slot >= 0) {                                                            \
          size_t idx = (size_t)(slot & kMemberIndexMask);                           \
          const Value& fn =                                                         \
              (slot & kMemberField) ? resolveWeak(inst->fields()[idx]) : inst->cls->methods[idx].value; \
          if (in.arg3 != in.arg2) S[in.arg3] = o;                                   \
          S[in.arg0] = fn;                                                          \
          NEXT();                                                                   \
        }                                                                           \
        break;                                                                      \
      }                                                                             \
      case OT_ARRAY: case OT_STRING: case OT_INTEGER: case OT_FLOAT:                \
        /* number keys index arrays and strings */                                  \
        if (!key.isNumber()) {                                                      \
          const Value& d = shared->defaultDelegate(o.type());                       \
          if (d.type() == OT_TABLE) {                                               \
            if (Table::Node* n = d.as<Table>()->find(key)) {                        \
              if (in.arg3 != in.arg2) S[in.arg3] = o;                               \
              S[in.arg0] = resolveWeak(n->value);                                   \
              NEXT();                                                               \
            }                                                                       \
          }                                                                         \
        }                                                                           \
        break;                                                                      \
      default: break;                                                               \
    }                                                                               \
    goto L_PREPCALL_SLOW;                                                           \
  }
      // Both forms write the function to arg0 and `this` to arg3. For a table only its own slot is
      // looked up, and delegates go the slow way. Instances go through lockedMemberSlot. Arrays,
      // strings and numbers look in their default delegate for keys that are not numbers.
      case _OP_PREPCALLK: L_OP_PREPCALLK: PREPCALL_FAST(K[in.arg1])
      case _OP_PREPCALL: L_OP_PREPCALL: PREPCALL_FAST(S[in.arg1])
#undef PREPCALL_FAST
      L_PREPCALL_SLOW: {
        // Looks the key up in the object's own slots, then through getIn (delegates, metamethods).
        // If the object is this frame's `this`, the root table follows, and for a class the class
        // delegate.
        SAVE_IP();
        // (a quickened PREPCALLK comes here too: only PREPCALL has its key in a slot)
        Value key = in.op != _OP_PREPCALL ? K[in.arg1] : S[in.arg1];
        Value obj = S[in.arg2];
        Value fn;
        bool classThis = obj.type() == OT_CLASS;
        Table::Node* own = obj.type() == OT_TABLE ? obj.as<Table>()->find(key) : nullptr;
        if (own) {
          fn = resolveWeak(own->value);
        } else if (!getIn(obj, key, fn, false)) {
          bool found = false;
          RELOAD();
          if (obj.same(S[0]) && rootTable.type() == OT_TABLE) found = rootTable.as<Table>()->get(key, fn);
          if (!found && obj.type() == OT_CLASS && shared->classDelegate.type() == OT_TABLE) {
            // class delegate methods work on the class itself
            found = shared->classDelegate.as<Table>()->get(key, fn);
            classThis = false;
          }
          if (!found) raiseIndexError(key);
        }
        RELOAD();
        // A member found on a class itself is called with the caller's own `this`; a
        // class-delegate method gets the class as `this`.
        if (classThis) S[in.arg3] = S[0];
        else S[in.arg3] = std::move(obj);
        S[in.arg0] = std::move(fn);
        continue;
      }
      // A table's own slot, an array's item or an instance's member.
#define GET_FAST(OBJ, KEY, INDEXES_FIRST)                                            \
  {                                                                                  \
    const Value& objRef = OBJ;                                                       \
    const Value& keyRef = KEY;                                                       \
    if (INDEXES_FIRST && objRef.type() == OT_ARRAY && keyRef.isInt()) {              \
      const std::vector<Value>& items = objRef.as<Array>()->items;                   \
      if ((uint32_t)keyRef.i() < items.size()) {                                     \
        S[in.arg0] = resolveWeak(items[(uint32_t)keyRef.i()]);                       \
        NEXT();                                                                      \
      }                                                                              \
      goto L_GET_SLOW;                                                               \
    }                                                                                \
    switch (objRef.type()) {                                                         \
      case OT_TABLE:                                                                 \
        if (Table::Node* n = objRef.as<Table>()->find(keyRef)) {                     \
          S[in.arg0] = resolveWeak(n->value);                                        \
          NEXT();                                                                    \
        }                                                                            \
        break;                                                                       \
      case OT_ARRAY:                                                                 \
        if (!INDEXES_FIRST && keyRef.isInt()) {                                      \
          const std::vector<Value>& items = objRef.as<Array>()->items;               \
          if ((uint32_t)keyRef.i() < items.size()) {                                 \
            S[in.arg0] = resolveWeak(items[(uint32_t)keyRef.i()]);                   \
            NEXT();                                                                  \
          }                                                                          \
        }                                                                            \
        break;                                                                       \
      case OT_INSTANCE: {                                                            \
        const Instance* inst = objRef.as<Instance>();                                \
        SQInteger slot = inst->cls->lockedMemberSlot(keyRef);                        \
        if (slot >= 0) {                                                             \
          size_t idx = (size_t)(slot & kMemberIndexMask);                            \
          if (slot & kMemberField) S[in.arg0] = resolveWeak(inst->fields()[idx]);    \
          else S[in.arg0] = inst->cls->methods[idx].value;                           \
          NEXT();                                                                    \
        }                                                                            \
        break;                                                                       \
      }                                                                              \
      default: break;                                                                \
    }                                                                                \
    goto L_GET_SLOW;                                                                 \
  }
      // (a literal key is mostly a name; a key in a slot mostly an index)
      case _OP_GETK: L_OP_GETK: GET_FAST(S[in.arg2], K[in.arg1], false)
      case _OP_GET: L_OP_GET: GET_FAST(S[in.arg1], S[in.arg2], true)
#undef GET_FAST
      L_GET_SLOW: {
        // GET and GETK store their operands the other way round: GETK has the object in arg2 and
        // the key literal in arg1, GET the object in arg1 and the key in arg2.
        const Value& keyRef = in.op == _OP_GETK ? K[in.arg1] : S[in.arg2];
        const Value& objRef = in.op == _OP_GETK ? S[in.arg2] : S[in.arg1];
        SAVE_IP();
        // Copies, because getIn may run script code that moves the stack or overwrites these
        // slots; a miss on this frame's `this` falls back to the root table.
        Value key = keyRef, obj = objRef, out;
        if (!getIn(obj, key, out, false)) {
          RELOAD();
          if (!(obj.same(S[0]) && rootTable.type() == OT_TABLE && rootTable.as<Table>()->get(key, out)))
            raiseIndexError(key);
        }
        RELOAD();
        S[in.arg0] = std::move(out);
        continue;
      }
      case _OP_MOVE: L_OP_MOVE: S[in.arg0] = S[in.arg1]; NEXT();
      case _OP_NEWSLOT: L_OP_NEWSLOT: {
        SAVE_IP();
        // Copies for the same reason; arg0 gets the value unless it is the value's own slot.
        Value obj = S[in.arg1], key = S[in.arg2], val = S[in.arg3];
        if (!newSlot(obj, key, val, false)) throw ScriptError{};
        RELOAD();
        if (in.arg0 != in.arg3) S[in.arg0] = std::move(val);
        continue;
      }
      case _OP_DELETE: L_OP_DELETE: {
        SAVE_IP();
        Value obj = S[in.arg1], key = S[in.arg2], out;
        if (!deleteSlot(obj, key, out)) throw ScriptError{};
        RELOAD();
        S[in.arg0] = std::move(out);
        continue;
      }
      case _OP_SET: L_OP_SET: {
        // The fast paths only overwrite what already exists: an instance field, a table's own key,
        // or an array index in range. New keys, properties and metamethods go through setIn. A
        // miss on `this` may update the root table; otherwise it raises.
        if (S[in.arg1].type() == OT_INSTANCE) {
          Instance* inst = S[in.arg1].as<Instance>();
          SQInteger slot = inst->cls->lockedMemberSlot(S[in.arg2]);
          if (slot >= 0 && (slot & kMemberField)) {
            inst->fields()[(size_t)(slot & kMemberIndexMask)] = S[in.arg3];
            if (in.arg0 != in.arg3) S[in.arg0] = S[in.arg3];
            NEXT();
          }
        } else if (S[in.arg1].type() == OT_TABLE) {
          if (Table::Node* n = S[in.arg1].as<Table>()->find(S[in.arg2])) {
            S[in.arg1].as<Table>()->noteEdit();
            n->value = S[in.arg3];
            if (in.arg0 != in.arg3) S[in.arg0] = S[in.arg3];
            NEXT();
          }
        } else if (S[in.arg1].type() == OT_ARRAY && S[in.arg2].isInt()) {
          std::vector<Value>& items = S[in.arg1].as<Array>()->items;
          if ((uint32_t)S[in.arg2].i() < items.size()) {
            items[(uint32_t)S[in.arg2].i()] = S[in.arg3];
            if (in.arg0 != in.arg3) S[in.arg0] = S[in.arg3];
            NEXT();
          }
        }
        SAVE_IP();
        Value obj = S[in.arg1], key = S[in.arg2], val = S[in.arg3];
        if (!setIn(obj, key, val)) {
          RELOAD();
          if (!(obj.same(S[0]) && rootTable.type() == OT_TABLE && rootTable.as<Table>()->update(key, val)))
            raiseIndexError(key);
        }
        RELOAD();
        if (in.arg0 != in.arg3) S[in.arg0] = std::move(val);
        continue;
      }
      case _OP_EQ: L_OP_EQ:
      case _OP_NE: L_OP_NE: {
        // arg3 chooses whether the right operand is a literal or a slot.
        const Value& right = in.arg3 ? K[in.arg1] : S[in.arg1];
        bool eq = equalValues(S[in.arg2], right);
        storeBool(S[in.arg0], in.op == _OP_EQ ? eq : !eq);
        NEXT();
      }
      case _OP_ARITH: L_OP_ARITH: {
        const Value& b = S[in.arg1];
        const Value& a = S[in.arg2];
        // The left operand is in arg2 and the right in arg1; other types, and division by 0 or -1,
        // go to arithOp, which may call metamethods.
        if (quickArith(in.arg3, a, b, S[in.arg0])) NEXT();
        SAVE_IP();
        Value x = a, y = b, r;
        arithOp(in.arg3, x, y, r);
        RELOAD();
        S[in.arg0] = std::move(r);
        continue;
      }
      case _OP_BITW: L_OP_BITW: {
        SAVE_IP();
        Value r;
        // The left operand is arg2 and the right arg1, as for ARITH.
        bitwiseOp(in.arg3, S[in.arg2], S[in.arg1], r);
        S[in.arg0] = std::move(r);
        continue;
      }
      case _OP_RETURN: L_OP_RETURN: {
        // For a frame called from script with no traps or hooks. The result's reference moves into
        // plain fields, and the slot is nulled so releaseFrameSlots leaves it. The caller's frame
        // is then restored from the frame stack, with no loads through the callee. A target of -1
        // discards the result. An arg0 of 0xFF returns null.
        if (__builtin_expect(frame->fastReturn, 1)) {
          // back to a script caller (what leaveFrame does for such a frame)
          {
            // the result's reference, held in plain fields so that it stays
            // in registers
            SQObject res;
            if (in.arg0 != 0xFF) {
              res = S[in.arg1];
              S[in.arg1].setBits(OT_NULL, nullptr);
            } else {
              res._type = OT_NULL;
              res._unVal.raw = nullptr;
            }
            int32_t target = frame->target;
            releaseFrameSlots(S, stack.data() + top);
            top = frame->prevTop;
            Frame* caller = frames.pop_plain();
            base = caller->base;
            ip = caller->ip;
            K = caller->literals;
            S = caller->slots;
            if (target != -1) S[target].adopt(res);
            else Value::release(res);
          }
          NEXT();
        }
        // The general return reports the return event, leaves the frame fully and either ends the
        // run for an entry frame or stores the result in the caller's target.
        SAVE_IP();
        Value res;
        if (in.arg0 != 0xFF) res = S[in.arg1];
        if (!debugHook.isNull() && !inDebugHook) {
          SQFunctionProto* p = CLOSURE_PROTO();
          SQInteger line = p->lineAt((size_t)(ip - p->code.data()));
          // One return event for this frame and one for each frame a tail call replaced, so every
          // call event has a matching return.
          for (uint32_t i = 0; i <= frame->tailCalls; ++i) callDebugHook('r', p, line);
        }
        bool wasEntry = frame->entry;
        int32_t target = frame->target;
        leaveFrame(true);
        if (wasEntry) {
          result = std::move(res);
          return true;
        }
        SYNC_FRAME();
        if (target != -1) S[target] = std::move(res);
        continue;
      }
      case _OP_LOADNULLS: L_OP_LOADNULLS:
        for (int32_t i = 0; i < in.arg1; ++i) S[in.arg0 + i].clear();
        NEXT();
      case _OP_LOADROOTTABLE: L_OP_LOADROOTTABLE: S[in.arg0] = rootTable; NEXT();
      case _OP_LOADBOOL: L_OP_LOADBOOL: storeBool(S[in.arg0], in.arg1 != 0); NEXT();
      case _OP_DMOVE: L_OP_DMOVE:
        S[in.arg0] = S[in.arg1];
        S[in.arg2] = S[in.arg3];
        NEXT();
      // Jumps are relative to the next instruction: an arg1 of 0 goes on in sequence.
      case _OP_JMP: L_OP_JMP: ip += in.arg1; NEXT();
      case _OP_JNZ: L_OP_JNZ:
        if (S[in.arg0].truthy()) ip += in.arg1;
        NEXT();
      case _OP_JZ: L_OP_JZ:
        if (!S[in.arg0].truthy()) ip += in.arg1;
        NEXT();
      case _OP_LOADFREEVAR: L_OP_LOADFREEVAR: S[in.arg0] = frame->callee.as<SQClosure>()->outers[(size_t)in.arg1]; NEXT();
      case _OP_VARGC: L_OP_VARGC: storeInt(S[in.arg0], frame->varargCount); NEXT();
      case _OP_GETVARGV: L_OP_GETVARGV: {
        SAVE_IP();
        const Value& idx = S[in.arg1];
        // The index is taken as an integer, so 1.7 reads vararg 1; anything outside 0 to
        // varargCount - 1 raises.
        if (frame->varargCount == 0) raisef("the function doesn't have var args");
        if (!idx.isNumber()) raisef("indexing 'vargv' with %s", typeName(idx.type()));
        SQInteger i = idx.toInt();
        if (i < 0 || i >= frame->varargCount) raisef("vargv index out of range");
        S[in.arg0] = varargs[(size_t)(frame->varargBase + i)];
        continue;
      }
      case _OP_NEWTABLE: L_OP_NEWTABLE: SAVE_IP(); S[in.arg0] = Value(Table::create(shared, (uint32_t)std::max(0, in.arg1))); continue;
      case _OP_NEWARRAY: L_OP_NEWARRAY: {
        SAVE_IP();
        Array* a = Array::create(shared, 0);
        a->items.reserve((size_t)std::max(0, in.arg1));
        S[in.arg0] = Value(a);
        continue;
      }
      case _OP_APPENDARRAY: L_OP_APPENDARRAY: {
        SAVE_IP();
        const Value& v = in.arg3 ? K[in.arg1] : S[in.arg1];
        // only a corrupt closure stream appends to anything else
        if (S[in.arg0].type() != OT_ARRAY) raisef("appending to a %s", typeName(S[in.arg0].type()));
        S[in.arg0].as<Array>()->items.push_back(v);
        continue;
      }
      case _OP_GETPARENT: L_OP_GETPARENT: {
        SAVE_IP();
        const Value& o = S[in.arg1];
        Value r;
        if (o.type() == OT_TABLE) {
          if (Table* d = o.as<Table>()->delegate) r = Value(d);
        } else if (o.type() == OT_CLASS) {
          if (Class* b = o.as<Class>()->base) r = Value(b);
        } else {
          raisef("the %s type doesn't have a parent slot", typeName(o.type()));
        }
        S[in.arg0] = std::move(r);
        continue;
      }
      case _OP_COMPARITH: L_OP_COMPARITH:
      case _OP_INC: L_OP_INC:
      case _OP_PINC: L_OP_PINC: {
        SAVE_IP();
        Value obj, key, operand;
        int op;
        if (in.op == _OP_COMPARITH) {
          // COMPARITH packs two slot indices in arg1: the object in the high 16 bits, the operand
          // in the low 16. Example: arg1 0x00030005 reads the object from S[3] and the operand
          // from S[5]. INC and PINC take the signed byte in arg3, so 0xFF adds -1.
          obj = S[(uint32_t)in.arg1 >> 16];
          operand = S[in.arg1 & 0xFFFF];
          op = in.arg3;
        } else {
          obj = S[in.arg1];
          operand = Value::integer((signed char)in.arg3);
          op = '+';
        }
        key = S[in.arg2];
        Value old;
        if (!getIn(obj, key, old, false)) {
          RELOAD();
          if (!(obj.same(S[0]) && rootTable.type() == OT_TABLE && rootTable.as<Table>()->get(key, old)))
            raiseIndexError(key);
        }
        Value nv;
        arithOp(op, old, operand, nv);
        if (!setIn(obj, key, nv)) {
          RELOAD();
          // After a successful read, a failing write only reaches the root table when the object
          // is `this`; there is no error here.
          if (obj.same(S[0]) && rootTable.type() == OT_TABLE) rootTable.as<Table>()->update(key, nv);
        }
        RELOAD();
        // PINC yields the value before the change, COMPARITH and INC the new one.
        S[in.arg0] = in.op == _OP_PINC ? std::move(old) : std::move(nv);
        continue;
      }
      case _OP_COMPARITHL: L_OP_COMPARITHL: {
        const Value& a = S[in.arg1];
        const Value& b = S[in.arg2];
        // The local form writes the result into the variable's own slot (arg1) and copies it to
        // arg0 when they differ.
        if (quickArith(in.arg3, a, b, S[in.arg1])) {
          if (in.arg0 != in.arg1) S[in.arg0] = S[in.arg1];
          NEXT();
        }
        SAVE_IP();
        Value x = a, y = b, r;
        arithOp(in.arg3, x, y, r);
        RELOAD();
        S[in.arg0] = r;
        S[in.arg1] = std::move(r);
        continue;
      }
      case _OP_INCL: L_OP_INCL:
      case _OP_PINCL: L_OP_PINCL: {
        const Value& a = S[in.arg1];
        int32_t inc = (signed char)in.arg3;
        if (a.isInt()) {
          int32_t old = a.i();
          // Wraps like the other integer operations: 2147483647 + 1 gives -2147483648.
          int32_t nv = (int32_t)((uint32_t)old + (uint32_t)inc);
          storeInt(S[in.arg1], nv);
          storeInt(S[in.arg0], in.op == _OP_INCL ? nv : old);
          NEXT();
        }
        SAVE_IP();
        Value old = a, nv;
        arithOp('+', old, Value::integer(inc), nv);
        RELOAD();
        S[in.arg1] = nv;
        S[in.arg0] = in.op == _OP_INCL ? std::move(nv) : std::move(old);
        continue;
      }
      case _OP_CMP: L_OP_CMP: {
        const Value& b = S[in.arg1];
        const Value& a = S[in.arg2];
        int c;
        if (a.isInt() && b.isInt()) {
          // arg3 chooses the test on the three-way result: 0 is >, 2 is >=, 3 is <, and any other
          // code is <=.
          c = integerOrder(a.i(), b.i());
        } else {
          SAVE_IP();
          Value x = a, y = b;
          c = compareOrThrow(x, y);
          RELOAD();
        }
        bool r;
        switch (in.arg3) {
          case 0: r = c > 0; break;
          case 2: r = c >= 0; break;
          case 3: r = c < 0; break;
          default: r = c <= 0; break;
        }
        storeBool(S[in.arg0], r);
        NEXT();
      }
      case _OP_EXISTS: L_OP_EXISTS: {
        SAVE_IP();
        Value obj = S[in.arg1], key = S[in.arg2], out;
        // The final true asks getIn only whether the key exists, which is the answer stored.
        bool r = getIn(obj, key, out, true);
        RELOAD();
        storeBool(S[in.arg0], r);
        continue;
      }
      case _OP_INSTANCEOF: L_OP_INSTANCEOF: {
        SAVE_IP();
        const Value& c = S[in.arg1];
        const Value& o = S[in.arg2];
        // the message names the class operand first
        if (c.type() != OT_CLASS || o.type() != OT_INSTANCE)
          raisef("cannot apply instanceof between a %s and a %s", typeName(c.type()), typeName(o.type()));
        bool r = o.as<Instance>()->cls->isA(c.as<Class>());
        storeBool(S[in.arg0], r);
        continue;
      }
      case _OP_AND: L_OP_AND:
        // Short-circuit: a falsy left operand becomes the result and skips the right operand's
        // code; otherwise the code after computes it.
        if (!S[in.arg2].truthy()) {
          S[in.arg0] = S[in.arg2];
          ip += in.arg1;
        }
        NEXT();
      case _OP_OR: L_OP_OR:
        if (S[in.arg2].truthy()) {
          S[in.arg0] = S[in.arg2];
          ip += in.arg1;
        }
        NEXT();
      case _OP_NEG: L_OP_NEG: {
        const Value& a = S[in.arg1];
        // Negation wraps, so -(-2147483648) stays -2147483648; other types try _unm before
        // raising.
        if (a.isInt()) { storeInt(S[in.arg0], (int32_t)(0u - (uint32_t)a.i())); NEXT(); }
        if (a.isFloat()) { storeFloat(S[in.arg0], -a.f()); NEXT(); }
        SAVE_IP();
        Value x = a, fn, r;
        if (metamethod(x, MM_UNM, fn) && callMeta(fn, r, {x})) {
          RELOAD();
          S[in.arg0] = std::move(r);
          continue;
        }
        raisef("attempt to negate a %s", typeName(x.type()));
      }
      case _OP_NOT: L_OP_NOT: storeBool(S[in.arg0], !S[in.arg1].truthy()); NEXT();
      case _OP_BWNOT: L_OP_BWNOT: {
        SAVE_IP();
        const Value& a = S[in.arg1];
        if (!a.isInt()) raisef("attempt to perform a bitwise op on a %s", typeName(a.type()));
        storeInt(S[in.arg0], ~a.i());
        NEXT();
      }
      case _OP_CLOSURE: L_OP_CLOSURE: {
        SAVE_IP();
        SQClosure* parent = frame->callee.as<SQClosure>();
        // Outer values are captured by value when the closure is created. A local comes from a
        // slot of this frame, an outer from the parent closure, and a symbol from a lookup on
        // `this`, then on the root table. Default parameter values are copied from the slots the
        // function prototype lists.
        SQFunctionProto* p = parent->function()->functions[(size_t)in.arg1].as<SQFunctionProto>();
        Value cv(SQClosure::create(shared, p));
        SQClosure* c = cv.as<SQClosure>();
        c->outers.resize(p->outers.size());
        for (size_t i = 0; i < p->outers.size(); ++i) {
          const OuterInfo& o = p->outers[i];
          switch (o.kind) {
            case OuterKind::Local: c->outers[i] = S[o.source.toInt()]; break;
            case OuterKind::Outer: c->outers[i] = parent->outers[(size_t)o.source.toInt()]; break;
            case OuterKind::Symbol: {
              Value self = S[0], out;
              if (!getIn(self, o.source, out, false)) {
                RELOAD();
                if (!(rootTable.type() == OT_TABLE && rootTable.as<Table>()->get(o.source, out)))
                  raiseIndexError(o.source);
              }
              RELOAD();
              c->outers[i] = std::move(out);
              break;
            }
          }
        }
        c->defaults.reserve(p->defaultParameters.size());
        for (int32_t slot : p->defaultParameters) c->defaults.push_back(S[slot]);
        S[in.arg0] = std::move(cv);
        continue;
      }
      case _OP_YIELD: L_OP_YIELD: {
        SAVE_IP();
        // The frame's slots, varargs and traps move into the generator, with trap positions stored
        // relative to the frame base. ip is saved past the yield, so a resume goes on with the
        // next instruction. The yielded value returns to whoever resumed the generator.
        Generator* g = frame->generator;
        if (!g) raisef("trying to yield a '%s',only genenerator can be yielded", typeName(frame->callee.type()));
        Value res;
        if (in.arg0 != 0xFF) res = S[in.arg1];
        SQFunctionProto* p = CLOSURE_PROTO();
        g->slots.resize((size_t)p->stackSize);
        for (int32_t i = 0; i < p->stackSize; ++i) g->slots[(size_t)i] = std::move(stack[frame->base + i]);
        g->varargs.clear();
        for (int32_t i = 0; i < frame->varargCount; ++i)
          g->varargs.push_back(std::move(varargs[(size_t)(frame->varargBase + i)]));
        g->traps.clear();
        for (size_t i = traps.size() - (size_t)frame->trapCount; i < traps.size(); ++i) {
          Trap t = traps[i];
          g->traps.push_back({t.handler, t.catchSlot, t.base - frame->base, t.top - frame->base});
        }
        g->ip = (int32_t)(ip - p->code.data());
        g->state = Generator::State::Suspended;
        bool wasEntry = frame->entry;
        int32_t target = frame->target;
        leaveFrame(false);
        if (wasEntry) {
          result = std::move(res);
          return true;
        }
        SYNC_FRAME();
        if (target != -1) S[target] = std::move(res);
        continue;
      }
      case _OP_RESUME: L_OP_RESUME: {
        SAVE_IP();
        Value gv = S[in.arg1];
        if (gv.type() != OT_GENERATOR)
          raisef("trying to resume a '%s',only genenerator can be resumed", typeName(gv.type()));
        Generator* g = gv.as<Generator>();
        if (g->state == Generator::State::Dead) raisef("resuming dead generator");
        if (g->state == Generator::State::Running) raisef("resuming active generator");
        pushGeneratorFrame(g, in.arg0, false);
        SYNC_FRAME();
        continue;
      }
      case _OP_FOREACH: L_OP_FOREACH: {
        SAVE_IP();
        Value obj = S[in.arg0];
        // A generator is resumed with its value going to slot arg2 + 1, and arg2 + 2 counts the
        // iterations: the first gets 0, since the counter slot holds no integer yet. A dead
        // generator ends the loop by jumping arg1.
        if (obj.type() == OT_GENERATOR) {
          Generator* g = obj.as<Generator>();
          if (g->state == Generator::State::Dead) { ip += in.arg1; continue; }
          if (g->state == Generator::State::Running) raisef("cannot iterate generator");
          const Value& it = S[in.arg2 + 2];
          SQInteger i = it.isInt() ? it.i() + 1 : 0;
          storeInt(S[in.arg2], i);
          storeInt(S[in.arg2 + 2], i);
          pushGeneratorFrame(g, in.arg2 + 1, false);
          SYNC_FRAME();
          continue;
        }
        Value iter = S[in.arg2 + 2], nextIter, key, val;
        // Other objects step through foreachStep, which fills key, value and the next iterator, or
        // answers false at the end. The extra ip step skips the instruction after FOREACH, which
        // only the generator path runs, after the generator yields or returns.
        if (!foreachStep(obj, iter, nextIter, key, val)) {
          RELOAD();
          ip += in.arg1;
          continue;
        }
        RELOAD();
        S[in.arg2] = std::move(key);
        S[in.arg2 + 1] = std::move(val);
        S[in.arg2 + 2] = std::move(nextIter);
        ip += 1;
        continue;
      }
      case _OP_POSTFOREACH: L_OP_POSTFOREACH:
        // After a generator round, a generator that has died leaves the loop; the jump is one
        // shorter than arg1.
        if (S[in.arg0].type() == OT_GENERATOR &&
            S[in.arg0].as<Generator>()->state == Generator::State::Dead)
          ip += in.arg1 - 1;
        NEXT();
      case _OP_DELEGATE: L_OP_DELEGATE: {
        SAVE_IP();
        const Value& t = S[in.arg1];
        const Value& d = S[in.arg2];
        if (t.type() != OT_TABLE) raisef("delegating a '%s'", typeName(t.type()));
        if (d.type() == OT_TABLE) {
          // setDelegate refuses a table that would make the delegate chain loop; a null delegate
          // removes it.
          if (!t.as<Table>()->setDelegate(d.as<Table>())) raisef("delegate cycle detected");
        } else if (d.isNull()) {
          t.as<Table>()->setDelegate(nullptr);
        } else {
          raisef("using '%s' as delegate", typeName(d.type()));
        }
        S[in.arg0] = S[in.arg1];
        continue;
      }
      case _OP_CLONE: L_OP_CLONE: {
        SAVE_IP();
        Value src = S[in.arg1], out;
        if (!clone(src, out)) throw ScriptError{};
        RELOAD();
        S[in.arg0] = std::move(out);
        continue;
      }
      case _OP_TYPEOF: L_OP_TYPEOF: {
        SAVE_IP();
        Value src = S[in.arg1], out;
        typeOf(src, out);
        RELOAD();
        S[in.arg0] = std::move(out);
        continue;
      }
      case _OP_PUSHTRAP: L_OP_PUSHTRAP: {
        SAVE_IP();
        SQFunctionProto* p = CLOSURE_PROTO();
        // The handler is arg1 instructions past the next one. The trap records the current base
        // and top, which the catch restores. The frame leaves the fast return, since leaving it
        // must pop traps.
        traps.push_back({(int32_t)(ip - p->code.data()) + in.arg1, in.arg0, base, top});
        frame->trapCount++;
        frame->fastReturn = false;
        NEXT();
      }
      case _OP_POPTRAP: L_OP_POPTRAP:
        // arg0 traps are popped, and the fast return comes back once none are left and no hook is
        // set.
        for (int i = 0; i < in.arg0; ++i) {
          traps.pop_back();
          frame->trapCount--;
        }
        frame->updateFastReturn(!debugHook.isNull());
        NEXT();
      case _OP_THROW: L_OP_THROW: SAVE_IP(); raise(Value(S[in.arg0]));
      case _OP_CLASS: L_OP_CLASS: {
        SAVE_IP();
        Class* baseClass = nullptr;
        // An arg1 of -1 means no base class and an arg2 of 0xFF no attributes. A base's _inherited
        // gets the new class and the attributes before they are stored.
        if (in.arg1 != -1) {
          const Value& b = S[in.arg1];
          if (b.type() != OT_CLASS) raisef("trying to inherit from a %s", typeName(b.type()));
          baseClass = b.as<Class>();
        }
        Value attrs;
        if (in.arg2 != 0xFF) attrs = S[in.arg2];
        Value cv(Class::create(shared, baseClass));
        if (baseClass && !baseClass->metamethods[MM_INHERITED].isNull()) {
          Value fn = baseClass->metamethods[MM_INHERITED], ignored;
          callMeta(fn, ignored, {cv, attrs});
          RELOAD();
        }
        cv.as<Class>()->attributes = attrs;
        S[in.arg0] = std::move(cv);
        continue;
      }
      case _OP_NEWSLOTA: L_OP_NEWSLOTA: {
        SAVE_IP();
        Value cont = S[in.arg1], key = S[in.arg2], val = S[in.arg3], attrs;
        // Bit 1 of arg0 means attributes sit in the slot just below the key; bit 2 makes the
        // member static. A class _newmember that answers true takes over the whole addition.
        if (in.arg0 & 1) attrs = S[in.arg2 - 1];
        if (cont.type() == OT_CLASS && !cont.as<Class>()->metamethods[MM_NEWMEMBER].isNull()) {
          Value fn = cont.as<Class>()->metamethods[MM_NEWMEMBER], ignored;
          bool handled = callMeta(fn, ignored, {cont, key, val, attrs});
          RELOAD();
          if (handled) continue;
        }
        if (!newSlot(cont, key, val, (in.arg0 & 2) != 0)) throw ScriptError{};
        if ((in.arg0 & 1) && cont.type() == OT_CLASS) {
          Value old;
          cont.as<Class>()->setAttributes(key, attrs, old);
        }
        RELOAD();
        continue;
      }
      // ---- quickened instructions (vm/QuickOps.h) ----
#define QUICK_ARITH(LABEL, INT_OK, INT_EXPR, FLOAT_OK, FLOAT_EXPR)         \
  LABEL: {                                                                 \
    const Value& b = S[in.arg1];                                           \
    const Value& a = S[in.arg2];                                           \
    if (a.isInt() && b.isInt()) {                                          \
      int32_t x = a.i(), y = b.i();                                        \
      if (INT_OK) {                                                        \
        storeInt(S[in.arg0], INT_EXPR);                                    \
        NEXT();                                                            \
      }                                                                    \
    } else if (FLOAT_OK && a.isNumber() && b.isNumber()) {                 \
      float x = a.toFloat(), y = b.toFloat();                              \
      (void)y;                                                             \
      storeFloat(S[in.arg0], FLOAT_EXPR);                                  \
      NEXT();                                                              \
    }                                                                      \
    goto L_OP_ARITH;                                                       \
  }
      // Each handler keeps the operand order and rules of ARITH. Anything it does not cover jumps
      // to ARITH's own handler, which runs the same instruction the general way. Quick modulo
      // covers integers only.
      QUICK_ARITH(L_Q_ADD, true, (int32_t)((uint32_t)x + (uint32_t)y), true, x + y)
      QUICK_ARITH(L_Q_SUB, true, (int32_t)((uint32_t)x - (uint32_t)y), true, x - y)
      QUICK_ARITH(L_Q_MUL, true, (int32_t)((uint32_t)x * (uint32_t)y), true, x * y)
      QUICK_ARITH(L_Q_DIV, y != 0 && y != -1, x / y, true, x / y)
      QUICK_ARITH(L_Q_MOD, y != 0 && y != -1, x % y, false, x)
#undef QUICK_ARITH
      // LOADINT k; ARITH d = a op k. The ARITH runs on its own when its left
      // operand is no number; the LOADINT's store happens in any case (its
      // slot then holds k, or with OVER the result written over it).
#define QUICK_ARITH_K(LABEL, OVER, INT_OK, INT_EXPR, FLOAT_OK, FLOAT_EXPR) \
  LABEL: {                                                                 \
    const Instruction& ar = *ip;                                           \
    int32_t y = in.arg1;                                                   \
    if (!OVER) storeInt(S[in.arg0], y);                                    \
    const Value& a = S[ar.arg2];                                           \
    if (a.isInt()) {                                                       \
      int32_t x = a.i();                                                   \
      if (INT_OK) {                                                        \
        storeInt(S[ar.arg0], INT_EXPR);                                    \
        ip += 1;                                                           \
        NEXT();                                                            \
      }                                                                    \
    } else if (FLOAT_OK && a.isFloat()) {                                  \
      float x = a.f();                                                     \
      storeFloat(S[ar.arg0], FLOAT_EXPR);                                  \
      ip += 1;                                                             \
      NEXT();                                                              \
    }                                                                      \
    if (OVER) storeInt(S[in.arg0], y);                                     \
    NEXT();                                                                \
  }
#define ARITH_K_OPS(SUFFIX, OVER)                                                                         \
      QUICK_ARITH_K(L_Q_ADDK##SUFFIX, OVER, true, (int32_t)((uint32_t)x + (uint32_t)y), true, x + (float)y) \
      QUICK_ARITH_K(L_Q_SUBK##SUFFIX, OVER, true, (int32_t)((uint32_t)x - (uint32_t)y), true, x - (float)y) \
      QUICK_ARITH_K(L_Q_MULK##SUFFIX, OVER, true, (int32_t)((uint32_t)x * (uint32_t)y), true, x * (float)y) \
      /* (quickening leaves out divisors 0 and -1) */                                                      \
      QUICK_ARITH_K(L_Q_DIVK##SUFFIX, OVER, true, x / y, true, x / (float)y)                              \
      QUICK_ARITH_K(L_Q_MODK##SUFFIX, OVER, true, x % y, false, x)
      ARITH_K_OPS(, false)
      ARITH_K_OPS(_OVER, true)
#undef ARITH_K_OPS
#undef QUICK_ARITH_K
      // CMP d = a op b; JZ d. Integers compare by their wrapped difference,
      // as CMP does; anything but two integers or two floats takes CMP.
#define QUICK_CMP_JZ(LABEL, TEST)                                          \
  LABEL: {                                                                 \
    const Value& b = S[in.arg1];                                           \
    const Value& a = S[in.arg2];                                           \
    int32_t c;                                                             \
    if (a.isInt() && b.isInt()) c = integerOrder(a.i(), b.i());             \
    else if (a.isFloat() && b.isFloat()) c = floatOrder(a, b);               \
    else goto L_OP_CMP;                                                    \
    bool r = TEST;                                                         \
    storeBool(S[in.arg0], r);                                              \
    ip += r ? 1 : 1 + ip->arg1;                                            \
    NEXT();                                                                \
  }
      // One handler per operator that CMP is quickened for, from c, the
      // three-way result.
#define EACH_COMPARE(HANDLER, PREFIX, SUFFIX)                              \
  HANDLER(PREFIX##GT##SUFFIX, c > 0)                                       \
  HANDLER(PREFIX##GE##SUFFIX, c >= 0)                                      \
  HANDLER(PREFIX##LT##SUFFIX, c < 0)                                       \
  HANDLER(PREFIX##LE##SUFFIX, c <= 0)
      EACH_COMPARE(QUICK_CMP_JZ, L_Q_, _JZ)
#undef QUICK_CMP_JZ
      // LOADINT k; CMP k = a op k; JZ k (the CMP's store covers the LOADINT's).
#define QUICK_CMPK_JZ(LABEL, TEST)                                         \
  LABEL: {                                                                 \
    const Instruction& cmp = *ip;                                          \
    const Value& a = S[cmp.arg2];                                          \
    if (a.isInt()) {                                                       \
      int32_t c = integerOrder(a.i(), in.arg1);                            \
      bool r = TEST;                                                       \
      storeBool(S[in.arg0], r);                                            \
      ip += r ? 2 : 2 + ip[1].arg1;                                        \
      NEXT();                                                              \
    }                                                                      \
    storeInt(S[in.arg0], in.arg1);                                         \
    NEXT();                                                                \
  }
      EACH_COMPARE(QUICK_CMPK_JZ, L_Q_, K_JZ)
#undef QUICK_CMPK_JZ
      // PREPCALLK t, key, obj, t+1; CALL t, t, t+1, 1 with a default-delegate
      // native done in place. The slots end as the two instructions leave
      // them, released in the same order: t+1, t, the slots above t+1.
#define METHOD_CALL0()                                                                   \
  {                                                                                      \
    const Value& o = S[in.arg2];                                                         \
    const Value& key = K[in.arg1];                                                       \
    const Value* d;                                                                      \
    switch (o.type()) {                                                                  \
      case OT_ARRAY: d = &shared->arrayDelegate; break;                                  \
      case OT_STRING: d = &shared->stringDelegate; break;                                \
      case OT_TABLE:                                                                     \
        /* an own slot or a delegate of the table's own comes first */                   \
        if (o.as<Table>()->delegate || o.as<Table>()->find(key)) goto L_OP_PREPCALLK;    \
        d = &shared->tableDelegate;                                                      \
        break;                                                                           \
      default: goto L_OP_PREPCALLK;                                                      \
    }                                                                                    \
    if (d->type() != OT_TABLE) goto L_OP_PREPCALLK;                                      \
    Table::Node* n = d->as<Table>()->find(key);                                          \
    if (!n || n->value.type() != OT_NATIVECLOSURE) goto L_OP_PREPCALLK;                  \
    NativeClosure* nc = n->value.as<NativeClosure>();                                    \
    SQObject res;                                                                        \
    if (!nc->env.isNull() || nestedCalls >= kMaxNestedCalls ||                           \
        !quickNative(nc->quick, const_cast<Value*>(&o), 1, res))                         \
      goto L_OP_PREPCALLK;                                                               \
    nullify(S[in.arg3]);                                                                 \
    nullify(S[in.arg0]);                                                                 \
    clearSparse(S + in.arg3 + 1, stack.data() + top);                                    \
    S[in.arg0].copyBits(res);                                                            \
  }
      L_Q_METHOD_CALL0:
        // Replaces PREPCALLK followed by CALL. On success the CALL is skipped. Any miss runs
        // PREPCALLK's handler, after which the CALL executes normally.
        METHOD_CALL0()
        ++ip;
        NEXT();
      // ... and the CMP t = a op t and JZ t after the CALL, for the length of
      // an array compared with an integer while the default delegates are
      // as the base library made them (so `len` is its own native; anything
      // else takes the two instructions and the CMP on its own). The slots
      // end as the three instructions leave them, released in the same order.
#define METHOD_CALL0_CMP_JZ(LABEL, TEST)                                                 \
  LABEL: {                                                                               \
    const Value& o = S[in.arg2];                                                         \
    const Value& a = S[ip[1].arg2];                                                      \
    const Value& key = K[in.arg1];                                                       \
    if (o.type() != OT_ARRAY || !a.isInt() || shared->delegateEdits != 0 ||              \
        key.type() != OT_STRING || key._unVal.raw != shared->lenName._unVal.raw ||       \
        nestedCalls >= kMaxNestedCalls)                                                  \
      goto L_Q_METHOD_CALL0;                                                             \
    int32_t c = integerOrder(a.i(), (SQInteger)o.as<Array>()->items.size());           \
    bool r = TEST;                                                                       \
    nullify(S[in.arg3]);                                                                 \
    if (__builtin_expect(S[in.arg0].isHeap(), 0)) S[in.arg0].clear();                    \
    clearSparse(S + in.arg3 + 1, stack.data() + top);                                    \
    S[in.arg0].setBits(OT_BOOL, Value::intBits(r ? 1 : 0));                              \
    ip += r ? 3 : 3 + ip[2].arg1;                                                        \
    NEXT();                                                                              \
  }
      // Covers `i < arr.len()` and the like. The CMP's left operand is compared with the array
      // length, and its result sets the JZ. True skips the CALL, CMP and JZ. False also takes the
      // JZ's jump, so a JZ arg1 of 7 moves ip 10 past this instruction.
      EACH_COMPARE(METHOD_CALL0_CMP_JZ, L_Q_METHOD_CALL0_, _JZ)
#undef METHOD_CALL0_CMP_JZ
#undef EACH_COMPARE
#undef METHOD_CALL0
      L_Q_PINCL_JMP: {
        // PINCL followed by JMP: the increment wraps as PINCL's does, and the jump counts from
        // after the JMP. Non-integers take the general PINCL, which then reaches the JMP in
        // sequence.
        const Value& a = S[in.arg1];
        if (a.isInt()) {
          int32_t old = a.i();
          storeInt(S[in.arg1], (int32_t)((uint32_t)old + (uint32_t)(int32_t)(signed char)in.arg3));
          storeInt(S[in.arg0], old);
          ip += 1 + ip->arg1;
          NEXT();
        }
        goto L_OP_PINCL;
      }
      default:
        raisef("internal vm error: bad instruction");
    }
  }
#undef in
#undef frame
#undef SAVE_IP
#undef SYNC_FRAME
#undef RELOAD
#undef CLOSURE_PROTO
#undef NEXT
}
