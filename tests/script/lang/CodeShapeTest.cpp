// Source -> instruction listings for the code shapes and peephole merges
// the language has always produced.
#include "CompileFixture.h"

#include <gtest/gtest.h>

namespace {

// One parameterized case. The source is compiled with compileText's defaults (no debug info,
// constants that are thrown away afterwards), one function of the result is picked, and its
// listing must match expected character for character.
struct ShapeCase {
  const char* name;
  const char* source;
  // Indexes only the main function's own functions vector, in the source order of the nested
  // definitions, so a function nested two deep cannot be picked here. An index past the end fails
  // the assertion in MatchesListing instead of being read.
  int function;  // -1: the main function, else a nested function's index
  // Newline-terminated lines in listing()'s format. Every listing in the table ends with RETURN
  // 255 0 0 0, which comes after the last statement even when the function already returns
  // explicitly.
  const char* expected;
};

// Each entry becomes one test named by its name field, so names must stay unique and use only
// letters, digits and underscores. Some traces: in NullsMerge, three null locals become one
// LOADNULLS 1 3 (first slot 1, count 3). In Literals, -5 is LOADINT 5 followed by NEG, and
// 0x80000000 comes from the literal pool by LOAD. In WhileBreakContinue, the JMP 0 -6 at index 5
// lands on 5 + 1 - 6 = 0, the condition's first instruction.
const ShapeCase kShapes[] = {
    {"Literals", "var a = -5, b = 0x80000000, c = null, d = true; var e = \"s\", f = \"s\"", -1,
     "LOADINT 1 5 0 0\nNEG 1 1 0 0\nLOAD 2 0 0 0\nLOADNULLS 3 1 0 0\nLOADBOOL 4 1 0 0\n"
     "DLOAD 5 1 6 1\nRETURN 255 0 0 0\n"},
    {"FloatAndUnary", "var x = ~1, y = !x, z = -x, w = 1.5", -1,
     "LOADINT 1 1 0 0\nBWNOT 1 1 0 0\nNOT 2 1 0 0\nNEG 3 1 0 0\nLOADFLOAT 4 1069547520 0 0\n"
     "RETURN 255 0 0 0\n"},
    // A field read right after a plain LOAD of its key becomes GETK; after a
    // DLOAD it stays a GET.
    {"FieldChain", "x = a.b.c", -1,
     "DLOAD 1 0 2 1\nGET 2 0 2 0\nGETK 2 2 2 0\nGETK 2 3 2 0\nSET 1 0 1 2\nRETURN 255 0 0 0\n"},
    {"CallsAndThis", "x.a.b(1)\nvar l = 1\nl(2)\nthis.f()", -1,
     "GETK 1 0 0 0\nGETK 1 1 1 0\nPREPCALLK 1 2 1 2\nLOADINT 3 1 0 0\nCALL 1 1 2 2\n"
     "LOADINT 1 1 0 0\nMOVE 2 0 0 0\nLOADINT 3 2 0 0\nCALL 2 1 2 2\nPREPCALLK 2 3 0 3\n"
     "CALL 2 2 3 1\nRETURN 255 0 0 0\n"},
    {"TableLiteral", "var t = {a = 1, b = \"x\", [3] = 4}", -1,
     "NEWTABLE 1 3 0 0\nLOAD 2 0 0 0\nLOADINT 3 1 0 0\nNEWSLOTA 0 1 2 3\nDLOAD 2 1 3 2\n"
     "NEWSLOTA 0 1 2 3\nLOADINT 2 3 0 0\nLOADINT 3 4 0 0\nNEWSLOTA 0 1 2 3\nRETURN 255 0 0 0\n"},
    {"ArrayLiteral", "var a = [1, \"two\", a, 3]", -1,
     "NEWARRAY 1 4 0 0\nLOADINT 2 1 0 0\nAPPENDARRAY 1 2 0 0\nAPPENDARRAY 1 0 255 255\n"
     "GETK 2 1 0 0\nAPPENDARRAY 1 2 0 0\nLOADINT 2 3 0 0\nAPPENDARRAY 1 2 0 0\nRETURN 255 0 0 0\n"},
    {"NullsMerge", "var a, b, c", -1, "LOADNULLS 1 3 0 0\nRETURN 255 0 0 0\n"},
    {"ResultRetargetAndDoubleMove", "var a = 1, b = 2\na = b + 1\nb = a.x\na = 1, b = a", -1,
     "LOADINT 1 1 0 0\nLOADINT 2 2 0 0\nLOADINT 3 1 0 0\nARITH 1 3 2 43\nGETK 3 0 1 0\n"
     "MOVE 2 3 0 0\nLOADINT 3 1 0 0\nDMOVE 1 3 2 1\nRETURN 255 0 0 0\n"},
    {"EqualityWithLiteral", "var x = a == null, y = a != \"s\"", -1,
     "GETK 1 0 0 0\nLOADNULLS 2 1 0 0\nEQ 1 2 1 0\nGETK 2 0 0 0\nNE 2 1 2 255\nRETURN 255 0 0 0\n"},
    {"LogicAndTernary", "return a && b || c\nvar x = y ? 1 : 2", -1,
     "GETK 1 0 0 0\nAND 1 2 1 0\nGETK 2 1 0 0\nMOVE 1 2 0 0\nOR 1 2 1 0\nGETK 2 2 0 0\n"
     "MOVE 1 2 0 0\nRETURN 1 1 0 0\nGETK 1 3 0 0\nJZ 1 3 0 0\nLOADINT 2 1 0 0\nMOVE 1 2 0 0\n"
     "JMP 0 2 0 0\nLOADINT 2 2 0 0\nMOVE 1 2 0 0\nRETURN 255 0 0 0\n"},
    {"BitwiseCompareInInstanceof",
     "var x = 1 & 2 | 3 ^ 4 << 5 >> 6 >>> 7, y = x > 1 && x <= 2 || x instanceof C || \"k\" in t",
     -1,
     "LOADINT 1 1 0 0\nLOADINT 2 2 0 0\nBITW 1 2 1 0\nLOADINT 2 3 0 0\nLOADINT 3 4 0 0\n"
     "LOADINT 4 5 0 0\nBITW 3 4 3 4\nLOADINT 4 6 0 0\nBITW 3 4 3 5\nLOADINT 4 7 0 0\n"
     "BITW 3 4 3 6\nBITW 2 3 2 3\nBITW 1 2 1 2\nLOADINT 2 1 0 0\nCMP 2 2 1 0\nAND 2 3 2 0\n"
     "LOADINT 3 2 0 0\nCMP 3 3 1 4\nMOVE 2 3 0 0\nOR 2 8 2 0\nGETK 3 0 0 0\n"
     "INSTANCEOF 3 3 1 0\nOR 3 4 3 0\nDLOAD 4 1 5 2\nGET 5 0 5 0\nEXISTS 4 5 4 0\n"
     "MOVE 3 4 0 0\nMOVE 2 3 0 0\nRETURN 255 0 0 0\n"},
    {"CompoundAndIncrements", "a.b += 2; var l = 1; l -= 3; ++a.b; l--", -1,
     "GETK 1 0 0 0\nLOAD 2 1 0 0\nLOADINT 3 2 0 0\nCOMPARITH 1 65539 2 43\nLOADINT 1 1 0 0\n"
     "LOADINT 2 3 0 0\nCOMPARITHL 2 1 2 45\nGETK 2 0 0 0\nLOAD 3 1 0 0\nINC 2 2 3 1\n"
     "PINCL 2 1 0 255\nRETURN 255 0 0 0\n"},
    {"NewSlotAndRoot", "a[b] := 2\nx = ::print; ::y <- 3", -1,
     "GETK 1 0 0 0\nGETK 2 1 0 0\nLOADINT 3 2 0 0\nNEWSLOT 1 1 2 3\nLOAD 1 2 0 0\n"
     "LOADROOTTABLE 2 0 0 0\nGETK 2 3 2 0\nSET 1 0 1 2\nLOADROOTTABLE 1 0 0 0\nGETK 1 4 1 0\n"
     "LOADINT 2 3 0 0\nNEG 2 2 0 0\nCMP 1 2 1 3\nRETURN 255 0 0 0\n"},
    {"IfElse", "if (a == \"x\") b = null\nif (a != 2) c = 1\nelse c = 2", -1,
     "GETK 1 0 0 0\nEQ 1 1 1 255\nJZ 1 3 0 0\nLOAD 1 2 0 0\nLOADNULLS 2 1 0 0\nSET 1 0 1 2\n"
     "GETK 1 0 0 0\nLOADINT 2 2 0 0\nNE 1 2 1 0\nJZ 1 4 0 0\nLOAD 1 3 0 0\nLOADINT 2 1 0 0\n"
     "SET 1 0 1 2\nJMP 0 3 0 0\nLOAD 1 3 0 0\nLOADINT 2 2 0 0\nSET 1 0 1 2\nRETURN 255 0 0 0\n"},
    {"WhileBreakContinue", "while (1) { if (a) break; continue }", -1,
     "LOADINT 1 1 0 0\nJZ 1 5 0 0\nGETK 1 0 0 0\nJZ 1 1 0 0\nJMP 0 2 0 0\nJMP 0 -6 0 0\n"
     "JMP 0 -7 0 0\nRETURN 255 0 0 0\n"},
    {"DoWhile", "do a++\nwhile (a < 3)", -1,
     "LOAD 1 0 0 0\nPINC 1 0 1 1\nGETK 1 0 0 0\nLOADINT 2 3 0 0\nCMP 1 2 1 3\nJNZ 1 -6 0 0\n"
     "RETURN 255 0 0 0\n"},
    // The step expression moves after the body.
    {"For", "for (;;) { a() }\nfor (var i = 0, j = 1; i; i++, j = i) b()", -1,
     "PREPCALLK 1 0 0 2\nCALL 1 1 2 1\nJMP 0 -3 0 0\nLOADINT 1 0 0 0\nLOADINT 2 1 0 0\n"
     "JZ 1 5 0 0\nPREPCALLK 3 1 0 4\nCALL 3 3 4 1\nPINCL 3 1 0 1\nMOVE 2 1 0 0\nJMP 0 -6 0 0\n"
     "RETURN 255 0 0 0\n"},
    // A condition test that is the function's first instruction is still
    // pointed past the loop.
    {"ForTestFirst", "function f(n) { for (; n; n--) g() }", 0,
     "JZ 1 4 0 0\nPREPCALLK 2 0 0 3\nCALL 2 2 3 1\nPINCL 2 1 0 255\nJMP 0 -5 0 0\n"
     "RETURN 255 0 0 0\n"},
    {"ForeachWithTraps",
     "function f(a, b) { try { return g(a) } catch(e) {} foreach(x in a) { if (x) continue; "
     "try { break } catch (e) {} } }",
     0,
     "PUSHTRAP 3 7 0 0\nPREPCALLK 3 0 0 4\nMOVE 5 1 0 0\nCALL 3 3 4 2\nPOPTRAP 1 0 0 0\n"
     "RETURN 1 3 0 0\nPOPTRAP 1 0 0 0\nJMP 0 0 0 0\nLOADNULLS 3 3 0 0\nFOREACH 1 9 3 0\n"
     "POSTFOREACH 1 9 3 0\nJZ 4 1 0 0\nJMP 0 -4 0 0\nPUSHTRAP 6 4 0 0\nPOPTRAP 1 0 0 0\n"
     "JMP 0 3 0 0\nPOPTRAP 1 0 0 0\nJMP 0 0 0 0\nJMP 0 -10 0 0\nRETURN 255 0 0 0\n"},
    {"Switch", "switch (x) { case 1: a(); case \"two\": b(); break; default: c() }", -1,
     "GETK 1 0 0 0\nLOADINT 2 1 0 0\nEQ 2 2 1 0\nJZ 2 3 0 0\nPREPCALLK 2 1 0 3\nCALL 2 2 3 1\n"
     "JMP 0 2 0 0\nEQ 2 2 1 255\nJZ 2 3 0 0\nPREPCALLK 2 3 0 3\nCALL 2 2 3 1\nJMP 0 2 0 0\n"
     "PREPCALLK 2 4 0 3\nCALL 2 2 3 1\nRETURN 255 0 0 0\n"},
    // A loop inside a case leaves the switch's own operand to the switch;
    // the next local takes the slot the subject held.
    {"SwitchAroundForeach",
     "function f(a) { switch (a + 1) { case 1: foreach (x in [1]) {} } var y = 2; return y }", 0,
     "LOADINT 2 1 0 0\nARITH 2 2 1 43\nLOADINT 3 1 0 0\nEQ 3 3 2 0\nJZ 3 7 0 0\n"
     "NEWARRAY 3 1 0 0\nLOADINT 4 1 0 0\nAPPENDARRAY 3 4 0 0\nLOADNULLS 4 3 0 0\n"
     "FOREACH 3 2 4 0\nPOSTFOREACH 3 2 4 0\nJMP 0 -3 0 0\nLOADINT 2 2 0 0\nRETURN 1 2 0 0\n"
     "RETURN 255 0 0 0\n"},
    // The step is moved after the body as it was compiled; merging it
    // again would shift the ternary's jump targets.
    {"ForStepKeepsItsJumps",
     "function f(n, c) { var i = 0; for (; n < 3; i = c ? 1 : 2, n++) {} return i }", 0,
     "LOADINT 3 0 0 0\nLOADINT 4 3 0 0\nCMP 4 4 1 3\nJZ 4 9 0 0\nJZ 2 3 0 0\nLOADINT 5 1 0 0\n"
     "MOVE 4 5 0 0\nJMP 0 2 0 0\nLOADINT 5 2 0 0\nMOVE 4 5 0 0\nMOVE 3 4 0 0\nPINCL 4 1 0 1\n"
     "JMP 0 -12 0 0\nRETURN 1 3 0 0\nRETURN 255 0 0 0\n"},
    {"StepOnNextLineIsPrefix", "print(e\n--e)", -1,
     "PREPCALLK 1 0 0 2\nGETK 3 1 0 0\nLOAD 4 1 0 0\nINC 4 0 4 255\nCALL 1 1 2 3\n"
     "RETURN 255 0 0 0\n"},
    {"SwitchCaseLocal", "function f(x) { var two = 2; switch (x) { case two: return 1 } }", 0,
     "LOADINT 2 2 0 0\nEQ 3 2 1 0\nJZ 3 2 0 0\nLOADINT 3 1 0 0\nRETURN 1 3 0 0\n"
     "RETURN 255 0 0 0\n"},
    {"TryThrow", "try { throw 1 } catch (e) { print(e) }", -1,
     "PUSHTRAP 1 4 0 0\nLOADINT 1 1 0 0\nTHROW 1 0 0 0\nPOPTRAP 1 0 0 0\nJMP 0 3 0 0\n"
     "PREPCALLK 2 0 0 3\nMOVE 4 1 0 0\nCALL 2 2 3 2\nRETURN 255 0 0 0\n"},
    {"Class",
     "class A extends B </ tag = 1 /> { x = 1; </ k = 2 /> static y = 2; function f() {} "
     "constructor(a) {} }",
     -1,
     "DLOAD 1 0 2 1\nGET 2 0 2 0\nNEWTABLE 3 1 0 0\nLOAD 4 2 0 0\nLOADINT 5 1 0 0\n"
     "NEWSLOTA 0 3 4 5\nCLASS 2 2 3 0\nLOAD 3 3 0 0\nLOADINT 4 1 0 0\nNEWSLOTA 0 2 3 4\n"
     "NEWTABLE 3 1 0 0\nLOAD 4 4 0 0\nLOADINT 5 2 0 0\nNEWSLOTA 0 3 4 5\nLOAD 4 5 0 0\n"
     "LOADINT 5 2 0 0\nNEWSLOTA 3 2 4 5\nLOAD 3 6 0 0\nCLOSURE 4 0 0 0\nNEWSLOTA 0 2 3 4\n"
     "LOAD 3 7 0 0\nCLOSURE 4 1 0 0\nNEWSLOTA 0 2 3 4\nNEWSLOT 1 0 1 2\nRETURN 255 0 0 0\n"},
    {"DeleteDelegateTypeofCloneResume",
     "delete a.b\nvar t = delegate p : {}\nvar u = typeof t, v = clone t\nresume g", -1,
     "GETK 1 0 0 0\nLOAD 2 1 0 0\nDELETE 1 1 2 0\nGETK 1 2 0 0\nNEWTABLE 2 0 0 0\n"
     "DELEGATE 1 2 1 0\nTYPEOF 2 1 0 0\nCLONE 3 1 0 0\nGETK 4 3 0 0\nRESUME 4 4 0 0\n"
     "RETURN 255 0 0 0\n"},
    {"DefaultsInTheParent", "function f(x = 1, y = z) : (q) { return q }", -1,
     "LOAD 1 0 0 0\nLOADINT 2 1 0 0\nGETK 3 1 0 0\nCLOSURE 2 0 0 0\nNEWSLOT 1 0 1 2\n"
     "RETURN 255 0 0 0\n"},
    {"VarargsAndOuter", "function g(...) : (a, b) { return vargv[0] + vargc }", 0,
     "LOADINT 1 0 0 0\nGETVARGV 1 1 0 0\nVARGC 2 0 0 0\nARITH 1 2 1 43\nRETURN 1 1 0 0\n"
     "RETURN 255 0 0 0\n"},
    // A returned call in a nested function becomes a tail call, also when a
    // local follows it in a comma list; not inside a try, not in main.
    {"TailCall", "function f(a, b) { var c = a; return (g(), c) }", 0,
     "MOVE 3 1 0 0\nPREPCALLK 4 0 0 5\nTAILCALL 4 4 5 1\nRETURN 1 3 0 0\nRETURN 255 0 0 0\n"},
    {"NoTailCallAfterLaterCode", "function h() { return (g(), 1) }", 0,
     "PREPCALLK 1 0 0 2\nCALL 1 1 2 1\nLOADINT 1 1 0 0\nRETURN 1 1 0 0\nRETURN 255 0 0 0\n"},
    {"NoTailCallInTry", "function k() { try { return g() } catch (e) {} }", 0,
     "PUSHTRAP 1 6 0 0\nPREPCALLK 1 0 0 2\nCALL 1 1 2 1\nPOPTRAP 1 0 0 0\nRETURN 1 1 0 0\n"
     "POPTRAP 1 0 0 0\nJMP 0 0 0 0\nRETURN 255 0 0 0\n"},
    {"LocalFunction", "var function f(a) { return a }\nf(1)", -1,
     "CLOSURE 1 0 0 0\nMOVE 2 0 0 0\nLOADINT 3 1 0 0\nCALL 2 1 2 2\nRETURN 255 0 0 0\n"},
    {"Generator", "function g() { yield 1 }\nvar n = null, m = null", 0,
     "LOADINT 1 1 0 0\nYIELD 1 1 0 0\nRETURN 255 0 0 0\n"},
    {"ConstantsAndEnums", "enum E { A, B = 5, C }\nconst K = -3\nvar x = E.C + K\nvar y = E.A", -1,
     "LOADINT 1 1 0 0\nLOAD 2 0 0 0\nARITH 1 2 1 43\nLOADINT 2 0 0 0\nRETURN 255 0 0 0\n"},
};

// Holds no state; each instance receives one ShapeCase through GetParam.
class CodeShape : public ::testing::TestWithParam<ShapeCase> {};

// Compiles the case and stops with the compiler's message and position if no draft came back. It
// then switches to the chosen nested function before comparing listings.
TEST_P(CodeShape, MatchesListing) {
  const ShapeCase& c = GetParam();
  Compiled out = compileText(c.source);
  // ASSERT returns from the test on failure, so a null draft is never dereferenced below. The
  // streamed line and column point at the failing spot in the case's source.
  ASSERT_TRUE(out.draft) << out.error.message << " at " << out.error.line << ":" << out.error.column;
  const FunctionDraft* f = out.draft.get();
  // Any negative value keeps the main function.
  if (c.function >= 0) {
    // Checked before indexing, so a wrong index reports a failure instead of reading past the
    // vector.
    ASSERT_LT(static_cast<size_t>(c.function), f->functions.size());
    f = f->functions[c.function].get();
  }
  // An exact comparison: any change in register choice, literal numbering or which merges fire
  // shows up as a diff here.
  EXPECT_EQ(listing(*f), c.expected);
}

// The lambda turns each case's name into the test's suffix, e.g.
// Compiler/CodeShape.MatchesListing/Literals.
INSTANTIATE_TEST_SUITE_P(Compiler, CodeShape, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Equal values collapse into one literal. Both "s" share an entry, 0xFFFFFFFF and 0xffffffff both
// lex to -1, and the key of ::x is the same literal as the later "x". That leaves three entries,
// in order of first use.
TEST(CompilerDraft, LiteralsAreSharedByValue) {
  Compiled out = compileText("var a = \"s\", b = 0xFFFFFFFF, c = \"s\", d = 0xffffffff, e = ::x, f = \"x\"");
  ASSERT_TRUE(out.draft);
  std::string literals;
  // Each description is followed by a space, hence the trailing space in the expected text.
  for (const DraftValue& v : out.draft->literals) literals += describe(v) + " ";
  EXPECT_EQ(literals, "\"s\" -1 \"x\" ");
}

// Scopes close innermost first; parameters and `this` last, when the
// function ends.
TEST(CompilerDraft, LocalInfosInClosingOrder) {
  // Slots in f are this 0, p 1, a 2, and b 3 inside the block. Once b's block closes, the foreach
  // reuses slot 3 for its hidden index, with v at 4 and the hidden iterator at 5.
  Compiled out = compileText("function f(p) { var a = 1; { var b = 2 } foreach (v in p) {} }");
  ASSERT_TRUE(out.draft);
  // functions[0] is f, the only nested function in this source.
  const FunctionDraft& f = *out.draft->functions[0];
  std::string infos;
  // Each entry prints as name@slot[first,last], where first and last bound the instructions the
  // local is recorded over.
  for (const DraftLocal& l : f.locals)
    infos += l.name.bytes + "@" + std::to_string(l.position) + "[" +
             std::to_string(l.firstInstruction) + "," + std::to_string(l.lastInstruction) + "] ";
  // b's range reads [2,1], with its last instruction before its first, and the test pins it as it
  // is. p and this close last and share [0,6].
  EXPECT_EQ(infos,
            "b@3[2,1] @ITERATOR@@5[3,5] v@4[3,5] @INDEX@@3[2,5] a@2[1,5] p@1[0,6] this@0[0,6] ");
  // Six slots, 0 through 5; the highest is the foreach iterator at 5.
  EXPECT_EQ(f.stackSize, 6);
  // parameters counts this at index 0, so one declared parameter gives a size of two.
  ASSERT_EQ(f.parameters.size(), 2u);
  EXPECT_EQ(f.parameters[1].bytes, "p");
}

// A dotted function name keeps only its last part, and a member function in a table literal is
// named by its key. An anonymous function's name is null, yield marks it a generator, and ... sets
// varParams. The main function is named main and is not a generator.
TEST(CompilerDraft, FunctionNamesAndFlags) {
  Compiled out = compileText(
      "function a::b::c(...) {}\nvar t = { function m() {} }\nvar g = function() { yield }");
  ASSERT_TRUE(out.draft);
  const auto& fs = out.draft->functions;
  ASSERT_EQ(fs.size(), 3u);
  EXPECT_EQ(describe(out.draft->name), "\"main\"");
  EXPECT_EQ(describe(fs[0]->name), "\"c\"");
  EXPECT_TRUE(fs[0]->varParams);
  EXPECT_EQ(describe(fs[1]->name), "\"m\"");
  EXPECT_EQ(describe(fs[2]->name), "null");
  EXPECT_TRUE(fs[2]->generator);
  EXPECT_FALSE(out.draft->generator);
}

// inner captures l and a from f as Local outers whose source is their slot in f (this 0, a 1, l
// 2). It captures g, which is not a local of f, as a Symbol naming it. innermost finds l among
// inner's outers, so it records Outer with inner's outer index 0, while z becomes a Symbol.
TEST(CompilerDraft, OuterKinds) {
  Compiled out = compileText(
      "function f(a) { var l = 1; return function() : (l, a, g) { return function() : (l, z) {} } }");
  ASSERT_TRUE(out.draft);
  const FunctionDraft& inner = *out.draft->functions[0]->functions[0];
  ASSERT_EQ(inner.outers.size(), 3u);
  EXPECT_EQ(inner.outers[0].kind, OuterKind::Local);
  EXPECT_EQ(describe(inner.outers[0].source), "2");
  EXPECT_EQ(inner.outers[1].kind, OuterKind::Local);
  EXPECT_EQ(describe(inner.outers[1].source), "1");
  EXPECT_EQ(inner.outers[2].kind, OuterKind::Symbol);
  EXPECT_EQ(describe(inner.outers[2].source), "\"g\"");
  const FunctionDraft& innermost = *inner.functions[0];
  EXPECT_EQ(innermost.outers[0].kind, OuterKind::Outer);
  EXPECT_EQ(describe(innermost.outers[0].source), "0");
  EXPECT_EQ(innermost.outers[1].kind, OuterKind::Symbol);
}

// Each statement starts a line record; with debug info a LINE op too, and a
// LINE directly after a LINE replaces it (its record keeps the index it was
// given before the replacement).
TEST(CompilerDraft, LineInfoAndLineOps) {
  const char* source = "var a = 1\n{\n  a = 2\n}\nfunction f() {\n  return 1\n}\n";
  Compiled plain = compileText(source);
  ASSERT_TRUE(plain.draft);
  std::string lines;
  for (const DraftLine& l : plain.draft->lines)
    lines += std::to_string(l.line) + "@" + std::to_string(l.instruction) + " ";
  // Without debug info no LINE ops are emitted. The block's record (2@1) and its first statement's
  // (3@1) therefore share instruction 1, because the opening brace emits nothing.
  EXPECT_EQ(lines, "1@0 2@1 3@1 5@3 8@6 ");

  // The second argument turns debug info on.
  Compiled debug = compileText(source, true);
  ASSERT_TRUE(debug.draft);
  EXPECT_EQ(listing(*debug.draft),
            "LINE 0 1 0 0\nLOADINT 1 1 0 0\nLINE 0 3 0 0\nLOADINT 2 2 0 0\nMOVE 1 2 0 0\n"
            "LINE 0 5 0 0\nLOAD 2 0 0 0\nCLOSURE 3 0 0 0\nNEWSLOT 2 0 2 3\nLINE 0 8 0 0\n"
            "RETURN 255 0 0 0\n");
  lines.clear();
  for (const DraftLine& l : debug.draft->lines)
    lines += std::to_string(l.line) + "@" + std::to_string(l.instruction) + " ";
  EXPECT_EQ(lines, "1@0 3@3 5@5 8@9 ");
  EXPECT_EQ(listing(*debug.draft->functions[0]),
            "LINE 0 6 0 0\nLOADINT 1 1 0 0\nRETURN 1 1 0 0\nLINE 0 8 0 0\nRETURN 255 0 0 0\n");
}

// Every jump lands inside the function's code, also when a for step full of
// merges that were held back is moved after the body.
TEST(CompilerDraft, JumpsStayInsideTheCode) {
  // Ten copies of an assign-then-copy pair, the shape ResultRetargetAndDoubleMove shows being
  // merged, so each for step carries many merge candidates.
  std::string pairs;
  for (int k = 0; k < 10; ++k) pairs += ", a = b + d, e = a";
  // In the first source the merges sit in a ternary branch of the step. In the second they sit
  // behind && in the step of a loop whose body only breaks.
  const std::string sources[] = {
      "function f(n, c, a, b, d, e) { for (; n < 3; n++, c ? (0" + pairs + ") : 0) {} }",
      "function f(n, c, a, b, d, e) { for (;; c && (0" + pairs + ")) { break } }",
  };
  for (const std::string& source : sources) {
    Compiled out = compileText(source);
    ASSERT_TRUE(out.draft) << out.error.message;
    const auto& code = out.draft->functions[0]->instructions;
    // Only ops whose arg1 is a relative jump offset are checked. AND and OR are included because
    // they jump past their right operand.
    for (size_t i = 0; i < code.size(); ++i) {
      const uint8_t op = code[i].op;
      if (op != _OP_JMP && op != _OP_JZ && op != _OP_JNZ && op != _OP_AND && op != _OP_OR)
        continue;
      // Offsets count from the next instruction: in WhileBreakContinue, JZ 1 5 at index 1 goes to
      // 1 + 1 + 5 = 7, the final RETURN.
      const long target = static_cast<long>(i) + 1 + code[i].arg1;
      // A target equal to the code size, one past the last instruction, also fails.
      EXPECT_TRUE(target >= 0 && target < static_cast<long>(code.size())) << source << " @" << i;
    }
  }
}

// One MapConstants is shared by both compiles, so the const and enum defined by the first are
// visible to the second.
TEST(CompilerDraft, ConstantsPersistAcrossCompilations) {
  MapConstants constants;
  ASSERT_TRUE(compileText("const PI = 3.5\nenum Color { Red, Green = 7, Blue }", false, &constants).draft);
  // Members are stored in declaration order. Blue, the third, gets 1 and not 8, the same rule that
  // gives E.C the value 1 in ConstantsAndEnums.
  ASSERT_EQ(constants.tables["Color"].size(), 3u);
  EXPECT_EQ(describe(constants.tables["Color"][2].second), "1");
  Compiled out = compileText("var x = PI, y = Color.Blue, z = Color.Green", false, &constants);
  ASSERT_TRUE(out.draft);
  // The constants are inlined as immediate loads; no global lookup or GETK is emitted for them.
  EXPECT_EQ(listing(*out.draft),
            "LOADFLOAT 1 1080033280 0 0\nLOADINT 2 1 0 0\nLOADINT 3 7 0 0\nRETURN 255 0 0 0\n");
  // A local of the same name wins over the constant.
  out = compileText("var PI = 1; PI = 2", false, &constants);
  EXPECT_TRUE(out.draft);
}

}  // namespace
