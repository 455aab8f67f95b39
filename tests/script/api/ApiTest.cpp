// The C interface as the editor runtime uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "sqstdlib.h"
#include "ScriptRun.h"

namespace {

// Collects all interpreter output sent through CapturePrint; SetUp clears it so each test sees
// only its own output.
std::string g_printed;

// Formats into a 4096-byte buffer; vsnprintf cuts off any longer message before it is appended.
void CapturePrint(HSQUIRRELVM, const SQChar *fmt, ...)
{
    char buf[4096];
    va_list vl;
    va_start(vl, fmt);
    vsnprintf(buf, sizeof(buf), fmt, vl);
    va_end(vl);
    g_printed += buf;
}

class ScriptApi : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_printed.clear();
        v = sq_open(1024);
        sq_setprintfunc(v, CapturePrint);
    }
    void TearDown() override
    {
        // Tests that close the VM themselves set v to null so the interpreter is not closed twice.
        if (v) sq_close(v);
    }
    // Compiles and runs src with the root table as this; returns the result
    // on the stack (one value) or fails.
    bool Run(const char *src) { return scriptrun::run(v, src, SQTrue); }
    std::string LastError() { return scriptrun::lastError(v); }
    // Registers a native in the root table the way the editor does.
    void Register(const char *name, SQFUNCTION f, SQInteger nparams, const char *mask)
    {
        // The stack goes root, name, closure; the parameter check and the name apply to the
        // closure on top, sq_newslot at -3 stores it in root and pops name and closure, and the
        // final pop removes root.
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newclosure(v, f, 0);
        ASSERT_EQ(SQ_OK, sq_setparamscheck(v, nparams, mask));
        ASSERT_EQ(SQ_OK, sq_setnativeclosurename(v, -1, name));
        ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
        sq_pop(v, 1);
    }
    HSQUIRRELVM v = nullptr;
};

SQInteger NativeSum(HSQUIRRELVM v)
{
    // Relies on the parameter check having already made slot 2 an integer and slot 3 a number;
    // sq_getfloat also reads an integer, converting it.
    SQInteger a;
    SQFloat b;
    sq_getinteger(v, 2, &a);
    sq_getfloat(v, 3, &b);
    sq_pushfloat(v, (SQFloat)a + b);
    return 1;
}

TEST_F(ScriptApi, ParameterChecksUseTheCountAndTheTypeMask)
{
    // The count 3 includes this. The mask allows any this, then an integer, then an integer or a
    // float, which are the expected types that the error messages below spell out.
    Register("sum", NativeSum, 3, ".in");
    struct Case {
        const char *src;
        const char *error;
    } cases[] = {
        {"return sum(1, 2.5)", nullptr},
        {"return sum(1)", "wrong number of parameters"},
        {"return sum(1, 2, 3)", "wrong number of parameters"},
        {"return sum(1.5, 2)", "parameter 1 has an invalid type 'float' ; expected: 'integer'"},
        {"return sum(1, \"x\")", "parameter 2 has an invalid type 'string' ; expected: 'integer|float'"},
    };
    for (const Case &c : cases) {
        // Each case must leave the height as it found it: on success the result is popped, and on
        // failure nothing is left behind.
        SQInteger top = sq_gettop(v);
        bool ok = Run(c.src);
        if (!c.error) {
            ASSERT_TRUE(ok) << c.src << ": " << LastError();
            SQFloat f;
            ASSERT_EQ(SQ_OK, sq_getfloat(v, -1, &f));
            // 1 + 2.5 = 3.5.
            EXPECT_FLOAT_EQ(3.5f, f);
            sq_pop(v, 1);
        } else {
            ASSERT_FALSE(ok) << c.src;
            EXPECT_EQ(c.error, LastError()) << c.src;
        }
        EXPECT_EQ(top, sq_gettop(v)) << c.src;
    }
    EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, 1, "z"));  // not a native closure on top
    sq_newclosure(v, NativeSum, 0);
    // q is not a typemask letter, so the check is refused with that message.
    EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, 2, ".q"));
    EXPECT_EQ("invalid typemask", LastError());
    // A trailing '|' with no type after it is refused as well.
    EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, 2, ".n|"));
    sq_pop(v, 1);
}

// The bytes of each released userdata, in the order the hooks ran.
std::vector<std::string> g_released;

SQInteger RecordRelease(SQUserPointer p, SQInteger size)
{
    // Copies exactly size bytes from p, which is the block written with memcpy and has no
    // terminator.
    g_released.push_back(std::string(static_cast<char *>(p), (size_t)size));
    return 1;
}

TEST_F(ScriptApi, ReleaseHooksRunAtTheLastReferenceAndAtClose)
{
    g_released.clear();
    // First part: the userdata is held only by the root slot kept. The script's local copy keeps
    // it alive after kept is cleared, and the hook has run by the time the script has returned.
    char *p = static_cast<char *>(sq_newuserdata(v, 3));
    memcpy(p, "one", 3);
    sq_setreleasehook(v, -1, RecordRelease);
    sq_pushroottable(v);
    sq_pushstring(v, "kept", -1);
    // The stack is ud, root, key, ud copy; newslot at -3 stores into root, and the pop of 2
    // removes root and the original ud.
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    EXPECT_TRUE(g_released.empty());
    ASSERT_TRUE(Run("var copy = kept; kept = null; return 0"));
    sq_pop(v, 1);
    EXPECT_EQ(std::vector<std::string>{"one"}, g_released);

    // Second part: a table that holds this userdata and points to itself through self is stored in
    // root under cycle.
    char *q = static_cast<char *>(sq_newuserdata(v, 3));
    memcpy(q, "two", 3);
    sq_setreleasehook(v, -1, RecordRelease);
    sq_pushroottable(v);
    sq_pushstring(v, "cycle", -1);
    sq_newtable(v);
    sq_pushstring(v, "ud", -1);
    // -5 reaches the userdata at slot 1, below root, the key cycle, the new table and the key ud.
    sq_push(v, -5);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "self", -1);
    sq_push(v, -2);
    sq_newslot(v, -3, SQFalse);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    // The table is still reachable from root, so only "one" has been released.
    EXPECT_EQ(1u, g_released.size());
    // Closing the VM frees everything that is left and runs the hook for "two"; v is set to null
    // so TearDown does not close it again.
    sq_close(v);
    v = nullptr;
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), g_released);
}

TEST_F(ScriptApi, CollectorFreesUnreachableCycles)
{
    g_released.clear();
    // Run leaves the new empty table on the stack; the steps below make it point to itself and own
    // a userdata with a hook.
    ASSERT_TRUE(Run("return {}"));
    sq_pushstring(v, "self", -1);
    sq_push(v, -2);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "ud", -1);
    sq_newuserdata(v, 1);
    sq_setreleasehook(v, -1, RecordRelease);
    sq_newslot(v, -3, SQFalse);
    // Popping drops the only outside reference, but self keeps the table's count above zero, so no
    // hook runs.
    sq_pop(v, 1);
    EXPECT_TRUE(g_released.empty());
    // The collector frees the unreachable table and its userdata, at least two objects, and the
    // hook runs once.
    EXPECT_GE(sq_collectgarbage(v), 2);
    EXPECT_EQ(1u, g_released.size());
}

std::vector<void *> g_instances_released;

SQInteger RecordInstance(SQUserPointer p, SQInteger)
{
    // Records the instance's user pointer, which AttachPayload makes the same for every instance.
    g_instances_released.push_back(p);
    return 1;
}

SQInteger AttachPayload(HSQUIRRELVM v)
{
    static int payload;
    // Points the new instance's user pointer at one static int and returns no value.
    sq_setinstanceup(v, 1, &payload);
    return 0;
}

TEST_F(ScriptApi, InstancesRunTheirClassReleaseHookAtTheLastReference)
{
    g_instances_released.clear();
    ASSERT_TRUE(Run("class Res {} return Res"));
    ASSERT_EQ(SQ_OK, sq_setclassudsize(v, -1, 0));
    // The hook set on the class runs for each instance the class creates.
    sq_setreleasehook(v, -1, RecordInstance);
    sq_pushstring(v, "constructor", -1);
    sq_newclosure(v, AttachPayload, 0);
    ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    sq_pop(v, 1);
    // The first instance dies when b is cleared inside the script; the second is returned, so
    // exactly one hook has run when Run returns.
    ASSERT_TRUE(Run("var a = Res(); var b = a; a = null; b = null; return Res()"));
    EXPECT_EQ(1u, g_instances_released.size());
    // Popping the returned instance drops its last reference.
    sq_pop(v, 1);
    ASSERT_EQ(2u, g_instances_released.size());
    // Both hook calls received the static payload set by the constructor.
    EXPECT_EQ(g_instances_released[0], g_instances_released[1]);
    ASSERT_TRUE(Run("return Res"));
    // Once instances exist the class is locked, and its user-memory size can no longer change.
    EXPECT_EQ(SQ_ERROR, sq_setclassudsize(v, -1, 4));
    EXPECT_EQ("the class is locked", LastError());
    sq_pop(v, 1);
}

int g_tag_a, g_tag_b;

TEST_F(ScriptApi, InstanceUserPointersAreCheckedAgainstTypeTags)
{
    // Run leaves the array of three instances at slot 1; the loop takes Base(), Derived() and
    // Other() from it in turn.
    ASSERT_TRUE(Run("class Base {} class Derived extends Base {} class Other {} return [Base(), Derived(), Other()]"));
    ASSERT_TRUE(Run("return Base"));
    ASSERT_EQ(SQ_OK, sq_settypetag(v, -1, &g_tag_a));
    sq_pop(v, 1);
    ASSERT_TRUE(Run("return Other"));
    ASSERT_EQ(SQ_OK, sq_settypetag(v, -1, &g_tag_b));
    sq_pop(v, 1);
    int payload = 0;
    for (SQInteger i = 0; i < 3; i++) {
        sq_pushinteger(v, i);
        ASSERT_EQ(SQ_OK, sq_get(v, -2));
        ASSERT_EQ(SQ_OK, sq_setinstanceup(v, -1, &payload));
        SQUserPointer got = nullptr;
        // Asking for tag a succeeds for Base and for Derived, whose base carries that tag, and
        // fails for Other, which is tagged b.
        SQRESULT r = sq_getinstanceup(v, -1, &got, &g_tag_a);
        if (i < 2) {
            EXPECT_EQ(SQ_OK, r);
            EXPECT_EQ(&payload, got);
        } else {
            EXPECT_EQ(SQ_ERROR, r);
            EXPECT_EQ("invalid type tag", LastError());
        }
        EXPECT_EQ(SQ_OK, sq_getinstanceup(v, -1, &got, nullptr));
        SQUserPointer tag = nullptr;
        EXPECT_EQ(SQ_OK, sq_gettypetag(v, -1, &tag));
        // sq_gettypetag reports only the class's own tag, so Derived, which was given none, reads
        // null.
        EXPECT_EQ(i == 2 ? (void *)&g_tag_b : (i == 0 ? (void *)&g_tag_a : nullptr), tag);
        sq_pop(v, 1);
    }
    sq_pop(v, 1);
    sq_pushinteger(v, 1);
    // Slot -1 now holds an integer, which has no user pointer to set.
    EXPECT_EQ(SQ_ERROR, sq_setinstanceup(v, -1, nullptr));
    EXPECT_EQ("the object is not a class instance", LastError());
    sq_pop(v, 1);
}

SQInteger Fails(HSQUIRRELVM v) { return sq_throwerror(v, "native failure"); }

TEST_F(ScriptApi, ErrorsReachTheCallerAndTheHandlers)
{
    Register("fails", Fails, 1, nullptr);
    // Installs the standard library's runtime and compile error handlers, which print through
    // CapturePrint.
    sqstd_seterrorhandlers(v);
    EXPECT_FALSE(Run("fails()"));
    EXPECT_EQ("native failure", LastError());
    EXPECT_EQ(std::string::npos, g_printed.find("AN ERROR"));  // raiseerror was off
    // Compiling with raiseerror true, then calling with raiseerror true, makes the runtime handler
    // print the error and the call stack.
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, "fails()", 7, "raised", SQTrue));
    sq_pushroottable(v);
    EXPECT_EQ(SQ_ERROR, sq_call(v, 1, SQFalse, SQTrue));
    // The failed call still leaves the compiled closure on the stack.
    sq_pop(v, 1);
    EXPECT_NE(std::string::npos, g_printed.find("\nAN ERROR HAS OCCURED [native failure]\n\nCALLSTACK\n*FUNCTION [main()] raised line [1]\n"))
        << g_printed;
    g_printed.clear();
    const char *bad = "var a = 1\n#line 10 \"panel\"\nvar b = )";
    EXPECT_EQ(SQ_ERROR, sq_compilebuffer(v, bad, (SQInteger)strlen(bad), "src", SQTrue));
    EXPECT_EQ("panel line = (10) column = (10) : error expression expected\n", g_printed);
    EXPECT_EQ("expression expected", LastError());
    // A failed compile pushes nothing, and the earlier closure was popped.
    EXPECT_EQ(0, sq_gettop(v));
}

TEST_F(ScriptApi, EmbedYieldsAUserdataWithTheFileBytes)
{
    const char *path = "api_test_embed.bin";
    // Includes 0 and bytes above 127, which the userdata must keep unchanged; the size is 7.
    const unsigned char bytes[] = {0, 1, 0x7f, 0x80, 0xff, 'x', 0};
    FILE *f = fopen(path, "wb");
    ASSERT_TRUE(f);
    fwrite(bytes, 1, sizeof(bytes), f);
    fclose(f);
    // get() runs twice, and each result must hold all of the file's bytes.
    ASSERT_TRUE(Run("function get() { return embed \"api_test_embed.bin\" } return [get(), get()]"));
    for (SQInteger i = 0; i < 2; i++) {
        sq_pushinteger(v, i);
        ASSERT_EQ(SQ_OK, sq_get(v, -2));
        // tag starts non-null, so reading it back as null shows the call wrote it.
        SQUserPointer p, tag = &g_tag_a;
        ASSERT_EQ(SQ_OK, sq_getuserdata(v, -1, &p, &tag));
        EXPECT_EQ(nullptr, tag);
        ASSERT_EQ((SQInteger)sizeof(bytes), sq_getsize(v, -1));
        EXPECT_EQ(0, memcmp(p, bytes, sizeof(bytes)));
        sq_pop(v, 1);
    }
    sq_pop(v, 1);
    remove(path);
}

TEST_F(ScriptApi, ClosureStreamRoundTripRuns)
{
    // f(20) uses the default b = 2 for 40, and g(1, 1) counts two variable arguments, so the
    // script returns 42.
    const char *src = "function f(a, b = 2) { return a * b } function g(...) { return vargc } return f(20) + g(1, 1)";
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src, (SQInteger)strlen(src), "stream-src", SQTrue));
    std::vector<uint8_t> bytes;
    // The compiled closure on top is written through memstream::toBytes into bytes.
    ASSERT_EQ(SQ_OK, sq_writeclosure(v, memstream::toBytes, &bytes));
    sq_pop(v, 1);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(0xFA, bytes[0]);
    EXPECT_EQ(0xFA, bytes[1]);
    memstream::Cursor in{bytes};
    ASSERT_EQ(SQ_OK, sq_readclosure(v, memstream::fromBytes, &in));
    // The reader must consume exactly the bytes that were written.
    EXPECT_EQ(bytes.size(), in.at);
    sq_pushroottable(v);
    ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
    SQInteger r;
    sq_getinteger(v, -1, &r);
    EXPECT_EQ(42, r);
    // Pops the result and the closure that was read back.
    sq_pop(v, 2);
    sq_pushinteger(v, 1);
    // Writing needs a closure on top; an integer is refused with a type message.
    EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, memstream::toBytes, &bytes));
    EXPECT_EQ("wrong argument type, expected 'function' got 'integer'", LastError());
    sq_pop(v, 1);
}

TEST_F(ScriptApi, StackOperationsKeepTheStackBalanced)
{
    EXPECT_EQ(0, sq_gettop(v));
    sq_pushinteger(v, 1);
    // Length 2 keeps only "ab", as the size check below confirms.
    sq_pushstring(v, "abc", 2);
    sq_pushbool(v, SQTrue);
    sq_pushnull(v);
    EXPECT_EQ(4, sq_gettop(v));
    EXPECT_EQ(OT_NULL, sq_gettype(v, -1));
    EXPECT_EQ(OT_STRING, sq_gettype(v, 2));
    EXPECT_EQ(2, sq_getsize(v, 2));
    // Removing slot 2 shifts the values above it down, so the bool moves to slot 2.
    sq_remove(v, 2);
    EXPECT_EQ(OT_BOOL, sq_gettype(v, 2));
    // Growing to 6 adds nulls; shrinking to 1 leaves only the integer.
    sq_settop(v, 6);
    EXPECT_EQ(6, sq_gettop(v));
    sq_settop(v, 1);
    SQInteger i;
    EXPECT_EQ(SQ_OK, sq_getinteger(v, 1, &i));
    EXPECT_EQ(1, i);
    const SQChar *s;
    EXPECT_EQ(SQ_ERROR, sq_getstring(v, 1, &s));
    EXPECT_EQ("wrong argument type, expected 'string' got 'integer'", LastError());
    sq_pop(v, 1);
    sq_newtable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 5);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "k", -1);
    EXPECT_EQ(SQ_OK, sq_rawget(v, -2));
    sq_pushstring(v, "nope", -1);
    // The failed sq_get pops its key and pushes nothing, leaving the table and the 5.
    EXPECT_EQ(SQ_ERROR, sq_get(v, -3));
    EXPECT_EQ(2, sq_gettop(v));
    sq_pushnull(v);
    int n = 0;
    // Each successful step pushes a key and a value, popped every round, while the iterator above
    // the 5 keeps the position; the table has one slot.
    while (SQ_SUCCEEDED(sq_next(v, 1))) {
        n++;
        sq_pop(v, 2);
    }
    EXPECT_EQ(1, n);
    // Pops the iterator, the 5 and the table.
    sq_pop(v, 3);
    EXPECT_EQ(0, sq_gettop(v));
}


// Numbers cross into natives with the interpreter's 32-bit types: integers
// read from floats truncate toward zero, floats read from integers convert.
SQInteger EchoNumbers(HSQUIRRELVM v)
{
    SQInteger i = 0;
    SQFloat f = 0;
    sq_getinteger(v, 2, &i);
    sq_getfloat(v, 2, &f);
    // Returns an array holding the integer reading and then the float reading of the same
    // argument.
    sq_newarray(v, 0);
    sq_pushinteger(v, i);
    sq_arrayappend(v, -2);
    sq_pushfloat(v, f);
    sq_arrayappend(v, -2);
    return 1;
}

TEST_F(ScriptApi, NativesReadNumbersAsThirtyTwoBitValues)
{
    Register("echo", EchoNumbers, 2, ".n");
    // 16777217 is 2^24 + 1, which a 32-bit float cannot hold, so it reads as 16777216; the minimum
    // is written as -2147483647 - 1 so it stays an int expression.
    struct Case {
        const char *arg;
        SQInteger asInteger;
        SQFloat asFloat;
    } cases[] = {
        {"2.9", 2, 2.9f},
        {"-2.9", -2, -2.9f},
        {"7", 7, 7.0f},
        {"-2147483648", -2147483647 - 1, -2147483648.0f},
        {"16777217", 16777217, 16777216.0f},
    };
    for (const Case &c : cases) {
        std::string src = std::string("return echo(") + c.arg + ")";
        ASSERT_TRUE(Run(src.c_str())) << src << ": " << LastError();
        SQInteger i = 0;
        SQFloat f = 0;
        sq_pushinteger(v, 0);
        ASSERT_EQ(SQ_OK, sq_get(v, -2));
        EXPECT_EQ(OT_INTEGER, sq_gettype(v, -1));
        sq_getinteger(v, -1, &i);
        sq_pop(v, 1);
        sq_pushinteger(v, 1);
        ASSERT_EQ(SQ_OK, sq_get(v, -2));
        EXPECT_EQ(OT_FLOAT, sq_gettype(v, -1));
        sq_getfloat(v, -1, &f);
        sq_pop(v, 2);
        EXPECT_EQ(c.asInteger, i) << c.arg;
        EXPECT_EQ(c.asFloat, f) << c.arg;
    }
    EXPECT_EQ(0, sq_gettop(v));
}

// The editor finds itself through the foreign pointer, and calls the
// script's functions by name with the root table as this.
SQInteger ReadForeign(HSQUIRRELVM v)
{
    // Reads the foreign pointer as an int, so it must point at one before any script calls
    // foreign().
    sq_pushinteger(v, *static_cast<int *>(sq_getforeignptr(v)));
    return 1;
}

TEST_F(ScriptApi, HostCallsScriptFunctionsByName)
{
    int editor = 41;
    sq_setforeignptr(v, &editor);
    EXPECT_EQ(&editor, sq_getforeignptr(v));
    Register("foreign", ReadForeign, 1, ".");
    ASSERT_TRUE(Run("function init(a, b) { result := foreign() + a + b; return \"done\" } return 0"));
    sq_pop(v, 1);
    sq_pushroottable(v);
    sq_pushstring(v, "init", -1);
    ASSERT_EQ(SQ_OK, sq_get(v, -2));
    EXPECT_EQ(OT_CLOSURE, sq_gettype(v, -1));
    SQUnsignedInteger nparams = 0, nfree = 9;
    ASSERT_EQ(SQ_OK, sq_getclosureinfo(v, -1, &nparams, &nfree));
    // The count includes this along with a and b.
    EXPECT_EQ(3u, nparams);
    EXPECT_EQ(0u, nfree);
    sq_pushroottable(v);
    sq_pushinteger(v, 1);
    sq_pushfloat(v, 0.5f);
    // root as this, 1 and 0.5: foreign() gives 41, so result is 41 + 1 + 0.5 = 42.5.
    ASSERT_EQ(SQ_OK, sq_call(v, 3, SQTrue, SQTrue)) << LastError();
    const SQChar *s = nullptr;
    ASSERT_EQ(SQ_OK, sq_getstring(v, -1, &s));
    EXPECT_STREQ("done", s);
    sq_pop(v, 2);  // the result and the closure
    sq_pushstring(v, "result", -1);
    ASSERT_EQ(SQ_OK, sq_rawget(v, -2));
    SQFloat f = 0;
    sq_getfloat(v, -1, &f);
    EXPECT_FLOAT_EQ(42.5f, f);
    sq_pop(v, 1);
    // a function the script does not define is not found, and the key is gone
    sq_pushstring(v, "missing", -1);
    EXPECT_EQ(SQ_ERROR, sq_get(v, -2));
    EXPECT_EQ(1, sq_gettop(v));
    sq_pop(v, 1);
}

// A coroutine's natives reach the host of the thread that made it; each
// thread keeps its own pointer from then on.
TEST_F(ScriptApi, ThreadsStartWithTheForeignPointerOfTheirCreator)
{
    int editor = 41;
    sq_setforeignptr(v, &editor);
    Register("foreign", ReadForeign, 1, ".");
    // The coroutine's native runs on the new thread, yet it reads 41 through the pointer that
    // thread got from v.
    ASSERT_TRUE(Run("return newthread(function() { return foreign() }).call()")) << LastError();
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(41, n);
    sq_pop(v, 1);

    // sq_newthread also pushes the thread on v's stack; it is popped at the end.
    HSQUIRRELVM thread = sq_newthread(v, 64);
    EXPECT_EQ(&editor, sq_getforeignptr(thread));
    int other = 0;
    // Changing the thread's pointer leaves the creator's unchanged.
    sq_setforeignptr(thread, &other);
    EXPECT_EQ(&editor, sq_getforeignptr(v));
    sq_pop(v, 1);
}

// A host call of an instance goes through its _call; when that fails, the
// call itself is what failed.
TEST_F(ScriptApi, HostCallThroughCallMetamethod)
{
    // Run leaves the instance at slot 1; each case calls a copy of it with root as this.
    ASSERT_TRUE(Run("class Callable { function _call(self, x) { if (x < 0) throw \"negative\"; return x * 2 } }"
                    " return Callable()"));
    const struct { SQInteger arg; bool withArg; const char *error; } cases[] = {
        {21, true, nullptr},
        {-1, true, "attempt to call 'instance'"},
        {0, false, "attempt to call 'instance'"},
    };
    for (const auto &c : cases) {
        sq_push(v, -1);
        sq_pushroottable(v);
        if (c.withArg)
            sq_pushinteger(v, c.arg);
        // A negative x makes _call throw, and leaving x out fails too; either way the message
        // names the instance being called.
        SQRESULT r = sq_call(v, c.withArg ? 2 : 1, SQTrue, SQFalse);
        if (c.error) {
            EXPECT_EQ(SQ_ERROR, r);
            EXPECT_EQ(c.error, LastError());
            // On failure only the copied instance remains above slot 1.
            sq_pop(v, 1);
        } else {
            ASSERT_EQ(SQ_OK, r) << LastError();
            SQInteger got = 0;
            sq_getinteger(v, -1, &got);
            EXPECT_EQ(42, got);
            // On success 21 * 2 = 42; the result and the copied instance are popped.
            sq_pop(v, 2);
        }
    }
    EXPECT_EQ(1, sq_gettop(v));
}

TEST_F(ScriptApi, ReleaseHookCanBeReplacedAndRemoved)
{
    g_released.clear();
    struct Case {
        SQRELEASEHOOK second;
        size_t calls;
    } cases[] = {{RecordRelease, 1}, {nullptr, 0}};
    for (const Case &c : cases) {
        g_released.clear();
        char *p = static_cast<char *>(sq_newuserdata(v, 2));
        memcpy(p, "ud", 2);
        sq_setreleasehook(v, -1, RecordRelease);
        // The second call replaces the first hook: RecordRelease gives one call, and null leaves
        // no hook.
        sq_setreleasehook(v, -1, c.second);
        // Popping drops the only reference, so any hook has run by the next line.
        sq_pop(v, 1);
        EXPECT_EQ(c.calls, g_released.size());
    }
}

// Source read through a host's reader: bytes above 127 stay bytes, and 0
// ends the source.
struct SourceCursor {
    const unsigned char *at;
    int remaining;
};

SQInteger ReadSource(SQUserPointer up)
{
    auto *c = static_cast<SourceCursor *>(up);
    // Returning 0 ends the source, both when the count runs out and for a 0 byte in the data.
    if (c->remaining < 1) return 0;
    c->remaining--;
    // The byte is read as unsigned, so 0xE9 gives 233, not a negative value.
    return *c->at++;
}

TEST_F(ScriptApi, CompileReadsSourceThroughTheReader)
{
    // The literal between the quotes is two bytes, so len() is 2 and the result is 42.
    const unsigned char src[] = "return \"\xe9\xff\".len() + 40";
    // The count excludes the array's terminating zero.
    SourceCursor cursor{src, (int)sizeof(src) - 1};
    ASSERT_EQ(SQ_OK, sq_compile(v, ReadSource, &cursor, "buffer", SQTrue)) << LastError();
    sq_pushroottable(v);
    ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQTrue)) << LastError();
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(42, n);
    sq_pop(v, 2);
    // an empty source compiles to a function that does nothing
    SourceCursor empty{src, 0};
    ASSERT_EQ(SQ_OK, sq_compile(v, ReadSource, &empty, "buffer", SQTrue));
    EXPECT_EQ(OT_CLOSURE, sq_gettype(v, -1));
    sq_pop(v, 1);
}

// A class built from C, as the preset store is: members are natives whose
// masks demand an instance as this.
SQInteger PresetConstructor(HSQUIRRELVM v)
{
    const SQChar *name;
    sq_getstring(v, 2, &name);
    // Stores one of two string literals as the instance's user pointer, chosen by the name's first
    // character: "abc" gives first.
    sq_setinstanceup(v, 1, const_cast<SQChar *>(name[0] == 'a' ? "first" : "other"));
    return 0;
}

SQInteger PresetName(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    // Fails when slot 1 has no instance to read, though the mask x already rejects other types of
    // this.
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, nullptr))) return SQ_ERROR;
    sq_pushstring(v, static_cast<const char *>(p), -1);
    return 1;
}

TEST_F(ScriptApi, ClassesBuiltFromNativesCheckTheirInstance)
{
    sq_pushroottable(v);
    sq_pushstring(v, "Store", -1);
    // Creates a class with no base and pushes it; the stack is root, "Store", class.
    ASSERT_EQ(SQ_OK, sq_newclass(v, SQFalse));
    struct Member {
        const char *name;
        SQFUNCTION f;
        SQInteger count;
        const char *mask;
    } members[] = {{"constructor", PresetConstructor, 2, "xs"}, {"name", PresetName, 1, "x"}};
    for (const Member &m : members) {
        sq_pushstring(v, m.name, -1);
        sq_newclosure(v, m.f, 0);
        ASSERT_EQ(SQ_OK, sq_setparamscheck(v, m.count, m.mask));
        ASSERT_EQ(SQ_OK, sq_setnativeclosurename(v, -1, m.name));
        // Each member goes into the class at -3 and leaves the class on top for the next one.
        ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    }
    // Stores the finished class in root under Store.
    ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    sq_pop(v, 1);
    // Store.name.call({}) passes a table as this, which mask x rejects as parameter 0; Store()
    // with no name fails the count of 2.
    struct Case {
        const char *src;
        const char *result;  // null: fails with `error`
        const char *error;
    } cases[] = {
        {"return Store(\"abc\").name()", "first", nullptr},
        {"return Store(\"xyz\").name()", "other", nullptr},
        {"return Store(3)", nullptr, "parameter 1 has an invalid type 'integer' ; expected: 'string'"},
        {"return Store.name.call({})", nullptr, "parameter 0 has an invalid type 'table' ; expected: 'instance'"},
        {"return Store()", nullptr, "wrong number of parameters"},
    };
    for (const Case &c : cases) {
        bool ok = Run(c.src);
        if (c.result) {
            ASSERT_TRUE(ok) << c.src << ": " << LastError();
            const SQChar *s = nullptr;
            sq_getstring(v, -1, &s);
            EXPECT_STREQ(c.result, s);
            sq_pop(v, 1);
        } else {
            ASSERT_FALSE(ok) << c.src;
            EXPECT_EQ(c.error, LastError()) << c.src;
        }
        EXPECT_EQ(0, sq_gettop(v)) << c.src;
    }
}

// The preset store's shape: a native constructor attaches a host object and
// a hook to its own instance; the hook frees the object exactly once, when
// the last reference goes or when the interpreter closes.
const char *const kAttached[] = {"dropped", "kept", "cycle"};
std::vector<std::string> g_freed;

SQInteger FreeAttached(SQUserPointer p, SQInteger size)
{
    // Copies the C string behind p, or "(null)" for an instance that never got a user pointer.
    g_freed.push_back(p ? static_cast<const char *>(p) : "(null)");
    // The class sets no user-memory size, so the hook sees 0.
    EXPECT_EQ(0, size);
    return 1;
}

SQInteger AttachObject(HSQUIRRELVM v)
{
    const SQChar *name = nullptr;
    sq_getstring(v, 2, &name);
    for (const char *object : kAttached)
        if (strcmp(object, name) == 0) sq_setinstanceup(v, 1, const_cast<char *>(object));
    // The hook is set on this instance only, not on the class.
    sq_setreleasehook(v, 1, FreeAttached);
    return 0;
}

TEST_F(ScriptApi, HooksAttachedByANativeConstructorRunOnceAtLastReferenceOrClose)
{
    g_freed.clear();
    sq_pushroottable(v);
    sq_pushstring(v, "Store", -1);
    ASSERT_EQ(SQ_OK, sq_newclass(v, SQFalse));
    sq_pushstring(v, "constructor", -1);
    sq_newclosure(v, AttachObject, 0);
    ASSERT_EQ(SQ_OK, sq_setparamscheck(v, 2, "xs"));
    ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    sq_pop(v, 1);
    // dropped dies in the script, kept stays in root, and cycle is held by the local c, whose
    // table points to itself and so stays alive after the script returns.
    ASSERT_TRUE(Run("var d = Store(\"dropped\")\nd = null\nkept := Store(\"kept\")\n"
                    "var c = {}\nc.me := c\nc.store := Store(\"cycle\")\nreturn 0"))
        << LastError();
    sq_pop(v, 1);
    EXPECT_EQ(std::vector<std::string>{"dropped"}, g_freed);
    // an instance made without its constructor carries no hook
    sq_pushroottable(v);
    sq_pushstring(v, "Store", -1);
    ASSERT_EQ(SQ_OK, sq_get(v, -2));
    // sq_createinstance does not run the constructor, so this instance has no hook and popping it
    // frees nothing recorded.
    ASSERT_EQ(SQ_OK, sq_createinstance(v, -1));
    sq_pop(v, 3);
    EXPECT_EQ(1u, g_freed.size());
    sq_close(v);
    v = nullptr;
    // Close frees the other two in no guaranteed order, hence the sort before comparing.
    std::sort(g_freed.begin(), g_freed.end());
    EXPECT_EQ((std::vector<std::string>{"cycle", "dropped", "kept"}), g_freed);
}

// A class with user memory gives each instance its own zeroed block, which
// the instance's user pointer addresses from the start.
TEST_F(ScriptApi, ClassUserMemoryIsReservedInEachInstance)
{
    ASSERT_EQ(SQ_OK, sq_newclass(v, SQFalse));
    ASSERT_EQ(SQ_OK, sq_setclassudsize(v, -1, 16));
    SQUserPointer blocks[2] = {nullptr, nullptr};
    for (SQUserPointer &block : blocks) {
        // The class stays at slot 1 below the instances made so far.
        ASSERT_EQ(SQ_OK, sq_createinstance(v, 1));
        ASSERT_EQ(SQ_OK, sq_getinstanceup(v, -1, &block, nullptr));
        ASSERT_NE(nullptr, block);
        const unsigned char zeros[16] = {};
        EXPECT_EQ(0, memcmp(zeros, block, sizeof zeros));
        // Filling the first block with 0xAB lets the zero check on the second show that its block
        // is separate.
        memset(block, 0xAB, 16);
    }
    EXPECT_NE(blocks[0], blocks[1]);
    // After instances exist the class is locked against changing the size.
    EXPECT_EQ(SQ_ERROR, sq_setclassudsize(v, 1, 8));
    EXPECT_EQ("the class is locked", LastError());
    sq_settop(v, 0);
}

// Free variables follow the arguments: the value that was on top when the
// closure was made comes first.
SQInteger FreeVariables(HSQUIRRELVM v)
{
    std::string text;
    // Converts each slot to text; a value whose text starts with '(' is shown as this.
    for (SQInteger i = 1; i <= sq_gettop(v); i++) {
        sq_tostring(v, i);
        const SQChar *s;
        sq_getstring(v, -1, &s);
        text += s[0] == '(' ? "this" : s;
        text += ' ';
        sq_pop(v, 1);
    }
    sq_pushstring(v, text.c_str(), -1);
    return 1;
}

TEST_F(ScriptApi, NativeFreeVariablesFollowTheArguments)
{
    sq_pushroottable(v);
    sq_pushstring(v, "fv", -1);
    sq_pushstring(v, "below", -1);
    sq_pushstring(v, "top", -1);
    // Takes the top two values as free variables; the closure replaces them.
    sq_newclosure(v, FreeVariables, 2);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    ASSERT_TRUE(Run("return fv(1, 2)"));
    const SQChar *s = nullptr;
    sq_getstring(v, -1, &s);
    // this and the arguments 1 and 2 come first, then the free variables, with the last one pushed
    // first.
    EXPECT_STREQ("this 1 2 top below ", s);
    sq_pop(v, 1);
}

// What the standard error handler reads: call levels and their variables.
std::vector<std::string> g_frames;

SQInteger InspectFrames(HSQUIRRELVM v)
{
    g_frames.clear();
    SQStackInfos si;
    // Walks from level 0, the innermost call (this native), until sq_stackinfos fails beyond the
    // outermost level.
    for (SQInteger level = 0; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++) {
        std::string frame = std::string(si.funcname ? si.funcname : "unknown") + "@" + si.source + ":" +
                            std::to_string(si.line);
        for (SQUnsignedInteger i = 0;; i++) {
            // On success sq_getlocal pushes the value and returns its name; null marks the end of
            // the locals.
            const SQChar *name = sq_getlocal(v, (SQUnsignedInteger)level, i);
            if (!name) break;
            frame += std::string(" ") + name;
            sq_pop(v, 1);
        }
        g_frames.push_back(frame);
    }
    return 0;
}

TEST_F(ScriptApi, StackInfosAndLocalsDescribeEachLevel)
{
    Register("inspect", InspectFrames, 1, nullptr);
    ASSERT_TRUE(Run("function f(a) {\n var b = a\n inspect()\n return b }\nreturn f(1)"));
    sq_pop(v, 1);
    // The native reports NATIVE and line -1; each script level lists its locals in the order
    // sq_getlocal returns them.
    std::vector<std::string> expected = {"inspect@NATIVE:-1", "f@test:3 b a this", "main@test:5 this"};
    EXPECT_EQ(expected, g_frames);
    SQStackInfos si;
    EXPECT_EQ(SQ_ERROR, sq_stackinfos(v, 0, &si));  // nothing runs now
    EXPECT_EQ(nullptr, sq_getlocal(v, 0, 0));
}


// Misuse of the interface answers SQ_ERROR with the interpreter's messages
// and leaves the stack as documented: operands taken from the top are gone.
TEST_F(ScriptApi, MisuseGivesTheInterfaceMessages)
{
    // The height counts the setup result still at slot 1, plus any operands that the failing call
    // left in place.
    struct Case {
        const char *what;
        const char *setup;  // script whose result is pushed first
        SQRESULT (*call)(HSQUIRRELVM);
        const char *error;
        SQInteger top;  // stack height afterwards
    } cases[] = {
        {"getsize of a bool", "return true", [](HSQUIRRELVM v) { return (SQRESULT)sq_getsize(v, -1); },
         "unexpected type bool", 1},
        {"newslot with a null key", "return {}",
         [](HSQUIRRELVM v) { sq_pushnull(v); sq_pushinteger(v, 1); return sq_newslot(v, -3, SQFalse); },
         "null is not a valid key", 1},
        {"newslot on an instance", "class C {} return C()",
         [](HSQUIRRELVM v) { sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); return sq_newslot(v, -3, SQFalse); },
         "class instances do not support the new slot operator", 1},
        {"newslot without enough values", "return {}",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 1); return sq_newslot(v, -2, SQFalse); },
         "not enough params in the stack", 2},
        {"set of a missing key", "return {}",
         [](HSQUIRRELVM v) { sq_pushstring(v, "k", -1); sq_pushinteger(v, 1); return sq_set(v, -3); },
         "the index 'k' does not exist", 1},
        {"rawget of a missing key", "return [1]",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 5); return sq_rawget(v, -2); }, "the index doesn't exist", 1},
        {"rawget on a string", "return \"s\"",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 0); return sq_rawget(v, -2); },
         "rawget works only on array/table/instance and class", 1},
        {"rawset with a null key", "return {}",
         [](HSQUIRRELVM v) { sq_pushnull(v); sq_pushinteger(v, 1); return sq_rawset(v, -3); }, "null key", 1},
        {"rawset on an integer", "return 3",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 0); sq_pushinteger(v, 1); return sq_rawset(v, -3); },
         "rawset works only on array/table/class and instance", 1},
        {"pop of an empty array", "return []", [](HSQUIRRELVM v) { return sq_arraypop(v, -1, SQTrue); },
         "empty array", 1},
        {"negative array size", "return []", [](HSQUIRRELVM v) { return sq_arrayresize(v, -1, -1); },
         "negative size", 1},
        {"remove past the end", "return [1]", [](HSQUIRRELVM v) { return sq_arrayremove(v, -1, 1); },
         "index out of range", 1},
        {"insert past the end", "return [1]",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 2); return sq_arrayinsert(v, -2, 2); }, "index out of range", 1},
        {"append to a table", "return {}",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 2); return sq_arrayappend(v, -2); },
         "wrong argument type, expected 'array' got 'table'", 2},
        {"delegate cycle", "var b = {}\nvar a = delegate b : {}\nreturn [a, b]",
         [](HSQUIRRELVM v) {
             sq_pushinteger(v, 1);
             sq_get(v, -2);
             sq_pushinteger(v, 0);
             sq_get(v, -3);
             // Makes a the delegate of b while b is already a's delegate, which closes a cycle.
             return sq_setdelegate(v, -2);
         },
         "delagate cycle", 3},
        {"delegate of an array", "return []", [](HSQUIRRELVM v) { return sq_getdelegate(v, -1); }, "wrong type", 1},
        {"clear of a string", "return \"s\"", [](HSQUIRRELVM v) { return sq_clear(v, -1); },
         "clear only works on table and array", 1},
        {"bindenv on a table", "return {}",
         [](HSQUIRRELVM v) { sq_newtable(v); return sq_bindenv(v, -2); }, "the target is not a closure", 2},
        {"bindenv to an integer", "return function() {}",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 1); return sq_bindenv(v, -2); }, "invalid environment", 2},
        {"closure info of a native", "return print",
         [](HSQUIRRELVM v) {
             SQUnsignedInteger a, b;
             return sq_getclosureinfo(v, -1, &a, &b);
         },
         "the object is not a closure", 1},
        {"name of a script closure", "return function() {}",
         [](HSQUIRRELVM v) { return sq_setnativeclosurename(v, -1, "n"); }, "the object is not a nativeclosure", 1},
        {"type tag of a table", "return {}", [](HSQUIRRELVM v) { return sq_settypetag(v, -1, nullptr); },
         "invalid object type", 1},
        {"instance of a table", "return {}", [](HSQUIRRELVM v) { return sq_createinstance(v, -1); },
         "the object is not a class", 1},
        {"base of a table", "return {}", [](HSQUIRRELVM v) { return sq_newclass(v, SQTrue); }, "invalid base type", 1},
        {"attributes of a missing member", "class C {} return C",
         [](HSQUIRRELVM v) { sq_pushstring(v, "nope", -1); return sq_getattributes(v, -2); }, "wrong index", 1},
        {"weakref value of a table", "return {}", [](HSQUIRRELVM v) { return sq_getweakrefval(v, -1); },
         "the object must be a weakref", 1},
        {"resume of a table", "return {}", [](HSQUIRRELVM v) { return sq_resume(v, SQTrue, SQFalse); },
         "only generators can be resumed", 1},
        {"next over a generator", "function g() { yield 1 } return g()",
         [](HSQUIRRELVM v) { sq_pushnull(v); return sq_next(v, -2); }, "cannot iterate a generator", 2},
        {"const table of an array", "return []", [](HSQUIRRELVM v) { return sq_setconsttable(v); },
         "ivalid type, expected table", 1},
        {"wakeup of an idle vm", "return 0", [](HSQUIRRELVM v) { return sq_wakeupvm(v, SQFalse, SQFalse, SQFalse, SQFalse); },
         "cannot resume a vm that is not running any code", 1},
        {"free variable out of range", "return function() {}",
         [](HSQUIRRELVM v) { sq_pushinteger(v, 1); return sq_setfreevariable(v, -2, 0); },
         "invalid free var index", 2},
    };
    // For each case: run the setup, misuse the call, then check the code, the message and the
    // height, and reset the stack before the next case.
    for (const Case &c : cases) {
        ASSERT_TRUE(Run(c.setup)) << c.what << ": " << LastError();
        EXPECT_EQ(SQ_ERROR, c.call(v)) << c.what;
        EXPECT_EQ(c.error, LastError()) << c.what;
        EXPECT_EQ(c.top, sq_gettop(v)) << c.what;
        sq_settop(v, 0);
    }
}

// The usual successful paths of the same calls, as one script of host steps.
TEST_F(ScriptApi, SlotsArraysAndDelegatesFromTheHost)
{
    // Starts with two nulls, then appends 0, 10 and 20: null null 0 10 20.
    sq_newarray(v, 2);
    for (SQInteger i = 0; i < 3; i++) {
        sq_pushinteger(v, i * 10);
        ASSERT_EQ(SQ_OK, sq_arrayappend(v, -2));
    }
    sq_pushstring(v, "first", -1);
    // Insert at 0 gives first null null 0 10 20; removing 1 gives first null 0 10 20; reversing
    // gives 20 10 0 null first.
    ASSERT_EQ(SQ_OK, sq_arrayinsert(v, -2, 0));
    ASSERT_EQ(SQ_OK, sq_arrayremove(v, -1, 1));
    ASSERT_EQ(SQ_OK, sq_arrayreverse(v, -1));
    ASSERT_EQ(SQ_OK, sq_arraypop(v, -1, SQTrue));  // "first", now last
    const SQChar *s = nullptr;
    sq_getstring(v, -1, &s);
    EXPECT_STREQ("first", s);
    sq_pop(v, 1);
    EXPECT_EQ(4, sq_getsize(v, -1));  // 20 10 0 null
    // Resizing to 1 keeps only 20.
    ASSERT_EQ(SQ_OK, sq_arrayresize(v, -1, 1));
    sq_pushinteger(v, 0);
    ASSERT_EQ(SQ_OK, sq_rawget(v, -2));
    SQInteger n = -1;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(20, n);
    sq_settop(v, 0);

    // a table reads through its delegate, and delete gives the old value back
    sq_newtable(v);
    sq_newtable(v);
    sq_pushstring(v, "inherited", -1);
    sq_pushinteger(v, 7);
    sq_newslot(v, -3, SQFalse);
    // Sets the table on top as the delegate of the one below it and pops it.
    ASSERT_EQ(SQ_OK, sq_setdelegate(v, -2));
    sq_pushstring(v, "inherited", -1);
    ASSERT_EQ(SQ_OK, sq_get(v, -2));
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(7, n);
    sq_pop(v, 1);
    sq_pushstring(v, "inherited", -1);
    // rawget skips delegates, so the inherited key is not found; the failure pops the key.
    EXPECT_EQ(SQ_ERROR, sq_rawget(v, -2));
    sq_pushstring(v, "own", -1);
    sq_pushinteger(v, 1);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "own", -1);
    // With pushval true the deleted value is pushed: 1.
    ASSERT_EQ(SQ_OK, sq_deleteslot(v, -2, SQTrue));
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(1, n);
    sq_pop(v, 1);
    // Only the own slot existed, so the table is empty again.
    EXPECT_EQ(0, sq_getsize(v, -1));
    ASSERT_EQ(SQ_OK, sq_getdelegate(v, -1));
    EXPECT_EQ(OT_TABLE, sq_gettype(v, -1));
    sq_pop(v, 1);

    // a weak reference follows its target until the target dies
    sq_newtable(v);
    // Pushes a weak reference to the table; sq_getweakrefval pushes the target.
    sq_weakref(v, -1);
    ASSERT_EQ(SQ_OK, sq_getweakrefval(v, -1));
    EXPECT_EQ(OT_TABLE, sq_gettype(v, -1));
    sq_pop(v, 1);
    // Removing the table leaves the weak reference alone, so the target dies and the value reads
    // as null.
    sq_remove(v, -2);
    ASSERT_EQ(SQ_OK, sq_getweakrefval(v, -1));
    EXPECT_EQ(OT_NULL, sq_gettype(v, -1));
    sq_settop(v, 0);

    // host references keep an object alive until the last release
    HSQOBJECT held;
    sq_newuserdata(v, 1);
    sq_getstackobj(v, -1, &held);
    sq_setreleasehook(v, -1, RecordRelease);
    g_released.clear();
    // Two host references in addition to the stack's; after the pop, the first release returns
    // false because one reference is left, and the second returns true and runs the hook.
    sq_addref(v, &held);
    sq_addref(v, &held);
    sq_pop(v, 1);
    EXPECT_FALSE(sq_release(v, &held));
    EXPECT_TRUE(g_released.empty());
    EXPECT_TRUE(sq_release(v, &held));
    EXPECT_EQ(1u, g_released.size());
}


SQInteger TwoItems(HSQUIRRELVM v)
{
    // Always pushes 2 as the length, whatever the array.
    sq_pushinteger(v, 2);
    return 1;
}

// A `len` that the host or a script puts in the arrays' default delegate
// answers every call, loop tests included.
TEST_F(ScriptApi, ArrayDelegateChangesReachEveryCall)
{
    const char *count = "var a = [1, 2, 3, 4, 5], n = 0\n"
                        "for (var i = 0; i < a.len(); i++) n++\n"
                        "return n + \" \" + a.len()";
    // Runs src and returns its string result, or the error text prefixed with "error: ".
    auto counted = [&](const std::string &src) -> std::string {
        if (!Run(src.c_str()))
            return "error: " + LastError();
        const SQChar *s = "";
        sq_getstring(v, -1, &s);
        std::string r = s;
        sq_pop(v, 1);
        return r;
    };
    EXPECT_EQ("5 5", counted(count));
    // a script given the delegate changes its slot in place
    sq_pushroottable(v);
    sq_pushstring(v, "arrayMethods", -1);
    ASSERT_EQ(SQ_OK, sq_getdefaultdelegate(v, OT_ARRAY));
    ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    sq_pop(v, 1);
    // Assigning len in the shared delegate replaces it for every array, so both the loop test and
    // the final a.len() see 3.
    EXPECT_EQ("3 3", counted(std::string("arrayMethods.len = function() { return 3 }\n") + count));
    // the host replaces it through the interface
    sq_close(v);
    v = sq_open(1024);
    // Pushes the arrays' delegate table; the new len slot goes straight into it.
    ASSERT_EQ(SQ_OK, sq_getdefaultdelegate(v, OT_ARRAY));
    sq_pushstring(v, "len", -1);
    sq_newclosure(v, TwoItems, 0);
    ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    sq_pop(v, 1);
    EXPECT_EQ("2 2", counted(count));
}

// A script that suspends returns to the host, which wakes it with a value.
TEST_F(ScriptApi, HostWakesASuspendedScript)
{
    const char *src = "var got = suspend(5)\nvar again = suspend(got + 1)\nreturn again * 2";
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src, (SQInteger)strlen(src), "threads", SQTrue));
    sq_pushroottable(v);
    // The call returns at the first suspend with 5 as the result and the VM suspended.
    ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse)) << LastError();
    EXPECT_EQ(SQ_VMSTATE_SUSPENDED, sq_getvmstate(v));
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(5, n);
    sq_pop(v, 1);
    // Waking with 10 sets got to 10, and the second suspend hands back 11; waking with 20 sets
    // again to 20, and the script returns 40 and leaves the VM idle.
    struct Step {
        SQInteger sent;
        SQInteger answer;
        SQInteger state;
    } steps[] = {{10, 11, SQ_VMSTATE_SUSPENDED}, {20, 40, SQ_VMSTATE_IDLE}};
    for (const Step &step : steps) {
        sq_pushinteger(v, step.sent);
        // Pushes the value sent as the result of suspend; with retval true, the value the script
        // suspends with or returns is pushed and then popped after checking.
        ASSERT_EQ(SQ_OK, sq_wakeupvm(v, SQTrue, SQTrue, SQFalse, SQFalse)) << LastError();
        sq_getinteger(v, -1, &n);
        EXPECT_EQ(step.answer, n);
        EXPECT_EQ(step.state, sq_getvmstate(v));
        sq_pop(v, 1);
    }
    // Nothing is running any more, so waking is refused.
    EXPECT_EQ(SQ_ERROR, sq_wakeupvm(v, SQFalse, SQFalse, SQFalse, SQFalse));
    EXPECT_EQ("cannot resume a vm that is not running any code", LastError());
    sq_settop(v, 0);
}

}  // namespace
