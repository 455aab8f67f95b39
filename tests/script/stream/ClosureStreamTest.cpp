// The closure stream on its own: exact layout, round trips, how the host's
// read and write functions are called, and refusal of corrupt streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CompileFixture.h"
#include "SampleDrafts.h"
#include "Tape.h"
#include "stream/ClosureStream.h"
#include "stream/VerifyDraft.h"

namespace {

using samples::op;
using samples::str;

// The reader reports this exact message for truncated input and also for streams it refuses after
// reading them: negative counts, too deep nesting and drafts the verifier rejects, as the tests
// below expect.
const char* const kShortRead =
    "io error, read function failure, the origin stream could be corrupted/trucated";

// Wraps hand-built bytes in a Tape, so malformed streams reach the reader without passing through
// the writer.
Tape holding(std::vector<uint8_t> bytes) {
  Tape t;
  t.bytes = std::move(bytes);
  return t;
}

// A failed write becomes a test failure, but the partial tape is still returned so the calling
// test can go on.
Tape written(const FunctionDraft& f) {
  Tape t;
  std::string error;
  EXPECT_TRUE(writeClosureStream(f, Tape::write, &t, error)) << error;
  return t;
}

// The rewind is needed because a tape that was just written is positioned at its end. On failure
// the result is null and `error` holds the reader's message.
std::unique_ptr<FunctionDraft> readBack(Tape& t, std::string& error) {
  t.rewind();
  return readClosureStream(Tape::read, &t, error);
}

// Compares every field and recurses into nested functions in order. Instructions are compared as
// raw memory at 8 bytes each, so every operand byte must survive the trip, not only the ones an
// opcode uses.
void expectSameDraft(const FunctionDraft& a, const FunctionDraft& b) {
  EXPECT_EQ(a.sourceName, b.sourceName);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.literals, b.literals);
  EXPECT_EQ(a.parameters, b.parameters);
  EXPECT_EQ(a.outers, b.outers);
  EXPECT_EQ(a.locals, b.locals);
  EXPECT_EQ(a.lines, b.lines);
  EXPECT_EQ(a.defaultParameters, b.defaultParameters);
  // The sizes must match before the memcmp, or it would read past the end of the shorter array.
  ASSERT_EQ(a.instructions.size(), b.instructions.size());
  EXPECT_EQ(0, std::memcmp(a.instructions.data(), b.instructions.data(), a.instructions.size() * 8));
  EXPECT_EQ(a.stackSize, b.stackSize);
  EXPECT_EQ(a.varParams, b.varParams);
  EXPECT_EQ(a.generator, b.generator);
  ASSERT_EQ(a.functions.size(), b.functions.size());
  for (size_t i = 0; i < a.functions.size(); i++) expectSameDraft(*a.functions[i], *b.functions[i]);
}

// Writes `f`, reads it back whole and compares; the tape keeps the bytes and
// the read calls.
std::unique_ptr<FunctionDraft> roundTrip(const FunctionDraft& f, Tape& t) {
  t = written(f);
  std::string error;
  auto back = readBack(t, error);
  EXPECT_TRUE(back) << error;
  // The early return keeps a failed read from being dereferenced below.
  if (!back) return nullptr;
  expectSameDraft(f, *back);
  // The reader must consume exactly the bytes that were written. Stopping short or asking for more
  // both fail here.
  EXPECT_EQ(t.bytes.size(), t.readAt);
  return back;
}

// Little-endian, least significant byte first. For example, 0x08000010 becomes 10 00 00 08, which
// is the string tag as ObjectsAreTagThenPayload spells it.
void putWord(std::vector<uint8_t>& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(uint8_t(v >> s));
}

TEST(ClosureStreamLayout, SmallestFunctionHasExactBytes) {
  auto f = samples::smallest(str("main"));
  f->literals = {DraftValue::ofInteger(5)};
  f->instructions = {op(_OP_LOAD, 0, 0), op(_OP_RETURN, 1, 0)};
  f->varParams = true;

  // Every stream starts with these two tag bytes. The corrupt-stream cases show that a different
  // second byte is refused.
  std::vector<uint8_t> expected = {0xFA, 0xFA};
  // The source name is a string object: a tag word, the length 1, then the single character.
  for (uint32_t w : {0x08000010u, 1u}) putWord(expected, w);
  expected.push_back('t');
  // The function name "main" uses the same form, with length 4.
  for (uint32_t w : {0x08000010u, 4u}) putWord(expected, w);
  for (char c : std::string("main")) expected.push_back(uint8_t(c));
  // literals, parameters, outers, locals, lines, defaults, instructions, functions
  for (uint32_t w : {1u, 1u, 0u, 0u, 1u, 0u, 2u, 0u}) putWord(expected, w);
  // The one literal is an integer object (tag word, then 5), followed by the one parameter,
  // "this", as a string object.
  for (uint32_t w : {0x05000002u, 5u, 0x08000010u, 4u}) putWord(expected, w);
  for (char c : std::string("this")) expected.push_back(uint8_t(c));
  for (uint32_t w : {1u, 0u}) putWord(expected, w);  // line 1 at instruction 0
  // Two instructions at 8 bytes each, with the opcode in the fifth byte of each.
  const uint8_t code[] = {0, 0, 0, 0, _OP_LOAD, 0, 0, 0, 0, 0, 0, 0, _OP_RETURN, 1, 0, 0};
  expected.insert(expected.end(), code, code + sizeof(code));
  for (uint32_t w : {1u, 1u}) putWord(expected, w);  // stack size, flags: varargs

  Tape t;
  ASSERT_TRUE(roundTrip(*f, t));
  // The whole byte vector is compared, so any extra, missing or reordered byte fails the test.
  EXPECT_EQ(expected, t.bytes);
  // one call per field and per array, empty arrays and strings included
  const std::vector<SQInteger> calls = {2, 4, 4, 1, 4, 4, 4,           // tag, names
                                        4, 4, 4, 4, 4, 4, 4, 4,           // counts
                                        4, 4, 4, 4, 4, 8, 0, 16, 4, 4};  // arrays, tail
  // Each fixed field, string and plain array goes out in a single write call of its exact size.
  // The 8 is the one line record, written as one pair. The 0 is the empty defaults array, which
  // still gets its call. The 16 is both instructions together.
  EXPECT_EQ(calls, t.writeCalls);
  // The write side makes a call of size 0, but the reader must never ask for zero bytes.
  EXPECT_EQ(0, t.zeroReads());
}

TEST(ClosureStreamLayout, EveryFieldRoundTrips) {
  auto f = samples::everyField();
  std::string why;
  // The sample must pass the verifier first, so that a failed round trip points at the stream code
  // rather than at the reader's checks.
  ASSERT_TRUE(verifyDraft(*f, &why)) << why;
  Tape t;
  auto back = roundTrip(*f, t);
  ASSERT_TRUE(back);
  EXPECT_EQ(0, t.zeroReads())
      << "empty strings, userdata and arrays are not read";
  // re-writing what was read gives the same bytes
  Tape again = written(*back);
  // Writing the loaded draft again must give identical bytes, so the reader drops nothing that the
  // writer emits.
  EXPECT_EQ(t.bytes, again.bytes);
}

// Every prototype the compiler makes for the conformance scripts, written on
// its own as a closure would be, reads back field for field.
TEST(ClosureStreamLayout, EveryCompiledPrototypeRoundTripsOnItsOwn) {
  namespace fs = std::filesystem;
  // `embed` names files relative to the script; the working folder is
  // restored however the test ends
  struct Restore {
    fs::path home = fs::current_path();
    ~Restore() { fs::current_path(home); }
  } restore;
  size_t checked = 0;
  for (const char* dir : {"script/conformance", "script/stdlib/conformance"}) {
    // Each corpus folder becomes the working folder, so relative names inside the scripts resolve.
    // Restore puts the original folder back afterwards.
    fs::current_path(fs::path(ZELVANE_TESTS_DIR) / dir);
    for (const auto& entry : fs::directory_iterator(".")) {
      if (entry.path().extension() != ".nut") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream source;
      source << in.rdbuf();
      Compiled c = compileText(source.str(), true, nullptr, entry.path().filename().c_str());
      if (!c.draft) continue;  // scripts that show compile errors
      // An explicit stack walks the prototype tree depth-first, and each nested prototype is
      // written and read as its own stream.
      std::vector<const FunctionDraft*> pending = {c.draft.get()};
      while (!pending.empty()) {
        const FunctionDraft* f = pending.back();
        pending.pop_back();
        for (const auto& nested : f->functions) pending.push_back(nested.get());
        // Failure messages then name the script file and the function being checked.
        SCOPED_TRACE(entry.path().string() + " " + describe(f->name));
        Tape t;
        // ASSERT stops the whole test at the first prototype that fails to round-trip.
        ASSERT_TRUE(roundTrip(*f, t));
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 100u);  // the corpus was found
}

TEST(ClosureStreamLayout, FlagsWordHoldsVarargsAndGenerator) {
  const struct {
    bool varParams, generator;
    uint32_t word;
  } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}, {true, true, 3}};
  for (const auto& c : cases) {
    auto f = samples::smallest();
    f->varParams = c.varParams;
    f->generator = c.generator;
    Tape t = written(*f);
    // The flags word is the last four bytes of the stream, read back here as little-endian.
    const size_t at = t.bytes.size() - 4;
    EXPECT_EQ(c.word, uint32_t(t.bytes[at] | t.bytes[at + 1] << 8 | t.bytes[at + 2] << 16 |
                               uint32_t(t.bytes[at + 3]) << 24));
    // bits other than the two flags are ignored
    t.bytes[at] |= 0xFC;
    t.bytes[at + 3] = 0xFF;
    std::string error;
    auto back = readBack(t, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(c.varParams, back->varParams);
    EXPECT_EQ(c.generator, back->generator);
  }
}

// Each object is a 4-byte tag word and then its payload. Null has no payload. Integers and floats
// are one little-endian word, so -2 is FE FF FF FF and 1.0f is 00 00 80 3F. Strings and userdata
// are a 32-bit length and then that many bytes.
TEST(ClosureStreamLayout, ObjectsAreTagThenPayload) {
  struct Case {
    DraftValue value;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {DraftValue::null(), {0x01, 0, 0, 0x01}},
      {DraftValue::ofInteger(-2), {0x02, 0, 0, 0x05, 0xFE, 0xFF, 0xFF, 0xFF}},
      {DraftValue::ofFloat(1.0f), {0x04, 0, 0, 0x05, 0, 0, 0x80, 0x3F}},
      {str(""), {0x10, 0, 0, 0x08, 0, 0, 0, 0}},
      {str("ab"), {0x10, 0, 0, 0x08, 2, 0, 0, 0, 'a', 'b'}},
      {DraftValue::ofUserdata(""), {0x80, 0, 0, 0x0A, 0, 0, 0, 0}},
      {DraftValue::ofUserdata(std::string("\0\1", 2)), {0x80, 0, 0, 0x0A, 2, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Tape t;
    std::string error;
    // The single-object functions are called directly, without a function header around them.
    ASSERT_TRUE(WriteObject(c.value, Tape::write, &t, error));
    EXPECT_EQ(c.bytes, t.bytes);
    DraftValue back;
    ASSERT_TRUE(ReadObject(back, Tape::read, &t, error)) << error;
    EXPECT_EQ(c.value, back);
    // An empty string or userdata has length 0, and reading it must not issue a zero-sized read
    // for the payload.
    EXPECT_EQ(0, t.zeroReads());
  }
}

// The error message quotes the type name carried in the value's bytes, here "table".
TEST(ClosureStreamLayout, OtherObjectsCannotBeWritten) {
  DraftValue table;
  table.kind = DraftValue::Kind::Object;
  table.bytes = "table";
  auto f = samples::smallest();
  f->literals = {table};
  Tape t;
  std::string error;
  EXPECT_FALSE(writeClosureStream(*f, Tape::write, &t, error));
  EXPECT_EQ("cannot serialize a table", error);
}

// A 300 KiB userdata and 20000 extra instructions (160000 bytes) both exceed 64 KiB, so the reader
// has to split each into several reads.
TEST(ClosureStreamLayout, LongPayloadsArriveInBoundedPieces) {
  auto f = samples::smallest();
  std::string big(300 * 1024, '\0');
  // A varying byte pattern makes a piece that is misplaced or repeated show up in the comparison.
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 7);
  f->literals = {DraftValue::ofUserdata(big)};
  // Inserting at the front keeps the sample's original code at the end, where it finishes the
  // function.
  for (int i = 0; i < 20000; i++) f->instructions.insert(f->instructions.begin(), op(_OP_LINE, 0, i));
  Tape t;
  ASSERT_TRUE(roundTrip(*f, t));
  // No single read may ask for more than 64 KiB, however large the declared length.
  EXPECT_LE(*std::max_element(t.readCalls.begin(), t.readCalls.end()), 64 * 1024);
}

TEST(ClosureStreamWrite, ShortWritesFail) {
  auto f = samples::everyField();
  Tape whole = written(*f);
  // Tries every limit shorter than the full stream, from zero bytes allowed to one byte short.
  for (size_t limit = 0; limit < whole.bytes.size(); limit++) {
    Tape t;
    t.writeLimit = limit;
    std::string error;
    EXPECT_FALSE(writeClosureStream(*f, Tape::write, &t, error));
    // A failure inside the two-byte tag gives the bare message; any later failure names the write
    // function.
    EXPECT_EQ(limit < 2 ? "io error" : "io error (write function failure)", error) << limit;
  }
}

// A stream with one 32-bit word replaced.
Tape patched(const FunctionDraft& f, size_t at, uint32_t word) {
  Tape t = written(f);
  // `at` throws if the patched word would run past the end of the stream. The word is stored
  // little-endian, as the writer stores words.
  for (int i = 0; i < 4; i++) t.bytes.at(at + i) = uint8_t(word >> (8 * i));
  return t;
}

// Offsets in the stream of samples::smallest() named "main"
constexpr size_t kFirstCount = 2 + 8 + 1 + 8 + 4;  // tag, source name "t", name "main"

// Each case must fail with a non-empty error and no zero-sized read, and every read must stay
// within 64 KiB.
TEST(ClosureStreamRead, CorruptStreamsAreRefused) {
  auto base = samples::smallest(str("main"));
  struct Case {
    const char* what;
    Tape stream;
    std::string message;
  } cases[] = {
      {"empty", holding({}), "io error"},
      {"one byte", holding({0xFA}), "io error"},
      {"wrong tag", holding({0xFA, 0xFB, 0x01, 0, 0, 0x01}), "invalid stream"},
      {"2.2.3 layout", holding({0xFA, 0xFA, 'R', 'I', 'Q', 'S', 1, 0, 0, 0}), "cannot serialize a (null)"},
      {"table tag", patched(*base, 2, 0x0A000020), "cannot serialize a table"},
      {"bool tag", patched(*base, 2, 0x01000008), "cannot serialize a bool"},
      {"closure tag", patched(*base, 2, 0x08000100), "cannot serialize a function"},
      {"no type", patched(*base, 2, 0x12345678), "cannot serialize a (null)"},
      {"negative string length", patched(*base, 6, 0xFFFFFFFF), kShortRead},
      {"huge string length", patched(*base, 6, 0x7FFFFFFF), kShortRead},
  };
  // The cases are moved into a vector so that the per-count cases below can be appended to it.
  std::vector<Case> all(std::make_move_iterator(std::begin(cases)), std::make_move_iterator(std::end(cases)));
  // The eight counts follow the name one word apart. For example, k = 2 patches offset 23 + 8 =
  // 31, the outers count.
  for (int k = 0; k < 8; k++) {
    // A negative count is refused with the short-read message.
    all.push_back({"negative count", patched(*base, kFirstCount + 4 * k, 0x80000000), kShortRead});
    // the bytes after a huge count are read as whatever the count says
    all.push_back({"huge count", patched(*base, kFirstCount + 4 * k, 0x7FFFFFFF), ""});
  }
  for (Case& c : all) {
    std::string error;
    EXPECT_FALSE(readBack(c.stream, error)) << c.what;
    // Huge counts have no expected message, because the error depends on how the bytes that follow
    // happen to be read.
    if (!c.message.empty()) {
      EXPECT_EQ(c.message, error) << c.what;
    }
    EXPECT_FALSE(error.empty()) << c.what;
    // Even a corrupt stream must never make the reader ask for zero bytes.
    EXPECT_EQ(0, c.stream.zeroReads()) << c.what;
    // Reads stay bounded even when a length or count claims gigabytes.
    for (SQInteger n : c.stream.readCalls) EXPECT_LE(n, 64 * 1024) << c.what;
  }
}

TEST(ClosureStreamRead, CutAnywhereIsAShortRead) {
  Tape whole = written(*samples::everyField());
  // Cuts start at 2 because shorter streams give the bare "io error", as the corrupt-stream cases
  // show. From a whole tag onward, every cut must give the short-read message.
  for (size_t cut = 2; cut < whole.bytes.size(); cut++) {
    Tape t;
    // The cast is needed because iterator arithmetic takes a signed offset.
    t.bytes.assign(whole.bytes.begin(), whole.bytes.begin() + long(cut));
    std::string error;
    EXPECT_FALSE(readBack(t, error)) << cut;
    EXPECT_EQ(kShortRead, error) << cut;
  }
}

TEST(ClosureStreamRead, NestingIsBounded) {
  // Tests the limit itself and one level past it, building a chain of nested functions that many
  // levels deep.
  for (int depth : {kMaxDraftNesting, kMaxDraftNesting + 1}) {
    auto main = samples::smallest(str("main"));
    FunctionDraft* at = main.get();
    for (int i = 0; i < depth; i++) {
      at->functions.push_back(samples::smallest());
      at = at->functions.back().get();
    }
    Tape t = written(*main);
    std::string error;
    auto back = readBack(t, error);
    // Only a chain within the limit may load. One more level is refused with the short-read
    // message.
    EXPECT_EQ(depth <= kMaxDraftNesting, back != nullptr) << depth;
    if (!back) {
      EXPECT_EQ(kShortRead, error);
    }
  }
}

// Each rule of the verifier, broken once in an otherwise valid draft.
TEST(ClosureStreamVerify, EachRuleRefusesAStream) {
  using Mutation = std::function<void(FunctionDraft&)>;
  struct Case {
    const char* rule;
    const char* reason;  // part of verifyDraft's diagnostic
    Mutation mutate;
  } cases[] = {
      {"unknown opcode", "unknown opcode at 0",
       [](FunctionDraft& f) { f.instructions[0].op = kOpcodeCount; }},
      {"slot beyond the stack", "operand 0 of opcode 1 at 0",
       [](FunctionDraft& f) { f.instructions[0].arg0 = 6; }},
      {"literal index", "operand 1 of opcode 1 at 0",
       [](FunctionDraft& f) { f.instructions[0].arg1 = 7; }},
      {"negative literal index", "operand 1 of opcode 1 at 0",
       [](FunctionDraft& f) { f.instructions[0].arg1 = -1; }},
      {"jump past the end", "operand 1 of opcode 24 at 5",
       [](FunctionDraft& f) { f.instructions[5].arg1 = 3; }},
      {"jump before the start", "operand 1 of opcode 24 at 5",
       [](FunctionDraft& f) { f.instructions[5].arg1 = -7; }},
      {"trap handler outside", "operand 1 of opcode 56 at 3",
       [](FunctionDraft& f) { f.instructions[3].arg1 = 1000; }},
      {"nested function index", "operand 1 of opcode 48 at 1",
       [](FunctionDraft& f) { f.instructions[1].arg1 = 3; }},
      {"outer index", "operand 1 of opcode 27 at 0",
       [](FunctionDraft& f) { f.functions[0]->instructions[0].arg1 = 2; }},
      {"default value slot", "default value outside",
       [](FunctionDraft& f) { f.functions[1]->defaultParameters[1] = 6; }},
      {"more defaults than parameters", "more default values",
       [](FunctionDraft& f) { f.functions[1]->defaultParameters.push_back(0); }},
      {"no parameters", "no 'this' parameter",
       [](FunctionDraft& f) { f.functions[2]->parameters.clear(); }},
      {"parameter name", "parameter name is not a string",
       [](FunctionDraft& f) { f.parameters[0] = DraftValue::ofInteger(0); }},
      {"outer of a function on its own", "outer value from outside",
       [](FunctionDraft& f) { f.outers.push_back({OuterKind::Local, DraftValue::ofInteger(-1), str("a")}); }},
      {"default of a function on its own", "default value outside",
       [](FunctionDraft& f) {
         f.parameters.push_back(str("a"));
         f.defaultParameters.push_back(-1);
       }},
      {"local outer slot", "outer value from outside",
       [](FunctionDraft& f) { f.functions[0]->outers[0].source = DraftValue::ofInteger(6); }},
      {"outer of outer", "missing outer of the parent",
       [](FunctionDraft& f) { f.functions[2]->functions[0]->outers[0].source = DraftValue::ofInteger(1); }},
      {"outer kind", "unknown outer kind",
       [](FunctionDraft& f) { f.functions[0]->outers[0].kind = OuterKind(3); }},
      {"symbol outer", "outer symbol",
       [](FunctionDraft& f) { f.functions[0]->outers[1].source = DraftValue::ofInteger(0); }},
      {"stack size below parameters", "stack size",
       [](FunctionDraft& f) { f.functions[1]->stackSize = 2; }},
      {"stack size too large", "stack size",
       [](FunctionDraft& f) { f.stackSize = kMaxDraftStackSize + 1; }},
      {"local slot", "local outside the stack",
       [](FunctionDraft& f) { f.locals[0].position = 6; }},
      {"no line records", "no line information",
       [](FunctionDraft& f) { f.lines.clear(); }},
      {"no instructions", "no instructions",
       [](FunctionDraft& f) { f.functions[0]->instructions.clear(); }},
      {"runs off the end", "runs off the end",
       [](FunctionDraft& f) { f.instructions.pop_back(); }},
      {"pops traps it never pushed", "more traps popped",
       [](FunctionDraft& f) { f.instructions[4].arg0 = 2; }},
      {"paths disagree on traps", "different trap depths",
       [](FunctionDraft& f) { f.instructions[5] = op(_OP_JMP, 0, -2); }},
      {"returns inside a trap", "left with traps pushed",
       [](FunctionDraft& f) { f.instructions[4] = op(_OP_RETURN, 0xFF); }},
      {"yield outside a generator", "yield outside",
       [](FunctionDraft& f) { f.functions[0]->instructions[1] = op(_OP_YIELD, 0xFF); }},
      {"call arguments beyond the frame", "operand 2 of opcode 6",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_CALL, 1, 2, 5, 2); }},
      {"call without this", "operand 2 of opcode 6",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_CALL, 1, 2, 3, 0); }},
      {"nulls beyond the frame", "operand 0 of opcode 20",
       [](FunctionDraft& f) { f.instructions[6].arg1 = 3; }},
      {"packed slots", "operand 1 of opcode 34",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_COMPARITH, 1, (6 << 16) | 1, 2, '+'); }},
      {"arithmetic operator", "operand 3 of opcode 17",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_ARITH, 1, 2, 3, '^'); }},
      {"comparison operator", "operand 3 of opcode 40",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_CMP, 1, 2, 3, 1); }},
      {"size hint", "operand 1 of opcode 31",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_NEWARRAY, 1, 0x7FFFFFFF); }},
      {"iterator slots", "operand 2 of opcode 51",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_FOREACH, 1, 1, 4); }},
      {"literal operand flag", "operand 1 of opcode 15",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_EQ, 1, 7, 2, 1); }},
      {"class base", "operand 1 of opcode 59",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_CLASS, 1, 0xFF, 0xFF); }},
      {"attributes below key slot 0", "operand 0 of opcode 60",
       [](FunctionDraft& f) { f.instructions[6] = op(_OP_NEWSLOTA, 1, 1, 0, 2); }},
      {"name of a wrong kind", "name is not a string",
       [](FunctionDraft& f) { f.name = DraftValue::ofInteger(1); }},
  };
  std::string why;
  // The unmutated sample must verify, so each failure below comes from the one mutation that case
  // makes.
  ASSERT_TRUE(verifyDraft(*samples::everyField(), &why)) << why;
  for (const Case& c : cases) {
    auto f = samples::everyField();
    // Each case starts from a fresh sample, so the mutations never add up.
    c.mutate(*f);
    why.clear();
    EXPECT_FALSE(verifyDraft(*f, &why)) << c.rule;
    // The reason only has to appear somewhere in the diagnostic.
    EXPECT_NE(std::string::npos, why.find(c.reason)) << c.rule << ": " << why;
    // The writer still writes the broken draft, so the reader's own checks are what refuse it.
    Tape t = written(*f);
    std::string error;
    EXPECT_FALSE(readBack(t, error)) << c.rule;
    // Whatever rule is broken, the reader reports only the short-read message. The verifier's
    // reason is kept for the failure output.
    EXPECT_EQ(kShortRead, error) << c.rule << " (" << why << ")";
  }
}

// A function written on its own keeps its outer values and default
// parameters, though it has no parent whose frame they come from.
TEST(ClosureStreamVerify, AcceptsAFunctionWrittenOnItsOwn) {
  // Takes the first nested function out of the sample and uses it as a main function with no
  // parent.
  auto f = std::move(samples::everyField()->functions[0]);
  f->parameters.push_back(str("b"));
  f->defaultParameters = {9};
  // This outer comes from the parent's outers at index 5, which a function standing on its own
  // cannot check, so it must be accepted.
  f->outers.push_back({OuterKind::Outer, DraftValue::ofInteger(5), str("o")});
  std::string why;
  EXPECT_TRUE(verifyDraft(*f, &why)) << why;
  Tape t = written(*f);
  std::string error;
  // A draft that verifies must also load from its stream.
  EXPECT_TRUE(readBack(t, error)) << error;
}

// Operand forms the compiler produces and the verifier must accept.
TEST(ClosureStreamVerify, AcceptsEveryOperandForm) {
  const Instruction forms[] = {
      op(_OP_EQ, 1, 6, 2, 1),           op(_OP_APPENDARRAY, 1, 6, 0xFF, 1),
      op(_OP_CLASS, 1, -1, 0xFF),       op(_OP_CLASS, 1, 2, 3),
      op(_OP_NEWSLOTA, 3, 1, 2, 4),     op(_OP_COMPARITH, 1, (5 << 16) | 4, 2, '%'),
      op(_OP_BITW, 1, 2, 3, 6),         op(_OP_CALL, 1, 1, 2, 4),
      op(_OP_FOREACH, 1, 0, 3),         op(_OP_NEWTABLE, 1, 9),
      op(_OP_DLOAD, 1, 6, 2, 0),        op(_OP_LOADNULLS, 0, 6),
  };
  for (const Instruction& form : forms) {
    auto f = samples::everyField();
    // Instruction 6 of the sample is the spot that the verifier cases also replace. Each form is
    // checked alone in a fresh sample.
    f->instructions[6] = form;
    std::string why;
    // The opcode number and the diagnostic name the form that was refused.
    EXPECT_TRUE(verifyDraft(*f, &why)) << int(form.op) << ": " << why;
  }
}

}  // namespace
