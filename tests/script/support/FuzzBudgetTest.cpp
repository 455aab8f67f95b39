// The fuzz runs' budget: scripts that would never end, or build huge
// objects, stop once it is spent; ordinary scripts run as before. And the
// standard libraries as fuzz runs confine them: files only in their folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "FuzzBudget.h"

namespace {

struct Case {
  const char* what;
  const char* source;
};

class FuzzBudget : public ::testing::TestWithParam<Case> {};

TEST_P(FuzzBudget, EndsWithinTheBudget) {
  // Static, so one scratch folder serves every case of the suite; scratchFolder removes it when
  // the process ends.
  static const std::string folder = fuzzbudget::scratchFolder("zelvane-budget-test");
  HSQUIRRELVM v = sq_open(256);
  // 2000 ticks; every case would run forever or build a huge object without them.
  fuzzbudget::prepare(v, 2000);
  fuzzbudget::registerLibraries(v);
  fuzzbudget::confineLibraries(v, folder);
  const char* src = GetParam().source;
  ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src, SQInteger(std::strlen(src)), "budget", SQFalse));
  const SQInteger top = sq_gettop(v);
  // budgetTop swaps the closure in place, so the stack height must not change.
  ASSERT_TRUE(fuzzbudget::budgetTop(v));
  EXPECT_EQ(top, sq_gettop(v));
  fuzzbudget::runTop(v);
  // runTop pops the closure whatever the call's outcome, so the test only needs the call to return
  // and the stack to shrink by one.
  EXPECT_EQ(top - 1, sq_gettop(v));
  sq_close(v);
}

const Case kCases[] = {
    {"empty loop", "while (1) {}"},
    {"loop on one line", "var i = 0; while (1) { i++ }"},
    {"do loop", "do {} while (1)"},
    {"for loop", "for (;;) {}"},
    {"foreach over a growing array", "var a = [1]; foreach (x in a) a.push(x)"},
    {"catching the budget's error", "while (1) { try { while (1) {} } catch (e) {} }"},
    {"tail recursion", "function f() { return f() } f()"},
    {"recursion that catches", "function f() { try { f() } catch (e) {} f() } f()"},
    {"endless generator", "function g() { while (1) yield 1 } foreach (x in g()) {}"},
    {"compiled string", "compilestring(\"while (1) {}\")()"},
    {"huge array", "var a = array(0x7FFFFFFF)"},
    {"doubling string", "var s = \"x\"; while (1) s += s"},
    {"huge resize", "var a = []; a.resize(0x7FFFFFFF)"},
    {"switch in a loop", "var i = 0; while (1) switch (i) { case 0: i = 1; break; default: i = 0 }"},
    {"endless loop from a file",
     "var f = file(\"loop.nut\", \"w\"); foreach (c in \"while (1) {}\") f.writen(c, 'c'); f.flush();"
     "dofile(\"loop.nut\")"},
    {"huge blob", "var b = blob(0x7FFFFFFF)"},
    {"huge blob resize", "var b = blob(1); b.resize(0x7FFFFFFF)"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, FuzzBudget, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; c++)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A budgeted script still computes what it did.
TEST(FuzzBudgetResult, LeavesResultsAlone) {
  HSQUIRRELVM v = sq_open(256);
  // A budget far above what the script needs, so only the rewrite itself can change the result.
  fuzzbudget::prepare(v, 100000);
  const char* src =
      "var t = 0; for (var i = 0; i < 10; i++) { if (i % 2) continue; t += i }\n"
      "foreach (k, x in [1, 2, 3]) t += k * x\n"
      "try { throw 5 } catch (e) { t += e }\n"
      "function g(n) { for (var i = 0; i < n; i++) yield i }\n"
      "foreach (x in g(4)) t += x\n"
      "return t";
  ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src, SQInteger(std::strlen(src)), "budget", SQFalse));
  ASSERT_TRUE(fuzzbudget::budgetTop(v));
  sq_pushroottable(v);
  ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
  SQInteger t = 0;
  ASSERT_EQ(SQ_OK, sq_getinteger(v, -1, &t));
  // Evens below 10 sum to 20, keys times values give 0*1 + 1*2 + 2*3 = 8, the thrown value adds 5,
  // and the generator yields 0 to 3, adding 6.
  EXPECT_EQ(20 + 8 + 5 + 6, t);
  sq_close(v);
}

// File names reach the confined folder whatever they name, and system()
// is not there to call.
TEST(FuzzLibraries, KeepFilesInTheirFolder) {
  // Not static here, so only this test's files are in this folder.
  const std::string folder = fuzzbudget::scratchFolder("zelvane-confined-test");
  // Separators become '_', so the absolute path and "../up" flatten into plain names; only "." and
  // ".." alone get the '_' prefix.
  const struct {
    const char* name;
    std::string inFolder;
  } cases[] = {{"/tmp/zelvane-confined-escape", "_tmp_zelvane-confined-escape"},
               {"../up", ".._up"},
               {"..", "_.."},
               {"plain", "plain"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HSQUIRRELVM v = sq_open(256);
    fuzzbudget::prepare(v, 2000);
    fuzzbudget::registerLibraries(v);
    fuzzbudget::confineLibraries(v, folder);
    // Opening with "w" creates the file. system was removed, so calling it throws and the script
    // returns 0.
    const std::string src = std::string("var f = file(\"") + c.name + "\", \"w\"); f.flush();"
                            "try { system(\"true\"); return 1 } catch (e) { return 0 }";
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src.c_str(), SQInteger(src.size()), "confined", SQFalse));
    sq_pushroottable(v);
    ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
    // Starts at 1, so a result that is not an integer still counts as system having run.
    SQInteger systemRan = 1;
    sq_getinteger(v, -1, &systemRan);
    EXPECT_EQ(0, systemRan);
    // Zero from access means the file exists under its confined name.
    EXPECT_EQ(0, access((folder + "/" + c.inFolder).c_str(), F_OK));
    sq_close(v);
  }
  // The absolute name must not have been created outside the folder.
  EXPECT_NE(0, access("/tmp/zelvane-confined-escape", F_OK));
}

}  // namespace
