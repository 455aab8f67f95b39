// The instruction set: 61 opcodes and the 8-byte instruction record, shared by
// the compiler that emits them, the VM that runs them and the closure stream.
#pragma once

#include <cstdint>

enum Opcode : uint8_t {
  _OP_LINE = 0,
  _OP_LOAD = 1,
  _OP_LOADINT = 2,
  _OP_LOADFLOAT = 3,
  _OP_DLOAD = 4,
  _OP_TAILCALL = 5,
  _OP_CALL = 6,
  _OP_PREPCALL = 7,
  _OP_PREPCALLK = 8,
  _OP_GETK = 9,
  _OP_MOVE = 10,
  _OP_NEWSLOT = 11,
  _OP_DELETE = 12,
  _OP_SET = 13,
  _OP_GET = 14,
  _OP_EQ = 15,
  _OP_NE = 16,
  _OP_ARITH = 17,
  _OP_BITW = 18,
  _OP_RETURN = 19,
  _OP_LOADNULLS = 20,
  _OP_LOADROOTTABLE = 21,
  _OP_LOADBOOL = 22,
  _OP_DMOVE = 23,
  _OP_JMP = 24,
  _OP_JNZ = 25,
  _OP_JZ = 26,
  _OP_LOADFREEVAR = 27,
  _OP_VARGC = 28,
  _OP_GETVARGV = 29,
  _OP_NEWTABLE = 30,
  _OP_NEWARRAY = 31,
  _OP_APPENDARRAY = 32,
  _OP_GETPARENT = 33,
  _OP_COMPARITH = 34,
  _OP_COMPARITHL = 35,
  _OP_INC = 36,
  _OP_INCL = 37,
  _OP_PINC = 38,
  _OP_PINCL = 39,
  _OP_CMP = 40,
  _OP_EXISTS = 41,
  _OP_INSTANCEOF = 42,
  _OP_AND = 43,
  _OP_OR = 44,
  _OP_NEG = 45,
  _OP_NOT = 46,
  _OP_BWNOT = 47,
  _OP_CLOSURE = 48,
  _OP_YIELD = 49,
  _OP_RESUME = 50,
  _OP_FOREACH = 51,
  _OP_POSTFOREACH = 52,
  _OP_DELEGATE = 53,
  _OP_CLONE = 54,
  _OP_TYPEOF = 55,
  _OP_PUSHTRAP = 56,
  _OP_POPTRAP = 57,
  _OP_THROW = 58,
  _OP_CLASS = 59,
  _OP_NEWSLOTA = 60,
};

constexpr int kOpcodeCount = 61;

// Laid out as it is stored in memory and in closure streams (little-endian).
struct Instruction {
  int32_t arg1 = 0;
  uint8_t op = _OP_LINE;
  uint8_t arg0 = 0;
  uint8_t arg2 = 0;
  uint8_t arg3 = 0;
};
static_assert(sizeof(Instruction) == 8, "instructions are 8-byte records");
