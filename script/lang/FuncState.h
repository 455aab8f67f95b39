// What the compiler knows about one function while it compiles it: stack
// slots (locals and temporaries), the operand stack of the expression being
// compiled, literals, and the code with its peephole merges.
#pragma once

#include "lang/FunctionDraft.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class SQCompiler;

class SQFuncState {
 public:
  SQFuncState(SQFuncState* parent, SQCompiler& owner);

  SQFuncState* parent() const { return parent_; }
  FunctionDraft& draft() { return *draft_; }

  // --- slots and operands ---------------------------------------------
  int slotCount() const { return static_cast<int>(slots_.size()); }
  // A new temporary on top of the slots, pushed as an operand.
  int freshOperand();
  // An existing slot (a local) pushed as an operand.
  int pushOperand(int slot);
  // Pops an operand; a temporary on top gives its slot back.
  int popOperand();
  int topOperand() const;
  // Forgets the top operand without touching the slots.
  void dropOperand();
  bool isNamed(int slot) const;
  int declareLocal(const std::string& name);
  // Ends the scopes of the slots from `count` up, recording their names.
  void closeSlotsFrom(int count);
  int findLocal(const std::string& name) const;
  int findOuter(const std::string& name) const;
  void declareParameter(const std::string& name);
  void declareOuter(const std::string& name);

  // --- literals ---------------------------------------------------------
  int GetConstant(const DraftValue& value);

  // --- code -------------------------------------------------------------
  void emit(uint8_t op, int a0 = 0, int32_t a1 = 0, int a2 = 0, int a3 = 0);
  void append(Instruction ins);
  int lastIndex() const { return static_cast<int>(draft_->instructions.size()) - 1; }
  Instruction& at(int index) { return draft_->instructions[index]; }
  void setArg(int index, int field, int32_t value);
  // Takes the instructions from `start` on out of the code.
  std::vector<Instruction> cutFrom(int start);
  // Puts cut instructions back at the end as they are: they were merged
  // when first emitted, and their jump offsets count on that layout.
  void paste(const std::vector<Instruction>& cut);
  // The next instruction is never merged into the one before it.
  void blockMerging() { mergeAllowed_ = false; }
  // Records that code from here on belongs to `line`.
  void markLine(int32_t line, bool withLineOp, bool force);

  // --- loops and traps --------------------------------------------------
  // A jump out of a loop (or switch) or back to its next round; `traps`
  // counts the try blocks it leaves.
  struct JumpScope {
    int traps = 0;
    std::vector<int> jumps;
  };
  std::vector<JumpScope> breakScopes;
  std::vector<JumpScope> continueScopes;
  int trapDepth = 0;
  // Where the expression of the return being compiled starts.
  int returnFrom = 0;

  std::unique_ptr<FunctionDraft> finish();

 private:
  struct Slot {
    std::string name;
    bool named = false;
    uint32_t firstInstruction = 0;
  };
  int takeSlot();

  SQFuncState* parent_;
  SQCompiler& owner_;
  std::unique_ptr<FunctionDraft> draft_;
  std::vector<Slot> slots_;
  std::vector<int> operands_;
  std::unordered_map<std::string, int> literalIndex_;
  bool mergeAllowed_ = true;
  int32_t lastLine_ = 0;
};
