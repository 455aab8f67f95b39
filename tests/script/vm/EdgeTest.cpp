// Operations whose reference behaviour is undefined in C get defined results.
#include <gtest/gtest.h>

#include "squirrel.h"

#include <cstring>
#include <string>

namespace {

struct Case {
  const char* source;    // a script whose main function returns a string
  const char* expected;  // what it returns, or the error it raises
};

std::string runScript(const char* source) {
  HSQUIRRELVM v = sq_open(64);
  std::string out;
  const SQChar* text = nullptr;
  if (SQ_SUCCEEDED(sq_compilebuffer(v, source, (SQInteger)std::strlen(source), "edge", SQFalse))) {
    sq_pushroottable(v);
    if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse)) && SQ_SUCCEEDED(sq_getstring(v, -1, &text))) {
      out = text;
    } else {
      sq_getlasterror(v);
      if (SQ_SUCCEEDED(sq_getstring(v, -1, &text))) out = std::string("error: ") + text;
    }
  } else {
    out = "compile error";
  }
  sq_close(v);
  return out;
}

const Case kCases[] = {
    // a negative string index reads nothing outside the string
    {"try { return \"\" + \"abc\"[-1] } catch (e) { return e }", "the index '-1' does not exist"},
    // shift counts use their low five bits
    {"return (1 << 33) + \" \" + (-8 >> 34) + \" \" + (-1 >>> 63)", "2 -2 1"},
    // integer division and modulo at the edge do not trap
    {"return (-2147483648 / -1) + \" \" + (-2147483648 % -1)", "-2147483648 0"},
    // a float index too large for an integer is simply out of range
    {"var big = -1099511627776.0\ntry { return \"\" + \"abc\"[big] } catch (e) { return e }",
     "the index '-1099511627776' does not exist"},
};

TEST(Edges, UndefinedInCDefinedHere) {
  for (const Case& c : kCases) EXPECT_EQ(runScript(c.source), c.expected) << c.source;
}

}  // namespace
