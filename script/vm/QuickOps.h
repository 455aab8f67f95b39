// Quickened instructions: the interpreter's own opcodes for common shapes of
// compiled code. When a prototype is built, an instruction whose shape is
// common gets one of these opcodes in place of its own; its operands stay as
// they are. A quickened instruction may also do the work of the one or two
// instructions after it (which stay in place, so jumps into them still land
// on plain code), and falls back to its own opcode's handler whenever its
// fast case does not apply. Prototypes hand out the plain opcodes again when
// they are written out.
#pragma once

#include "lang/Opcodes.h"

#include <vector>

namespace vm {

enum QuickOp : uint8_t {
  // ARITH by operator
  Q_ADD = kOpcodeCount, Q_SUB, Q_MUL, Q_DIV, Q_MOD,
  // LOADINT k into the right operand of the ARITH after it
  Q_ADDK, Q_SUBK, Q_MULK, Q_DIVK, Q_MODK,
  // the same, where the ARITH writes its result over k
  Q_ADDK_OVER, Q_SUBK_OVER, Q_MULK_OVER, Q_DIVK_OVER, Q_MODK_OVER,
  // CMP whose result the JZ after it tests
  Q_GT_JZ, Q_GE_JZ, Q_LT_JZ, Q_LE_JZ,
  // LOADINT k into the right operand of such a CMP (which then jumps too),
  // the CMP writing its result over k
  Q_GTK_JZ, Q_GEK_JZ, Q_LTK_JZ, Q_LEK_JZ,
  // PREPCALLK of a method called right after with no argument but `this`,
  // its result going to the callee's slot (`a.len()`)
  Q_METHOD_CALL0,
  // such a call whose result a CMP compares with a value, writing over it,
  // and a JZ tests (`i < a.len()`)
  Q_METHOD_CALL0_GT_JZ, Q_METHOD_CALL0_GE_JZ, Q_METHOD_CALL0_LT_JZ, Q_METHOD_CALL0_LE_JZ,
  // PINCL (i++) followed by a JMP: the step at the end of a for loop
  Q_PINCL_JMP,
  // CALL whose callee's slot lies in the callee's own frame (only hand-made
  // code has that): the call that borrows the callee from the caller's slot
  // is not for it
  Q_CALL_CALLEE_IN_FRAME,
  kQuickOpEnd
};

constexpr int kAllOpcodeCount = kQuickOpEnd;

// Gives instructions of common shapes their quickened opcodes.
void quicken(std::vector<Instruction>& code);

// The compiled opcode behind a (possibly quickened) opcode.
uint8_t plainOpcode(uint8_t op);

}  // namespace vm
