// Compile errors with their positions, the lexer's rules, and the dialect's
// own forms: `var`, `:=`, `#` line directives and `embed` file literals.
#include "CompileFixture.h"
#include "lang/Lexer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// One expected compile failure: the exact message text and the position it is reported at.
struct ErrorCase {
  const char* source;
  const char* message;
  int line;
  // For example, 9 for var x = 1e5, the index of the e on that first line.
  int column;
};

// The first line counts columns from 0, later lines from 1.
const ErrorCase kErrors[] = {
    {"var x = 1e5", "invalid numeric format", 1, 9},
    {"var x = 0x123456789", "too many digits for an Hex number", 1, 19},
    {"var x = 019", "invalid octal number", 1, 10},
    {"var x = 1.e", "exponent expected", 1, 11},
    {"var s = \"abc", "unfinished string", 1, 12},
    {"var s = \"ab\nc\"", "newline in a constant", 1, 11},
    {"var s = \"\\q\"", "unrecognised escaper char", 1, 10},
    {"x = \"\\x\"", "hexadecimal number expected", 1, 7},
    {"var c = ''", "empty constant", 1, 10},
    {"var c = 'ab'", "constant too long", 1, 12},
    {"/* abc", "missing \"*/\" in comment", 1, 6},
    {"var x = @x", "string expected", 1, 9},
    {"var x = \"", "error parsing the string", 1, 9},
    {"var x = a..b", "invalid token '..'", 1, 11},
    {"var x = \x01", "unexpected character(control)", 1, 8},
    {"var ok = 1\nvar x = )", "expression expected", 2, 10},
    {"local x = 1", "end of statement expected (; or lf)", 1, 7},
    {"var t = {a=1}; print(t.a)", "end of statement expected (; or lf)", 1, 20},
    {"var x; x := 1", "can't 'create' a local slot", 1, 13},
    {"function f() : (a) { a = 1 }", "free variables cannot be modified", 1, 28},
    {"function f() : (a) { a := 1 }", "free variables cannot be modified", 1, 29},
    {"const C = 1\nC = 2", "free variables cannot be modified", 2, 6},
    {"break", "'break' has to be in a loop block", 1, 5},
    {"switch (1) { default: continue }", "'continue' has to be in a loop block", 1, 30},
    {"f(1,)", "expression expected, found ')'", 1, 5},
    {"5 = 3", "can't assign expression", 1, 3},
    // An operator's result is a value, not its operand's place.
    {"var x = 1\n(-x) = 5", "can't assign expression", 2, 7},
    {"-a.b += 1", "can't assign expression", 1, 7},
    {"var x = 1\nx + a.b = 1", "can't assign expression", 2, 10},
    {"var x = 1\nx || x = 1", "can't assign expression", 2, 9},
    {"function f() { var l; delete l }", "cannot delete a local", 1, 32},
    {"delete f()", "can't delete an expression", 1, 10},
    {"class 5 {}", "invalid class name", 1, 9},
    {"function f() { var l; class l {} }",
     "cannot create a class in a local with the syntax(class <local>)", 1, 31},
    {"enum E { A = x }", "scalar expected : integer,float or string", 1, 14},
    {"const C = -x", "scalar expected : integer,float", 1, 12},
    {"enum E { A }\nvar x = E", "expected '.'", 2, 10},
    {"enum E { A }\nvar x = E.B", "invalid constant [E.B]", 2, 12},
    {"function f(a = 1, b) {}", "expected '='", 1, 20},
    {"function f(a = 1, ...) {}",
     "function with default parameters cannot have variable number of parameters", 1, 21},
    {"function f(... a) {}", "expected ')'", 1, 16},
    {"function f(a b) {}", "expected ')' or ','", 1, 14},
    {"function f() : (a b) {}", "expected ')' or ','", 1, 19},
    {"x.parent = 1", "parent cannot be set", 1, 10},
    {"x\n[1]", "cannot brake deref/or comma needed after [exp]=exp slot declaration", 2, 2},
    {"foreach (a on b) {}", "expected 'in'", 1, 13},
    {"try {} x", "expected 'catch'", 1, 8},
    {"do {} until (1)", "expected 'while'", 1, 11},
    {"function 5() {}", "expected 'IDENTIFIER'", 1, 10},
    {"embed x", "expected file name after embed", 1, 7},
    {"embed 'x'", "expected file name after embed", 1, 9},
    {"embed \"/nonexistent/file\"", "embed: file not found", 1, 25},
};

class CompileErrors : public ::testing::TestWithParam<ErrorCase> {};

// Compiled under the name unit, which must come back as the error's source. A failing compile must
// return no draft.
TEST_P(CompileErrors, ReportMessageAndPosition) {
  const ErrorCase& c = GetParam();
  Compiled out = compileText(c.source, false, nullptr, "unit");
  ASSERT_FALSE(out.draft);
  EXPECT_EQ(out.error.message, c.message);
  EXPECT_EQ(out.error.source, "unit");
  EXPECT_EQ(out.error.line, c.line);
  EXPECT_EQ(out.error.column, c.column);
}

// With no name generator, cases are numbered by position in kErrors, so inserting one renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Compiler, CompileErrors, ::testing::ValuesIn(kErrors));

// ---------------------------------------------------------------------------
// Tokens

struct TokenReader {
  // Codes are SQInteger rather than bytes, so tests can feed values above 255 that no std::string
  // could carry.
  std::vector<SQInteger> codes;
  size_t at = 0;
  // Returns 0 once the codes run out, which the lexer treats as end of input.
  static SQInteger next(SQUserPointer p) {
    auto* r = static_cast<TokenReader*>(p);
    return r->at < r->codes.size() ? r->codes[r->at++] : 0;
  }
};

// The caller's lexer is used so its value fields (_nvalue, floatValue, _longstr, _currentline) can
// be read after the last token. Each byte is widened as unsigned.
std::vector<SQInteger> tokensOf(const std::string& text, SQLexer& lex) {
  TokenReader reader;
  for (unsigned char c : text) reader.codes.push_back(c);
  lex.Init(&TokenReader::next, &reader, nullptr, nullptr);
  std::vector<SQInteger> out;
  // tok::End ends the loop and is not included in the result.
  for (SQInteger t = lex.Lex(); t != tok::End; t = lex.Lex()) out.push_back(t);
  return out;
}

TEST(Lexer, OperatorsOfTheDialect) {
  SQLexer lex;
  // := is one token, but <- is not: it splits into < and -, which is why t.a <- 5 compiles as a
  // comparison below. </ and /> are attribute brackets.
  EXPECT_EQ(tokensOf(":= :: : <- <= << </ < />", lex),
            (std::vector<SQInteger>{tok::NewSlot, tok::DoubleColon, ':', '<', '-', tok::Le,
                                    tok::ShiftLeft, tok::AttrOpen, '<', tok::AttrClose}));
  // local is an ordinary identifier in this dialect, and embed_x is one identifier, not embed
  // followed by more.
  EXPECT_EQ(tokensOf("var local embed_x ... >>> >> >= != == && || ++ -- += -= *= /= %=", lex),
            (std::vector<SQInteger>{tok::Var, tok::Identifier, tok::Identifier, tok::Ellipsis,
                                    tok::UShiftRight, tok::ShiftRight, tok::Ge, tok::Ne, tok::Eq,
                                    tok::And, tok::Or, tok::PlusPlus, tok::MinusMinus, tok::PlusEq,
                                    tok::MinusEq, tok::MulEq, tok::DivEq, tok::ModEq}));
  EXPECT_STREQ(SQLexer::keywordText(tok::Var), "var");
  EXPECT_STREQ(SQLexer::keywordText(tok::Embed), "embed");
  // keywordText gives nullptr for tokens that are not keywords.
  EXPECT_EQ(SQLexer::keywordText(tok::Identifier), nullptr);
}

// Only integer or real is compared, chosen by token; the other field is ignored.
struct NumberCase {
  const char* text;
  SQInteger token;
  int32_t integer;
  float real;
};

// Integers wrap to 32 bits: 0xffffffff is -1, and 4294967297 (2^32 + 1) is 1. A bare 0x is 0, and
// 08 is 8 although 019 is an error. '\xff' is -1, and 1.2.3 is a single float token whose value is
// 1.2.
const NumberCase kNumbers[] = {
    {"0x7FFFFFFF", tok::Integer, 0x7FFFFFFF, 0}, {"0xffffffff", tok::Integer, -1, 0},
    {"0x", tok::Integer, 0, 0},                  {"017", tok::Integer, 15, 0},
    {"08", tok::Integer, 8, 0},                  {"4294967297", tok::Integer, 1, 0},
    {"'\\xff'", tok::Integer, -1, 0},            {"'a'", tok::Integer, 97, 0},
    {"1.5", tok::Float, 0, 1.5f},                {"1.2.3", tok::Float, 0, 1.2f},
    {"1.e2", tok::Float, 0, 100.0f},             {"2.5E-1", tok::Float, 0, 0.25f},
    {"0.1", tok::Float, 0, 0.1f},
};

TEST(Lexer, Numbers) {
  for (const NumberCase& c : kNumbers) {
    // A fresh lexer for each case, so no state from an earlier number carries over.
    SQLexer lex;
    auto tokens = tokensOf(c.text, lex);
    ASSERT_EQ(tokens.size(), 1u) << c.text;
    EXPECT_EQ(tokens[0], c.token) << c.text;
    // Float cases use exact equality against the same float literal.
    if (c.token == tok::Integer) EXPECT_EQ(lex._nvalue, c.integer) << c.text;
    else EXPECT_EQ(lex.floatValue, c.real) << c.text;
  }
}

TEST(Lexer, Strings) {
  SQLexer lex;
  // \x4142 yields the single byte B, not A followed by 42. \0 keeps a NUL, so the expected string
  // is built with an explicit length of 8.
  ASSERT_EQ(tokensOf("\"a\\tb\\x41\\x4142\\0z\\\"\"", lex), std::vector<SQInteger>{tok::StringLiteral});
  EXPECT_EQ(lex._longstr, std::string("a\tbAB\0z\"", 8));
  // In a verbatim @ string, backslashes stay as written and a doubled quote is one quote. A raw
  // newline is allowed and moves the line count to 2.
  ASSERT_EQ(tokensOf("@\"c:\\dir\\\"\"x\ny\"", lex), std::vector<SQInteger>{tok::StringLiteral});
  EXPECT_EQ(lex._longstr, "c:\\dir\\\"x\ny");
  EXPECT_EQ(lex._currentline, 2);
}

// The identifier before the bad code still lexes; only the next Lex throws CompileAbort.
TEST(Lexer, CharacterAbove255IsRefused) {
  TokenReader reader;
  reader.codes = {'x', ' ', 256};
  SQLexer lex;
  lex.Init(&TokenReader::next, &reader, nullptr, nullptr);
  EXPECT_EQ(lex.Lex(), tok::Identifier);
  EXPECT_THROW(lex.Lex(), CompileAbort);

  TokenReader second;
  second.codes = {'v', 'a', 'r', ' ', 'x', 300};
  MapConstants constants;
  CompileError error;
  // Through compileScript the same abort becomes a failed compile with a message instead of an
  // exception.
  EXPECT_FALSE(compileScript(&TokenReader::next, &second, "s", false, constants, error));
  EXPECT_EQ(error.message, "Invalid character");
}

// Line breaks end statements; the lexer tracks the token before the current
// one, with a line break counting as '\n'.
TEST(Lexer, TracksTheTokenBefore) {
  SQLexer lex;
  TokenReader reader;
  for (unsigned char c : std::string("a\n  b c")) reader.codes.push_back(c);
  lex.Init(&TokenReader::next, &reader, nullptr, nullptr);
  lex.Lex();
  lex.Lex();
  // b follows a line break, so the token recorded before it is '\n' rather than a, and the line
  // count is 2.
  EXPECT_EQ(lex.tokenBefore, '\n');
  EXPECT_EQ(lex._currentline, 2);
  lex.Lex();
  // c follows b on the same line, so the token before it is b's Identifier.
  EXPECT_EQ(lex.tokenBefore, tok::Identifier);
}

// ---------------------------------------------------------------------------
// The dialect

TEST(Dialect, VarDeclaresLocals) {
  // y without an initializer gets LOADNULLS, and the assignment is a plain MOVE between the two
  // local slots.
  Compiled out = compileText("var x = 1, y\nx = y");
  ASSERT_TRUE(out.draft);
  EXPECT_EQ(listing(*out.draft), "LOADINT 1 1 0 0\nLOADNULLS 2 1 0 0\nMOVE 1 2 0 0\nRETURN 255 0 0 0\n");
}

// The texts differ only in := versus <-. The first creates the slot with NEWSLOT. The second
// compiles as t.a < -5 (fetch t.a, negate 5, compare) and assigns nothing.
TEST(Dialect, OldNewSlotSpellingIsAComparison) {
  Compiled created = compileText("t.a := 5");
  Compiled compared = compileText("t.a <- 5");
  ASSERT_TRUE(created.draft);
  ASSERT_TRUE(compared.draft);
  EXPECT_EQ(listing(*created.draft),
            "GETK 1 0 0 0\nLOAD 2 1 0 0\nLOADINT 3 5 0 0\nNEWSLOT 1 1 2 3\nRETURN 255 0 0 0\n");
  EXPECT_EQ(listing(*compared.draft),
            "GETK 1 0 0 0\nGETK 1 1 1 0\nLOADINT 2 5 0 0\nNEG 2 2 0 0\nCMP 1 2 1 3\n"
            "RETURN 255 0 0 0\n");
}

// An empty message means the source must compile; a line of 0 means the line is not checked.
struct DirectiveCase {
  const char* source;
  const char* message;  // empty: compiles
  const char* errorSource;
  int line;
};

// Compiled under the name main-source.
const DirectiveCase kDirectives[] = {
    {"var a = 1\n#line 10 \"panel\"\nvar b = )", "expression expected", "panel", 10},
    {"var a = 1\n# 10 \"panel\"\nvar b = )", "expression expected", "panel", 10},
    {"var a = 1\n#10 \"panel\"\nvar b = )", "expression expected", "panel", 10},
    {"var a = 1\n#line 0x10 \"hex\"\n\nvar b = )", "expression expected", "hex", 17},
    {"#line 5 \"top\"\nvar b = )", "expression expected", "top", 5},
    {"var a = 1\n# 7\nvar b = 2\nvar c = 3", "newline in a constant", "main-source", 6},
    {"var a = 1\n# 7\nvar b = \"x\"", "", "", 0},
    {"# this is not a comment\nvar a = 1", "newline in a constant", "main-source", 0},
    {"#line 3 \"open", "unfinished string", "main-source", 0},
    {"var a = 1 #line 4 \"x\"\nvar b = )", "expression expected", "x", 4},
    {"#line 4", "", "", 0},
    {"#line 1 \"pa\\0nel\"\nvar b = )", "expression expected", "pa", 1},
    // The line counter wraps instead of overflowing.
    {"#line 2147483648 \"big\"\nvar b = )", "expression expected", "big", INT32_MIN},
};

// In the hex case the directive sets the next line to 16, which is the blank line, so the error
// lands on 17. A NUL escape cuts the name at pa, and a directive after code on the same line still
// applies. 2147483648 wraps to INT32_MIN.
TEST(Dialect, LineDirectives) {
  for (const DirectiveCase& c : kDirectives) {
    Compiled out = compileText(c.source, false, nullptr, "main-source");
    if (!*c.message) {
      EXPECT_TRUE(out.draft) << c.source << ": " << out.error.message;
      continue;
    }
    ASSERT_FALSE(out.draft) << c.source;
    EXPECT_EQ(out.error.message, c.message) << c.source;
    EXPECT_EQ(out.error.source, c.errorSource) << c.source;
    // A zero line skips this check, so those cases only pin the message and the source name.
    if (c.line) {
      EXPECT_EQ(out.error.line, c.line) << c.source;
    }
  }
}

// Each function records the source name current at its parameter list; the
// main function keeps the compile call's name.
TEST(Dialect, DirectivesSwitchFunctionSourceNames) {
  Compiled out = compileText(
      "#line 100 \"second\"\nfunction g() { return 1 }\n#line 1 \"main-source\"\n"
      "function h() {}\n#line 7 \"third\"\nvar t = { function m() {} }",
      false, nullptr, "main-source");
  ASSERT_TRUE(out.draft) << out.error.message;
  EXPECT_EQ(out.draft->sourceName.bytes, "main-source");
  ASSERT_EQ(out.draft->functions.size(), 3u);
  EXPECT_EQ(out.draft->functions[0]->sourceName.bytes, "second");
  // g's first line record is 100, the line its definition starts on after the directive.
  EXPECT_EQ(out.draft->functions[0]->lines.front().line, 100);
  EXPECT_EQ(out.draft->functions[1]->sourceName.bytes, "main-source");
  EXPECT_EQ(out.draft->functions[1]->lines.front().line, 1);
  EXPECT_EQ(out.draft->functions[2]->sourceName.bytes, "third");
}

class EmbedFiles : public ::testing::Test {
 protected:
  // Writes the bytes in binary mode into gtest's temp dir under a prefixed name and returns the
  // path for use in embed literals.
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = ::testing::TempDir() + "scriptlang_" + name;
    // The temporary stream is destroyed at the end of this statement, so the file is written out
    // before any compile reads it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(EmbedFiles, FileLiteralIsAUserdataLiteral) {
  // The length of 8 is given explicitly so the leading NUL does not end the string; the bytes
  // include 0, 127, 128 and 255.
  const std::string bytes("\x00\x01\x7f\x80\xff" "end", 8);
  const std::string path = write("bytes.bin", bytes);
  Compiled out = compileText("var a = embed \"" + path + "\"\nvar b = embed @\"" + path + "\"\nreturn a");
  ASSERT_TRUE(out.draft) << out.error.message;
  // Each embed is loaded from the literal pool. The two stay separate literals even though their
  // bytes are equal, unlike the equal strings in LiteralsAreSharedByValue.
  EXPECT_EQ(listing(*out.draft),
            "LOAD 1 0 0 0\nLOAD 2 1 0 0\nRETURN 1 1 0 0\nRETURN 255 0 0 0\n");
  ASSERT_EQ(out.draft->literals.size(), 2u);
  for (const DraftValue& v : out.draft->literals) {
    EXPECT_EQ(v.kind, DraftValue::Kind::Userdata);
    EXPECT_EQ(v.bytes, bytes);
  }
}

TEST_F(EmbedFiles, VerbatimNameKeepsItsBackslashes) {
  // The file name holds a real backslash. Only the verbatim @ form passes it through unchanged;
  // the plain form does not compile.
  const std::string path = write("back\\slash.bin", "b");
  Compiled out = compileText("return embed @\"" + path + "\"");
  ASSERT_TRUE(out.draft) << out.error.message;
  EXPECT_EQ(out.draft->literals[0].bytes, "b");
  EXPECT_FALSE(compileText("return embed \"" + path + "\"").draft);
}

// An empty file is not an error: it gives a userdata literal with zero bytes.
TEST_F(EmbedFiles, EmptyFileGivesZeroBytes) {
  const std::string path = write("empty.bin", "");
  Compiled out = compileText("return embed \"" + path + "\"");
  ASSERT_TRUE(out.draft) << out.error.message;
  ASSERT_EQ(out.draft->literals.size(), 1u);
  EXPECT_EQ(out.draft->literals[0].kind, DraftValue::Kind::Userdata);
  EXPECT_TRUE(out.draft->literals[0].bytes.empty());
}

// The literal is tracked like its string: after a function statement's `}`
// an embed on the same line starts a new statement.
TEST_F(EmbedFiles, TokenTrackingFollowsTheString) {
  // The second embed has its file name on the next line inside a table literal, and it still binds
  // as the value of a.
  const std::string path = write("x.txt", "x");
  Compiled out = compileText("function f() {} embed \"" + path + "\"\nvar t = { a = embed\n\"" +
                             path + "\" }");
  ASSERT_TRUE(out.draft) << out.error.message;
  EXPECT_EQ(out.draft->literals.size(), 4u);
}

// Deep nesting ends in an error, not a stack overflow.
TEST(Compiler, DeepNestingIsAnError) {
  // Each opener repeated 20000 times must end in the nesting error, not a crash, while 100 nested
  // parentheses must still compile.
  const std::pair<const char*, const char*> shapes[] = {
      {"var x = ", "("}, {"var x = ", "-"}, {"var x = ", "!"},
      {"var x = ", "function() { return "}, {"", "if (1) "}, {"", "{ "}, {"", "while (1) "}};
  // Statement openers such as if and while need no prefix; expression openers follow var x = .
  for (const auto& [prefix, open] : shapes) {
    std::string source = prefix;
    for (int i = 0; i < 20000; ++i) source += open;
    Compiled out = compileText(source);
    ASSERT_FALSE(out.draft) << open;
    EXPECT_EQ(out.error.message, "script nested too deeply") << open;
  }
  std::string fine = "var x = ";
  for (int i = 0; i < 100; ++i) fine += "(";
  fine += "1";
  for (int i = 0; i < 100; ++i) fine += ")";
  EXPECT_TRUE(compileText(fine).draft);
}

// Every slot counts against the limit: temporaries and locals, and also
// parameters, foreach variables and catch variables.
TEST(Compiler, TooManyLocals) {
  // Builds a comma list of prefix, index and init; e.g. names("x", 2, " = 0") gives x0 = 0, x1 =
  // 0.
  auto names = [](const char* prefix, int count, const char* init) {
    std::string list;
    for (int i = 0; i < count; ++i)
      list += (i ? ", " : "") + std::string(prefix) + std::to_string(i) + init;
    return list;
  };
  // Counting this as slot 0: 300 locals or parameters overflow outright. 254 parameters fill 255
  // slots before foreach adds k, v and its hidden slots. 255 parameters fill 256 slots before
  // catch adds e.
  const std::string sources[] = {
      "function f() { var " + names("x", 300, " = 0") + " }",
      "function f(" + names("p", 300, "") + ") {}",
      "function f(" + names("p", 254, "") + ") { foreach (k, v in p0); }",
      "function f(" + names("p", 255, "") + ") { try {} catch (e) {} }",
  };
  for (const std::string& source : sources) {
    Compiled out = compileText(source);
    ASSERT_FALSE(out.draft) << source.substr(0, 40);
    EXPECT_EQ(out.error.message, "internal compiler error: too many locals") << source.substr(0, 40);
  }
  // 254 parameters plus this plus e make 256 slots and still compile, so the last failing case
  // above overflows by exactly one slot.
  EXPECT_TRUE(compileText("function f(" + names("p", 254, "") + ") { try {} catch (e) {} }").draft);
}

}  // namespace
