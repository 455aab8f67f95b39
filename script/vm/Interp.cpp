// The interpreter: frames, calls, the dispatch loop, traps, generators and
// suspended threads.
#include "vm/SQVM.h"

#include <algorithm>
#include <new>

using namespace vm;

namespace {

constexpr int32_t kMaxNestedCalls = 100;
// Script recursion has no limit of its own; this bound turns runaway
// recursion into an error instead of exhausting memory.
constexpr size_t kMaxFrames = 1000000;

// Integer and float arithmetic without leaving the loop; false for anything
// that needs the general path (other types, division by zero).
inline __attribute__((always_inline)) bool quickArith(int op, const Value& a, const Value& b, Value& dst);

inline __attribute__((always_inline)) void storeInt(Value& dst, SQInteger i) {
  if (dst.isHeap()) dst = Value::integer(i);
  else { dst.setBits(OT_INTEGER, Value::intBits(i)); }
}
inline __attribute__((always_inline)) void storeFloat(Value& dst, SQFloat f) {
  if (dst.isHeap()) dst = Value::real(f);
  else { dst.setBits(OT_FLOAT, Value::floatBits(f)); }
}
inline __attribute__((always_inline)) void storeBool(Value& dst, bool b) {
  if (dst.isHeap()) dst = Value::boolean(b);
  else { dst.setBits(OT_BOOL, Value::intBits(b ? 1 : 0)); }
}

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
  SQClosure* c = callee.as<SQClosure>();
  SQFunctionProto* p = c->function();
  int32_t params = (int32_t)p->parameters.size();
  int32_t varargBase = (int32_t)varargs.size(), varargCount = 0;
  if (__builtin_expect(frames.size() >= kMaxFrames, 0)) raisef("stack overflow");
  // Room for every slot an instruction can name (operands are bytes), even
  // if a prototype's stack size were understated.
  ensureStack(argBase + std::max(std::max(p->stackSize, nargs), 256) + 1);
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
  if (__builtin_expect(!c->env.isNull(), 0)) stack[argBase] = resolveWeak(c->env);
  frames.emplace_back();
  Frame& f = frames.back();
  f.callee = std::move(callee);
  f.ip = p->code.data();
  f.literals = p->literals.data();
  f.base = argBase;
  f.prevTop = top;
  f.target = target;
  f.varargBase = varargBase;
  f.varargCount = varargCount;
  f.entry = entry;
  f.tailCalls = tailCalls;
  base = argBase;
  int32_t newTop = argBase + p->stackSize;
  for (int32_t i = newTop; i < top; ++i) stack[i].clear();
  top = newTop;
  if (__builtin_expect(!debugHook.isNull(), 0) && !inDebugHook && !p->generator)
    callDebugHook('c', p, p->lineAt(0));
}

inline __attribute__((always_inline)) void SQVM::leaveFrame(bool killGenerator) {
  Frame& f = frames.back();
  Value* slot = stack.data() + f.base;
  for (Value* end = stack.data() + top; slot < end; ++slot) slot->clear();
  if (__builtin_expect(varargs.size() != (size_t)f.varargBase, 0)) varargs.resize((size_t)f.varargBase);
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
  for (int32_t i = 0; i < f.varargCount; ++i) g->varargs.push_back(varargs[(size_t)(f.varargBase + i)]);
  g->ip = 0;
  leaveFrame(false);
  out = std::move(gv);
}

void SQVM::pushGeneratorFrame(Generator* g, int32_t target, bool entry) {
  SQFunctionProto* p = g->closure.as<SQClosure>()->function();
  int32_t nb = top;
  ensureStack(nb + std::max(p->stackSize, 256) + 1);
  for (size_t i = 0; i < g->slots.size(); ++i) stack[nb + (int32_t)i] = std::move(g->slots[i]);
  g->slots.clear();
  frames.emplace_back();
  Frame& f = frames.back();
  f.callee = g->closure;
  f.ip = p->code.data() + g->ip;
  f.literals = p->literals.data();
  f.base = nb;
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
  Frame& f = frames.emplace_back();
  f.callee = Value(OT_NATIVECLOSURE, nc);
  f.base = argBase;
  f.prevTop = top;
  f.native = true;
  f.varargBase = (int32_t)varargs.size();
  base = argBase;
  int32_t newTop = argBase + nargs;
  for (int32_t i = newTop; i < top; ++i) stack[i].clear();
  top = newTop;
  if (!nc->env.isNull()) stack[argBase] = resolveWeak(nc->env);
  ensureStack(top + (int32_t)nc->outers.size() + 10);
  for (const Value& o : nc->outers) stack[top++] = o;
  ++nestedCalls;
  SQInteger r = nc->function(this);
  --nestedCalls;
  bool failed = r < 0 && r != kSuspendCode;
  if (!failed) {
    if (r != 0 && top > base) out = std::move(stack[top - 1]);
    else out.clear();
  }
  Frame& done = frames.back();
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
        enterClosure(callee, argBase, nargs, -1, true, 0);
      } catch (ScriptError&) {
        return fail();
      }
      if (callee.as<SQClosure>()->function()->generator) {
        makeGenerator(result);
        return true;
      }
      return execute((int32_t)frames.size() - 1, raiseError, result);
    }
    case OT_NATIVECLOSURE: {
      NativeResult r = callNative(callee.as<NativeClosure>(), argBase, nargs, result);
      if (r == NativeResult::Error) return fail();
      return true;
    }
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

SQRESULT SQVM::suspend() {
  if (vmState == VmState::Suspended) return errorf("cannot suspend an already suspended vm");
  if (runDepth != 1 || frames.size() < 2 || frames[frames.size() - 2].native)
    return errorf("cannot suspend through native calls/metamethods");
  return kSuspendCode;
}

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
    f.trapCount--;
    for (int32_t i = t.top; i < top; ++i) stack[i].clear();
    base = t.base;
    top = t.top;
    f.ip = f.callee.as<SQClosure>()->function()->code.data() + t.handler;
    stack[base + t.catchSlot] = err;
    return true;
  }
  if (raiseError && !shared->notifyAllExceptions) callErrorHandler(err);
  while ((int32_t)frames.size() > entry) leaveFrame(true);
  lastError = err;
  return false;
}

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
  Frame* f = &frames.back();
  const Instruction* ip = f->ip;
  const Value* K = f->literals;
  Value* S = stack.data() + base;

#define SYNC_FRAME()          \
  do {                        \
    f = &frames.back();       \
    ip = f->ip;               \
    K = f->literals;          \
    S = stack.data() + base;  \
  } while (0)
#define RELOAD() (S = stack.data() + base)
#define CLOSURE_PROTO() (f->callee.as<SQClosure>()->function())

  // Simple handlers jump straight to the next instruction's handler; the
  // others (those holding values that need destruction) go round the loop.
  static void* const kHandlers[kOpcodeCount] = {&&L_OP_LINE, &&L_OP_LOAD, &&L_OP_LOADINT, &&L_OP_LOADFLOAT, &&L_OP_DLOAD, &&L_OP_TAILCALL, &&L_OP_CALL, &&L_OP_PREPCALL, &&L_OP_PREPCALLK, &&L_OP_GETK, &&L_OP_MOVE, &&L_OP_NEWSLOT, &&L_OP_DELETE, &&L_OP_SET, &&L_OP_GET, &&L_OP_EQ, &&L_OP_NE, &&L_OP_ARITH, &&L_OP_BITW, &&L_OP_RETURN, &&L_OP_LOADNULLS, &&L_OP_LOADROOTTABLE, &&L_OP_LOADBOOL, &&L_OP_DMOVE, &&L_OP_JMP, &&L_OP_JNZ, &&L_OP_JZ, &&L_OP_LOADFREEVAR, &&L_OP_VARGC, &&L_OP_GETVARGV, &&L_OP_NEWTABLE, &&L_OP_NEWARRAY, &&L_OP_APPENDARRAY, &&L_OP_GETPARENT, &&L_OP_COMPARITH, &&L_OP_COMPARITHL, &&L_OP_INC, &&L_OP_INCL, &&L_OP_PINC, &&L_OP_PINCL, &&L_OP_CMP, &&L_OP_EXISTS, &&L_OP_INSTANCEOF, &&L_OP_AND, &&L_OP_OR, &&L_OP_NEG, &&L_OP_NOT, &&L_OP_BWNOT, &&L_OP_CLOSURE, &&L_OP_YIELD, &&L_OP_RESUME, &&L_OP_FOREACH, &&L_OP_POSTFOREACH, &&L_OP_DELEGATE, &&L_OP_CLONE, &&L_OP_TYPEOF, &&L_OP_PUSHTRAP, &&L_OP_POPTRAP, &&L_OP_THROW, &&L_OP_CLASS, &&L_OP_NEWSLOTA};
  Instruction in;
#define NEXT()                                                                  \
  do {                                                                          \
    in = *ip++;                                                                 \
    f->ip = ip;                                                                 \
    goto* (in.op < kOpcodeCount ? kHandlers[in.op] : &&L_BAD_OPCODE);          \
  } while (0)
  for (;;) {
    in = *ip++;
    f->ip = ip;
    switch (in.op) {
      case _OP_LINE: L_OP_LINE:
        if (!debugHook.isNull() && !inDebugHook && !debugHook.same(f->callee)) {
          callDebugHook('l', CLOSURE_PROTO(), in.arg1);
          RELOAD();
        }
        NEXT();
      case _OP_LOAD: L_OP_LOAD: S[in.arg0] = K[in.arg1]; NEXT();
      case _OP_LOADINT: L_OP_LOADINT: storeInt(S[in.arg0], in.arg1); NEXT();
      case _OP_LOADFLOAT: L_OP_LOADFLOAT: {
        float fv;
        std::memcpy(&fv, &in.arg1, 4);
        storeFloat(S[in.arg0], fv);
        NEXT();
      }
      case _OP_DLOAD: L_OP_DLOAD:
        S[in.arg0] = K[in.arg1];
        S[in.arg2] = K[in.arg3];
        NEXT();
      case _OP_TAILCALL: L_OP_TAILCALL:
      case _OP_CALL: L_OP_CALL: {
        // Plain script calls dispatch the callee's first instruction
        // directly; no local needing destruction is alive at NEXT().
        if (S[in.arg1].type() == OT_CLOSURE && in.op == _OP_CALL &&
            !S[in.arg1].as<SQClosure>()->function()->generator) {
          enterClosure(Value(S[in.arg1]), base + in.arg2, in.arg3, in.arg0, false, 0);
          SYNC_FRAME();
          NEXT();
        }
        Value callee = S[in.arg1];
        int32_t argBase = base + in.arg2;
        int32_t nargs = in.arg3;
        if (callee.type() == OT_CLOSURE) {
          SQFunctionProto* p = callee.as<SQClosure>()->function();
          if (in.op == _OP_TAILCALL && !p->generator && !f->generator && f->trapCount == 0) {
            for (int32_t i = 0; i < nargs; ++i) stack[base + i] = std::move(stack[argBase + i]);
            int32_t frameBase = base;
            for (int32_t i = frameBase + nargs; i < top; ++i) stack[i].clear();
            varargs.resize((size_t)f->varargBase);
            int32_t prevTop = f->prevTop, target = f->target;
            bool wasEntry = f->entry;
            uint32_t tailCalls = f->tailCalls + 1;
            frames.pop_back();
            top = std::max(prevTop, frameBase + nargs);
            enterClosure(std::move(callee), frameBase, nargs, target, wasEntry, tailCalls);
            frames.back().prevTop = prevTop;
            SYNC_FRAME();
            continue;
          }
          bool generator = p->generator;
          enterClosure(std::move(callee), argBase, nargs, in.arg0, false, 0);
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
              if (ctor.type() == OT_CLOSURE) {
                S[in.arg0] = inst;
                enterClosure(std::move(ctor), argBase, nargs, -1, false, 0);
                SYNC_FRAME();
                continue;
              }
              Value ignored;
              if (!invoke(ctor, argBase, nargs, ignored, false)) throw ScriptError{};
            }
            res = std::move(inst);
            break;
          }
          case OT_TABLE: case OT_USERDATA: case OT_INSTANCE: {
            Value fn;
            if (metamethod(callee, MM_CALL, fn)) {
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
        RELOAD();
        S[in.arg0] = std::move(res);
        continue;
      }
      case _OP_PREPCALL: L_OP_PREPCALL:
      case _OP_PREPCALLK: L_OP_PREPCALLK: {
        if (S[in.arg2].type() == OT_TABLE) {
          // own slot of a table: no copies needed (S[a3] keeps the table alive)
          Table::Node* n = S[in.arg2].as<Table>()->find(in.op == _OP_PREPCALLK ? K[in.arg1] : S[in.arg1]);
          if (n) {
            if (in.arg3 != in.arg2) S[in.arg3] = S[in.arg2];
            S[in.arg0] = resolveWeak(n->value);
            NEXT();
          }
        } else if (S[in.arg2].type() == OT_INSTANCE) {
          Instance* inst = S[in.arg2].as<Instance>();
          if (Table::Node* n = inst->cls->members->find(in.op == _OP_PREPCALLK ? K[in.arg1] : S[in.arg1])) {
            {
              SQInteger slot = n->value.i();
              size_t idx = (size_t)(slot & kMemberIndexMask);
              Value fn = (slot & kMemberField) ? resolveWeak(inst->fields()[idx]) : inst->cls->methods[idx].value;
              if (in.arg3 != in.arg2) S[in.arg3] = S[in.arg2];
              S[in.arg0] = std::move(fn);
            }
            NEXT();
          }
        }
        {
          // arrays, strings and numbers find methods in their default
          // delegate: look there at once (number keys index arrays/strings)
          const Value& o = S[in.arg2];
          const Value& k = in.op == _OP_PREPCALLK ? K[in.arg1] : S[in.arg1];
          SQObjectType t = o.type();
          if ((t == OT_ARRAY || t == OT_STRING || t == OT_INTEGER || t == OT_FLOAT) && !k.isNumber()) {
            const Value& d = shared->defaultDelegate(t);
            if (d.type() == OT_TABLE) {
              if (Table::Node* n = d.as<Table>()->find(k)) {
                if (in.arg3 != in.arg2) S[in.arg3] = S[in.arg2];
                S[in.arg0] = resolveWeak(n->value);
                NEXT();
              }
            }
          }
        }
        Value key = in.op == _OP_PREPCALLK ? K[in.arg1] : S[in.arg1];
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
        if (classThis) S[in.arg3] = S[0];
        else S[in.arg3] = std::move(obj);
        S[in.arg0] = std::move(fn);
        continue;
      }
      case _OP_GETK: L_OP_GETK:
      case _OP_GET: L_OP_GET: {
        const Value& keyRef = in.op == _OP_GETK ? K[in.arg1] : S[in.arg2];
        const Value& objRef = in.op == _OP_GETK ? S[in.arg2] : S[in.arg1];
        if (objRef.type() == OT_TABLE) {
          Table::Node* n = objRef.as<Table>()->find(keyRef);
          if (n) {
            S[in.arg0] = resolveWeak(n->value);
            NEXT();
          }
        } else if (objRef.type() == OT_ARRAY && keyRef.isInt()) {
          Array* a = objRef.as<Array>();
          SQInteger i = keyRef.i();
          if (i >= 0 && (size_t)i < a->items.size()) {
            S[in.arg0] = resolveWeak(a->items[(size_t)i]);
            NEXT();
          }
        } else if (objRef.type() == OT_INSTANCE) {
          Instance* inst = objRef.as<Instance>();
          if (Table::Node* n = inst->cls->members->find(keyRef)) {
            SQInteger slot = n->value.i();
            size_t idx = (size_t)(slot & kMemberIndexMask);
            if (slot & kMemberField) S[in.arg0] = resolveWeak(inst->fields()[idx]);
            else S[in.arg0] = inst->cls->methods[idx].value;
            NEXT();
          }
        }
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
        Value obj = S[in.arg1], key = S[in.arg2], val = S[in.arg3];
        if (!newSlot(obj, key, val, false)) throw ScriptError{};
        RELOAD();
        if (in.arg0 != in.arg3) S[in.arg0] = std::move(val);
        continue;
      }
      case _OP_DELETE: L_OP_DELETE: {
        Value obj = S[in.arg1], key = S[in.arg2], out;
        if (!deleteSlot(obj, key, out)) throw ScriptError{};
        RELOAD();
        S[in.arg0] = std::move(out);
        continue;
      }
      case _OP_SET: L_OP_SET: {
        if (S[in.arg1].type() == OT_INSTANCE) {
          Instance* inst = S[in.arg1].as<Instance>();
          Table::Node* n = inst->cls->members->find(S[in.arg2]);
          if (n && (n->value.i() & kMemberField)) {
            inst->fields()[(size_t)(n->value.i() & kMemberIndexMask)] = S[in.arg3];
            if (in.arg0 != in.arg3) S[in.arg0] = S[in.arg3];
            NEXT();
          }
        } else if (S[in.arg1].type() == OT_TABLE) {
          if (Table::Node* n = S[in.arg1].as<Table>()->find(S[in.arg2])) {
            n->value = S[in.arg3];
            if (in.arg0 != in.arg3) S[in.arg0] = S[in.arg3];
            NEXT();
          }
        }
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
        const Value& right = in.arg3 ? K[in.arg1] : S[in.arg1];
        bool eq = equalValues(S[in.arg2], right);
        storeBool(S[in.arg0], in.op == _OP_EQ ? eq : !eq);
        NEXT();
      }
      case _OP_ARITH: L_OP_ARITH: {
        const Value& b = S[in.arg1];
        const Value& a = S[in.arg2];
        if (quickArith(in.arg3, a, b, S[in.arg0])) NEXT();
        Value x = a, y = b, r;
        arithOp(in.arg3, x, y, r);
        RELOAD();
        S[in.arg0] = std::move(r);
        continue;
      }
      case _OP_BITW: L_OP_BITW: {
        Value r;
        bitwiseOp(in.arg3, S[in.arg2], S[in.arg1], r);
        S[in.arg0] = std::move(r);
        continue;
      }
      case _OP_RETURN: L_OP_RETURN: {
        if (__builtin_expect(debugHook.isNull() && !f->entry, 1)) {
          {
            Value res;
            if (in.arg0 != 0xFF) res = std::move(S[in.arg1]);
            int32_t target = f->target;
            leaveFrame(true);
            SYNC_FRAME();
            if (target != -1) S[target] = std::move(res);
          }
          NEXT();
        }
        Value res;
        if (in.arg0 != 0xFF) res = S[in.arg1];
        if (!debugHook.isNull() && !inDebugHook) {
          SQFunctionProto* p = CLOSURE_PROTO();
          SQInteger line = p->lineAt((size_t)(ip - p->code.data()));
          for (uint32_t i = 0; i <= f->tailCalls; ++i) callDebugHook('r', p, line);
          f = &frames.back();
        }
        bool wasEntry = f->entry;
        int32_t target = f->target;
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
      case _OP_JMP: L_OP_JMP: ip += in.arg1; NEXT();
      case _OP_JNZ: L_OP_JNZ:
        if (S[in.arg0].truthy()) ip += in.arg1;
        NEXT();
      case _OP_JZ: L_OP_JZ:
        if (!S[in.arg0].truthy()) ip += in.arg1;
        NEXT();
      case _OP_LOADFREEVAR: L_OP_LOADFREEVAR: S[in.arg0] = f->callee.as<SQClosure>()->outers[(size_t)in.arg1]; NEXT();
      case _OP_VARGC: L_OP_VARGC: storeInt(S[in.arg0], f->varargCount); NEXT();
      case _OP_GETVARGV: L_OP_GETVARGV: {
        const Value& idx = S[in.arg1];
        if (f->varargCount == 0) raisef("the function doesn't have var args");
        if (!idx.isNumber()) raisef("indexing 'vargv' with %s", typeName(idx.type()));
        SQInteger i = idx.toInt();
        if (i < 0 || i >= f->varargCount) raisef("vargv index out of range");
        S[in.arg0] = varargs[(size_t)(f->varargBase + i)];
        continue;
      }
      case _OP_NEWTABLE: L_OP_NEWTABLE: S[in.arg0] = Value(Table::create(shared, (uint32_t)std::max(0, in.arg1))); continue;
      case _OP_NEWARRAY: L_OP_NEWARRAY: {
        Array* a = Array::create(shared, 0);
        a->items.reserve((size_t)std::max(0, in.arg1));
        S[in.arg0] = Value(a);
        continue;
      }
      case _OP_APPENDARRAY: L_OP_APPENDARRAY: {
        const Value& v = in.arg3 ? K[in.arg1] : S[in.arg1];
        // only a corrupt closure stream appends to anything else
        if (S[in.arg0].type() != OT_ARRAY) raisef("appending to a %s", typeName(S[in.arg0].type()));
        S[in.arg0].as<Array>()->items.push_back(v);
        continue;
      }
      case _OP_GETPARENT: L_OP_GETPARENT: {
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
        Value obj, key, operand;
        int op;
        if (in.op == _OP_COMPARITH) {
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
          if (obj.same(S[0]) && rootTable.type() == OT_TABLE) rootTable.as<Table>()->update(key, nv);
        }
        RELOAD();
        S[in.arg0] = in.op == _OP_PINC ? std::move(old) : std::move(nv);
        continue;
      }
      case _OP_COMPARITHL: L_OP_COMPARITHL: {
        const Value& a = S[in.arg1];
        const Value& b = S[in.arg2];
        if (quickArith(in.arg3, a, b, S[in.arg1])) {
          if (in.arg0 != in.arg1) S[in.arg0] = S[in.arg1];
          NEXT();
        }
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
          int32_t nv = (int32_t)((uint32_t)old + (uint32_t)inc);
          storeInt(S[in.arg1], nv);
          storeInt(S[in.arg0], in.op == _OP_INCL ? nv : old);
          NEXT();
        }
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
          c = (int32_t)((uint32_t)a.i() - (uint32_t)b.i());
        } else {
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
        Value obj = S[in.arg1], key = S[in.arg2], out;
        bool r = getIn(obj, key, out, true);
        RELOAD();
        storeBool(S[in.arg0], r);
        continue;
      }
      case _OP_INSTANCEOF: L_OP_INSTANCEOF: {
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
        if (a.isInt()) { storeInt(S[in.arg0], (int32_t)(0u - (uint32_t)a.i())); NEXT(); }
        if (a.isFloat()) { storeFloat(S[in.arg0], -a.f()); NEXT(); }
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
        const Value& a = S[in.arg1];
        if (!a.isInt()) raisef("attempt to perform a bitwise op on a %s", typeName(a.type()));
        storeInt(S[in.arg0], ~a.i());
        NEXT();
      }
      case _OP_CLOSURE: L_OP_CLOSURE: {
        SQClosure* parent = f->callee.as<SQClosure>();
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
        Generator* g = f->generator;
        if (!g) raisef("trying to yield a '%s',only genenerator can be yielded", typeName(f->callee.type()));
        Value res;
        if (in.arg0 != 0xFF) res = S[in.arg1];
        SQFunctionProto* p = CLOSURE_PROTO();
        g->slots.resize((size_t)p->stackSize);
        for (int32_t i = 0; i < p->stackSize; ++i) g->slots[(size_t)i] = std::move(stack[f->base + i]);
        g->varargs.clear();
        for (int32_t i = 0; i < f->varargCount; ++i)
          g->varargs.push_back(std::move(varargs[(size_t)(f->varargBase + i)]));
        g->traps.clear();
        for (size_t i = traps.size() - (size_t)f->trapCount; i < traps.size(); ++i) {
          Trap t = traps[i];
          g->traps.push_back({t.handler, t.catchSlot, t.base - f->base, t.top - f->base});
        }
        g->ip = (int32_t)(ip - p->code.data());
        g->state = Generator::State::Suspended;
        bool wasEntry = f->entry;
        int32_t target = f->target;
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
        Value obj = S[in.arg0];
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
        if (S[in.arg0].type() == OT_GENERATOR &&
            S[in.arg0].as<Generator>()->state == Generator::State::Dead)
          ip += in.arg1 - 1;
        NEXT();
      case _OP_DELEGATE: L_OP_DELEGATE: {
        const Value& t = S[in.arg1];
        const Value& d = S[in.arg2];
        if (t.type() != OT_TABLE) raisef("delegating a '%s'", typeName(t.type()));
        if (d.type() == OT_TABLE) {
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
        Value src = S[in.arg1], out;
        if (!clone(src, out)) throw ScriptError{};
        RELOAD();
        S[in.arg0] = std::move(out);
        continue;
      }
      case _OP_TYPEOF: L_OP_TYPEOF: {
        Value src = S[in.arg1], out;
        typeOf(src, out);
        RELOAD();
        S[in.arg0] = std::move(out);
        continue;
      }
      case _OP_PUSHTRAP: L_OP_PUSHTRAP: {
        SQFunctionProto* p = CLOSURE_PROTO();
        traps.push_back({(int32_t)(ip - p->code.data()) + in.arg1, in.arg0, base, top});
        f->trapCount++;
        NEXT();
      }
      case _OP_POPTRAP: L_OP_POPTRAP:
        for (int i = 0; i < in.arg0; ++i) {
          traps.pop_back();
          f->trapCount--;
        }
        NEXT();
      case _OP_THROW: L_OP_THROW: raise(Value(S[in.arg0]));
      case _OP_CLASS: L_OP_CLASS: {
        Class* baseClass = nullptr;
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
        Value cont = S[in.arg1], key = S[in.arg2], val = S[in.arg3], attrs;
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
      default: L_BAD_OPCODE:
        raisef("internal vm error: bad instruction");
    }
  }
#undef SYNC_FRAME
#undef RELOAD
#undef CLOSURE_PROTO
#undef NEXT
}
