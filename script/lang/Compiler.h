// The parser and code generator: one pass over the tokens, emitting each
// function's code into its SQFuncState.
#pragma once

#include "lang/Compile.h"
#include "lang/FuncState.h"
#include "lang/Lexer.h"

#include <memory>
#include <string>
#include <vector>

class SQCompiler {
 public:
  SQCompiler(SQLEXREADFUNC read, SQUserPointer user, const char* sourceName, bool debugInfo,
             ConstantScope& constants);

  std::unique_ptr<FunctionDraft> compile(CompileError& error);

  // Functions compiled from now on come from source `text`.
  void SetSourceName(const char* text);
  // Reports an error at the lexer's position and ends the compilation.
  [[noreturn]] void raise(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void noteError(const char* message);

  std::string _sourcename;

 private:
  // What the expression just compiled denotes.
  struct Access {
    enum class Kind { Value, Slot, Field };
    Kind kind = Kind::Value;  // Slot: the top operand; Field: object and key, the top two
    bool readOnly = false;     // an outer value or a constant (a copy)
    bool keepLastKey = false;  // class names, delete and ++ operands: leave the last field unread
  };
  class Nesting;

  void next() { token_ = lex_.Lex(); }
  DraftValue expect(SQInteger token);
  DraftValue expectScalar();
  bool atStatementEnd() const;
  void endStatement();
  bool wantsValue() const;

  // statements
  void parseStatement();
  void parseStatements();
  void parseReturnOrYield();
  void parseJump(bool isBreak);
  void parseIf();
  void parseWhile();
  void parseDoWhile();
  void parseFor();
  void parseForeach();
  void parseSwitch();
  void parseVar();
  void parseFunctionDefinition();
  void parseClassDefinition();
  void parseEnum();
  void parseConst();
  void parseTry();
  void beginLoop();
  void endLoop(int continueTarget);
  void patchJumps(const std::vector<int>& jumps, int before);

  // expressions, loosest first
  void commaList();
  void parseExpression();
  void orLevel();
  void andLevel();
  void bitOrLevel();
  void bitXorLevel();
  void bitAndLevel();
  void compareLevel();
  void shiftLevel();
  void addLevel();
  void mulLevel();
  void postfixChain();
  bool Factor();
  void binary(uint8_t op, void (SQCompiler::*operand)(), int extra = 0);
  void shortCircuit(uint8_t op, void (SQCompiler::*rest)());
  void assignment(SQInteger op, const Access& target);
  void fetchWith(uint8_t op, int a3 = 0);
  void storeThrough(uint8_t op);
  void applyUnary(uint8_t op);
  Access writableOperand();
  void prefixStep(SQInteger token);
  void parseDelete();
  void parseDelegate();
  bool identifier();
  void callArguments();
  void copyIfLocal();
  void arrayLiteral();
  void functionLiteral();
  void emitClosure();
  void classBody();
  void members(SQInteger separator, SQInteger terminator);
  void loadConstant(const DraftValue& value, int target);

  void CreateFunction(const DraftValue& name);

  SQLexer lex_;
  SQLEXREADFUNC read_;
  SQUserPointer user_;
  ConstantScope& constants_;
  bool debugInfo_;
  SQInteger token_ = 0;
  SQFuncState* fs_ = nullptr;
  Access access_;
  int depth_ = 0;
  CompileError error_;
};
