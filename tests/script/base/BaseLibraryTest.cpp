/*
 * Checks the base library's registration and how its natives behave. registerBaseLibrary fills
 * whatever table is on top with native closures and size constants, and each exported delegate
 * list's parameter count and mask are accepted by sq_setparamscheck. Script callbacks that change
 * an array during sort, or resume a thread in unusual order, end in a plain value or an error
 * message. Every test gets a fresh VM from the fixture, and run() compiles and calls a script,
 * reporting its result as text and putting the stack back as it found it.
 */
#include "base/BaseLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class BaseLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { v = sq_open(1024); }
    void TearDown() override { sq_close(v); }

    // Runs source as a script; answers its result as text or "error: ...".
    std::string run(const char *source)
    {
        // The saved top lets sq_settop below discard the closure, the result and the string
        // conversions, whichever branch ran.
        SQInteger top = sq_gettop(v);
        std::string out;
        if (SQ_FAILED(sq_compilebuffer(v, source, (SQInteger)std::strlen(source), "test", SQFalse))) {
            out = "compile error";
        } else {
            sq_pushroottable(v);
            if (SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQFalse))) {
                // sq_tostring pushes the text form of the result, so an integer such as len()
                // compares as "0" and a concatenation as "10idle".
                sq_tostring(v, -1);
                const SQChar *s = "";
                sq_getstring(v, -1, &s);
                out = s;
            } else {
                sq_getlasterror(v);
                sq_tostring(v, -1);
                const SQChar *s = "";
                sq_getstring(v, -1, &s);
                out = std::string("error: ") + s;
            }
        }
        sq_settop(v, top);
        return out;
    }

    HSQUIRRELVM v = nullptr;
};

TEST_F(BaseLibraryTest, RegistersFunctionsAndConstantsIntoTheTableOnTop)
{
    // Registration writes into the table on top, a fresh one at index 1 here, and must leave only
    // that table on the stack.
    sq_newtable(v);
    registerBaseLibrary(v);
    ASSERT_EQ(sq_gettop(v), 1);
    // The list ends at the first entry with a null name.
    for (const SQRegFunction *f = kBaseFunctions; f->name; ++f) {
        sq_pushstring(v, f->name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, 1))) << f->name;
        EXPECT_EQ(sq_gettype(v, -1), OT_NATIVECLOSURE) << f->name;
        sq_pop(v, 1);
    }
    struct Constant {
        const char *name;
        SQInteger value;
    };
    for (Constant c : {Constant{"_charsize_", 1}, Constant{"_intsize_", 4}, Constant{"_floatsize_", 4}}) {
        sq_pushstring(v, c.name, -1);
        ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, 1))) << c.name;
        SQInteger value = 0;
        sq_getinteger(v, -1, &value);
        EXPECT_EQ(value, c.value) << c.name;
        sq_pop(v, 1);
    }
    sq_pushstring(v, "_version_", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_rawget(v, 1)));
    const SQChar *version = nullptr;
    sq_getstring(v, -1, &version);
    EXPECT_STREQ(version, "Squirrel 2.2.3 stable");
    // Pops the version string and the table, leaving the stack empty.
    sq_pop(v, 2);
}

TEST_F(BaseLibraryTest, EveryListEntryHasAValidParameterCheck)
{
    struct List {
        const char *name;
        const SQRegFunction *entries;
    };
    const List lists[] = {
        {"base", kBaseFunctions},          {"table", kTableDelegate},
        {"array", kArrayDelegate},         {"string", kStringDelegate},
        {"number", kNumberDelegate},       {"closure", kClosureDelegate},
        {"generator", kGeneratorDelegate}, {"thread", kThreadDelegate},
        {"class", kClassDelegate},         {"instance", kInstanceDelegate},
        {"weakref", kWeakRefDelegate},
    };
    for (const List &list : lists) {
        for (const SQRegFunction *f = list.entries; f->name; ++f) {
            // Each native is wrapped in a closure only to test that its count and mask are
            // accepted; it is then popped, so the stack stays at zero.
            sq_newclosure(v, f->f, 0);
            EXPECT_TRUE(SQ_SUCCEEDED(sq_setparamscheck(v, f->nparamscheck, f->typemask)))
                << list.name << "." << f->name;
            sq_pop(v, 1);
        }
    }
    EXPECT_EQ(sq_gettop(v), 0);
}

// Comparators and threads that misbehave must give errors, never crashes.
TEST_F(BaseLibraryTest, MisbehavingCallbacksFailCleanly)
{
    struct Case {
        const char *source;
        const char *result;
    };
    // Clearing the array inside the comparator gives length 0, shrinking a four-element array to
    // one gives an error, and pushing during the sort of two elements ends at four. The thread
    // runs to suspend(1); the second call throws and is caught; wakeup(5) makes suspend return 5,
    // so the thread returns 10 and is then "idle". slice(-3) on a one-element array and a negative
    // array size are errors.
    const Case cases[] = {
        {"a := [3, 1, 2]; a.sort(function(x, y) { a.clear(); return 0 }); return a.len()", "0"},
        {"a := [3, 1, 2, 5]; a.sort(function(x, y) { a.resize(1); return 1 }); return a.len()",
         "error: Invalid qsort, probably compare function defect"},
        {"a := [3, 1]; a.sort(function(x, y) { a.push(0); return 0 }); return a.len()", "4"},
        {"var t = newthread(function() { return suspend(1) * 2 }); t.call();"
         "try { t.call() } catch (e) {} return t.wakeup(5) + t.getstatus()",
         "10idle"},
        {"return [1].slice(-3).len()", "error: slice out of range"},
        {"return array(-2)", "error: negative size"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run(c.source), c.result) << c.source;
}

} // namespace
