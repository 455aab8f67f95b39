// Code from a closure stream that passes the loader's checks but does what
// no compiler would: it must fail with an error, never crash the VM.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "stream/ClosureStream.h"
#include "squirrel.h"

namespace {

// Builds one Instruction from its fields; unset arguments default to zero.
Instruction op(uint8_t code, uint8_t a0 = 0, int32_t a1 = 0, uint8_t a2 = 0, uint8_t a3 = 0) {
  Instruction i;
  i.op = code;
  i.arg0 = a0;
  i.arg1 = a1;
  i.arg2 = a2;
  i.arg3 = a3;
  return i;
}

// Write function that appends every byte and always answers n.
SQInteger toBytes(SQUserPointer user, SQUserPointer data, SQInteger n) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
  return n;
}

struct Cursor {
  std::vector<uint8_t> bytes;
  size_t at = 0;
};

SQInteger fromBytes(SQUserPointer user, SQUserPointer data, SQInteger n) {
  auto* in = static_cast<Cursor*>(user);
  // A request for no bytes, or for more than remain, fails with -1. at never passes the size, so
  // the subtraction cannot wrap.
  if (n <= 0 || in->bytes.size() - in->at < size_t(n)) return -1;
  std::memcpy(data, in->bytes.data() + in->at, size_t(n));
  in->at += size_t(n);
  return n;
}

struct Case {
  const char* what;
  std::vector<Instruction> code;
};

class HostileStream : public ::testing::TestWithParam<Case> {};

TEST_P(HostileStream, FailsWithAnError) {
  FunctionDraft main;
  main.sourceName = DraftValue::ofString("hostile");
  main.name = DraftValue::ofString("main");
  main.literals = {DraftValue::ofInteger(1)};
  main.parameters = {DraftValue::ofString("this")};
  // One line record and a stack of 4, enough for the registers the cases use.
  main.lines = {{1, 0}};
  main.stackSize = 4;
  main.instructions = GetParam().code;
  Cursor in;
  std::string error;
  // The writer must accept the draft, so each case reaches the VM as a well-formed stream.
  ASSERT_TRUE(writeClosureStream(main, toBytes, &in.bytes, error)) << error;

  HSQUIRRELVM v = sq_open(256);
  // The loader must accept the stream too, so the failure comes from running the code; the call
  // raises no error handler.
  ASSERT_EQ(SQ_OK, sq_readclosure(v, fromBytes, &in));
  sq_pushroottable(v);
  EXPECT_EQ(SQ_ERROR, sq_call(v, 1, SQFalse, SQFalse));
  sq_close(v);
}

const Case kCases[] = {
    {"append to a non-array", {op(_OP_LOADINT, 1, 5), op(_OP_APPENDARRAY, 1, 0, 0xFF, 1), op(_OP_RETURN, 0xFF)}},
    {"append to null", {op(_OP_APPENDARRAY, 2, 1), op(_OP_RETURN, 0xFF)}},
};

INSTANTIATE_TEST_SUITE_P(Code, HostileStream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           // Keeps letters and digits and turns every other character into '_',
                           // e.g. "append to null" becomes "append_to_null".
                           for (const char* c = info.param.what; *c; c++) name += std::isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });

}  // namespace
