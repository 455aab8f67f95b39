// Code from a closure stream that passes the loader's checks but does what
// no compiler would: it must fail with an error, never crash the VM.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "stream/ClosureStream.h"
#include "MemoryStream.h"
#include "SampleDrafts.h"
#include "squirrel.h"

namespace {

using samples::op;
using memstream::Cursor;
using memstream::fromBytes;
using memstream::toBytes;

// A VM of the test's own, closed however the test ends.
struct Vm {
  HSQUIRRELVM v = sq_open(256);
  ~Vm() { sq_close(v); }
};

// Writes `main` as a closure stream into `bytes` and reads it into `v`,
// which is left with the loaded closure on top.
::testing::AssertionResult load(HSQUIRRELVM v, const FunctionDraft& main, std::vector<uint8_t>& bytes) {
  std::string error;
  if (!writeClosureStream(main, toBytes, &bytes, error))
    return ::testing::AssertionFailure() << "write: " << error;
  Cursor in{bytes};
  if (SQ_FAILED(sq_readclosure(v, fromBytes, &in))) return ::testing::AssertionFailure() << "read failed";
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* what;
  std::vector<Instruction> code;
};

class HostileStream : public ::testing::TestWithParam<Case> {};

TEST_P(HostileStream, FailsWithAnError) {
  auto main = samples::smallest(samples::str("main"));
  main->literals = {DraftValue::ofInteger(1)};
  main->stackSize = 4;
  main->instructions = GetParam().code;
  Vm vm;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(load(vm.v, *main, bytes));
  sq_pushroottable(vm.v);
  EXPECT_EQ(SQ_ERROR, sq_call(vm.v, 1, SQFalse, SQFalse));
}

const Case kCases[] = {
    {"append to a non-array", {op(_OP_LOADINT, 1, 5), op(_OP_APPENDARRAY, 1, 0, 0xFF, 1), op(_OP_RETURN, 0xFF)}},
    {"append to null", {op(_OP_APPENDARRAY, 2, 1), op(_OP_RETURN, 0xFF)}},
};

INSTANTIATE_TEST_SUITE_P(Code, HostileStream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; c++) name += std::isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });

// The interpreter runs common instruction shapes its own way; a closure it
// loaded is written back with exactly the instructions it was given.
TEST(StreamCode, WrittenBackAsLoaded) {
  auto draft = samples::smallest(samples::str("main"));
  FunctionDraft& main = *draft;
  main.stackSize = 4;
  main.instructions = {op(_OP_LOADINT, 1, 7)};
  for (uint8_t arith : {'+', '-', '*', '/', '%'}) {
    main.instructions.push_back(op(_OP_LOADINT, 2, 3));
    main.instructions.push_back(op(_OP_ARITH, 3, 2, 1, arith));
    main.instructions.push_back(op(_OP_ARITH, 3, 1, 3, arith));
  }
  for (uint8_t cmp : {0, 2, 3, 4}) {
    main.instructions.push_back(op(_OP_LOADINT, 2, 3));
    main.instructions.push_back(op(_OP_CMP, 3, 2, 1, cmp));
    main.instructions.push_back(op(_OP_JZ, 3, 0));
    main.instructions.push_back(op(_OP_CMP, 3, 1, 2, cmp));
    main.instructions.push_back(op(_OP_JZ, 3, 0));
  }
  main.literals = {DraftValue::ofString("len")};
  main.instructions.push_back(op(_OP_NEWARRAY, 1, 0));
  main.instructions.push_back(op(_OP_PREPCALLK, 2, 0, 1, 3));
  main.instructions.push_back(op(_OP_CALL, 2, 2, 3, 1));
  main.instructions.push_back(op(_OP_PINCL, 3, 2, 0, 1));
  main.instructions.push_back(op(_OP_JMP, 0, 0));
  main.instructions.push_back(op(_OP_RETURN, 1, 3));
  Vm vm;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(load(vm.v, main, bytes));
  sq_pushroottable(vm.v);
  ASSERT_EQ(SQ_OK, sq_call(vm.v, 1, SQTrue, SQFalse));  // runs it before writing it back
  sq_pop(vm.v, 1);
  std::vector<uint8_t> again;
  ASSERT_EQ(SQ_OK, sq_writeclosure(vm.v, toBytes, &again));
  EXPECT_EQ(bytes, again);
}

// A userdata literal comes out of a stream as a plain userdata of its bytes:
// no type tag, no delegate, and written back as it came.
TEST(StreamUserdata, LiteralLoadsAsPlainUserdata) {
  const std::string payload("\0\x89PNG\r\n", 6);
  auto main = samples::smallest(samples::str("main"));
  main->literals = {DraftValue::ofUserdata(payload), DraftValue::ofUserdata("")};
  main->stackSize = 3;
  main->instructions = {op(_OP_LOAD, 1, 0), op(_OP_LOAD, 2, 1), op(_OP_RETURN, 1, 1)};
  Vm vm;
  HSQUIRRELVM v = vm.v;
  std::vector<uint8_t> stream;
  ASSERT_TRUE(load(v, *main, stream));
  std::vector<uint8_t> again;
  ASSERT_EQ(SQ_OK, sq_writeclosure(v, toBytes, &again));
  EXPECT_EQ(stream, again);
  sq_pushroottable(v);
  ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
  ASSERT_EQ(OT_USERDATA, sq_gettype(v, -1));
  EXPECT_EQ(SQInteger(payload.size()), sq_getsize(v, -1));
  SQUserPointer bytes = nullptr, tag = reinterpret_cast<SQUserPointer>(1);
  ASSERT_EQ(SQ_OK, sq_getuserdata(v, -1, &bytes, &tag));
  EXPECT_EQ(nullptr, tag);
  EXPECT_EQ(0, std::memcmp(bytes, payload.data(), payload.size()));
  sq_getdelegate(v, -1);
  EXPECT_EQ(OT_NULL, sq_gettype(v, -1));
}

}  // namespace
