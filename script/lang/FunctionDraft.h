// A compiled function as plain data, before it becomes a VM prototype.
//
// The compiler produces drafts without touching the VM; the VM turns a draft
// into an SQFunctionProto (interning its strings, creating its userdata
// literals) and back; the closure stream reads and writes drafts. Every field
// maps one to one onto a prototype field and onto the stream's layout.
#pragma once

#include "Opcodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The constant kinds a prototype can hold. `Userdata` carries a file
// literal's bytes (no type tag, no release hook, no delegate). `Object` is a
// constant taken from the VM's constant table that is none of the others (a
// script may put anything there); it exists only between compile and build and
// is never written to a stream.
struct DraftValue {
  enum class Kind : uint8_t { Null, Integer, Float, String, Userdata, Object };

  Kind kind = Kind::Null;
  int32_t integer = 0;
  float real = 0.0f;
  std::string bytes;  // String and Userdata payloads (may hold zero bytes)
  uint64_t object = 0;  // Object: a handle issued by ConstantScope

  static DraftValue null() { return {}; }
  static DraftValue ofInteger(int32_t v) { DraftValue d; d.kind = Kind::Integer; d.integer = v; return d; }
  static DraftValue ofFloat(float v) { DraftValue d; d.kind = Kind::Float; d.real = v; return d; }
  static DraftValue ofString(std::string s) { DraftValue d; d.kind = Kind::String; d.bytes = std::move(s); return d; }
  static DraftValue ofUserdata(std::string b) { DraftValue d; d.kind = Kind::Userdata; d.bytes = std::move(b); return d; }

  friend bool operator==(const DraftValue&, const DraftValue&) = default;
};

// Outer-value kinds as the VM understands them.
enum class OuterKind : uint32_t { Local = 0, Symbol = 1, Outer = 2 };

struct DraftOuter {
  OuterKind kind = OuterKind::Local;
  DraftValue source;  // Local: parent slot, Outer: parent's outer index (integers); Symbol: the name
  DraftValue name;
  friend bool operator==(const DraftOuter&, const DraftOuter&) = default;
};

struct DraftLocal {
  DraftValue name;
  uint32_t position = 0;  // stack slot
  uint32_t firstInstruction = 0;
  uint32_t lastInstruction = 0;
  friend bool operator==(const DraftLocal&, const DraftLocal&) = default;
};

struct DraftLine {
  int32_t line = 0;
  int32_t instruction = 0;
  friend bool operator==(const DraftLine&, const DraftLine&) = default;
};

struct FunctionDraft {
  DraftValue sourceName;  // String or Null
  DraftValue name;        // String or Null ("main" for a script's main function)
  std::vector<DraftValue> literals;
  std::vector<DraftValue> parameters;  // names; the first is "this"
  std::vector<DraftOuter> outers;
  std::vector<DraftLocal> locals;
  std::vector<DraftLine> lines;
  std::vector<int32_t> defaultParameters;  // stack slots of the default values in the parent
  std::vector<Instruction> instructions;
  std::vector<std::unique_ptr<FunctionDraft>> functions;
  int32_t stackSize = 0;
  bool varParams = false;
  bool generator = false;
};
