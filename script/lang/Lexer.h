// Tokenizer of the script dialect.
#pragma once

#include "squirrel.h"

#include <cstdint>
#include <string>

class SQCompiler;

// Token values: single characters stand for themselves, named tokens start
// at 258. FileLiteral carries the bytes of an `embed`ded file.
namespace tok {
constexpr SQInteger End = 0;
constexpr SQInteger Identifier = 258;
constexpr SQInteger StringLiteral = 259;
constexpr SQInteger Integer = 260;
constexpr SQInteger Float = 261;
constexpr SQInteger Delegate = 262;
constexpr SQInteger Delete = 263;
constexpr SQInteger Eq = 264;
constexpr SQInteger Ne = 265;
constexpr SQInteger Le = 266;
constexpr SQInteger Ge = 267;
constexpr SQInteger Switch = 268;
constexpr SQInteger And = 270;
constexpr SQInteger Or = 271;
constexpr SQInteger If = 272;
constexpr SQInteger Else = 273;
constexpr SQInteger While = 274;
constexpr SQInteger Break = 275;
constexpr SQInteger For = 276;
constexpr SQInteger Do = 277;
constexpr SQInteger Null = 278;
constexpr SQInteger Foreach = 279;
constexpr SQInteger In = 280;
constexpr SQInteger NewSlot = 281;
constexpr SQInteger Var = 283;
constexpr SQInteger Clone = 284;
constexpr SQInteger Function = 285;
constexpr SQInteger Return = 286;
constexpr SQInteger Typeof = 287;
constexpr SQInteger PlusEq = 289;
constexpr SQInteger MinusEq = 290;
constexpr SQInteger Continue = 291;
constexpr SQInteger Yield = 292;
constexpr SQInteger Try = 293;
constexpr SQInteger Catch = 294;
constexpr SQInteger Throw = 295;
constexpr SQInteger ShiftLeft = 296;
constexpr SQInteger ShiftRight = 297;
constexpr SQInteger Resume = 298;
constexpr SQInteger DoubleColon = 299;
constexpr SQInteger Case = 300;
constexpr SQInteger Default = 301;
constexpr SQInteger This = 302;
constexpr SQInteger PlusPlus = 303;
constexpr SQInteger MinusMinus = 304;
constexpr SQInteger Parent = 305;
constexpr SQInteger UShiftRight = 306;
constexpr SQInteger Class = 307;
constexpr SQInteger Extends = 308;
constexpr SQInteger Constructor = 310;
constexpr SQInteger Instanceof = 311;
constexpr SQInteger Ellipsis = 312;
constexpr SQInteger Vargc = 313;
constexpr SQInteger Vargv = 314;
constexpr SQInteger True = 315;
constexpr SQInteger False = 316;
constexpr SQInteger MulEq = 317;
constexpr SQInteger DivEq = 318;
constexpr SQInteger ModEq = 319;
constexpr SQInteger AttrOpen = 320;
constexpr SQInteger AttrClose = 321;
constexpr SQInteger Static = 322;
constexpr SQInteger Enum = 323;
constexpr SQInteger Const = 324;
constexpr SQInteger Embed = 1000;
constexpr SQInteger FileLiteral = 1001;
}  // namespace tok

// Called for every lexical error with the error target given to Init; the
// lexer gives up on the source once it returns.
using LexErrorHandler = void (*)(SQCompiler* target, const char* message);

// Thrown once an error has been reported; ends the compilation.
struct CompileAbort {};

class SQLexer {
 public:
  // Reads the first character. `target` (may be null) also receives the
  // source names of line directives.
  void Init(SQLEXREADFUNC read, SQUserPointer user, LexErrorHandler onError, SQCompiler* target);
  SQInteger Lex();
  // Reads a word and answers its keyword token, or Identifier.
  SQInteger ReadID();

  // The text of a keyword token, or null.
  static const char* keywordText(SQInteger token);

  // Value of the last token: identifiers, strings and file literals keep
  // their bytes in _longstr (_svalue points there); integers (and a file
  // literal's size) are in _nvalue, floats in floatValue.
  const char* _svalue = nullptr;
  SQInteger _nvalue = 0;
  float floatValue = 0.0f;
  std::string _longstr;

  SQInteger _currentline = 1;
  SQInteger column = 0;
  // Line of the end of the token before the current one.
  SQInteger lineBeforeToken = 1;
  // The two most recent tokens; a line break counts as the token '\n'.
  SQInteger lastToken = 0;
  SQInteger tokenBefore = -1;

 private:
  [[noreturn]] void fail(const char* message);
  void step();
  void note(SQInteger token) { tokenBefore = lastToken; lastToken = token; }
  SQInteger scanNumber();
  SQInteger scanString(int delimiter, bool verbatim);
  void skipBlockComment();
  bool scanLineDirective();
  SQInteger scanFileLiteral();

  SQLEXREADFUNC read_ = nullptr;
  SQUserPointer user_ = nullptr;
  LexErrorHandler onError_ = nullptr;
  SQCompiler* target_ = nullptr;
  int ch_ = 0;  // current character, 0 at the end of input
};
