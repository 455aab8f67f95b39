// Reading and writing closure streams.
//
// Layout: the tag FA FA, then one prototype; a prototype is its two names,
// eight counts, the arrays those counts size, its nested prototypes, its stack
// size and a flags word. Every integer is little-endian and there is no
// padding. The stream has no checks of its own, so the reader trusts nothing:
// counts and lengths only bound how much it asks the read function for, and it
// never reserves memory for bytes that have not arrived yet.
#include "stream/ClosureStream.h"

#include "stream/VerifyDraft.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Written and checked low byte first; both bytes are equal.
constexpr uint16_t kStreamTag = 0xFAFA;

// The only object tags the writer emits and the reader accepts; the reader rejects any other word,
// naming its type through typeNameOfTag.
constexpr uint32_t kTagNull = 0x01000001;
constexpr uint32_t kTagInteger = 0x05000002;
constexpr uint32_t kTagFloat = 0x05000004;
constexpr uint32_t kTagString = 0x08000010;
constexpr uint32_t kTagUserdata = 0x0A000080;

// Bits of the flags word that ends each prototype; all other bits are ignored on reading.
constexpr uint32_t kFlagVarParams = 1;
constexpr uint32_t kFlagGenerator = 2;

const char* const kTagIoError = "io error";
const char* const kNotAStream = "invalid stream";
const char* const kShortRead =
    "io error, read function failure, the origin stream could be corrupted/trucated";
const char* const kShortWrite = "io error (write function failure)";

// Long payloads and arrays arrive in pieces of at most this many bytes, so a
// corrupt length costs no more memory than the bytes actually delivered.
constexpr size_t kReadPiece = 64 * 1024;

// The names the object type values have in error messages. Values that are
// no type have no name; the message then shows what a C library prints for a
// missing string.
const char* typeNameOfTag(uint32_t tag) {
  switch (tag) {
    case 0x01000001: return "null";
    case 0x05000002: return "integer";
    case 0x05000004: return "float";
    case 0x01000008: return "bool";
    case 0x08000010: return "string";
    case 0x0A000020: return "table";
    case 0x08000040: return "array";
    case 0x0A000080: return "userdata";
    case 0x08000100: return "function";
    case 0x08000200: return "function";
    case 0x08000400: return "generator";
    case 0x00000800: return "userdata";
    case 0x08001000: return "thread";
    case 0x08002000: return "function";
    case 0x08004000: return "class";
    case 0x0A008000: return "instance";
    case 0x08010000: return "weakref";
    default: return "(null)";
  }
}

// Appends the low byte first, so 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

// The inverse of putU32: p must point at four readable bytes.
uint32_t getU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---------------------------------------------------------------------------
// Writing

class StreamWriter {
 public:
  StreamWriter(SQWRITEFUNC write, SQUserPointer user, std::string& error)
      : write_(write), user_(user), error_(error) {}

  // Every piece goes out in one call, even an empty one: the host's write
  // function sees each array whole.
  bool put(const void* bytes, size_t count) {
    SQInteger n = SQInteger(count);
    // A write function that reports any count other than the full one, a partial write included,
    // fails the whole stream.
    if (write_(user_, const_cast<void*>(bytes), n) != n) return fail(kShortWrite);
    return true;
  }

  bool put(const std::vector<uint8_t>& bytes) { return put(bytes.data(), bytes.size()); }

  bool putWord(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return put(b, 4);
  }

  bool putCount(size_t count) { return putWord(uint32_t(count)); }

  bool tag() {
    uint8_t b[2] = {uint8_t(kStreamTag), uint8_t(kStreamTag >> 8)};
    // A failed tag write reports the plain "io error", not the write-function message.
    if (write_(user_, b, 2) != 2) return fail(kTagIoError);
    return true;
  }

  bool value(const DraftValue& v) {
    switch (v.kind) {
      case DraftValue::Kind::Null:
        return putWord(kTagNull);
      case DraftValue::Kind::Integer:
        return putWord(kTagInteger) && putWord(uint32_t(v.integer));
      case DraftValue::Kind::Float: {
        uint32_t bits;
        // The four bytes of the float are copied as they are, and the reader copies them back the
        // same way.
        std::memcpy(&bits, &v.real, 4);
        return putWord(kTagFloat) && putWord(bits);
      }
      case DraftValue::Kind::String:
        return putWord(kTagString) && putCount(v.bytes.size()) && put(v.bytes.data(), v.bytes.size());
      case DraftValue::Kind::Userdata:
        return putWord(kTagUserdata) && putCount(v.bytes.size()) &&
               put(v.bytes.data(), v.bytes.size());
      case DraftValue::Kind::Object:
        break;
    }
    // An Object value cannot be written; its `bytes` hold the type name shown in the message.
    return fail("cannot serialize a " + v.bytes);
  }

  bool function(const FunctionDraft& f) {
    if (!value(f.sourceName) || !value(f.name)) return false;
    // All eight counts go out before any array, in this order, which the reader's order must match
    // exactly.
    const size_t counts[] = {f.literals.size(), f.parameters.size(), f.outers.size(),
                             f.locals.size(),   f.lines.size(),      f.defaultParameters.size(),
                             f.instructions.size(), f.functions.size()};
    for (size_t c : counts)
      if (!putCount(c)) return false;
    for (const DraftValue& v : f.literals)
      if (!value(v)) return false;
    for (const DraftValue& v : f.parameters)
      if (!value(v)) return false;
    for (const DraftOuter& o : f.outers)
      if (!putWord(uint32_t(o.kind)) || !value(o.source) || !value(o.name)) return false;
    for (const DraftLocal& l : f.locals) {
      if (!value(l.name) || !putWord(l.position) || !putWord(l.firstInstruction) ||
          !putWord(l.lastInstruction))
        return false;
    }
    // Lines, defaults and instructions are packed into this buffer first so that each array is a
    // single put; the buffer is cleared between arrays.
    std::vector<uint8_t> packed;
    packed.reserve(f.lines.size() * 8);
    for (const DraftLine& l : f.lines) {
      // Each line record is 8 bytes: the line number, then the instruction index.
      putU32(packed, uint32_t(l.line));
      putU32(packed, uint32_t(l.instruction));
    }
    if (!put(packed)) return false;
    packed.clear();
    for (int32_t slot : f.defaultParameters) putU32(packed, uint32_t(slot));
    if (!put(packed)) return false;
    packed.clear();
    packed.reserve(f.instructions.size() * 8);
    // Each instruction is 8 bytes: arg1 as a little-endian word, then op, arg0, arg2 and arg3 one
    // byte each; op 10, arg0 1, arg1 5, arg2 0, arg3 0 becomes 05 00 00 00 0A 01 00 00.
    for (const Instruction& i : f.instructions) {
      putU32(packed, uint32_t(i.arg1));
      packed.push_back(i.op);
      packed.push_back(i.arg0);
      packed.push_back(i.arg2);
      packed.push_back(i.arg3);
    }
    if (!put(packed)) return false;
    // Nested prototypes follow the packed arrays depth-first, before this prototype's stack size
    // and flags.
    for (const auto& nested : f.functions)
      if (!function(*nested)) return false;
    // A generator with variable parameters gets 2 | 1 = 3.
    uint32_t flags = (f.generator ? kFlagGenerator : 0) | (f.varParams ? kFlagVarParams : 0);
    return putWord(uint32_t(f.stackSize)) && putWord(flags);
  }

 private:
  // Records the message in the caller's string and returns false, so the steps can be chained with
  // && and stop at the first failure.
  bool fail(const std::string& message) {
    error_ = message;
    return false;
  }

  SQWRITEFUNC write_;
  SQUserPointer user_;
  // A reference to the caller's string, which must outlive the writer.
  std::string& error_;
};

// ---------------------------------------------------------------------------
// Reading

class StreamReader {
 public:
  StreamReader(SQREADFUNC read, SQUserPointer user, std::string& error)
      : read_(read), user_(user), error_(error) {}

  // Zero-byte reads are never made: hosts may treat them as failures.
  bool take(void* into, size_t count) {
    if (count == 0) return true;
    SQInteger n = SQInteger(count);
    // A short read of any size fails; there is no retry.
    if (read_(user_, into, n) != n) return fail(kShortRead);
    return true;
  }

  bool takeWord(uint32_t& v) {
    uint8_t b[4];
    if (!take(b, 4)) return false;
    v = getU32(b);
    return true;
  }

  bool takeInt(int32_t& v) {
    uint32_t u;
    if (!takeWord(u)) return false;
    // The word is taken as signed, so 0xFFFFFFFF becomes -1.
    v = int32_t(u);
    return true;
  }

  // A count or length; a negative one can only come from a corrupt stream.
  bool takeCount(int32_t& v) {
    if (!takeInt(v)) return false;
    // A negative count reports the same short-read message as a truncated stream.
    if (v < 0) return fail(kShortRead);
    return true;
  }

  bool takeBytes(std::string& out, int32_t length) {
    out.clear();
    // Length 150000 is read as 65536, 65536, then 18928 bytes, and the string grows only before
    // each read; length 0 makes no read and leaves the string empty.
    size_t left = size_t(length);
    while (left > 0) {
      size_t piece = std::min(left, kReadPiece);
      size_t at = out.size();
      out.resize(at + piece);
      if (!take(out.data() + at, piece)) return false;
      left -= piece;
    }
    return true;
  }

  // `count` fixed-size records, decoded by `decode` as they arrive.
  template <typename Decode>
  bool takeRecords(int32_t count, size_t recordSize, Decode decode) {
    size_t left = size_t(count);
    // 8192 records per read for 8-byte records, 16384 for 4-byte ones; each piece is decoded as
    // soon as it lands, and the one buffer is reused.
    const size_t perPiece = kReadPiece / recordSize;
    std::vector<uint8_t> piece;
    while (left > 0) {
      size_t n = std::min(left, perPiece);
      piece.resize(n * recordSize);
      if (!take(piece.data(), piece.size())) return false;
      for (size_t i = 0; i < n; i++) decode(piece.data() + i * recordSize);
      left -= n;
    }
    return true;
  }

  bool tag() {
    uint8_t b[2];
    if (read_(user_, b, 2) != 2) return fail(kTagIoError);
    // The two bytes are joined low byte first and compared with the tag; a wrong tag is "invalid
    // stream", a failed read "io error".
    if ((b[0] | b[1] << 8) != kStreamTag) return fail(kNotAStream);
    return true;
  }

  bool value(DraftValue& v) {
    uint32_t tag;
    if (!takeWord(tag)) return false;
    // The value is reset first, so a null tag needs no payload and leaves v as DraftValue() makes
    // it.
    v = DraftValue();
    switch (tag) {
      case kTagNull:
        return true;
      case kTagInteger:
        v.kind = DraftValue::Kind::Integer;
        return takeInt(v.integer);
      case kTagFloat: {
        uint32_t bits;
        if (!takeWord(bits)) return false;
        v.kind = DraftValue::Kind::Float;
        std::memcpy(&v.real, &bits, 4);
        return true;
      }
      case kTagString:
      case kTagUserdata: {
        int32_t length;
        if (!takeCount(length)) return false;
        // Strings and userdata share the same length-prefixed layout; only the kind differs.
        v.kind = tag == kTagString ? DraftValue::Kind::String : DraftValue::Kind::Userdata;
        return takeBytes(v.bytes, length);
      }
      default:
        // Real type tags other than the five accepted ones are rejected here too, with their type
        // name in the message.
        return fail(std::string("cannot serialize a ") + typeNameOfTag(tag));
    }
  }

  // Grows `into` one element at a time, so a count larger than the stream
  // fails on the short read rather than on a huge reservation.
  template <typename T, typename ReadOne>
  bool takeEach(int32_t count, std::vector<T>& into, ReadOne readOne) {
    for (int32_t i = 0; i < count; i++) {
      T element{};
      if (!readOne(element)) return false;
      into.push_back(std::move(element));
    }
    return true;
  }

  std::unique_ptr<FunctionDraft> function(int depth) {
    // Bounds the recursion over nested prototypes, so a corrupt stream cannot nest them without
    // end; going too deep reports the short-read message.
    if (depth > kMaxDraftNesting) {
      fail(kShortRead);
      return nullptr;
    }
    auto f = std::make_unique<FunctionDraft>();
    if (!value(f->sourceName) || !value(f->name)) return nullptr;
    int32_t literals, parameters, outers, locals, lines, defaults, instructions, functions;
    // Same order as the writer's counts; the first negative or missing count stops the read.
    for (int32_t* count : {&literals, &parameters, &outers, &locals, &lines, &defaults,
                           &instructions, &functions})
      if (!takeCount(*count)) return nullptr;

    auto readValue = [this](DraftValue& v) { return value(v); };
    if (!takeEach(literals, f->literals, readValue)) return nullptr;
    if (!takeEach(parameters, f->parameters, readValue)) return nullptr;
    if (!takeEach(outers, f->outers, [this](DraftOuter& o) {
          uint32_t kind;
          if (!takeWord(kind)) return false;
          // Any word becomes an OuterKind here; verifyDraft, run by mainFunction, is what rejects
          // an unknown kind.
          o.kind = OuterKind(kind);
          return value(o.source) && value(o.name);
        }))
      return nullptr;
    if (!takeEach(locals, f->locals, [this](DraftLocal& l) {
          return value(l.name) && takeWord(l.position) && takeWord(l.firstInstruction) &&
                 takeWord(l.lastInstruction);
        }))
      return nullptr;
    if (!takeRecords(lines, 8, [&](const uint8_t* p) {
          f->lines.push_back({int32_t(getU32(p)), int32_t(getU32(p + 4))});
        }))
      return nullptr;
    if (!takeRecords(defaults, 4,
                     [&](const uint8_t* p) { f->defaultParameters.push_back(int32_t(getU32(p))); }))
      return nullptr;
    // Decodes the writer's 8-byte instruction layout field by field.
    if (!takeRecords(instructions, 8, [&](const uint8_t* p) {
          Instruction i;
          i.arg1 = int32_t(getU32(p));
          i.op = p[4];
          i.arg0 = p[5];
          i.arg2 = p[6];
          i.arg3 = p[7];
          f->instructions.push_back(i);
        }))
      return nullptr;
    // On any failure the partly built prototype, with every nested one already read, is freed when
    // the function returns.
    for (int32_t i = 0; i < functions; i++) {
      auto nested = function(depth + 1);
      if (!nested) return nullptr;
      f->functions.push_back(std::move(nested));
    }
    uint32_t flags;
    // The stack size is read as a signed word; verifyDraft later checks it against the parameters
    // and its upper limit.
    if (!takeInt(f->stackSize) || !takeWord(flags)) return nullptr;
    f->varParams = (flags & kFlagVarParams) != 0;
    f->generator = (flags & kFlagGenerator) != 0;
    return f;
  }

  // The whole prototype tree, then the check that makes it safe to run.
  std::unique_ptr<FunctionDraft> mainFunction() {
    auto main = function(0);
    if (!main) return nullptr;
    // verifyDraft gets no place for its reason, so a rejected tree reports only the short-read
    // message.
    if (!verifyDraft(*main)) {
      fail(kShortRead);
      return nullptr;
    }
    return main;
  }

 private:
  bool fail(const std::string& message) {
    error_ = message;
    return false;
  }

  SQREADFUNC read_;
  SQUserPointer user_;
  std::string& error_;
};

}  // namespace

bool writeClosureStream(const FunctionDraft& main, SQWRITEFUNC write, SQUserPointer user,
                        std::string& error) {
  StreamWriter out(write, user, error);
  // The prototype is written only when the tag went out.
  return out.tag() && out.function(main);
}

std::unique_ptr<FunctionDraft> readClosureStream(SQREADFUNC read, SQUserPointer user,
                                                 std::string& error) {
  StreamReader in(read, user, error);
  // Without a valid tag nothing more is read from the stream.
  if (!in.tag()) return nullptr;
  return in.mainFunction();
}

bool writeFunctionDraft(const FunctionDraft& function, SQWRITEFUNC write, SQUserPointer user,
                        std::string& error) {
  return StreamWriter(write, user, error).function(function);
}

std::unique_ptr<FunctionDraft> readFunctionDraft(SQREADFUNC read, SQUserPointer user,
                                                 std::string& error) {
  // The prototype is checked as a main function with no parent, so the slots of its default and
  // outer values are checked only for form.
  return StreamReader(read, user, error).mainFunction();
}

bool WriteObject(const DraftValue& value, SQWRITEFUNC write, SQUserPointer user,
                 std::string& error) {
  return StreamWriter(write, user, error).value(value);
}

bool ReadObject(DraftValue& value, SQREADFUNC read, SQUserPointer user, std::string& error) {
  // Reads one tagged value with no verification; on failure `value` may hold a partly read
  // payload.
  return StreamReader(read, user, error).value(value);
}
