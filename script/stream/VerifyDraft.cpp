// The checks that make a loaded draft safe to run.
//
// Each instruction's fields are checked against what its opcode makes of
// them (a stack slot, a literal, a jump, an outer value, a nested function);
// then the code is walked from its entry to check that exception traps pushed
// and popped along every path agree, so no POPTRAP pops more than its own
// frame pushed and every path leaves with the traps it entered with.
#include "stream/VerifyDraft.h"

#include <array>
#include <string>
#include <vector>

namespace {

// What an instruction field holds.
enum class Field : uint8_t {
  Free,           // not an operand (or any value is fine)
  Slot,           // a stack slot of the running frame
  Literal,        // a literal index
  Jump,           // an offset from the next instruction
  Outer,          // an outer-value index of the running closure
  Function,       // a nested prototype index
  SizeHint,       // a capacity hint for a new table or array
  ValueSlot,      // RETURN/YIELD: a slot unless arg0 says "no value"
  SlotOrLiteral,  // EQ/NE/APPENDARRAY: a literal when arg3 is set, else a slot
  PackedSlots,    // COMPARITH: object slot << 16 | value slot
  BaseSlot,       // CLASS arg1: a slot, or -1 for no base class
  AttributeSlot,  // CLASS arg2: a slot, or 0xFF for no attributes
  SlotRun,        // LOADNULLS: arg0 is the first slot, arg1 the count
  CallFrame,      // CALL/TAILCALL arg2: arguments arg2 .. arg2+arg3-1
  IteratorSlots,  // FOREACH/POSTFOREACH: key, value and iterator slots
  ArithOperator,  // '+', '-', '*', '/', '%'
  BitwOperator,   // 0, 2, 3, 4, 5, 6
  CmpOperator,    // 0, 2, 3, 4
  NewSlotFlags,   // NEWSLOTA: bit 0 puts attributes in the slot below the key
};

struct Shape {
  Field arg0, arg1, arg2, arg3;
};

using F = Field;

constexpr std::array<Shape, kOpcodeCount> kShapes = {{
    /* LINE          */ {F::Free, F::Free, F::Free, F::Free},
    /* LOAD          */ {F::Slot, F::Literal, F::Free, F::Free},
    /* LOADINT       */ {F::Slot, F::Free, F::Free, F::Free},
    /* LOADFLOAT     */ {F::Slot, F::Free, F::Free, F::Free},
    /* DLOAD         */ {F::Slot, F::Literal, F::Slot, F::Literal},
    /* TAILCALL      */ {F::Slot, F::Slot, F::CallFrame, F::Free},
    /* CALL          */ {F::Slot, F::Slot, F::CallFrame, F::Free},
    /* PREPCALL      */ {F::Slot, F::Slot, F::Slot, F::Slot},
    /* PREPCALLK     */ {F::Slot, F::Literal, F::Slot, F::Slot},
    /* GETK          */ {F::Slot, F::Literal, F::Slot, F::Free},
    /* MOVE          */ {F::Slot, F::Slot, F::Free, F::Free},
    /* NEWSLOT       */ {F::Slot, F::Slot, F::Slot, F::Slot},
    /* DELETE        */ {F::Slot, F::Slot, F::Slot, F::Free},
    /* SET           */ {F::Slot, F::Slot, F::Slot, F::Slot},
    /* GET           */ {F::Slot, F::Slot, F::Slot, F::Free},
    /* EQ            */ {F::Slot, F::SlotOrLiteral, F::Slot, F::Free},
    /* NE            */ {F::Slot, F::SlotOrLiteral, F::Slot, F::Free},
    /* ARITH         */ {F::Slot, F::Slot, F::Slot, F::ArithOperator},
    /* BITW          */ {F::Slot, F::Slot, F::Slot, F::BitwOperator},
    /* RETURN        */ {F::Free, F::ValueSlot, F::Free, F::Free},
    /* LOADNULLS     */ {F::SlotRun, F::Free, F::Free, F::Free},
    /* LOADROOTTABLE */ {F::Slot, F::Free, F::Free, F::Free},
    /* LOADBOOL      */ {F::Slot, F::Free, F::Free, F::Free},
    /* DMOVE         */ {F::Slot, F::Slot, F::Slot, F::Slot},
    /* JMP           */ {F::Free, F::Jump, F::Free, F::Free},
    /* JNZ           */ {F::Slot, F::Jump, F::Free, F::Free},
    /* JZ            */ {F::Slot, F::Jump, F::Free, F::Free},
    /* LOADFREEVAR   */ {F::Slot, F::Outer, F::Free, F::Free},
    /* VARGC         */ {F::Slot, F::Free, F::Free, F::Free},
    /* GETVARGV      */ {F::Slot, F::Slot, F::Free, F::Free},
    /* NEWTABLE      */ {F::Slot, F::SizeHint, F::Free, F::Free},
    /* NEWARRAY      */ {F::Slot, F::SizeHint, F::Free, F::Free},
    /* APPENDARRAY   */ {F::Slot, F::SlotOrLiteral, F::Free, F::Free},
    /* GETPARENT     */ {F::Slot, F::Slot, F::Free, F::Free},
    /* COMPARITH     */ {F::Slot, F::PackedSlots, F::Slot, F::ArithOperator},
    /* COMPARITHL    */ {F::Slot, F::Slot, F::Slot, F::ArithOperator},
    /* INC           */ {F::Slot, F::Slot, F::Slot, F::Free},
    /* INCL          */ {F::Slot, F::Slot, F::Free, F::Free},
    /* PINC          */ {F::Slot, F::Slot, F::Slot, F::Free},
    /* PINCL         */ {F::Slot, F::Slot, F::Free, F::Free},
    /* CMP           */ {F::Slot, F::Slot, F::Slot, F::CmpOperator},
    /* EXISTS        */ {F::Slot, F::Slot, F::Slot, F::Free},
    /* INSTANCEOF    */ {F::Slot, F::Slot, F::Slot, F::Free},
    /* AND           */ {F::Slot, F::Jump, F::Slot, F::Free},
    /* OR            */ {F::Slot, F::Jump, F::Slot, F::Free},
    /* NEG           */ {F::Slot, F::Slot, F::Free, F::Free},
    /* NOT           */ {F::Slot, F::Slot, F::Free, F::Free},
    /* BWNOT         */ {F::Slot, F::Slot, F::Free, F::Free},
    /* CLOSURE       */ {F::Slot, F::Function, F::Free, F::Free},
    /* YIELD         */ {F::Free, F::ValueSlot, F::Free, F::Free},
    /* RESUME        */ {F::Slot, F::Slot, F::Free, F::Free},
    /* FOREACH       */ {F::Slot, F::Jump, F::IteratorSlots, F::Free},
    /* POSTFOREACH   */ {F::Slot, F::Free, F::IteratorSlots, F::Free},
    /* DELEGATE      */ {F::Slot, F::Slot, F::Slot, F::Free},
    /* CLONE         */ {F::Slot, F::Slot, F::Free, F::Free},
    /* TYPEOF        */ {F::Slot, F::Slot, F::Free, F::Free},
    /* PUSHTRAP      */ {F::Slot, F::Jump, F::Free, F::Free},
    /* POPTRAP       */ {F::Free, F::Free, F::Free, F::Free},
    /* THROW         */ {F::Slot, F::Free, F::Free, F::Free},
    /* CLASS         */ {F::Slot, F::BaseSlot, F::AttributeSlot, F::Free},
    /* NEWSLOTA      */ {F::NewSlotFlags, F::Slot, F::Slot, F::Slot},
}};

class Verifier {
 public:
  explicit Verifier(std::string* why) : why_(why) {}

  bool function(const FunctionDraft& f, const FunctionDraft* parent, int depth) {
    if (depth > kMaxDraftNesting) return reject("prototypes nested too deeply");
    if (!isNameOrNull(f.sourceName) || !isNameOrNull(f.name))
      return reject("source or function name is not a string");
    for (const DraftValue& v : f.literals)
      if (v.kind == DraftValue::Kind::Object) return reject("literal of an unwritable kind");
    if (f.parameters.empty()) return reject("no 'this' parameter");
    for (const DraftValue& p : f.parameters)
      if (p.kind != DraftValue::Kind::String) return reject("parameter name is not a string");
    if (f.stackSize < int32_t(f.parameters.size()) || f.stackSize > kMaxDraftStackSize)
      return reject("stack size does not fit the parameters or the slot operands");
    if (!defaults(f, parent) || !outers(f, parent)) return false;
    for (const DraftLocal& l : f.locals) {
      if (l.name.kind != DraftValue::Kind::String) return reject("local name is not a string");
      if (l.position >= uint32_t(f.stackSize)) return reject("local outside the stack");
    }
    if (f.lines.empty()) return reject("no line information");
    if (f.instructions.empty()) return reject("no instructions");
    for (size_t i = 0; i < f.instructions.size(); i++)
      if (!instruction(f, i)) return false;
    if (!trapDepths(f)) return false;
    for (const auto& nested : f.functions) {
      if (!nested) return reject("missing nested prototype");
      if (!function(*nested, &f, depth + 1)) return false;
    }
    return true;
  }

 private:
  static bool isNameOrNull(const DraftValue& v) {
    return v.kind == DraftValue::Kind::String || v.kind == DraftValue::Kind::Null;
  }

  // Default values and outer values are copied from the parent's frame when
  // the closure is made. A function written on its own has no parent in the
  // stream: its sources are never read (the loaded closure starts without
  // them), so only their form is checked.
  bool defaults(const FunctionDraft& f, const FunctionDraft* parent) {
    if (f.defaultParameters.empty()) return true;
    if (f.defaultParameters.size() > f.parameters.size() - 1)
      return reject("more default values than parameters");
    for (int32_t slot : f.defaultParameters)
      if (slot < 0 || (parent && slot >= parent->stackSize))
        return reject("default value outside the parent's stack");
    return true;
  }

  bool outers(const FunctionDraft& f, const FunctionDraft* parent) {
    for (const DraftOuter& o : f.outers) {
      if (o.name.kind != DraftValue::Kind::String) return reject("outer name is not a string");
      switch (o.kind) {
        case OuterKind::Local:
          if (o.source.kind != DraftValue::Kind::Integer || o.source.integer < 0 ||
              (parent && o.source.integer >= parent->stackSize))
            return reject("outer value from outside the parent's stack");
          break;
        case OuterKind::Outer:
          if (o.source.kind != DraftValue::Kind::Integer || o.source.integer < 0 ||
              (parent && size_t(o.source.integer) >= parent->outers.size()))
            return reject("outer value from a missing outer of the parent");
          break;
        case OuterKind::Symbol:
          if (o.source.kind != DraftValue::Kind::String) return reject("outer symbol is not a string");
          break;
        default:
          return reject("unknown outer kind");
      }
    }
    return true;
  }

  // The instruction a jump in instruction `at` lands on, or -1 outside.
  static int64_t target(const FunctionDraft& f, size_t at, int64_t offset) {
    int64_t t = int64_t(at) + 1 + offset;
    return t >= 0 && t < int64_t(f.instructions.size()) ? t : -1;
  }

  bool instruction(const FunctionDraft& f, size_t at) {
    const Instruction& ins = f.instructions[at];
    if (ins.op >= kOpcodeCount) return reject("unknown opcode at " + std::to_string(at));
    const Shape& shape = kShapes[ins.op];
    const int64_t values[4] = {ins.arg0, ins.arg1, ins.arg2, ins.arg3};
    const Field fields[4] = {shape.arg0, shape.arg1, shape.arg2, shape.arg3};
    for (int k = 0; k < 4; k++) {
      if (!field(f, at, ins, fields[k], values[k]))
        return reject("bad operand " + std::to_string(k) + " of opcode " + std::to_string(ins.op) +
                      " at " + std::to_string(at));
    }
    if (ins.op == _OP_YIELD && !f.generator) return reject("yield outside a generator");
    // Only these leave the function or jump away for good; anything else
    // must have an instruction after it.
    bool fallsThrough = ins.op != _OP_RETURN && ins.op != _OP_JMP && ins.op != _OP_THROW;
    if (fallsThrough && target(f, at, 0) < 0) return reject("code runs off the end");
    // FOREACH's ordinary step skips the POSTFOREACH after it.
    if (ins.op == _OP_FOREACH && target(f, at, 1) < 0) return reject("foreach step runs off the end");
    if (ins.op == _OP_POSTFOREACH && target(f, at, int64_t(ins.arg1) - 1) < 0)
      return reject("foreach exit outside the function");
    return true;
  }

  bool field(const FunctionDraft& f, size_t at, const Instruction& ins, Field kind, int64_t v) {
    const int64_t slots = f.stackSize;
    auto isSlot = [slots](int64_t s) { return s >= 0 && s < slots; };
    auto isLiteral = [&f](int64_t k) { return k >= 0 && k < int64_t(f.literals.size()); };
    switch (kind) {
      case Field::Free: return true;
      case Field::Slot: return isSlot(v);
      case Field::Literal: return isLiteral(v);
      case Field::Jump: return target(f, at, v) >= 0;
      case Field::Outer: return v >= 0 && v < int64_t(f.outers.size());
      case Field::Function: return v >= 0 && v < int64_t(f.functions.size());
      // Every element or member needs an instruction of its own, so a hint
      // beyond the code's length can only come from a corrupt stream.
      case Field::SizeHint: return v >= 0 && v <= int64_t(f.instructions.size());
      case Field::ValueSlot: return ins.arg0 == 0xFF || isSlot(v);
      case Field::SlotOrLiteral: return ins.arg3 != 0 ? isLiteral(v) : isSlot(v);
      case Field::PackedSlots: return v >= 0 && isSlot(v >> 16) && isSlot(v & 0xFFFF);
      case Field::BaseSlot: return v == -1 || isSlot(v);
      case Field::AttributeSlot: return v == 0xFF || isSlot(v);
      case Field::SlotRun: return isSlot(v) && ins.arg1 >= 0 && v + ins.arg1 <= slots;
      case Field::CallFrame: return isSlot(v) && ins.arg3 >= 1 && v + ins.arg3 <= slots;
      case Field::IteratorSlots: return v >= 0 && v + 2 < slots;
      case Field::ArithOperator:
        return v == '+' || v == '-' || v == '*' || v == '/' || v == '%';
      case Field::BitwOperator: return v == 0 || (v >= 2 && v <= 6);
      case Field::CmpOperator: return v == 0 || (v >= 2 && v <= 4);
      case Field::NewSlotFlags: return v <= 3 && (!(v & 1) || ins.arg2 >= 1);
    }
    return false;
  }

  // Walks every path from the entry, carrying the number of traps the frame
  // has pushed. Paths that meet must agree; a frame may not pop traps it did
  // not push, nor return or tail-call with traps still pushed.
  bool trapDepths(const FunctionDraft& f) {
    const size_t n = f.instructions.size();
    std::vector<int32_t> depth(n, -1);
    std::vector<size_t> pending;
    auto reach = [&](int64_t to, int32_t d) {
      if (depth[size_t(to)] == -1) {
        depth[size_t(to)] = d;
        pending.push_back(size_t(to));
        return true;
      }
      return depth[size_t(to)] == d;
    };
    reach(0, 0);
    while (!pending.empty()) {
      size_t at = pending.back();
      pending.pop_back();
      const Instruction& ins = f.instructions[at];
      int32_t d = depth[at];
      bool ok = true;
      switch (ins.op) {
        case _OP_RETURN:
        case _OP_TAILCALL:
          if (d != 0) return reject("function left with traps pushed at " + std::to_string(at));
          if (ins.op == _OP_TAILCALL) ok = reach(target(f, at, 0), d);
          break;
        case _OP_THROW:
          break;
        case _OP_JMP:
          ok = reach(target(f, at, ins.arg1), d);
          break;
        case _OP_JZ:
        case _OP_JNZ:
        case _OP_AND:
        case _OP_OR:
          ok = reach(target(f, at, 0), d) && reach(target(f, at, ins.arg1), d);
          break;
        case _OP_FOREACH:
          ok = reach(target(f, at, 0), d) && reach(target(f, at, 1), d) &&
               reach(target(f, at, ins.arg1), d);
          break;
        case _OP_POSTFOREACH:
          ok = reach(target(f, at, 0), d) && reach(target(f, at, int64_t(ins.arg1) - 1), d);
          break;
        case _OP_PUSHTRAP:
          ok = reach(target(f, at, 0), d + 1) && reach(target(f, at, ins.arg1), d);
          break;
        case _OP_POPTRAP:
          if (ins.arg0 > d) return reject("more traps popped than pushed at " + std::to_string(at));
          ok = reach(target(f, at, 0), d - ins.arg0);
          break;
        default:
          ok = reach(target(f, at, 0), d);
          break;
      }
      if (!ok) return reject("paths meet with different trap depths near " + std::to_string(at));
    }
    return true;
  }

  bool reject(const std::string& reason) {
    if (why_) *why_ = reason;
    return false;
  }

  std::string* why_;
};

}  // namespace

bool verifyDraft(const FunctionDraft& main, std::string* why) {
  return Verifier(why).function(main, nullptr, 0);
}
