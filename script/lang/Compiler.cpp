/*
 * Compiles script source in a single pass: recursive-descent parsing reads tokens from lex_ and
 * emits instructions straight into the SQFuncState of the function being compiled, with no syntax
 * tree. Each expression leaves its result on that state's operand stack (freshOperand,
 * popOperand). access_ records whether that result is a plain value, a local slot, or a field
 * still held as object and key, so a following assignment, call or step can write through it.
 * Forward jumps are emitted with placeholder offsets and patched with setArg once the target is
 * known, and break and continue jumps wait in per-loop scopes. Nested functions compile in their
 * own SQFuncState while fs_ points at it, and raise records an error and throws CompileAbort,
 * which compile turns into a null result.
 */
#include "lang/Compiler.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Deeply nested source ends in an error instead of exhausting the stack.
constexpr int kMaxNesting = 600;

// Second operand of BITW and CMP.
enum : int { kBitAnd = 0, kBitOr = 2, kBitXor = 3, kShiftLeft = 4, kShiftRight = 5, kUShiftRight = 6 };
enum : int { kGreater = 0, kGreaterEq = 2, kLess = 3, kLessEq = 4 };
// Flag bits of NEWSLOTA's first argument; a static member with attributes gets 3.
enum : int { kSlotHasAttributes = 1, kSlotIsStatic = 2 };
// Used as the RETURN operand of a function that returns nothing.
constexpr int kNoValue = 0xFF;

// Callback handed to the lexer in compile, with this compiler as its user pointer. It only records
// the message and the lexer's current position.
void reportLexError(SQCompiler* compiler, const char* message) {
  if (compiler) compiler->noteError(message);
}

// Copies the float's bit pattern into an integer so LOADFLOAT can carry it as an instruction
// argument; memcpy avoids reading the float through an int pointer.
int32_t floatBits(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

// Counts parse depth while one recursive parse call runs. When the limit trips, raise throws from
// the constructor, so this guard's destructor never runs; the whole compilation is abandoned at
// that point.
class SQCompiler::Nesting {
 public:
  explicit Nesting(SQCompiler& c) : c_(c) {
    if (++c_.depth_ > kMaxNesting) c_.raise("script nested too deeply");
  }
  ~Nesting() { --c_.depth_; }

 private:
  SQCompiler& c_;
};

std::unique_ptr<FunctionDraft> compileScript(SQLEXREADFUNC read, SQUserPointer user,
                                             const char* sourceName, bool debugInfo,
                                             ConstantScope& constants, CompileError& error) {
  SQCompiler compiler(read, user, sourceName, debugInfo, constants);
  return compiler.compile(error);
}

// A null source name becomes empty text.
SQCompiler::SQCompiler(SQLEXREADFUNC read, SQUserPointer user, const char* sourceName,
                       bool debugInfo, ConstantScope& constants)
    : _sourcename(sourceName ? sourceName : ""),
      read_(read),
      user_(user),
      constants_(constants),
      debugInfo_(debugInfo) {}

void SQCompiler::SetSourceName(const char* text) { _sourcename = text; }

void SQCompiler::noteError(const char* message) {
  error_.message = message;
  error_.source = _sourcename;
  error_.line = lex_._currentline;
  error_.column = lex_.column;
}

// Formats into a 256-byte buffer first and formats again only when the text did not fit. For a
// 300-character message vsnprintf reports 300, so the string grows to 301 for the terminator and
// is trimmed back to 300. The first pass works on a va_copy because formatting consumes the list,
// which the second pass still needs. It ends by throwing CompileAbort.
void SQCompiler::raise(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char small[256];
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  std::string text;
  if (length >= static_cast<int>(sizeof small)) {
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
  } else {
    text = small;
  }
  va_end(args);
  noteError(text.c_str());
  throw CompileAbort{};
}

// Slot 0 of main is this, and base is the slot count after it, so the first closeSlotsFrom
// releases only the locals the script declared. The loop runs while the lexer returns a positive
// token, and a statement that ended with '}' needs no separator. Both handlers clear fs_, which
// would otherwise point at the main state destroyed by unwinding, and hand back the error recorded
// by noteError.
std::unique_ptr<FunctionDraft> SQCompiler::compile(CompileError& error) {
  try {
    lex_.Init(read_, user_, reportLexError, this);
    SQFuncState main(nullptr, *this);
    fs_ = &main;
    main.draft().name = DraftValue::ofString("main");
    main.declareParameter("this");
    main.draft().sourceName = DraftValue::ofString(_sourcename);
    const int base = main.slotCount();
    next();
    while (token_ > 0) {
      parseStatement();
      if (lex_.tokenBefore != '}') endStatement();
    }
    main.closeSlotsFrom(base);
    main.markLine(lex_._currentline, debugInfo_, true);
    main.emit(_OP_RETURN, kNoValue);
    main.closeSlotsFrom(0);
    fs_ = nullptr;
    return main.finish();
  } catch (const CompileAbort&) {
    fs_ = nullptr;
    error = error_;
    return nullptr;
  } catch (const std::bad_alloc&) {
    // A huge embedded file, most likely.
    fs_ = nullptr;
    // Records the lexer's position at the moment memory ran out, replacing any earlier message.
    noteError("out of memory");
    error = error_;
    return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Tokens

DraftValue SQCompiler::expect(SQInteger wanted) {
  // Where an identifier is wanted, the constructor keyword is accepted too, so it can name a
  // member or a function. Codes above 255 are named tokens and print by name; smaller codes are
  // single characters and print as such.
  if (token_ != wanted && !(wanted == tok::Identifier && token_ == tok::Constructor)) {
    if (wanted > 255) {
      const char* name;
      switch (wanted) {
        case tok::Identifier: name = "IDENTIFIER"; break;
        case tok::StringLiteral: name = "STRING_LITERAL"; break;
        case tok::Integer: name = "INTEGER"; break;
        case tok::Float: name = "FLOAT"; break;
        default:
          name = SQLexer::keywordText(wanted);
          if (!name) name = "?";
      }
      raise("expected '%s'", name);
    }
    raise("expected '%c'", static_cast<int>(wanted));
  }
  // Literal tokens hand back their value, and any other expected token yields a default
  // DraftValue. Either way the token is consumed.
  DraftValue value;
  switch (wanted) {
    case tok::Identifier:
    case tok::StringLiteral: value = DraftValue::ofString(lex_._longstr); break;
    case tok::Integer: value = DraftValue::ofInteger(lex_._nvalue); break;
    case tok::Float: value = DraftValue::ofFloat(lex_.floatValue); break;
    default: break;
  }
  next();
  return value;
}

// Reads a literal for const and enum values, optionally negated. For -5 the '-' is consumed in its
// case and the number by the next() after the switch. 0u - 5u wraps to 4294967291, which reads
// back as -5 in int32 without signed overflow.
DraftValue SQCompiler::expectScalar() {
  DraftValue value;
  switch (token_) {
    case tok::Integer: value = DraftValue::ofInteger(lex_._nvalue); break;
    case tok::Float: value = DraftValue::ofFloat(lex_.floatValue); break;
    case tok::StringLiteral: value = DraftValue::ofString(lex_._longstr); break;
    case '-':
      next();
      if (token_ == tok::Integer)
        value = DraftValue::ofInteger(static_cast<int32_t>(0u - static_cast<uint32_t>(lex_._nvalue)));
      else if (token_ == tok::Float)
        value = DraftValue::ofFloat(-lex_.floatValue);
      else
        raise("scalar expected : integer,float");
      break;
    default:
      raise("scalar expected : integer,float or string");
  }
  next();
  return value;
}

// A statement ends at a `;`, a line break, a `}` or the end of the input.
bool SQCompiler::atStatementEnd() const {
  return lex_.tokenBefore == '\n' || token_ == tok::End || token_ == '}' || token_ == ';';
}

// Only a ';' is consumed; a line break, a '}' or the end of input is left for the caller.
void SQCompiler::endStatement() {
  if (token_ == ';') {
    next();
    return;
  }
  if (!atStatementEnd()) raise("end of statement expected (; or lf)");
}

// Whether the field just named is read now, or left as object and key for
// an assignment, a call or an increment that follows.
bool SQCompiler::wantsValue() const {
  // With keepLastKey set, as writableOperand does, a field stays unread unless another '.' or '['
  // follows, so in ++a.b.c only c remains as object and key.
  switch (token_) {
    case tok::PlusPlus: case tok::MinusMinus:
      // On the next line they start a new expression instead.
      if (lex_.tokenBefore == '\n') return !access_.keepLastKey;
      return false;
    case '=': case '(': case tok::NewSlot:
    case tok::PlusEq: case tok::MinusEq: case tok::MulEq: case tok::DivEq: case tok::ModEq:
      return false;
    default:
      return !access_.keepLastKey || token_ == '.' || token_ == '[';
  }
}

// ---------------------------------------------------------------------------
// Statements

void SQCompiler::parseStatement() {
  // Statements and expressions share this depth count, so deep blocks and deep expressions add up
  // toward one limit. Each statement first marks its source line for the debug hook.
  Nesting guard(*this);
  fs_->markLine(lex_._currentline, debugInfo_, false);
  switch (token_) {
    case ';': next(); break;
    case tok::If: parseIf(); break;
    case tok::While: parseWhile(); break;
    case tok::Do: parseDoWhile(); break;
    case tok::For: parseFor(); break;
    case tok::Foreach: parseForeach(); break;
    case tok::Switch: parseSwitch(); break;
    case tok::Var: parseVar(); break;
    case tok::Return:
    case tok::Yield: parseReturnOrYield(); break;
    case tok::Break: parseJump(true); break;
    case tok::Continue: parseJump(false); break;
    case tok::Function: parseFunctionDefinition(); break;
    case tok::Class: parseClassDefinition(); break;
    case tok::Enum: parseEnum(); break;
    case tok::Try: parseTry(); break;
    case tok::Const: parseConst(); break;
    // Locals declared inside the braces are released when the block closes; parseStatements stops
    // at the '}' that expect then consumes.
    case '{': {
      const int base = fs_->slotCount();
      next();
      parseStatements();
      expect('}');
      fs_->closeSlotsFrom(base);
      break;
    }
    case tok::Throw:
      next();
      commaList();
      fs_->emit(_OP_THROW, fs_->popOperand());
      break;
    // An expression statement discards its result operand.
    default:
      commaList();
      fs_->popOperand();
      break;
  }
  fs_->blockMerging();
}

void SQCompiler::parseStatements() {
  // The loop also stops at case and default, so a switch body ends at the next label. A statement
  // ending in '}' or ';' needs no further separator.
  while (token_ != '}' && token_ != tok::Default && token_ != tok::Case) {
    parseStatement();
    if (lex_.tokenBefore != '}' && lex_.tokenBefore != ';') endStatement();
  }
}

void SQCompiler::parseReturnOrYield() {
  // A single yield anywhere in the body marks the function as a generator.
  const bool isReturn = token_ == tok::Return;
  const uint8_t op = isReturn ? _OP_RETURN : _OP_YIELD;
  if (!isReturn) fs_->draft().generator = true;
  next();
  if (!atStatementEnd()) {
    const int start = fs_->lastIndex() + 1;
    commaList();
    // POPTRAP comes after the value is computed, so an error while computing it still reaches the
    // enclosing catch; trapDepth counts the try blocks the return leaves.
    if (isReturn && fs_->trapDepth > 0) fs_->emit(_OP_POPTRAP, fs_->trapDepth, 0);
    fs_->returnFrom = start;
    const int value = fs_->popOperand();
    fs_->emit(op, 1, value);
  } else {
    if (isReturn && fs_->trapDepth > 0) fs_->emit(_OP_POPTRAP, fs_->trapDepth, 0);
    fs_->returnFrom = -1;
    fs_->emit(op, kNoValue);
  }
}

void SQCompiler::parseJump(bool isBreak) {
  // break and continue each use the innermost scope of their kind, so a break inside a switch
  // leaves the switch while a continue there reaches the enclosing loop. The POPTRAP count is the
  // number of try blocks opened since that scope began, kept by parseTry. The -1234 offset is
  // overwritten by patchJumps.
  auto& scopes = isBreak ? fs_->breakScopes : fs_->continueScopes;
  if (scopes.empty())
    raise(isBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
  if (scopes.back().traps > 0) fs_->emit(_OP_POPTRAP, scopes.back().traps, 0);
  fs_->emit(_OP_JMP, 0, -1234);
  scopes.back().jumps.push_back(fs_->lastIndex());
  next();
}

void SQCompiler::beginLoop() {
  fs_->breakScopes.emplace_back();
  fs_->continueScopes.emplace_back();
}

// Points pending break or continue jumps at the instruction after `before`.
void SQCompiler::patchJumps(const std::vector<int>& jumps, int before) {
  // Offsets count from the instruction after the jump: a jump at 10 with before at 20 gets 10 and
  // lands at 21. All four arguments are rewritten, clearing whatever the placeholder held.
  for (int at : jumps) {
    fs_->setArg(at, 0, 0);
    fs_->setArg(at, 1, before - at);
    fs_->setArg(at, 2, 0);
    fs_->setArg(at, 3, 0);
  }
}

// Continues go to the instruction after `continueTarget`, breaks past the
// loop's last instruction.
void SQCompiler::endLoop(int continueTarget) {
  // Breaks get lastIndex, so they land on the first instruction after the loop.
  patchJumps(fs_->continueScopes.back().jumps, continueTarget);
  patchJumps(fs_->breakScopes.back().jumps, fs_->lastIndex());
  fs_->continueScopes.pop_back();
  fs_->breakScopes.pop_back();
}

// The condition's JZ and, with an else, a JMP over the else branch are emitted with unknown
// offsets and patched once both ends are known.
void SQCompiler::parseIf() {
  next();
  expect('(');
  commaList();
  expect(')');
  fs_->emit(_OP_JZ, fs_->popOperand());
  const int skipThen = fs_->lastIndex();
  int base = fs_->slotCount();
  parseStatement();
  // endStatement is skipped before else, so an else may follow the then-statement directly on the
  // same line.
  if (token_ != '}' && token_ != tok::Else) endStatement();
  fs_->closeSlotsFrom(base);
  const int thenEnd = fs_->lastIndex();
  bool hasElse = false;
  if (token_ == tok::Else) {
    hasElse = true;
    base = fs_->slotCount();
    fs_->emit(_OP_JMP);
    const int skipElse = fs_->lastIndex();
    next();
    parseStatement();
    endStatement();
    fs_->closeSlotsFrom(base);
    fs_->setArg(skipElse, 1, fs_->lastIndex() - skipElse);
  }
  // With an else, the false path must also pass the JMP. A JZ at 5, a then-branch ending at 9 and
  // a JMP at 10 give offset 5, landing at 11, the first else instruction; without an else the
  // offset is 4, landing at 10.
  fs_->setArg(skipThen, 1, thenEnd - skipThen + (hasElse ? 1 : 0));
}

void SQCompiler::parseWhile() {
  // beforeTest is taken before the condition is compiled, so the back jump and continue both rerun
  // the test. The scopes open only after the condition, so break and continue belong to the body.
  const int beforeTest = fs_->lastIndex();
  next();
  expect('(');
  commaList();
  expect(')');
  beginLoop();
  fs_->emit(_OP_JZ, fs_->popOperand());
  const int exitJump = fs_->lastIndex();
  const int base = fs_->slotCount();
  parseStatement();
  fs_->closeSlotsFrom(base);
  // The offset is computed before the JMP exists. With beforeTest 3 and lastIndex 11 it is -9, and
  // the JMP at 12 lands at 12 + 1 - 9 = 4, the first instruction of the test.
  fs_->emit(_OP_JMP, 0, beforeTest - fs_->lastIndex() - 1);
  // The exit JZ lands just past the back jump.
  fs_->setArg(exitJump, 1, fs_->lastIndex() - exitJump);
  endLoop(beforeTest);
}

void SQCompiler::parseDoWhile() {
  next();
  // The JNZ jumps back to the first body instruction while the condition holds; continue is sent
  // to the condition at beforeTest + 1.
  const int beforeBody = fs_->lastIndex();
  const int base = fs_->slotCount();
  beginLoop();
  parseStatement();
  fs_->closeSlotsFrom(base);
  expect(tok::While);
  const int beforeTest = fs_->lastIndex();
  expect('(');
  commaList();
  expect(')');
  const int condition = fs_->popOperand();
  fs_->emit(_OP_JNZ, condition, beforeBody - fs_->lastIndex() - 1);
  endLoop(beforeTest);
}

// The step expression is compiled where it is written, then moved after the
// body.
void SQCompiler::parseFor() {
  next();
  const int base = fs_->slotCount();
  expect('(');
  if (token_ == tok::Var) {
    parseVar();
  } else if (token_ != ';') {
    commaList();
    fs_->popOperand();
  }
  expect(';');
  fs_->blockMerging();
  const int beforeTest = fs_->lastIndex();
  int exitJump = -1;
  if (token_ != ';') {
    commaList();
    fs_->emit(_OP_JZ, fs_->popOperand());
    exitJump = fs_->lastIndex();
  }
  expect(';');
  fs_->blockMerging();
  const int stepStart = fs_->lastIndex() + 1;
  if (token_ != ')') {
    commaList();
    fs_->popOperand();
  }
  expect(')');
  fs_->blockMerging();
  // The step's instructions are cut here and pasted after the body, so a continue patched to
  // beforeStep lands on the step before the loop retests.
  const std::vector<Instruction> stepCode = fs_->cutFrom(stepStart);
  beginLoop();
  parseStatement();
  const int beforeStep = fs_->lastIndex();
  fs_->paste(stepCode);
  // Lands at beforeTest + 1, which is the condition. Without a condition it is the body's start,
  // and there is no exit JZ to patch.
  fs_->emit(_OP_JMP, 0, beforeTest - fs_->lastIndex() - 1, 0);
  if (exitJump >= 0) fs_->setArg(exitJump, 1, fs_->lastIndex() - exitJump);
  // base was taken before the initializer, so a var declared there goes out of scope with the
  // loop.
  fs_->closeSlotsFrom(base);
  endLoop(beforeStep);
}

// Without a key name, the key goes into the hidden local @INDEX@. Key, value and iterator are
// declared in that order, one straight after another, each is nulled, and FOREACH is passed only
// keySlot.
void SQCompiler::parseForeach() {
  next();
  expect('(');
  DraftValue valueName = expect(tok::Identifier);
  DraftValue keyName;
  if (token_ == ',') {
    keyName = std::move(valueName);
    next();
    valueName = expect(tok::Identifier);
  } else {
    keyName = DraftValue::ofString("@INDEX@");
  }
  expect(tok::In);
  const int base = fs_->slotCount();
  parseExpression();
  expect(')');
  const int container = fs_->topOperand();
  const int keySlot = fs_->declareLocal(keyName.bytes);
  fs_->emit(_OP_LOADNULLS, keySlot, 1);
  const int valueSlot = fs_->declareLocal(valueName.bytes);
  fs_->emit(_OP_LOADNULLS, valueSlot, 1);
  const int iteratorSlot = fs_->declareLocal("@ITERATOR@");
  fs_->emit(_OP_LOADNULLS, iteratorSlot, 1);
  const int beforeStep = fs_->lastIndex();
  fs_->emit(_OP_FOREACH, container, 0, keySlot);
  const int stepAt = fs_->lastIndex();
  fs_->emit(_OP_POSTFOREACH, container, 0, keySlot);
  beginLoop();
  parseStatement();
  // The back jump lands on the FOREACH, and so does continue, since endLoop gets stepAt - 1.
  fs_->emit(_OP_JMP, 0, beforeStep - fs_->lastIndex() - 1);
  // FOREACH and POSTFOREACH carry the same offset, measured from the FOREACH to the back jump.
  fs_->setArg(stepAt, 1, fs_->lastIndex() - stepAt);
  fs_->setArg(stepAt + 1, 1, fs_->lastIndex() - stepAt);
  fs_->closeSlotsFrom(base);
  endLoop(stepAt - 1);
  // The container's slot went with the scope; forget its operand too.
  fs_->dropOperand();
}

// The subject stays on the operand stack through every case and is popped after the closing '}'.
// Only a break scope opens, so continue inside a switch reaches the enclosing loop.
void SQCompiler::parseSwitch() {
  next();
  expect('(');
  commaList();
  expect(')');
  expect('{');
  const int subject = fs_->topOperand();
  bool first = true;
  int toNextTest = -1;
  int skipTest = -1;
  fs_->breakScopes.emplace_back();
  while (token_ == tok::Case) {
    if (!first) {
      // The end of a case body falls through into the next body.
      fs_->emit(_OP_JMP, 0, 0);
      skipTest = fs_->lastIndex();
      // The previous case's failed test lands just past this JMP, on the next case's comparison.
      // The JMP itself, reached by falling out of the previous body, skips that comparison.
      fs_->setArg(toNextTest, 1, fs_->lastIndex() - toNextTest);
    }
    next();
    parseExpression();
    expect(':');
    int test = fs_->popOperand();
    if (fs_->isNamed(test)) {
      // A local variable as the case value keeps its value: the comparison
      // lands in a temporary instead.
      const int value = test;
      test = fs_->freshOperand();
      fs_->popOperand();
      fs_->emit(_OP_EQ, test, value, subject);
    } else {
      // A temporary holding the case value is reused for the comparison result.
      fs_->emit(_OP_EQ, test, test, subject);
    }
    fs_->emit(_OP_JZ, test, 0);
    // The fall-through JMP lands just after this JZ, on the first body instruction.
    if (skipTest != -1) fs_->setArg(skipTest, 1, fs_->lastIndex() - skipTest);
    toNextTest = fs_->lastIndex();
    const int base = fs_->slotCount();
    parseStatements();
    fs_->closeSlotsFrom(base);
    first = false;
  }
  // The last failed test lands on the default body, or past the switch when there is none.
  if (toNextTest != -1) fs_->setArg(toNextTest, 1, fs_->lastIndex() - toNextTest);
  if (token_ == tok::Default) {
    next();
    expect(':');
    const int base = fs_->slotCount();
    parseStatements();
    fs_->closeSlotsFrom(base);
  }
  expect('}');
  fs_->popOperand();
  patchJumps(fs_->breakScopes.back().jumps, fs_->lastIndex());
  fs_->breakScopes.pop_back();
}

// `var a = 1, b` or `var function f() {}`; each name comes into scope after
// its initial value.
void SQCompiler::parseVar() {
  next();
  if (token_ == tok::Function) {
    next();
    const DraftValue name = expect(tok::Identifier);
    expect('(');
    CreateFunction(name);
    emitClosure();
    fs_->popOperand();
    // The name is declared only after CreateFunction, so inside its own body the name does not
    // resolve to this local.
    fs_->declareLocal(name.bytes);
    return;
  }
  for (;;) {
    const DraftValue name = expect(tok::Identifier);
    if (token_ == '=') {
      next();
      parseExpression();
      const int source = fs_->popOperand();
      // The value goes into the next free slot, which declareLocal then names. When the expression
      // already ended there, no MOVE is needed.
      const int slot = fs_->freshOperand();
      if (slot != source) fs_->emit(_OP_MOVE, slot, source);
    } else {
      fs_->emit(_OP_LOADNULLS, fs_->freshOperand(), 1);
    }
    fs_->popOperand();
    fs_->declareLocal(name.bytes);
    if (token_ != ',') break;
    next();
  }
}

// The target is a field of this: function a::b::c() reads this.a and then its b with GET, and
// stores the closure into that object's slot c with NEWSLOT. The function takes the last name, c.
void SQCompiler::parseFunctionDefinition() {
  next();
  DraftValue name = expect(tok::Identifier);
  fs_->pushOperand(0);
  const int key = fs_->freshOperand();
  fs_->emit(_OP_LOAD, key, fs_->GetConstant(name));
  if (token_ == tok::DoubleColon) fetchWith(_OP_GET);
  while (token_ == tok::DoubleColon) {
    next();
    name = expect(tok::Identifier);
    const int nextKey = fs_->freshOperand();
    fs_->emit(_OP_LOAD, nextKey, fs_->GetConstant(name));
    if (token_ == tok::DoubleColon) fetchWith(_OP_GET);
  }
  expect('(');
  CreateFunction(name);
  emitClosure();
  storeThrough(_OP_NEWSLOT);
  fs_->popOperand();
}

// The operand of an operation that writes through it (a prefix step,
// `delete`, a class name): its last field is left as object and key.
SQCompiler::Access SQCompiler::writableOperand() {
  next();
  const Access outer = access_;
  access_ = Access{};
  access_.keepLastKey = true;
  postfixChain();
  const Access target = access_;
  access_ = outer;
  return target;
}

// A bare name that is not a local resolves to a field of this, so class Foo creates this.Foo; a
// local name is refused.
void SQCompiler::parseClassDefinition() {
  const Access target = writableOperand();
  if (target.kind == Access::Kind::Value) raise("invalid class name");
  if (target.kind != Access::Kind::Field)
    raise("cannot create a class in a local with the syntax(class <local>)");
  classBody();
  storeThrough(_OP_NEWSLOT);
  fs_->popOperand();
}

// Enums exist only at compile time: the members go to the constant scope and no instruction is
// emitted. Commas are optional. The counter moves only for members without a value, so enum E { A,
// B = 10, C } gives A 0, B 10 and C 1. Unsigned addition lets it wrap past the int32 maximum
// without overflow.
void SQCompiler::parseEnum() {
  next();
  const DraftValue name = expect(tok::Identifier);
  expect('{');
  std::vector<std::pair<std::string, DraftValue>> members;
  int32_t counter = 0;
  while (token_ != '}') {
    const DraftValue key = expect(tok::Identifier);
    DraftValue value;
    if (token_ == '=') {
      next();
      value = expectScalar();
    } else {
      value = DraftValue::ofInteger(counter);
      counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    }
    // A repeated member keeps its place and takes the later value.
    bool replaced = false;
    for (auto& m : members) {
      if (m.first == key.bytes) {
        m.second = value;
        replaced = true;
        break;
      }
    }
    if (!replaced) members.emplace_back(key.bytes, std::move(value));
    if (token_ == ',') next();
  }
  constants_.defineTable(name.bytes, members);
  // Consumes the closing '}'.
  next();
}

// The value must be a literal, and the constant applies to code compiled after it, in this and
// later compilations.
void SQCompiler::parseConst() {
  next();
  const DraftValue name = expect(tok::Identifier);
  expect('=');
  const DraftValue value = expectScalar();
  endStatement();
  constants_.defineValue(name.bytes, value);
}

// PUSHTRAP's catch slot and offset are unknown until the catch is reached, so both are patched
// later. countTraps also updates the innermost break and continue scopes, so a break, continue or
// return inside the try pops this trap first.
void SQCompiler::parseTry() {
  next();
  fs_->emit(_OP_PUSHTRAP, 0, 0);
  const int trapAt = fs_->lastIndex();
  auto countTraps = [this](int delta) {
    fs_->trapDepth += delta;
    if (!fs_->breakScopes.empty()) fs_->breakScopes.back().traps += delta;
    if (!fs_->continueScopes.empty()) fs_->continueScopes.back().traps += delta;
  };
  countTraps(1);
  parseStatement();
  countTraps(-1);
  fs_->emit(_OP_POPTRAP, 1, 0);
  fs_->emit(_OP_JMP, 0, 0);
  const int skipCatch = fs_->lastIndex();
  // The catch offset counts to the skip JMP, so a caught error lands on the first instruction
  // after it, the catch code.
  fs_->setArg(trapAt, 1, fs_->lastIndex() - trapAt);
  expect(tok::Catch);
  expect('(');
  const DraftValue name = expect(tok::Identifier);
  expect(')');
  const int base = fs_->slotCount();
  const int caught = fs_->declareLocal(name.bytes);
  // The caught value goes into the catch variable's slot.
  fs_->setArg(trapAt, 0, caught);
  parseStatement();
  // After the catch body, the skip JMP is rewritten to land just past it.
  fs_->setArg(skipCatch, 0, 0);
  fs_->setArg(skipCatch, 1, fs_->lastIndex() - skipCatch);
  fs_->setArg(skipCatch, 2, 0);
  fs_->setArg(skipCatch, 3, 0);
  fs_->closeSlotsFrom(base);
}

// ---------------------------------------------------------------------------
// Functions

void SQCompiler::CreateFunction(const DraftValue& name) {
  // Parameters, defaults and outer names are read while fs_ still points at the enclosing
  // function; only the body compiles with fs_ on child. If raise throws in the body, child is
  // destroyed by unwinding while fs_ still points at it, and compile clears fs_ in its handler.
  Nesting guard(*this);
  SQFuncState child(fs_, *this);
  FunctionDraft& draft = child.draft();
  draft.name = name;
  child.declareParameter("this");
  draft.sourceName = DraftValue::ofString(_sourcename);
  int defaults = 0;
  // Once a parameter has a default, every later one needs one. An ellipsis must come last and
  // cannot follow a default.
  while (token_ != ')') {
    if (token_ == tok::Ellipsis) {
      if (defaults > 0)
        raise("function with default parameters cannot have variable number of parameters");
      draft.varParams = true;
      next();
      if (token_ != ')') raise("expected ')'");
      break;
    }
    const DraftValue parameter = expect(tok::Identifier);
    child.declareParameter(parameter.bytes);
    if (token_ == '=') {
      // Default values are computed by the enclosing function.
      next();
      parseExpression();
      // Each default's operand stays on the enclosing function's stack until ')', with its slot
      // recorded in the draft; the loop after expect pops them all.
      draft.defaultParameters.push_back(fs_->topOperand());
      ++defaults;
    } else if (defaults > 0) {
      raise("expected '='");
    }
    if (token_ == ',') next();
    else if (token_ != ')') raise("expected ')' or ','");
  }
  expect(')');
  for (int i = 0; i < defaults; ++i) fs_->popOperand();
  // An optional ": (a, b)" list declares names the function takes from the enclosing scope.
  if (token_ == ':') {
    next();
    expect('(');
    while (token_ != ')') {
      const DraftValue outer = expect(tok::Identifier);
      child.declareOuter(outer.bytes);
      if (token_ == ',') next();
      else if (token_ != ')') raise("expected ')' or ','");
    }
    next();
  }
  SQFuncState* enclosing = fs_;
  fs_ = &child;
  parseStatement();
  // When a line break precedes the current token, the return is marked with the line before it,
  // the closing line of the body, not the next statement's line.
  child.markLine(lex_.tokenBefore == '\n' ? lex_.lineBeforeToken : lex_._currentline, debugInfo_,
                 true);
  child.emit(_OP_RETURN, kNoValue);
  child.closeSlotsFrom(0);
  fs_ = enclosing;
  // The draft's position in the parent's list is the index emitClosure uses.
  fs_->draft().functions.push_back(child.finish());
}

// A closure over the nested function compiled last, in a new temporary.
void SQCompiler::emitClosure() {
  const int nested = static_cast<int>(fs_->draft().functions.size()) - 1;
  fs_->emit(_OP_CLOSURE, fs_->freshOperand(), nested, 0);
}

void SQCompiler::functionLiteral() {
  next();
  expect('(');
  CreateFunction(DraftValue::null());
  emitClosure();
}

// base and attributes hold operand slots, or -1 when absent. They are popped in reverse order of
// pushing before the class's slot is taken, so the class can reuse their slots.
void SQCompiler::classBody() {
  int base = -1;
  int attributes = -1;
  if (token_ == tok::Extends) {
    next();
    parseExpression();
    base = fs_->topOperand();
  }
  if (token_ == tok::AttrOpen) {
    next();
    fs_->emit(_OP_NEWTABLE, fs_->freshOperand());
    members(',', tok::AttrClose);
    attributes = fs_->topOperand();
  }
  expect('{');
  if (attributes != -1) fs_->popOperand();
  if (base != -1) fs_->popOperand();
  fs_->emit(_OP_CLASS, fs_->freshOperand(), base, attributes);
  members(';', '}');
}

// Members of a table (separated by optional commas), of an attribute table,
// or of a class (optional semicolons; attributes and `static` allowed).
void SQCompiler::members(SQInteger separator, SQInteger terminator) {
  // creator is the instruction that made the container, just emitted by the caller; for tables and
  // attribute tables its second argument is patched with the member count. A member's attribute
  // table is built before its key, so the operands stack as attributes, key, value, and NEWSLOTA
  // writes into the container left on top after they are popped. The separator after each member
  // is optional.
  const int creator = fs_->lastIndex();
  int count = 0;
  while (token_ != terminator) {
    bool hasAttributes = false;
    bool isStatic = false;
    if (separator == ';') {
      if (token_ == tok::AttrOpen) {
        fs_->emit(_OP_NEWTABLE, fs_->freshOperand());
        next();
        members(',', tok::AttrClose);
        hasAttributes = true;
      }
      if (token_ == tok::Static) {
        isStatic = true;
        next();
      }
    }
    switch (token_) {
      case tok::Function:
      case tok::Constructor: {
        const bool named = token_ == tok::Function;
        next();
        // The constructor keyword stands for a member named constructor.
        const DraftValue name = named ? expect(tok::Identifier) : DraftValue::ofString("constructor");
        expect('(');
        const int key = fs_->freshOperand();
        fs_->emit(_OP_LOAD, key, fs_->GetConstant(name));
        CreateFunction(name);
        emitClosure();
        break;
      }
      case '[':
        next();
        commaList();
        expect(']');
        expect('=');
        parseExpression();
        break;
      default: {
        const DraftValue name = expect(tok::Identifier);
        const int key = fs_->freshOperand();
        fs_->emit(_OP_LOAD, key, fs_->GetConstant(name));
        expect('=');
        parseExpression();
      }
    }
    if (token_ == separator) next();
    ++count;
    const int value = fs_->popOperand();
    const int key = fs_->popOperand();
    if (hasAttributes) fs_->popOperand();
    const int flags = (hasAttributes ? kSlotHasAttributes : 0) | (isStatic ? kSlotIsStatic : 0);
    fs_->emit(_OP_NEWSLOTA, flags, fs_->topOperand(), key, value);
  }
  if (separator == ',') fs_->setArg(creator, 1, count);
  next();
}

// ---------------------------------------------------------------------------
// Expressions

void SQCompiler::commaList() {
  // Each earlier value is discarded, and only the last remains as the list's result.
  parseExpression();
  while (token_ == ',') {
    fs_->popOperand();
    next();
    parseExpression();
  }
}

// access_ is reset for this expression and restored afterwards, so the caller's pending target
// survives a nested expression. The assignment target is whatever orLevel left, and recursion
// makes assignment right-associative: a = b = c stores c into b first.
void SQCompiler::parseExpression() {
  Nesting guard(*this);
  const Access outer = access_;
  access_ = Access{};
  orLevel();
  switch (token_) {
    case '=':
    case tok::NewSlot:
    case tok::MinusEq:
    case tok::PlusEq:
    case tok::MulEq:
    case tok::DivEq:
    case tok::ModEq: {
      const SQInteger op = token_;
      const Access target = access_;
      if (target.kind == Access::Kind::Value) raise("can't assign expression");
      next();
      parseExpression();
      assignment(op, target);
      break;
    }
    case '?': {
      next();
      // result is taken right after the condition is popped, and both branches move their values
      // into it.
      fs_->emit(_OP_JZ, fs_->popOperand());
      const int toSecond = fs_->lastIndex();
      const int result = fs_->freshOperand();
      parseExpression();
      const int first = fs_->popOperand();
      if (result != first) fs_->emit(_OP_MOVE, result, first);
      const int firstEnd = fs_->lastIndex();
      fs_->emit(_OP_JMP, 0, 0);
      expect(':');
      const int toEnd = fs_->lastIndex();
      parseExpression();
      const int second = fs_->popOperand();
      if (result != second) fs_->emit(_OP_MOVE, result, second);
      fs_->setArg(toEnd, 1, fs_->lastIndex() - toEnd);
      // The false path skips the first branch and its JMP. With the JZ at 4 and the first branch
      // ending at 8, offset 5 lands at 10, past the JMP at 9.
      fs_->setArg(toSecond, 1, firstEnd - toSecond + 1);
      fs_->blockMerging();
      break;
    }
    default:
      break;
  }
  access_ = outer;
}

// Outer values and constants are readOnly and refuse '=' and '<-'; '<-' only creates fields.
void SQCompiler::assignment(SQInteger op, const Access& target) {
  const bool field = target.kind == Access::Kind::Field;
  switch (op) {
    case tok::NewSlot:
      if (target.readOnly) raise("free variables cannot be modified");
      if (!field) raise("can't 'create' a local slot");
      storeThrough(_OP_NEWSLOT);
      break;
    case '=':
      if (target.readOnly) raise("free variables cannot be modified");
      if (field) {
        storeThrough(_OP_SET);
      } else {
        const int value = fs_->popOperand();
        // A local is assigned by moving the value into its own slot, which stays the expression's
        // result.
        fs_->emit(_OP_MOVE, fs_->topOperand(), value);
      }
      break;
    default: {
      const int oper = op == tok::MinusEq ? '-'
                       : op == tok::PlusEq ? '+'
                       : op == tok::MulEq  ? '*'
                       : op == tok::DivEq  ? '/'
                                           : '%';
      const int value = fs_->popOperand();
      if (field) {
        const int key = fs_->popOperand();
        const int object = fs_->popOperand();
        // COMPARITH packs object and value into one argument, with the object in the high 16 bits:
        // object 3 and value 7 give 196615.
        fs_->emit(_OP_COMPARITH, fs_->freshOperand(), (object << 16) | value, key, oper);
      } else {
        // On an outer value or a constant this changes a copy only.
        const int local = fs_->popOperand();
        fs_->emit(_OP_COMPARITHL, fs_->freshOperand(), local, value, oper);
      }
      break;
    }
  }
}

// `a || b` / `a && b`: the result slot takes a, and b only when a decides
// nothing.
void SQCompiler::shortCircuit(uint8_t op, void (SQCompiler::*rest)()) {
  Nesting guard(*this);
  const int first = fs_->popOperand();
  const int result = fs_->freshOperand();
  // The jump's offset is patched after b is compiled, so when a decides the result, b's code is
  // skipped. Passing orLevel or andLevel as rest makes chains nest to the right.
  fs_->emit(op, result, 0, first, 0);
  const int jump = fs_->lastIndex();
  if (result != first) fs_->emit(_OP_MOVE, result, first);
  next();
  (this->*rest)();
  fs_->blockMerging();
  const int second = fs_->popOperand();
  if (result != second) fs_->emit(_OP_MOVE, result, second);
  fs_->blockMerging();
  fs_->setArg(jump, 1, fs_->lastIndex() - jump);
  // The result is a plain value and cannot be assigned.
  access_.kind = Access::Kind::Value;
  access_.readOnly = false;
}

// The operand stack is last in, first out, so the right operand comes off first. The while loops
// at each level make binary operators left-associative: a - b - c is (a - b) - c.
void SQCompiler::binary(uint8_t op, void (SQCompiler::*operand)(), int extra) {
  next();
  (this->*operand)();
  const int right = fs_->popOperand();
  const int left = fs_->popOperand();
  fs_->emit(op, fs_->freshOperand(), right, left, extra);
  access_.kind = Access::Kind::Value;
  access_.readOnly = false;
}

// Precedence climbs from here: ||, then && with in and instanceof, then |, ^, &, comparisons,
// shifts, + and -, * / %, and last the postfix chain.
void SQCompiler::orLevel() {
  andLevel();
  if (token_ == tok::Or) shortCircuit(_OP_OR, &SQCompiler::orLevel);
}

void SQCompiler::andLevel() {
  bitOrLevel();
  for (;;) {
    switch (token_) {
      case tok::And: shortCircuit(_OP_AND, &SQCompiler::andLevel); break;
      case tok::In: binary(_OP_EXISTS, &SQCompiler::bitOrLevel); break;
      case tok::Instanceof: binary(_OP_INSTANCEOF, &SQCompiler::bitOrLevel); break;
      default: return;
    }
  }
}

void SQCompiler::bitOrLevel() {
  bitXorLevel();
  while (token_ == '|') binary(_OP_BITW, &SQCompiler::bitXorLevel, kBitOr);
}

void SQCompiler::bitXorLevel() {
  bitAndLevel();
  while (token_ == '^') binary(_OP_BITW, &SQCompiler::bitAndLevel, kBitXor);
}

void SQCompiler::bitAndLevel() {
  compareLevel();
  while (token_ == '&') binary(_OP_BITW, &SQCompiler::compareLevel, kBitAnd);
}

void SQCompiler::compareLevel() {
  shiftLevel();
  for (;;) {
    switch (token_) {
      case tok::Eq: binary(_OP_EQ, &SQCompiler::shiftLevel); break;
      case tok::Ne: binary(_OP_NE, &SQCompiler::shiftLevel); break;
      case '>': binary(_OP_CMP, &SQCompiler::shiftLevel, kGreater); break;
      case '<': binary(_OP_CMP, &SQCompiler::shiftLevel, kLess); break;
      case tok::Ge: binary(_OP_CMP, &SQCompiler::shiftLevel, kGreaterEq); break;
      case tok::Le: binary(_OP_CMP, &SQCompiler::shiftLevel, kLessEq); break;
      default: return;
    }
  }
}

void SQCompiler::shiftLevel() {
  addLevel();
  for (;;) {
    switch (token_) {
      case tok::UShiftRight: binary(_OP_BITW, &SQCompiler::addLevel, kUShiftRight); break;
      case tok::ShiftLeft: binary(_OP_BITW, &SQCompiler::addLevel, kShiftLeft); break;
      case tok::ShiftRight: binary(_OP_BITW, &SQCompiler::addLevel, kShiftRight); break;
      default: return;
    }
  }
}

void SQCompiler::addLevel() {
  mulLevel();
  while (token_ == '+' || token_ == '-')
    binary(_OP_ARITH, &SQCompiler::mulLevel, static_cast<int>(token_));
}

void SQCompiler::mulLevel() {
  postfixChain();
  while (token_ == '*' || token_ == '/' || token_ == '%')
    binary(_OP_ARITH, &SQCompiler::postfixChain, static_cast<int>(token_));
}

// Pops the key and then the object, the reverse of their push order, and leaves the result in a
// fresh operand.
void SQCompiler::fetchWith(uint8_t op, int a3) {
  const int key = fs_->popOperand();
  const int object = fs_->popOperand();
  fs_->emit(op, fs_->freshOperand(), object, key, a3);
}

// Expects object, key and value to have been pushed in that order.
void SQCompiler::storeThrough(uint8_t op) {
  const int value = fs_->popOperand();
  const int key = fs_->popOperand();
  const int object = fs_->popOperand();
  fs_->emit(op, fs_->freshOperand(), object, key, value);
}

// A primary expression and its `.name`, `[key]`, `(args)` and postfix
// `++`/`--` parts.
void SQCompiler::postfixChain() {
  // onSlot holds only while the chain is still a bare local or a copied outer value or constant;
  // any field access clears it.
  bool onSlot = Factor();
  for (;;) {
    switch (token_) {
      case '.': {
        onSlot = false;
        next();
        if (token_ == tok::Parent) {
          next();
          // parent can only be read.
          if (!wantsValue()) raise("parent cannot be set");
          const int object = fs_->popOperand();
          fs_->emit(_OP_GETPARENT, fs_->freshOperand(), object);
        } else {
          const DraftValue name = expect(tok::Identifier);
          const int key = fs_->freshOperand();
          fs_->emit(_OP_LOAD, key, fs_->GetConstant(name));
          if (wantsValue()) fetchWith(_OP_GET);
        }
        access_.kind = Access::Kind::Field;
        access_.readOnly = false;
        break;
      }
      case '[':
        // A '[' at the start of a line is refused here rather than read as an index on the line
        // above.
        if (lex_.tokenBefore == '\n')
          raise("cannot brake deref/or comma needed after [exp]=exp slot declaration");
        next();
        parseExpression();
        expect(']');
        onSlot = false;
        if (wantsValue()) fetchWith(_OP_GET);
        access_.kind = Access::Kind::Field;
        access_.readOnly = false;
        break;
      case tok::MinusMinus:
      case tok::PlusPlus:
        // A step applies only to a local or a field and not at a statement end, so a ++ after a
        // line break is left for the next statement. Either way the chain ends here.
        if (access_.kind != Access::Kind::Value && !atStatementEnd()) {
          const int step = token_ == tok::MinusMinus ? -1 : 1;
          next();
          if (!onSlot) {
            fetchWith(_OP_PINC, step);
          } else {
            const int local = fs_->popOperand();
            fs_->emit(_OP_PINCL, fs_->freshOperand(), local, 0, step);
          }
        }
        return;
      case '(': {
        // A field call gets the callee and its object, as this, in two fresh slots through
        // PREPCALL; the second slot becomes the base of the argument list.
        if (access_.kind != Access::Kind::Value && !onSlot) {
          const int key = fs_->popOperand();
          const int object = fs_->popOperand();
          const int callee = fs_->freshOperand();
          const int self = fs_->freshOperand();
          fs_->emit(_OP_PREPCALL, callee, key, object, self);
        } else {
          // Anything else is called with the caller's own `this`.
          fs_->emit(_OP_MOVE, fs_->freshOperand(), 0);
        }
        access_.kind = Access::Kind::Value;
        next();
        callArguments();
        break;
      }
      default:
        return;
    }
  }
}

void SQCompiler::callArguments() {
  // Arguments take consecutive fresh slots after the this slot, and copyIfLocal copies a local
  // argument into one, since its own slot may lie elsewhere. f(1, 2) gives count 3, this included.
  // A comma followed by ')' is refused.
  int count = 1;  // `this`
  while (token_ != ')') {
    parseExpression();
    copyIfLocal();
    ++count;
    if (token_ == ',') {
      next();
      if (token_ == ')') raise("expression expected, found ')'");
    }
  }
  next();
  for (int i = 0; i < count - 1; ++i) fs_->popOperand();
  const int base = fs_->popOperand();
  const int callee = fs_->popOperand();
  fs_->emit(_OP_CALL, fs_->freshOperand(), callee, base, count);
}

void SQCompiler::copyIfLocal() {
  if (!fs_->isNamed(fs_->topOperand())) return;
  const int local = fs_->popOperand();
  fs_->emit(_OP_MOVE, fs_->freshOperand(), local);
}

// A primary expression. Answers whether it names a slot (a local, or a copy
// of an outer value or constant).
bool SQCompiler::Factor() {
  Nesting guard(*this);
  access_.kind = Access::Kind::Value;
  switch (token_) {
    case tok::StringLiteral: {
      const int slot = fs_->freshOperand();
      fs_->emit(_OP_LOAD, slot, fs_->GetConstant(DraftValue::ofString(lex_._longstr)));
      next();
      break;
    }
    case tok::FileLiteral: {
      const int slot = fs_->freshOperand();
      fs_->emit(_OP_LOAD, slot, fs_->GetConstant(DraftValue::ofUserdata(lex_._longstr)));
      next();
      break;
    }
    case tok::Vargc:
      next();
      fs_->emit(_OP_VARGC, fs_->freshOperand());
      break;
    case tok::Vargv: {
      next();
      expect('[');
      parseExpression();
      expect(']');
      const int index = fs_->popOperand();
      fs_->emit(_OP_GETVARGV, fs_->freshOperand(), index);
      break;
    }
    case tok::Identifier:
    case tok::Constructor:
    case tok::This:
      return identifier();
    case tok::Parent:
      next();
      fs_->emit(_OP_GETPARENT, fs_->freshOperand(), 0);
      break;
    case tok::DoubleColon:
      // `::name` reads like `<root table>.name`.
      fs_->emit(_OP_LOADROOTTABLE, fs_->freshOperand());
      access_.kind = Access::Kind::Field;
      // token_ is overwritten with '.' so postfixChain reads the next identifier as a member of
      // the root table without consuming a token.
      token_ = '.';
      return false;
    case tok::Null:
      fs_->emit(_OP_LOADNULLS, fs_->freshOperand(), 1);
      next();
      break;
    case tok::Integer: {
      const int slot = fs_->freshOperand();
      // Non-negative integers go inline in LOADINT, and others go through the constant table.
      if (lex_._nvalue >= 0)
        fs_->emit(_OP_LOADINT, slot, lex_._nvalue);
      else
        fs_->emit(_OP_LOAD, slot, fs_->GetConstant(DraftValue::ofInteger(lex_._nvalue)));
      next();
      break;
    }
    case tok::Float:
      fs_->emit(_OP_LOADFLOAT, fs_->freshOperand(), floatBits(lex_.floatValue));
      next();
      break;
    case tok::True:
    case tok::False:
      fs_->emit(_OP_LOADBOOL, fs_->freshOperand(), token_ == tok::True ? 1 : 0);
      next();
      break;
    case '[':
      arrayLiteral();
      break;
    case '{':
      fs_->emit(_OP_NEWTABLE, fs_->freshOperand());
      next();
      members(',', '}');
      break;
    case tok::Function:
      functionLiteral();
      break;
    case tok::Class:
      next();
      classBody();
      break;
    case '-': applyUnary(_OP_NEG); break;
    case '!': applyUnary(_OP_NOT); break;
    case '~': applyUnary(_OP_BWNOT); break;
    case tok::Typeof: applyUnary(_OP_TYPEOF); break;
    case tok::Resume: applyUnary(_OP_RESUME); break;
    case tok::Clone: applyUnary(_OP_CLONE); break;
    case tok::MinusMinus:
    case tok::PlusPlus:
      prefixStep(token_);
      break;
    case tok::Delete:
      parseDelete();
      break;
    case tok::Delegate:
      parseDelegate();
      break;
    case '(':
      next();
      // A parenthesized comma list yields its last value.
      commaList();
      expect(')');
      break;
    default:
      raise("expression expected");
  }
  return false;
}

// Resolves a name: local, outer value, constant, else a field of `this`.
bool SQCompiler::identifier() {
  // The lookup order gives shadowing: a local hides an outer value, which hides a constant, which
  // hides a field of this. A local emits nothing; its own slot becomes the operand, which is why
  // '=' on it writes the variable itself.
  access_.readOnly = false;
  const std::string name = token_ == tok::This ? std::string("this")
                           : token_ == tok::Constructor ? std::string("constructor")
                                                        : lex_._longstr;
  next();
  if (const int local = fs_->findLocal(name); local >= 0) {
    fs_->pushOperand(local);
    access_.kind = Access::Kind::Slot;
    return true;
  }
  if (const int outer = fs_->findOuter(name); outer >= 0) {
    const int slot = fs_->freshOperand();
    fs_->emit(_OP_LOADFREEVAR, slot, outer);
    access_.kind = Access::Kind::Slot;
    access_.readOnly = true;
    return true;
  }
  DraftValue value;
  const ConstantScope::Found found = constants_.find(name, value);
  if (found != ConstantScope::Found::None) {
    // An enum name must be followed by .member right away, and the member's value is then loaded
    // like a scalar constant.
    if (found == ConstantScope::Found::Table) {
      expect('.');
      const DraftValue member = expect(tok::Identifier);
      if (!constants_.findMember(name, member.bytes, value))
        raise("invalid constant [%s.%s]", name.c_str(), member.bytes.c_str());
    }
    const int slot = fs_->freshOperand();
    loadConstant(value, slot);
    access_.kind = Access::Kind::Slot;
    access_.readOnly = true;
    return true;
  }
  // Slot 0 is this, the object of the field; whether the field is read now depends on the token
  // that follows.
  fs_->pushOperand(0);
  const int key = fs_->freshOperand();
  fs_->emit(_OP_LOAD, key, fs_->GetConstant(DraftValue::ofString(name)));
  if (wantsValue()) fetchWith(_OP_GET);
  access_.kind = Access::Kind::Field;
  return false;
}

// Follows Factor's rules: non-negative integers and floats go inline, and anything else goes
// through the constant table.
void SQCompiler::loadConstant(const DraftValue& value, int target) {
  if (value.kind == DraftValue::Kind::Integer && value.integer >= 0)
    fs_->emit(_OP_LOADINT, target, value.integer);
  else if (value.kind == DraftValue::Kind::Float)
    fs_->emit(_OP_LOADFLOAT, target, floatBits(value.real));
  else
    fs_->emit(_OP_LOAD, target, fs_->GetConstant(value));
}

void SQCompiler::applyUnary(uint8_t op) {
  next();
  // The operand is read even where the surrounding expression keeps its last
  // field unread (the operand of a prefix step, say).
  const Access outer = access_;
  access_ = Access{};
  postfixChain();
  const int source = fs_->popOperand();
  fs_->emit(op, fs_->freshOperand(), source);
  access_ = outer;
  // Like every operator's result, a plain value: assigning to it or
  // stepping it would otherwise reach for operands that are not there.
  access_.kind = Access::Kind::Value;
  access_.readOnly = false;
}

// ++a.b increments the field through object and key with INC, and a local is stepped in its own
// slot with INCL.
void SQCompiler::prefixStep(SQInteger token) {
  const int step = token == tok::MinusMinus ? -1 : 1;
  const Access target = writableOperand();
  if (target.kind == Access::Kind::Field) {
    fetchWith(_OP_INC, step);
  } else {
    const int local = fs_->popOperand();
    fs_->emit(_OP_INCL, fs_->freshOperand(), local, 0, step);
  }
}

// Only fields can be deleted; locals, outer values and constants are refused.
void SQCompiler::parseDelete() {
  const Access target = writableOperand();
  if (target.kind == Access::Kind::Value) raise("can't delete an expression");
  if (target.kind != Access::Kind::Field) raise("cannot delete a local");
  fetchWith(_OP_DELETE);
}

// `delegate d : t` makes d the delegate of t.
void SQCompiler::parseDelegate() {
  next();
  commaList();
  expect(':');
  commaList();
  // The second list is the table and is popped first; each list keeps only its last value.
  const int table = fs_->popOperand();
  const int delegate = fs_->popOperand();
  fs_->emit(_OP_DELEGATE, fs_->freshOperand(), table, delegate);
}

// NEWARRAY's second argument is patched with the element count, so [1, 2, 3] gives 3. Commas are
// optional, and each element is appended to the array slot left on top.
void SQCompiler::arrayLiteral() {
  fs_->emit(_OP_NEWARRAY, fs_->freshOperand());
  const int creator = fs_->lastIndex();
  int count = 0;
  next();
  while (token_ != ']') {
    parseExpression();
    if (token_ == ',') next();
    const int value = fs_->popOperand();
    fs_->emit(_OP_APPENDARRAY, fs_->topOperand(), value);
    ++count;
  }
  fs_->setArg(creator, 1, count);
  next();
}
