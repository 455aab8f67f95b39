/*
 * Feeds a std::string to compileScript one byte at a time through a reader callback, then turns
 * the resulting drafts into text that tests compare. listing() prints one instruction per line by
 * opcode name, and describe() prints a single literal or name value.
 */
#include "CompileFixture.h"

#include <cstdio>
#include <cstring>

namespace {

// Indexed by opcode number, so its order must follow the opcode numbering; listing() prints ? for
// an op at or past kOpcodeCount.
const char* const kOpNames[kOpcodeCount] = {
    "LINE", "LOAD", "LOADINT", "LOADFLOAT", "DLOAD", "TAILCALL", "CALL", "PREPCALL",
    "PREPCALLK", "GETK", "MOVE", "NEWSLOT", "DELETE", "SET", "GET", "EQ", "NE", "ARITH",
    "BITW", "RETURN", "LOADNULLS", "LOADROOTTABLE", "LOADBOOL", "DMOVE", "JMP", "JNZ", "JZ",
    "LOADFREEVAR", "VARGC", "GETVARGV", "NEWTABLE", "NEWARRAY", "APPENDARRAY", "GETPARENT",
    "COMPARITH", "COMPARITHL", "INC", "INCL", "PINC", "PINCL", "CMP", "EXISTS", "INSTANCEOF",
    "AND", "OR", "NEG", "NOT", "BWNOT", "CLOSURE", "YIELD", "RESUME", "FOREACH",
    "POSTFOREACH", "DELEGATE", "CLONE", "TYPEOF", "PUSHTRAP", "POPTRAP", "THROW", "CLASS",
    "NEWSLOTA"};

struct StringSource {
  const std::string* text;
  size_t at;
};

// Returns 0 at the end of the text, and a NUL byte in the text also reads as 0. Bytes are returned
// unsigned, so 0xff arrives as 255, not -1.
SQInteger readChar(SQUserPointer p) {
  auto* s = static_cast<StringSource*>(p);
  if (s->at >= s->text->size()) return 0;
  return static_cast<unsigned char>((*s->text)[s->at++]);
}

}  // namespace

// Without a caller's scope, constants go into a local map that is dropped on return, so they do
// not reach later compiles.
Compiled compileText(const std::string& source, bool debugInfo, ConstantScope* constants,
                     const char* name) {
  MapConstants local;
  StringSource s{&source, 0};
  Compiled out;
  out.draft = compileScript(readChar, &s, name, debugInfo, constants ? *constants : local, out.error);
  return out;
}

std::string listing(const FunctionDraft& f) {
  std::string out;
  char line[96];
  for (const Instruction& i : f.instructions) {
    std::snprintf(line, sizeof line, "%s %d %d %d %d\n", i.op < kOpcodeCount ? kOpNames[i.op] : "?",
                  i.arg0, i.arg1, i.arg2, i.arg3);
    out += line;
  }
  return out;
}

std::string describe(const DraftValue& v) {
  char buf[32];
  switch (v.kind) {
    case DraftValue::Kind::Null: return "null";
    case DraftValue::Kind::Integer: std::snprintf(buf, sizeof buf, "%d", v.integer); return buf;
    // Floats print in %g form with an f appended, e.g. 1.5 becomes 1.5f.
    case DraftValue::Kind::Float: std::snprintf(buf, sizeof buf, "%gf", v.real); return buf;
    case DraftValue::Kind::String: return "\"" + v.bytes + "\"";
    case DraftValue::Kind::Userdata: return "userdata(" + std::to_string(v.bytes.size()) + ")";
    case DraftValue::Kind::Object: return "object";
  }
  return "?";
}
