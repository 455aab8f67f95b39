/*
 * Turns the bytes a read callback supplies into tokens for the compiler. Init must run first: it
 * resets all state and loads one character of lookahead into ch_, which every scanner consumes
 * through step(). Lex skips whitespace, comments and line directives, then takes the longest
 * operator spelling or hands off to scanNumber, scanString, ReadID or scanFileLiteral. Those
 * scanners leave the token's value in _longstr, _svalue, _nvalue or floatValue. Lines are counted
 * with wrapping arithmetic, and line directives reset the count and the compiler's source name.
 * Every error goes to the handler and then throws CompileAbort.
 */
#include "lang/Lexer.h"

#include "lang/Compiler.h"
#include "sqstdio.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Line numbers wrap like the 32-bit counter they are: a directive may set any
// integer, and counting past the largest one must not overflow.
SQInteger lineAfter(SQInteger line, SQInteger step) {
  // The sum is taken in unsigned arithmetic, where wrapping is defined, and then converted back. A
  // step of -1 becomes the largest unsigned value and so subtracts one: lineAfter(10, -1) gives 9.
  return static_cast<SQInteger>(static_cast<SQUnsignedInteger>(line) +
                                static_cast<SQUnsignedInteger>(step));
}

// Pairs a keyword's spelling with its token; the table is searched linearly in both directions.
struct Keyword {
  const char* text;
  SQInteger token;
};

// In the order the language has always listed them.
constexpr Keyword kKeywords[] = {
    {"while", tok::While},       {"do", tok::Do},
    {"if", tok::If},             {"else", tok::Else},
    {"break", tok::Break},       {"continue", tok::Continue},
    {"return", tok::Return},     {"null", tok::Null},
    {"function", tok::Function}, {"var", tok::Var},
    {"for", tok::For},           {"foreach", tok::Foreach},
    {"in", tok::In},             {"typeof", tok::Typeof},
    {"delegate", tok::Delegate}, {"delete", tok::Delete},
    {"try", tok::Try},           {"catch", tok::Catch},
    {"throw", tok::Throw},       {"clone", tok::Clone},
    {"yield", tok::Yield},       {"resume", tok::Resume},
    {"switch", tok::Switch},     {"case", tok::Case},
    {"default", tok::Default},   {"this", tok::This},
    {"parent", tok::Parent},     {"class", tok::Class},
    {"extends", tok::Extends},   {"constructor", tok::Constructor},
    {"instanceof", tok::Instanceof}, {"vargc", tok::Vargc},
    {"vargv", tok::Vargv},       {"true", tok::True},
    {"false", tok::False},       {"static", tok::Static},
    {"embed", tok::Embed},       {"enum", tok::Enum},
    {"const", tok::Const},
};

// Character classes of the C locale; the lexer sees bytes 1..255.
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isOctalDigit(int c) { return c >= '0' && c <= '7'; }
bool isHexDigit(int c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordChar(int c) { return isLetter(c) || isDigit(c) || c == '_'; }
// Bytes 128..255 are not controls, so Lex passes them through as single-character tokens.
bool isControl(int c) { return (c >= 0 && c < 32) || c == 127; }
// Valid only for hex digits: OR-ing 0x20 lowercases 'A'..'F', so 'C' and 'c' both give 12.
int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Only an exact match is a keyword; any other word, including a different case such as "While", is
// an identifier.
SQInteger keywordToken(std::string_view word) {
  for (const Keyword& k : kKeywords)
    if (word == k.text) return k.token;
  return tok::Identifier;
}

}  // namespace

// Reverse lookup for messages: a token in the table answers its spelling, and any other token
// answers null.
const char* SQLexer::keywordText(SQInteger token) {
  for (const Keyword& k : kKeywords)
    if (k.token == token) return k.text;
  return nullptr;
}

// Resets every scanning field, so one lexer can be reused for another source.
void SQLexer::Init(SQLEXREADFUNC read, SQUserPointer user, LexErrorHandler onError,
                   SQCompiler* target) {
  read_ = read;
  user_ = user;
  onError_ = onError;
  target_ = target;
  _currentline = 1;
  lineBeforeToken = 1;
  column = 0;
  lastToken = 0;
  tokenBefore = -1;
  _svalue = nullptr;
  _nvalue = 0;
  floatValue = 0.0f;
  // The very first character does not count as a column.
  int c = static_cast<int>(read_(user_));
  // A read result above 255 is not a byte and ends the compile. A result of 0 means end of input,
  // so a zero byte in the source also ends it.
  if (c > 255) fail("Invalid character");
  ch_ = c == 0 ? 0 : static_cast<unsigned char>(c);
}

// The handler may be null; either way CompileAbort unwinds to the compiler, which is why fail
// never returns.
void SQLexer::fail(const char* message) {
  if (onError_) onError_(target_, message);
  throw CompileAbort{};
}

// Advances the lookahead by one character and counts a column; callers that cross a newline update
// the line themselves.
void SQLexer::step() {
  SQInteger c = read_(user_);
  if (c > 255) fail("Invalid character");
  ch_ = c == 0 ? 0 : static_cast<unsigned char>(c);
  ++column;
}

SQInteger SQLexer::Lex() {
  // Taken before whitespace is skipped, so it is the line on which the previous token ended.
  lineBeforeToken = _currentline;
  for (;;) {
    const int c = ch_;
    switch (c) {
      case 0:
        // End of input is returned without note(), so lastToken keeps the last real token.
        return tok::End;
      case '\t':
      case '\r':
      case ' ':
        step();
        continue;
      case '\n':
        // The newline is noted as a token so the compiler can see line breaks between tokens. The
        // column is reset after step() counted the newline, so the next line's first character is
        // column 1.
        _currentline = lineAfter(_currentline, 1);
        note('\n');
        step();
        column = 1;
        continue;
      case '#':
        // A directive is consumed up to its newline, which the '\n' case then counts.
        if (!scanLineDirective()) return tok::End;
        continue;
      case '/':
        // After this step ch_ holds the character after '/', which decides between a comment, /=,
        // the /> attribute closer and plain division.
        step();
        if (ch_ == '*') {
          step();
          // Block comments count their newlines but note none of them.
          skipBlockComment();
          continue;
        }
        if (ch_ == '/') {
          // The line comment stops before its newline, so that newline is still counted and noted.
          do step(); while (ch_ != '\n' && ch_ != 0);
          continue;
        }
        if (ch_ == '=') { step(); note(tok::DivEq); return tok::DivEq; }
        if (ch_ == '>') { step(); note(tok::AttrClose); return tok::AttrClose; }
        note('/');
        return '/';
      default:
        break;
    }

    // Operators: the longest spelling wins.
    SQInteger t = 0;
    // Consumes the lookahead only when it matches, which lets chained checks find the longest
    // spelling: ">>>" goes through two matches to UShiftRight.
    auto follows = [this](int expected) {
      if (ch_ != expected) return false;
      step();
      return true;
    };
    switch (c) {
      case '=': step(); t = follows('=') ? tok::Eq : '='; break;
      case '<':
        step();
        if (follows('=')) t = tok::Le;
        else if (follows('<')) t = tok::ShiftLeft;
        else if (follows('/')) t = tok::AttrOpen;
        else t = '<';
        break;
      case '>':
        step();
        if (follows('=')) t = tok::Ge;
        else if (follows('>')) t = follows('>') ? tok::UShiftRight : tok::ShiftRight;
        else t = '>';
        break;
      case '!': step(); t = follows('=') ? tok::Ne : '!'; break;
      case '@':
        step();
        // A verbatim string must start right after '@'; anything else ends the compile.
        if (ch_ != '"') fail("string expected");
        t = scanString('"', true);
        if (t < 0) fail("error parsing the string");
        break;
      case '"':
      case '\'':
        t = scanString(c, false);
        if (t < 0) fail("error parsing the string");
        break;
      case '{': case '}': case '(': case ')': case '[': case ']':
      case ';': case ',': case '?': case '^': case '~':
        step();
        t = c;
        break;
      case '.':
        // One dot is member access and three are the ellipsis; exactly two is an error.
        step();
        if (ch_ != '.') { t = '.'; break; }
        step();
        if (ch_ != '.') fail("invalid token '..'");
        step();
        t = tok::Ellipsis;
        break;
      case '&': step(); t = follows('&') ? tok::And : '&'; break;
      case '|': step(); t = follows('|') ? tok::Or : '|'; break;
      case ':':
        step();
        if (follows(':')) t = tok::DoubleColon;
        else if (follows('=')) t = tok::NewSlot;
        else t = ':';
        break;
      case '*': step(); t = follows('=') ? tok::MulEq : '*'; break;
      case '%': step(); t = follows('=') ? tok::ModEq : '%'; break;
      case '-':
        step();
        if (follows('=')) t = tok::MinusEq;
        else if (follows('-')) t = tok::MinusMinus;
        else t = '-';
        break;
      case '+':
        step();
        if (follows('=')) t = tok::PlusEq;
        else if (follows('+')) t = tok::PlusPlus;
        else t = '+';
        break;
      default:
        if (isDigit(c)) {
          t = scanNumber();
        } else if (isLetter(c) || c == '_') {
          t = ReadID();
          // The embed keyword itself is never returned or noted: Lex is entered again for the file
          // name, and the file's bytes come back as FileLiteral.
          if (t == tok::Embed) return scanFileLiteral();
        } else {
          // Any other printable byte, such as '$' or a byte above 127, becomes a token of its own
          // value.
          if (isControl(c)) fail("unexpected character(control)");
          step();
          t = c;
        }
        break;
    }
    note(t);
    return t;
  }
}

SQInteger SQLexer::ReadID() {
  _longstr.clear();
  do {
    _longstr.push_back(static_cast<char>(ch_));
    step();
  } while (isWordChar(ch_));
  SQInteger t = keywordToken(_longstr);
  // Only identifiers and the constructor keyword publish their text; other keywords leave _svalue
  // as it was.
  if (t == tok::Identifier || t == tok::Constructor) _svalue = _longstr.c_str();
  return t;
}

void SQLexer::skipBlockComment() {
  for (;;) {
    switch (ch_) {
      case '*':
        step();
        if (ch_ == '/') {
          step();
          return;
        }
        break;
      case '\n':
        _currentline = lineAfter(_currentline, 1);
        step();
        break;
      case 0:
        // fail never returns, so control does not fall through into default.
        fail("missing \"*/\" in comment");
      default:
        step();
    }
  }
}

SQInteger SQLexer::scanNumber() {
  enum { Decimal, Real, Hex, Octal } kind = Decimal;
  const int first = ch_;
  _longstr.clear();
  step();
  // A leading 0 followed by an octal digit means octal, and 0x means hex. "0" alone and "08" take
  // the decimal path, so "08" is 8 while "017" is 15.
  if (first == '0' && (ch_ == 'x' || ch_ == 'X' || isOctalDigit(ch_))) {
    if (isOctalDigit(ch_)) {
      kind = Octal;
      while (isOctalDigit(ch_)) {
        _longstr.push_back(static_cast<char>(ch_));
        step();
      }
      // A digit 8 or 9 after the octal digits, as in "019", is rejected instead of ending the
      // token.
      if (isDigit(ch_)) fail("invalid octal number");
    } else {
      step();
      kind = Hex;
      while (isHexDigit(ch_)) {
        _longstr.push_back(static_cast<char>(ch_));
        step();
      }
      // More than 8 digits would exceed 32 bits. "0x" with no digits leaves the text empty and
      // gives 0.
      if (_longstr.size() > 8) fail("too many digits for an Hex number");
    }
  } else {
    _longstr.push_back(static_cast<char>(first));
    // Dots, digits and exponents stay together. An exponent is accepted only after a dot, so "1e5"
    // fails while "1.5e3" reads as 1500.
    while (ch_ == '.' || isDigit(ch_) || ch_ == 'e' || ch_ == 'E') {
      if (ch_ == '.') kind = Real;
      if (ch_ == 'e' || ch_ == 'E') {
        if (kind != Real) fail("invalid numeric format");
        _longstr.push_back(static_cast<char>(ch_));
        step();
        if (ch_ == '+' || ch_ == '-') {
          _longstr.push_back(static_cast<char>(ch_));
          step();
        }
        if (!isDigit(ch_)) fail("exponent expected");
      }
      _longstr.push_back(static_cast<char>(ch_));
      step();
    }
  }

  // Integers wrap modulo 2^32; a float's unparsable tail is ignored.
  uint32_t value = 0;
  switch (kind) {
    case Real:
      // strtod stops at the first character it cannot use, so "1.2.3" yields 1.2.
      floatValue = static_cast<float>(std::strtod(_longstr.c_str(), nullptr));
      return tok::Float;
    case Decimal:
      // Unsigned arithmetic wraps, so "4294967296" gives 0.
      for (unsigned char d : _longstr) value = value * 10u + static_cast<uint32_t>(d - '0');
      break;
    case Hex:
      for (unsigned char d : _longstr) value = value * 16u + static_cast<uint32_t>(hexValue(d));
      break;
    case Octal:
      for (unsigned char d : _longstr) value = value * 8u + static_cast<uint32_t>(d - '0');
      break;
  }
  _nvalue = static_cast<SQInteger>(value);
  return tok::Integer;
}

SQInteger SQLexer::scanString(int delimiter, bool verbatim) {
  _longstr.clear();
  // For a verbatim string the '@' was already consumed, so this step skips the quote.
  step();  // the opening delimiter, whatever it is
  if (ch_ == 0) return -1;
  for (;;) {
    while (ch_ != delimiter) {
      switch (ch_) {
        case 0:
          fail("unfinished string");
        case '\n':
          // Ordinary strings may not span lines. Verbatim ones keep the newline and count the
          // line, but unlike Lex they do not note it.
          if (!verbatim) fail("newline in a constant");
          _longstr.push_back('\n');
          step();
          _currentline = lineAfter(_currentline, 1);
          break;
        case '\\':
          // Verbatim strings keep backslashes as they are.
          if (verbatim) {
            _longstr.push_back('\\');
            step();
            break;
          }
          step();
          switch (ch_) {
            case 'x': {
              step();
              if (!isHexDigit(ch_)) fail("hexadecimal number expected");
              unsigned value = 0;
              // At most four hex digits are read and only the low byte of the value is kept, so
              // "\x41" and "\x1241" both give 'A'.
              for (int n = 0; n < 4 && isHexDigit(ch_); ++n) {
                value = value * 16 + static_cast<unsigned>(hexValue(ch_));
                step();
              }
              _longstr.push_back(static_cast<char>(value));
              break;
            }
            case 't': _longstr.push_back('\t'); step(); break;
            case 'a': _longstr.push_back('\a'); step(); break;
            case 'b': _longstr.push_back('\b'); step(); break;
            case 'n': _longstr.push_back('\n'); step(); break;
            case 'r': _longstr.push_back('\r'); step(); break;
            case 'v': _longstr.push_back('\v'); step(); break;
            case 'f': _longstr.push_back('\f'); step(); break;
            case '0': _longstr.push_back('\0'); step(); break;
            case '\\': _longstr.push_back('\\'); step(); break;
            case '"': _longstr.push_back('"'); step(); break;
            case '\'': _longstr.push_back('\''); step(); break;
            default: fail("unrecognised escaper char");
          }
          break;
        default:
          _longstr.push_back(static_cast<char>(ch_));
          step();
      }
    }
    // Skips the closing delimiter.
    step();
    // In a verbatim string a doubled quote stands for one.
    if (verbatim && ch_ == '"') {
      _longstr.push_back('"');
      step();
      continue;
    }
    break;
  }
  if (delimiter == '\'') {
    if (_longstr.empty()) fail("empty constant");
    if (_longstr.size() > 1) fail("constant too long");
    // A character literal is one byte turned into an integer through signed char, so '\xFF' gives
    // -1.
    _nvalue = static_cast<signed char>(_longstr[0]);
    return tok::Integer;
  }
  // _svalue points into _longstr and is valid only until the next token refills it. A \0 escape
  // can put zero bytes inside, so the true length is _longstr.size().
  _svalue = _longstr.c_str();
  return tok::StringLiteral;
}

// `#line N "name"` (or `# N "name"`, `#N "name"`): the next line is line N
// of source `name`. Answers false when the input ends inside it.
bool SQLexer::scanLineDirective() {
  // Skips '#', then consumes as much of "line" as matches, so "#line", "#", and even a partial
  // "#li" all reach the number.
  step();
  for (const char* word = "line"; *word && ch_ == *word; ++word) step();
  auto skipSpaces = [this] {
    while (ch_ == ' ') step();
  };
  skipSpaces();
  if (ch_ == 0) return false;
  // Whatever comes first is read as the number's first digit; a float
  // leaves the previous integer value in place.
  scanNumber();
  _currentline = lineAfter(_nvalue, -1);
  skipSpaces();
  if (ch_ == 0) return false;
  if (scanString('"', false) < 0) fail("unfinished string");
  // Without a target the name is read and dropped.
  if (target_) target_->SetSourceName(_longstr.c_str());
  while (ch_ != '\n' && ch_ != 0) step();
  // The newline is left in ch_ for Lex to count.
  return ch_ != 0;
}

SQInteger SQLexer::scanFileLiteral() {
  // The literal's tokens are tracked as if its string stood alone.
  if (Lex() != tok::StringLiteral) fail("expected file name after embed");
  // Binary mode hands over the file's bytes unchanged.
  SQFILE file = sqstd_fopen(_longstr.c_str(), "rb");
  if (!file) fail("embed: file not found");
  sqstd_fseek(file, 0, SQ_SEEK_END);
  // The size comes from seeking to the end; a negative result is treated like a missing file.
  SQInteger size = sqstd_ftell(file);
  sqstd_fseek(file, 0, SQ_SEEK_SET);
  if (size < 0) {
    sqstd_fclose(file);
    fail("embed: file not found");
  }
  // The buffer is zero-filled to the full size before reading.
  _longstr.assign(static_cast<size_t>(size), '\0');
  sqstd_fread(_longstr.data(), 1, size, file);
  sqstd_fclose(file);
  _svalue = _longstr.data();
  // _nvalue carries the length because the bytes may contain zeros that would cut _svalue short as
  // a C string.
  _nvalue = size;
  return tok::FileLiteral;
}
