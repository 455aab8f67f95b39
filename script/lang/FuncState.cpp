/*
 * Builds one function's draft for the compiler. It hands out stack slots for named locals and
 * temporary operands, records outer values and a deduplicated literal table, and appends
 * instructions while folding each into the one before where a known pair allows. It also writes
 * debug records for lines and for locals as their slots close. Nested functions link to their
 * enclosing state through parent_, which outer-value lookups and tail-call folding consult.
 * finish() hands the draft away, so it must come after all other calls.
 */
#include "lang/FuncState.h"

#include "lang/Compiler.h"

#include <climits>

namespace {

constexpr int kMaxStackSize = 255;
constexpr uint8_t kNoSlot = 0xFF;

// The literal table's key: equal keys share one literal. Floats compare
// by their bits, so 0.0 and -0.0 stay apart.
std::string literalKey(const DraftValue& v) {
  // The first byte is the kind, so an integer and a float with the same bytes get different keys.
  std::string key(1, static_cast<char>(v.kind));
  switch (v.kind) {
    case DraftValue::Kind::Null:
      break;
    case DraftValue::Kind::Integer:
      key.append(reinterpret_cast<const char*>(&v.integer), sizeof v.integer);
      break;
    case DraftValue::Kind::Float:
      key.append(reinterpret_cast<const char*>(&v.real), sizeof v.real);
      break;
    case DraftValue::Kind::String:
      key += v.bytes;
      break;
    case DraftValue::Kind::Object:
      key.append(reinterpret_cast<const char*>(&v.object), sizeof v.object);
      break;
    case DraftValue::Kind::Userdata:
      break;  // never shared
  }
  return key;
}

}  // namespace

SQFuncState::SQFuncState(SQFuncState* parent, SQCompiler& owner)
    : parent_(parent), owner_(owner), draft_(std::make_unique<FunctionDraft>()) {}

// Slots form a stack, and stackSize keeps the largest count ever reached. For example, taking a
// third slot after closing back to one still leaves stackSize at whatever peak came before.
int SQFuncState::takeSlot() {
  const int slot = slotCount();
  slots_.push_back(Slot{});
  if (slotCount() > draft_->stackSize) {
    if (draft_->stackSize > kMaxStackSize) owner_.raise("internal compiler error: too many locals");
    draft_->stackSize = slotCount();
  }
  return slot;
}

// A temporary: an unnamed slot that also becomes the top operand.
int SQFuncState::freshOperand() {
  const int slot = takeSlot();
  operands_.push_back(slot);
  return slot;
}

// Pushes an existing slot, such as a named local, as an operand without taking a new slot.
int SQFuncState::pushOperand(int slot) {
  operands_.push_back(slot);
  return slot;
}

// An expression never takes more operands than it pushed; a miss here is a
// compiler fault, reported rather than read out of bounds.
int SQFuncState::topOperand() const {
  if (operands_.empty()) owner_.raise("internal compiler error: operand expected");
  return operands_.back();
}

void SQFuncState::dropOperand() {
  if (!operands_.empty()) operands_.pop_back();
}

// Frees a slot only when it is an unnamed temporary; a named local stays. The pop removes the last
// slot, so the temporary must be the top one.
int SQFuncState::popOperand() {
  const int slot = topOperand();
  operands_.pop_back();
  if (slot < slotCount() && !slots_[slot].named) slots_.pop_back();
  return slot;
}

// Slots past the count, such as kNoSlot, count as unnamed.
bool SQFuncState::isNamed(int slot) const {
  return slot >= 0 && slot < slotCount() && slots_[slot].named;
}

// Parameters, foreach variables and catch variables take their slots here
// directly, so they meet the same limit as every other slot.
int SQFuncState::declareLocal(const std::string& name) {
  const int slot = takeSlot();
  // A local's range starts at the instruction that will be emitted next.
  slots_[slot] = Slot{name, true, static_cast<uint32_t>(lastIndex() + 1)};
  return slot;
}

// Closes slots down to `count`. Each named slot leaves a debug record spanning its first
// instruction through the last one emitted; temporaries are dropped without a record.
void SQFuncState::closeSlotsFrom(int count) {
  while (slotCount() > count) {
    const Slot& s = slots_.back();
    if (s.named) {
      DraftLocal info;
      info.name = DraftValue::ofString(s.name);
      info.position = static_cast<uint32_t>(slotCount() - 1);
      info.firstInstruction = s.firstInstruction;
      info.lastInstruction = static_cast<uint32_t>(lastIndex());
      draft_->locals.push_back(std::move(info));
    }
    slots_.pop_back();
  }
}

int SQFuncState::findLocal(const std::string& name) const {
  // Searching from the top lets an inner local shadow an outer one of the same name.
  for (int i = slotCount() - 1; i >= 0; --i)
    if (slots_[i].named && slots_[i].name == name) return i;
  return -1;
}

int SQFuncState::findOuter(const std::string& name) const {
  const auto& outers = draft_->outers;
  for (size_t i = 0; i < outers.size(); ++i)
    if (outers[i].name.bytes == name) return static_cast<int>(i);
  return -1;
}

void SQFuncState::declareParameter(const std::string& name) {
  // Parameters are ordinary locals, taken in declaration order, so the first parameter gets the
  // first free slot.
  declareLocal(name);
  draft_->parameters.push_back(DraftValue::ofString(name));
}

// An outer value comes from the parent's local of that name, else from the
// parent's own outer value, else from a lookup by name at closure time.
void SQFuncState::declareOuter(const std::string& name) {
  DraftOuter outer;
  outer.name = DraftValue::ofString(name);
  outer.kind = OuterKind::Symbol;
  outer.source = DraftValue::ofString(name);
  // Only the direct parent is searched, and a function with no parent always gets a Symbol outer.
  // Duplicates are not checked; findOuter returns the first match.
  if (parent_) {
    if (int slot = parent_->findLocal(name); slot >= 0) {
      outer.kind = OuterKind::Local;
      outer.source = DraftValue::ofInteger(slot);
    } else if (int index = parent_->findOuter(name); index >= 0) {
      outer.kind = OuterKind::Outer;
      outer.source = DraftValue::ofInteger(index);
    }
  }
  draft_->outers.push_back(std::move(outer));
}

int SQFuncState::GetConstant(const DraftValue& value) {
  auto& literals = draft_->literals;
  if (value.kind != DraftValue::Kind::Userdata) {
    // The new index is the table's current size. If the key is already present, the earlier index
    // is returned. For example, the integer 5 asked for twice yields 0 both times.
    auto [it, added] = literalIndex_.emplace(literalKey(value), static_cast<int>(literals.size()));
    if (!added) return it->second;
  }
  if (literals.size() >= static_cast<size_t>(INT_MAX))
    owner_.raise("internal compiler error: too many literals");
  // Userdata skips the table, so each request adds a new literal.
  literals.push_back(value);
  return static_cast<int>(literals.size()) - 1;
}

void SQFuncState::emit(uint8_t op, int a0, int32_t a1, int a2, int a3) {
  Instruction ins;
  ins.op = op;
  // Only arg1 holds a full 32 bits; the other arguments are cut to their low byte.
  ins.arg0 = static_cast<uint8_t>(a0);
  ins.arg1 = a1;
  ins.arg2 = static_cast<uint8_t>(a2);
  ins.arg3 = static_cast<uint8_t>(a3);
  append(ins);
}

// Each new instruction may fold into the one before it, unless merging is
// blocked (statement ends, jump targets, a retargeted result).
void SQFuncState::append(Instruction ins) {
  auto& code = draft_->instructions;
  if (!code.empty() && mergeAllowed_) {
    Instruction& prev = code.back();
    // A LOAD into an unnamed slot puts a literal into a temporary. The folds below replace that
    // temporary with the literal index held in the LOAD's arg1.
    const bool prevLoadsTemp = prev.op == _OP_LOAD && !isNamed(prev.arg0);
    switch (ins.op) {
      case _OP_RETURN:
        // A call whose result is returned becomes a tail call.
        if (parent_ && ins.arg0 != kNoSlot && prev.op == _OP_CALL &&
            returnFrom < static_cast<int>(code.size()) - 1)
          prev.op = _OP_TAILCALL;
        break;
      case _OP_GET:
        // A GET whose key is the literal just loaded becomes GETK: target from the GET, literal in
        // arg1, object slot from the GET's arg1 moved into arg2.
        if (prevLoadsTemp && prev.arg0 == ins.arg2) {
          prev.op = _OP_GETK;
          prev.arg0 = ins.arg0;
          prev.arg2 = static_cast<uint8_t>(ins.arg1);
          return;
        }
        break;
      case _OP_PREPCALL:
        if (prevLoadsTemp && prev.arg0 == ins.arg1) {
          prev.op = _OP_PREPCALLK;
          prev.arg0 = ins.arg0;
          prev.arg2 = ins.arg2;
          prev.arg3 = ins.arg3;
          return;
        }
        break;
      case _OP_APPENDARRAY:
        // The op stays APPENDARRAY, but the value is now the literal index in arg1, and arg2 and
        // arg3 are set to kNoSlot.
        if (prevLoadsTemp && prev.arg0 == ins.arg1) {
          prev.op = _OP_APPENDARRAY;
          prev.arg0 = ins.arg0;
          prev.arg2 = kNoSlot;
          prev.arg3 = kNoSlot;
          return;
        }
        break;
      case _OP_MOVE:
        // A result computed straight into the slot being moved from is written to the move's
        // target instead. Merging then stops, so the next instruction is appended as is.
        if ((prev.op == _OP_GET || prev.op == _OP_ARITH || prev.op == _OP_BITW) &&
            prev.arg0 == ins.arg1) {
          prev.arg0 = ins.arg0;
          mergeAllowed_ = false;
          return;
        }
        if (prev.op == _OP_MOVE) {
          // Two moves in a row merge into DMOVE, with the second pair in arg2 and arg3.
          prev.op = _OP_DMOVE;
          prev.arg2 = ins.arg0;
          prev.arg3 = static_cast<uint8_t>(ins.arg1);
          return;
        }
        break;
      case _OP_LOAD:
        // DLOAD keeps the second literal index in the 8-bit arg3, so only indexes below 256 fit.
        if (prev.op == _OP_LOAD && ins.arg1 < 256) {
          prev.op = _OP_DLOAD;
          prev.arg2 = ins.arg0;
          prev.arg3 = static_cast<uint8_t>(ins.arg1);
          return;
        }
        break;
      case _OP_EQ:
      case _OP_NE:
        if (prevLoadsTemp && prev.arg0 == ins.arg1) {
          prev.op = ins.op;
          prev.arg0 = ins.arg0;
          prev.arg2 = ins.arg2;
          prev.arg3 = kNoSlot;
          return;
        }
        break;
      case _OP_LOADNULLS:
        // A null-load for the slot just past an existing range grows that range by one. For
        // example, (3, 2) covers slots 3 and 4; adding slot 5 makes it (3, 3).
        if (prev.op == _OP_LOADNULLS && prev.arg0 + prev.arg1 == ins.arg0) {
          prev.arg1 += 1;
          return;
        }
        break;
      case _OP_LINE:
        if (prev.op == _OP_LINE) {
          // Back-to-back line marks keep only the newer one; its line record is dropped too, since
          // markLine pushes the record after emitting.
          code.pop_back();
          if (!draft_->lines.empty()) draft_->lines.pop_back();
        }
        break;
      default:
        break;
    }
  }
  // Appending without a fold re-enables merging, so a block lasts for a single instruction.
  mergeAllowed_ = true;
  code.push_back(ins);
}

void SQFuncState::setArg(int index, int field, int32_t value) {
  Instruction& ins = at(index);
  switch (field) {
    case 0: ins.arg0 = static_cast<uint8_t>(value); break;
    case 1: ins.arg1 = value; break;
    case 2: ins.arg2 = static_cast<uint8_t>(value); break;
    // Any field number other than 0, 1 or 2 writes arg3.
    default: ins.arg3 = static_cast<uint8_t>(value); break;
  }
}

std::vector<Instruction> SQFuncState::cutFrom(int start) {
  auto& code = draft_->instructions;
  std::vector<Instruction> cut(code.begin() + start, code.end());
  code.resize(start);
  return cut;
}

void SQFuncState::paste(const std::vector<Instruction>& cut) {
  if (cut.empty()) return;
  auto& code = draft_->instructions;
  code.insert(code.end(), cut.begin(), cut.end());
  // Blocking merges keeps the next instruction from folding into the last pasted one.
  mergeAllowed_ = false;
}

// The record names the index the next instruction will take, counted before
// a LINE op is appended (a LINE that replaces the one before keeps it).
void SQFuncState::markLine(int32_t line, bool withLineOp, bool force) {
  // `force` writes a record even when the line has not changed.
  if (line == lastLine_ && !force) return;
  DraftLine record{line, lastIndex() + 1};
  if (withLineOp) emit(_OP_LINE, 0, line);
  draft_->lines.push_back(record);
  lastLine_ = line;
}

// Leaves draft_ empty, so any later emit or slot call would have no draft to write to.
std::unique_ptr<FunctionDraft> SQFuncState::finish() { return std::move(draft_); }
