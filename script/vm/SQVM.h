// The virtual machine: one SQVM per thread of execution, and the state that a
// VM shares with the threads made from it.
//
// Public methods never throw: those that can fail answer false (or SQ_ERROR)
// with `lastError` set, which is what the C API reports.
#pragma once

#include "vm/Objects.h"

#include <cstdarg>
#include <deque>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace vm {

// Everything that a VM and the threads created from it have in common.
struct Runtime {
  StringPool strings;
  Value constTable;  // the compiler's constants and enums
  Value registry;    // a table for hosts only
  // default delegates, consulted after a value's own slots
  Value tableDelegate, arrayDelegate, stringDelegate, numberDelegate, closureDelegate,
      generatorDelegate, threadDelegate, classDelegate, instanceDelegate, weakRefDelegate;
  Value metamethodNames[MM_COUNT];
  Value constructorName;  // "constructor"
  SQCOMPILERERROR compilerErrorHandler = nullptr;
  SQPRINTFUNCTION printFunction = nullptr;
  bool debugInfo = false;
  bool notifyAllExceptions = false;
  SQVM* rootVm = nullptr;
  std::vector<char> scratch;  // sq_getscratchpad
  // Host references (sq_addref/sq_release): object -> count.
  std::unordered_map<HeapObject*, std::pair<Value, SQUnsignedInteger>> hostRefs;
  // Chain of collectable objects (a sentinel node).
  HeapObject gcChain{OT_NULL};
  bool closing = false;
  uint64_t classSerials = 0;  // the last class serial number given out
  // Slot changes made to the default delegates since they were built: while
  // there are none, their natives are the ones the base library registered.
  uint32_t delegateEdits = 0;
  Value lenName;  // "len"

  Runtime();
  Value string(const char* s, size_t len) { return Value(OT_STRING, strings.intern(s, len)); }
  Value string(const char* s) { return string(s, std::strlen(s)); }
  Value string(const std::string& s) { return string(s.data(), s.size()); }
  void track(HeapObject* o);    // adds a collectable object to the chain
  void untrack(HeapObject* o);
  char* scratchPad(size_t minSize);
  // The default delegate for a type (null when it has none).
  const Value& defaultDelegate(SQObjectType t) const;
};

inline void Table::noteEdit() {
  if (__builtin_expect(defaultDelegate, 0)) ++shared->delegateEdits;
}

inline const Value& Runtime::defaultDelegate(SQObjectType t) const {
  static const Value none;
  switch (t) {
    case OT_TABLE: return tableDelegate;
    case OT_ARRAY: return arrayDelegate;
    case OT_STRING: return stringDelegate;
    case OT_INTEGER: case OT_FLOAT: case OT_BOOL: return numberDelegate;
    case OT_CLOSURE: case OT_NATIVECLOSURE: return closureDelegate;
    case OT_GENERATOR: return generatorDelegate;
    case OT_THREAD: return threadDelegate;
    case OT_CLASS: return classDelegate;
    case OT_INSTANCE: return instanceDelegate;
    case OT_WEAKREF: return weakRefDelegate;
    default: return none;
  }
}

// One activation record: a script function, a native call or a suspended
// generator's frame brought back onto the stack.
struct Frame {
  // SQClosure or NativeClosure. A frame of the interpreter's own script
  // call borrows it: the caller's slot that held the callee keeps it alive
  // (code cannot reach the caller's slots while the frame runs).
  Value callee;
  const Instruction* ip = nullptr;    // script frames: next instruction
  const Value* literals = nullptr;    // script frames: the prototype's literals
  Value* slots = nullptr;             // &stack[base], kept as the stack moves
  int32_t base = 0;                   // absolute stack index of slot 0 (`this`)
  int32_t prevTop = 0;                // caller's top, restored on return
  int32_t target = -1;                // result slot relative to the caller's base, -1 discards
  int32_t varargBase = 0;             // window into SQVM::varargs (set when varargCount > 0)
  // (A frame not in use has these three zero and no generator, so the
  // interpreter's own script call need not write them.)
  int32_t trapCount = 0;              // traps pushed by this frame
  int32_t varargCount = 0;
  uint32_t tailCalls = 0;
  bool entry = false;                 // entered from C++: returning ends that run
  bool native = false;
  // A script frame entered from script code, with no generator and no
  // varargs: its return needs only its slots cleared.
  bool plainReturn = false;
  // plainReturn, no tail call behind it, no trap pushed, and no debug hook
  // set since the frame began: its RETURN takes the short way and leaves the
  // fields above as a frame not in use has them.
  bool fastReturn = false;
  bool borrowedCallee = false;
  Generator* generator = nullptr;     // the generator that owns this frame
  Value generatorRef;                 // keeps that generator alive while it runs

  void updateFastReturn(bool hooked) {
    fastReturn = plainReturn && tailCalls == 0 && trapCount == 0 && !hooked;
  }
};

// The call stack: frames live in fixed chunks, so a frame's address stays
// valid while frames above it come and go, and pushing reuses old slots.
class FrameStack {
 public:
  FrameStack() = default;
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  ~FrameStack() { clear(); }  // (borrowed callees are not released)
  size_t size() const { return last_ ? chunk_ * kChunk + (size_t)(last_ - chunkBegin_) + 1 : 0; }
  bool empty() const { return last_ == nullptr; }
  Frame& operator[](size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  const Frame& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  Frame& back() { return *last_; }
  const Frame& back() const { return *last_; }
  // A new innermost frame while the innermost chunk has room, else null. The
  // caller sets its fields, all but those that a frame not in use has zero
  // (its values are null). A chunk holds kChunk frames, so `size() < limit`
  // holds for the new frame when `limit` is a multiple of kChunk and the
  // chunk began below it.
  __attribute__((always_inline)) Frame* push_in_chunk() {
    if (__builtin_expect(last_ == chunkLast_, 0)) return nullptr;
    return ++last_;
  }
  static constexpr size_t kChunk = 64;
  __attribute__((always_inline)) Frame& emplace_back() {
    Frame* f = __builtin_expect(last_ != chunkLast_, 1) ? ++last_ : growInto();
    f->ip = nullptr;
    f->literals = nullptr;
    f->base = f->prevTop = 0;
    f->target = -1;
    f->trapCount = f->varargBase = f->varargCount = 0;
    f->tailCalls = 0;
    f->entry = f->native = f->plainReturn = f->fastReturn = f->borrowedCallee = false;
    f->generator = nullptr;
    return *f;
  }
  __attribute__((always_inline)) void pop_back() {
    Frame& f = *last_;
    popFrame();
    f.trapCount = f.varargCount = 0;
    f.tailCalls = 0;
    f.generator = nullptr;
    if (__builtin_expect(!f.generatorRef.isNull(), 0)) f.generatorRef.clear();
  }
  // pop_back for a frame whose RETURN may take the short way (fastReturn);
  // answers the frame below it (the new innermost one; there is one).
  __attribute__((always_inline)) Frame* pop_plain() { return popFrame(); }
  void clear() {
    while (last_) pop_back();
  }

 private:
  // Answers the new innermost frame (null when none is left).
  __attribute__((always_inline)) Frame* popFrame() {
    Frame* f = last_;
    Frame* below;
    if (__builtin_expect(f != chunkBegin_, 1)) {
      below = f - 1;
    } else if (chunk_ > 0) {
      // f began its chunk: the frame below ends the chunk before
      --chunk_;
      chunkBegin_ = chunks_[chunk_].get();
      chunkLast_ = below = chunkBegin_ + (kChunk - 1);
    } else {
      below = chunkLast_ = nullptr;
    }
    last_ = below;
    if (f->borrowedCallee) f->callee.setBits(OT_NULL, nullptr);
    else f->callee.clear();
    return below;
  }
  // The first frame of a chunk: the next one, or the first chunk when the
  // stack is empty (allocated when first needed).
  Frame* growInto() {
    size_t next = last_ ? chunk_ + 1 : 0;
    if (next == chunks_.size()) chunks_.emplace_back(new Frame[kChunk]);
    chunk_ = next;
    chunkBegin_ = last_ = chunks_[next].get();
    chunkLast_ = chunkBegin_ + (kChunk - 1);
    return last_;
  }
  std::vector<std::unique_ptr<Frame[]>> chunks_;
  Frame* last_ = nullptr;        // the innermost frame, kept for the interpreter's many look-ups
  Frame* chunkLast_ = nullptr;   // the last frame of last_'s chunk (null while empty)
  Frame* chunkBegin_ = nullptr;  // the first frame of that chunk
  size_t chunk_ = 0;             // its index
};

// Thrown inside the interpreter for a script error; the error value is in
// SQVM::lastError. It never leaves the public methods.
struct ScriptError {};

enum class VmState { Idle = SQ_VMSTATE_IDLE, Running = SQ_VMSTATE_RUNNING, Suspended = SQ_VMSTATE_SUSPENDED };

// What a native answers to suspend its VM (see SQVM::suspend).
constexpr SQInteger kSuspendCode = -666;

}  // namespace vm

struct SQVM : vm::HeapObject {
  // ---- creation ----------------------------------------------------------
  // A new shared state with its root VM: root table with the base library,
  // default delegates built from the base library's lists.
  static SQVM* open(SQInteger initialStackSize);
  // A thread sharing this VM's state and root table (handler and hook copied).
  SQVM* newThread(SQInteger initialStackSize);
  // Destroys the whole shared state (call on the root VM).
  void close();

  // ---- the stack as the C API sees it ------------------------------------
  // Index 1 is the first value of the current frame (its `this`); negative
  // indexes count from the top (-1 is the top).
  int32_t absolute(SQInteger idx) const { return idx > 0 ? base + (int32_t)idx - 1 : top + (int32_t)idx; }
  Value& at(SQInteger idx) { return stack[absolute(idx)]; }
  SQInteger apiTop() const { return top - base; }
  void push(const Value& v) { ensureStack(top + 1); stack[top++] = v; }
  void push(Value&& v) { ensureStack(top + 1); stack[top++] = std::move(v); }
  void pushNull() { ensureStack(top + 1); stack[top++].clear(); }
  void pop(SQInteger n) { while (n-- > 0) stack[--top].clear(); }
  void setApiTop(SQInteger n);
  void removeAt(SQInteger idx);
  void reserve(SQInteger n) { ensureStack(top + (int32_t)n); }
  void ensureStack(int32_t size) { if (size > stackLimit) growStack(size); }

  // ---- the object protocol ------------------------------------------------
  // get with own slots, delegates, `_get` and default delegates (no root
  // table fallback).
  bool get(const Value& self, const Value& key, Value& out);
  // own slots only (tables also search their delegate chain; no metamethods)
  bool rawGet(const Value& self, const Value& key, Value& out);
  bool set(const Value& self, const Value& key, const Value& value);
  // own-slot store: table insert, array element, instance field, class member
  bool rawSet(const Value& self, const Value& key, const Value& value);
  bool newSlot(const Value& self, const Value& key, const Value& value, bool isStatic);
  // delete with `_delslot`; the removed value (or the metamethod's result) in `out`
  bool deleteSlot(const Value& self, const Value& key, Value& out);
  bool rawDelete(const Value& self, const Value& key, Value& out);
  bool toString(const Value& v, Value& out);            // honours `_tostring`
  // three-way, honours `_cmp`
  bool compare(const Value& a, const Value& b, int& result) {
    if (a.isInt() && b.isInt()) {  // what compareOrThrow answers, without the copies
      result = integerOrder(a.i(), b.i());
      return true;
    }
    return compareValues(a, b, result);
  }
  bool compareValues(const Value& a, const Value& b, int& result);
  bool clone(const Value& v, Value& out);
  bool typeOf(const Value& v, Value& out);              // honours `_typeof`
  // One iteration step as `foreach` does it over tables, arrays, strings,
  // classes, and instances/userdata through `_nexti`. `iter` is null to
  // start; `done` is set at the end.
  bool iterate(const Value& obj, const Value& iter, Value& nextIter, Value& key, Value& value,
               bool& done);

  // ---- calls ---------------------------------------------------------------
  // Calls `callee` with the top `nargs` values as arguments (the first is
  // `this`); the arguments are popped, except when the call suspended the VM
  // (they belong to its frames until it finishes). With `raiseError` the
  // error handler sees a failure of script code.
  bool call(const Value& callee, SQInteger nargs, Value& result, bool raiseError);
  bool resume(const Value& generator, Value& result, bool raiseError);
  // Native side of `suspend`: vm::kSuspendCode, or SQ_ERROR when not allowed.
  SQRESULT suspend();
  // Continues a suspended thread (see sq_wakeupvm).
  bool wakeup(bool hasValue, bool raiseError, bool throwError, Value& result);
  vm::VmState state() const { return vmState; }

  // ---- errors ----------------------------------------------------------------
  void setError(const Value& v) { lastError = v; }
  SQRESULT errorf(const char* fmt, ...);  // sets lastError to the text; answers SQ_ERROR
  void resetError() { lastError.clear(); }
  void callErrorHandler(const Value& error);

  // ---- debugging ---------------------------------------------------------------
  // Level 0 is the innermost frame.
  bool stackInfo(SQInteger level, SQStackInfos& out) const;
  bool functionInfo(SQInteger level, SQFunctionInfo& out) const;
  // The n-th visible variable at a call level (outer values first); pushes
  // nothing, answers its name or null.
  const char* localVariable(SQUnsignedInteger level, SQUnsignedInteger n, Value& out) const;
  SQInteger collectGarbage();
  // Frames that began before a hook was set return through the hook too.
  void setDebugHook(const Value& hook);

  // ---- helpers for the C API and the base library ------------------------------
  Value string(const char* s, size_t len) { return shared->string(s, len); }
  Value string(const char* s) { return shared->string(s); }
  Value string(const std::string& s) { return shared->string(s); }
  const char* typeNameOf(const Value& v) const { return vm::typeName(v.type()); }
  SQInteger nativeDepth() const { return nestedCalls; }

  // ---- state -------------------------------------------------------------------
  static constexpr int32_t kHeadroom = 16;  // slots always available above the top
  vm::Runtime* shared = nullptr;
  std::vector<Value> stack;  // grown by growStack only
  int32_t stackLimit = 0;    // stack.size() less the headroom
  int32_t top = 0;   // first free slot
  int32_t base = 0;  // slot of the current frame's `this`
  vm::FrameStack frames;
  std::vector<vm::Trap> traps;
  std::vector<Value> varargs;
  Value rootTable;
  Value errorHandler;
  Value debugHook;  // set through setDebugHook
  Value lastError;
  SQUserPointer foreignPtr = nullptr;
  int32_t nestedCalls = 0;  // nested native calls and interpreter runs
  vm::VmState vmState = vm::VmState::Idle;

  SQVM() : HeapObject(OT_THREAD) {}
  ~SQVM();

  // ---- interpreter internals ---------------------------------------------------
  // Functions that throw vm::ScriptError leave the error value in lastError.
  [[noreturn]] void raise(const Value& error);
  [[noreturn]] void raisef(const char* fmt, ...);
  [[noreturn]] void raiseIndexError(const Value& key);
  std::string operandText(const Value& v) const;  // as error messages print operands
  // The text of `v` as string conversion makes it, without making a string
  // of a number (`scratch` holds its digits); other values are converted
  // into `holder`. Answers the length; `text` points at the bytes.
  size_t convertedText(const Value& v, Value& holder, char (&scratch)[32], const char*& text);
  bool metamethod(const Value& obj, vm::Metamethod m, Value& fn) const;
  // Calls fn with args (the first is `this`); errors are not raised.
  bool callMeta(const Value& fn, Value& out, std::initializer_list<Value> args);
  bool getIn(const Value& self, const Value& key, Value& out, bool raw);
  bool setIn(const Value& self, const Value& key, const Value& value);
  // Tries `m` (`_get` or `_set`, with `value`) at each level of a table's
  // delegate chain, deepest first; false when none handles it.
  bool viaChainMetamethod(vm::Table* t, vm::Metamethod m, const Value& key, const Value* value,
                          Value& out);
  void arithOp(int op, const Value& a, const Value& b, Value& out);
  void bitwiseOp(int op, const Value& a, const Value& b, Value& out);
  int compareOrThrow(const Value& a, const Value& b);
  static bool equalValues(const Value& a, const Value& b);
  bool foreachStep(const Value& obj, const Value& iter, Value& nextIter, Value& key,
                   Value& value);  // throws; false when done
  // calls
  bool execute(int32_t entryFrame, bool raiseError, Value& result);
  void enterClosure(Value callee, int32_t argBase, int32_t nargs, int32_t target,
                    bool entry, uint32_t tailCalls);
  enum class NativeResult { Ok, Error, Suspended };
  NativeResult callNative(vm::NativeClosure* nc, int32_t argBase, int32_t nargs, Value& out);
  bool invoke(const Value& callee, int32_t argBase, int32_t nargs, Value& result, bool raiseError);
  void makeGenerator(Value& out);  // from the frame just entered
  void pushGeneratorFrame(vm::Generator* g, int32_t target, bool entry);
  void leaveFrame(bool killGenerator);
  void callDebugHook(int event, SQFunctionProto* p, SQInteger line);
  bool runLoop(int32_t entry, Value& result);
  bool handleError(int32_t entry, bool raiseError);
  bool pendingThrow = false;
  bool inErrorHandler = false;
  int32_t suspendedCallBase = -1;

  void growStack(int32_t size);
  // suspended-run bookkeeping
  int32_t suspendedEntry = -1;     // frame index of the run's entry frame
  int32_t suspendedTarget = -1;    // absolute slot that receives the wakeup value
  bool suspendedRaise = false;
  int32_t runDepth = 0;
  bool inDebugHook = false;
};
