// Code that no compiler emits but a closure stream may carry: the VM must
// run it without touching freed memory.
#include <gtest/gtest.h>

#include "MemoryStream.h"
#include "SampleDrafts.h"
#include "squirrel.h"
#include "stream/ClosureStream.h"

#include <string>
#include <vector>

namespace {

using samples::op;
using samples::str;

// main makes a closure into slot 3 and calls it with slots 2 and 3 as its
// arguments, so the callee's own parameter is the only reference to it. The
// callee clears that parameter, then throws into a trap of its own, whose
// handler answers 7: the frame must keep the callee alive by itself.
std::unique_ptr<FunctionDraft> calleeAmongItsArguments() {
  auto callee = std::make_unique<FunctionDraft>();
  callee->sourceName = str("hand");
  callee->name = str("callee");
  callee->parameters = {str("this"), str("self")};
  callee->lines = {{1, 0}};
  callee->stackSize = 3;
  callee->instructions = {
      op(_OP_PUSHTRAP, 2, 2),  // handler at 3
      op(_OP_LOADNULLS, 1, 1),
      op(_OP_THROW, 1),
      op(_OP_LOADINT, 2, 7),
      op(_OP_RETURN, 1, 2),
  };

  auto main = std::make_unique<FunctionDraft>();
  main->sourceName = str("hand");
  main->name = str("main");
  main->parameters = {str("this")};
  main->lines = {{1, 0}};
  main->stackSize = 4;
  main->instructions = {
      op(_OP_CLOSURE, 3, 0),
      op(_OP_CALL, 1, 3, 2, 2),
      op(_OP_RETURN, 1, 1),
  };
  main->functions.push_back(std::move(callee));
  return main;
}

TEST(HandMadeCode, CalleeWhoseSlotIsAmongItsArgumentsStaysAlive) {
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(writeClosureStream(*calleeAmongItsArguments(), memstream::toBytes, &bytes, error)) << error;

  HSQUIRRELVM v = sq_open(64);
  memstream::Cursor in{bytes};
  ASSERT_EQ(SQ_OK, sq_readclosure(v, memstream::fromBytes, &in));
  sq_pushroottable(v);
  ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
  SQInteger result = 0;
  EXPECT_EQ(SQ_OK, sq_getinteger(v, -1, &result));
  EXPECT_EQ(7, result);
  sq_pop(v, 1);
  // and it is written back with the CALL it came with
  std::vector<uint8_t> again;
  ASSERT_EQ(SQ_OK, sq_writeclosure(v, memstream::toBytes, &again));
  sq_close(v);
  EXPECT_EQ(bytes, again);
}

}  // namespace
