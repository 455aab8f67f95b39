/*
 * Rewrites compiled instructions in place, giving an instruction a quickened opcode when it and
 * the one or two instructions after it match a common shape; operands are never changed.
 * plainOpcode maps any quickened opcode back to its compiled one by the order of the groups in
 * QuickOp.
 */
#include "vm/QuickOps.h"

#include <cstddef>

namespace vm {

namespace {

// ARITH's operator byte -> offset within the per-operator groups.
int arithIndex(uint8_t op) {
  // The offsets follow the order inside each five-opcode group, so a group's first opcode plus the
  // offset picks the operator; any other operator answers -1 and stays unquickened.
  switch (op) {
    case '+': return 0;
    case '-': return 1;
    case '*': return 2;
    case '/': return 3;
    case '%': return 4;
  }
  return -1;
}

// CMP's operator byte -> offset within the per-operator groups.
int compareIndex(uint8_t op) {
  switch (op) {
    case 0: return 0;  // >
    case 2: return 1;  // >=
    case 3: return 2;  // <
    case 4: return 3;  // <=
  }
  return -1;
}

// True when the next instruction is a JZ testing the register that the comparison writes.
bool feedsJump(const Instruction& cmp, const Instruction& next) {
  return next.op == _OP_JZ && next.arg0 == cmp.arg0;
}

}  // namespace

void quicken(std::vector<Instruction>& code) {
  size_t n = code.size();
  for (size_t i = 0; i < n; ++i) {
    Instruction& in = code[i];
    const Instruction* next = i + 1 < n ? &code[i + 1] : nullptr;
    const Instruction* after = i + 2 < n ? &code[i + 2] : nullptr;
    switch (in.op) {
      case _OP_ARITH:
        if (int k = arithIndex(in.arg3); k >= 0) in.op = uint8_t(Q_ADD + k);
        break;
      case _OP_CMP:
        if (int k = compareIndex(in.arg3); k >= 0 && next && feedsJump(in, *next))
          in.op = uint8_t(Q_GT_JZ + k);
        break;
      case _OP_LOADINT:
        // Fused only when the next instruction reads the loaded register as arg1; e.g. LOADINT
        // r5,3 then ARITH r5,r5,r2,'+' writes over k, so it gets Q_ADDK_OVER.
        if (!next || next->arg1 != in.arg0) break;
        if (next->op == _OP_ARITH) {
          // dividing by 0 or -1 is left to ARITH (its error, its overflow rule)
          int k = arithIndex(next->arg3);
          bool divides = next->arg3 == '/' || next->arg3 == '%';
          bool over = next->arg0 == in.arg0 && next->arg2 != in.arg0;
          if (k >= 0 && !(divides && (in.arg1 == 0 || in.arg1 == -1)))
            in.op = uint8_t((over ? Q_ADDK_OVER : Q_ADDK) + k);
        } else if (next->op == _OP_CMP && next->arg0 == in.arg0 && next->arg2 != in.arg0 && after &&
                   feedsJump(*next, *after)) {
          if (int k = compareIndex(next->arg3); k >= 0) in.op = uint8_t(Q_GTK_JZ + k);
        }
        break;
      case _OP_PREPCALLK:
        if (next && next->op == _OP_CALL && next->arg0 == in.arg0 && next->arg1 == in.arg0 &&
            next->arg2 == in.arg3 && next->arg3 == 1 && in.arg0 != in.arg2 && in.arg3 != in.arg2) {
          in.op = Q_METHOD_CALL0;
          // The i + 3 < n test makes sure that code[i + 3], the JZ, exists before feedsJump reads
          // it.
          const Instruction* cmp = i + 3 < n ? &code[i + 2] : nullptr;
          if (cmp && cmp->op == _OP_CMP && cmp->arg0 == in.arg0 && cmp->arg1 == in.arg0 &&
              cmp->arg2 != in.arg0 && feedsJump(*cmp, code[i + 3]))
            if (int k = compareIndex(cmp->arg3); k >= 0) in.op = uint8_t(Q_METHOD_CALL0_GT_JZ + k);
        }
        break;
      case _OP_PINCL:
        if (next && next->op == _OP_JMP) in.op = Q_PINCL_JMP;
        break;
      case _OP_CALL:
        // Chosen whenever arg1 is not below arg2.
        if (in.arg1 >= in.arg2) in.op = Q_CALL_CALLEE_IN_FRAME;
        break;
      default: break;
    }
  }
}

uint8_t plainOpcode(uint8_t op) {
  // Each group in QuickOp is contiguous and in order, so a value belongs to the first range whose
  // last opcode is not below it; e.g. Q_SUBK_OVER passes Q_MOD and stops at Q_MODK_OVER, giving
  // LOADINT.
  if (op < kOpcodeCount) return op;
  if (op <= Q_MOD) return _OP_ARITH;
  if (op <= Q_MODK_OVER) return _OP_LOADINT;
  if (op <= Q_LE_JZ) return _OP_CMP;
  if (op <= Q_LEK_JZ) return _OP_LOADINT;
  if (op <= Q_METHOD_CALL0_LE_JZ) return _OP_PREPCALLK;
  if (op <= Q_PINCL_JMP) return _OP_PINCL;
  return _OP_CALL;
}

}  // namespace vm
