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
  main.lines = {{1, 0}};
  main.stackSize = 4;
  main.instructions = GetParam().code;
  std::vector<uint8_t> bytes;
  Cursor in{bytes};
  std::string error;
  ASSERT_TRUE(writeClosureStream(main, toBytes, &bytes, error)) << error;

  HSQUIRRELVM v = sq_open(256);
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
                           for (const char* c = info.param.what; *c; c++) name += std::isalnum((unsigned char)*c) ? *c : '_';
                           return name;
                         });

// A userdata literal comes out of a stream as a plain userdata of its bytes:
// no type tag, no delegate, and written back as it came.
TEST(StreamUserdata, LiteralLoadsAsPlainUserdata) {
  const std::string payload("\0\x89PNG\r\n", 6);
  FunctionDraft main;
  main.sourceName = DraftValue::ofString("ud");
  main.name = DraftValue::ofString("main");
  main.literals = {DraftValue::ofUserdata(payload), DraftValue::ofUserdata("")};
  main.parameters = {DraftValue::ofString("this")};
  main.lines = {{1, 0}};
  main.stackSize = 3;
  main.instructions = {op(_OP_LOAD, 1, 0), op(_OP_LOAD, 2, 1), op(_OP_RETURN, 1, 1)};
  std::vector<uint8_t> stream;
  Cursor in{stream};
  std::string error;
  ASSERT_TRUE(writeClosureStream(main, toBytes, &stream, error)) << error;

  HSQUIRRELVM v = sq_open(256);
  ASSERT_EQ(SQ_OK, sq_readclosure(v, fromBytes, &in));
  std::vector<uint8_t> again;
  ASSERT_EQ(SQ_OK, sq_writeclosure(v, toBytes, &again));
  EXPECT_EQ(in.bytes, again);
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
  sq_close(v);
}

}  // namespace
