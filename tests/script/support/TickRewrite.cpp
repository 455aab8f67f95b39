// Inserting a call of the tick native before every function entry and every
// backward jump, with each jump moved to follow the instructions it aimed at.
#include "TickRewrite.h"

#include "SampleDrafts.h"
#include "stream/VerifyDraft.h"

#include <vector>

namespace {

using samples::op;

bool isJump(uint8_t op) {
  switch (op) {
    case _OP_JMP: case _OP_JZ: case _OP_JNZ: case _OP_AND: case _OP_OR:
    case _OP_FOREACH: case _OP_POSTFOREACH: case _OP_PUSHTRAP:
      return true;
    default:
      return false;
  }
}

// POSTFOREACH's offset counts one less than the others'.
int64_t offsetBias(uint8_t op) { return op == _OP_POSTFOREACH ? -1 : 0; }

// Where the jump of instruction `at` lands, in the same code.
int64_t jumpTarget(const Instruction& ins, size_t at) { return int64_t(at) + 1 + ins.arg1 + offsetBias(ins.op); }

}  // namespace

bool addTicks(FunctionDraft& f, const char* tickName) {
  if (f.stackSize + 2 > kMaxDraftStackSize) return false;
  const uint8_t callee = uint8_t(f.stackSize), root = uint8_t(f.stackSize + 1);
  const int32_t name = int32_t(f.literals.size());
  f.literals.push_back(DraftValue::ofString(tickName));
  f.stackSize += 2;

  const std::vector<Instruction> old = std::move(f.instructions);
  std::vector<Instruction>& out = f.instructions;
  std::vector<int64_t> start(old.size() + 1), self(old.size());
  for (size_t i = 0; i < old.size(); i++) {
    start[i] = int64_t(out.size());
    if (i == 0 || (isJump(old[i].op) && jumpTarget(old[i], i) <= int64_t(i)))
      out.insert(out.end(), {op(_OP_LOADROOTTABLE, root), op(_OP_PREPCALLK, callee, name, root, root),
                             op(_OP_CALL, callee, callee, root, 1)});
    self[i] = int64_t(out.size());
    out.push_back(old[i]);
  }
  start[old.size()] = int64_t(out.size());
  auto moved = [&](int64_t oldIndex) {
    return oldIndex >= 0 && oldIndex <= int64_t(old.size()) ? start[size_t(oldIndex)] : oldIndex;
  };
  for (size_t i = 0; i < old.size(); i++) {
    if (!isJump(old[i].op)) continue;
    out[size_t(self[i])].arg1 = int32_t(moved(jumpTarget(old[i], i)) - self[i] - 1 - offsetBias(old[i].op));
  }
  for (DraftLine& l : f.lines) l.instruction = int32_t(moved(l.instruction));
  for (DraftLocal& l : f.locals) {
    l.firstInstruction = uint32_t(moved(l.firstInstruction));
    l.lastInstruction = uint32_t(moved(l.lastInstruction));
  }
  for (auto& nested : f.functions)
    if (!addTicks(*nested, tickName)) return false;
  return true;
}
