// The fuzz runs' tick rewrite keeps code valid and its jumps on target.
#include <gtest/gtest.h>

#include <string>

#include "TickRewrite.h"
#include "SampleDrafts.h"
#include "stream/VerifyDraft.h"

namespace {

using samples::op;

TEST(TickRewrite, TicksAtEntryAndBeforeBackwardJumps) {
  auto f = samples::smallest();
  f->stackSize = 2;
  f->instructions = {op(_OP_LOADINT, 1, 0), op(_OP_JZ, 1, 1), op(_OP_JMP, 0, -3), op(_OP_RETURN, 0xFF)};
  ASSERT_TRUE(addTicks(*f, "tick"));
  std::string why;
  EXPECT_TRUE(verifyDraft(*f, &why)) << why;
  const uint8_t ops[] = {_OP_LOADROOTTABLE, _OP_PREPCALLK, _OP_CALL,          _OP_LOADINT, _OP_JZ,
                         _OP_LOADROOTTABLE, _OP_PREPCALLK, _OP_CALL,          _OP_JMP,     _OP_RETURN};
  ASSERT_EQ(std::size(ops), f->instructions.size());
  for (size_t i = 0; i < std::size(ops); i++) EXPECT_EQ(ops[i], f->instructions[i].op) << i;
  EXPECT_EQ(4, f->instructions[4].arg1);   // JZ still lands on RETURN
  EXPECT_EQ(-9, f->instructions[8].arg1);  // the loop goes back through the entry tick
  EXPECT_EQ(4, f->stackSize);
  EXPECT_EQ(DraftValue::ofString("tick"), f->literals.back());
}

TEST(TickRewrite, RewrittenSamplesStillVerify) {
  auto f = samples::everyField();
  ASSERT_TRUE(addTicks(*f, "tick"));
  std::string why;
  EXPECT_TRUE(verifyDraft(*f, &why)) << why;
}

TEST(TickRewrite, RefusesAFullStack) {
  auto f = samples::smallest();
  f->stackSize = kMaxDraftStackSize - 1;
  EXPECT_FALSE(addTicks(*f, "tick"));
}

}  // namespace
