// The C interface as the editor runtime uses it.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sqstdlib.h"

namespace {

// Holds everything the VM prints through CapturePrint; SetUp clears it so each test sees only its
// own output.
std::string g_printed;

// Installed as the VM's print function; output is formatted into a 4096-byte buffer, so longer
// messages are truncated before being appended.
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
        // A test that closes the VM itself sets v to null so it is not closed twice.
        if (v) sq_close(v);
    }
    // Compiles and runs src with the root table as this; returns the result
    // on the stack (one value) or fails.
    bool Run(const char *src)
    {
        // On success the compiled closure is on top; a failed compile leaves nothing to pop.
        if (SQ_FAILED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "test", SQTrue))) return false;
        sq_pushroottable(v);
        // One argument, the root table as this; the result lands above the closure, and raiseerror
        // is off so error handlers stay silent.
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
            // The closure is still on the stack after a failed call, so it is popped to keep the
            // stack balanced.
            sq_pop(v, 1);
            return false;
        }
        // Drops the closure beneath the result, leaving exactly one value.
        sq_remove(v, -2);
        return true;
    }
    std::string LastError()
    {
        sq_getlasterror(v);
        const SQChar *s = "";
        sq_getstring(v, -1, &s);
        std::string r = s;
        // Pops the error object so LastError leaves the stack unchanged.
        sq_pop(v, 1);
        return r;
    }
    // Registers a native in the root table the way the editor does.
    void Register(const char *name, SQFUNCTION f, SQInteger nparams, const char *mask)
    {
        sq_pushroottable(v);
        sq_pushstring(v, name, -1);
        sq_newclosure(v, f, 0);
        // nparams counts the implicit this; each mask character checks one parameter in order.
        ASSERT_EQ(SQ_OK, sq_setparamscheck(v, nparams, mask));
        ASSERT_EQ(SQ_OK, sq_setnativeclosurename(v, -1, name));
        // Index -3 is the root table: the stack holds root, name, closure; newslot consumes name
        // and closure, and the pop removes root.
        ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
        sq_pop(v, 1);
    }
    HSQUIRRELVM v = nullptr;
};

// Index 1 is this, so the arguments are at 2 and 3; returning 1 hands back the float pushed on
// top.
SQInteger NativeSum(HSQUIRRELVM v)
{
    SQInteger a;
    SQFloat b;
    sq_getinteger(v, 2, &a);
    sq_getfloat(v, 3, &b);
    sq_pushfloat(v, (SQFloat)a + b);
    return 1;
}

TEST_F(ScriptApi, ParameterChecksUseTheCountAndTheTypeMask)
{
    // Three parameters are this plus two arguments; '.' accepts any this, 'i' an integer, 'n' an
    // integer or float. sum(1, 2.5) gives 1 + 2.5 = 3.5.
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
        // Every case, passing or failing, must leave the stack at this height; the passing case
        // pops its result first.
        SQInteger top = sq_gettop(v);
        bool ok = Run(c.src);
        if (!c.error) {
            ASSERT_TRUE(ok) << c.src << ": " << LastError();
            SQFloat f;
            ASSERT_EQ(SQ_OK, sq_getfloat(v, -1, &f));
            EXPECT_FLOAT_EQ(3.5f, f);
            sq_pop(v, 1);
        } else {
            ASSERT_FALSE(ok) << c.src;
            EXPECT_EQ(c.error, LastError()) << c.src;
        }
        EXPECT_EQ(top, sq_gettop(v)) << c.src;
    }
    // The stack is empty here, so there is no closure to attach a check to.
    EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, 1, "z"));  // not a native closure on top
    sq_newclosure(v, NativeSum, 0);
    // 'q' is no mask character, so the mask is refused; a trailing '|' is refused too.
    EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, 2, ".q"));
    EXPECT_EQ("invalid typemask", LastError());
    EXPECT_EQ(SQ_ERROR, sq_setparamscheck(v, 2, ".n|"));
    sq_pop(v, 1);
}

std::vector<std::string> g_released;

SQInteger RecordRelease(SQUserPointer p, SQInteger size)
{
    g_released.push_back(std::string(static_cast<char *>(p), (size_t)size));
    return 1;
}

TEST_F(ScriptApi, ReleaseHooksRunAtTheLastReferenceAndAtClose)
{
    g_released.clear();
    // Three bytes with no terminator; RecordRelease copies exactly size bytes.
    char *p = static_cast<char *>(sq_newuserdata(v, 3));
    memcpy(p, "one", 3);
    sq_setreleasehook(v, -1, RecordRelease);
    sq_pushroottable(v);
    sq_pushstring(v, "kept", -1);
    // The copy is stored as root.kept; popping root and the original leaves that slot as the only
    // reference.
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    EXPECT_TRUE(g_released.empty());
    // When Run returns, neither the slot nor the script's variable holds the userdata, so its hook
    // has run exactly once.
    ASSERT_TRUE(Run("var copy = kept; kept = null; return 0"));
    sq_pop(v, 1);
    EXPECT_EQ(std::vector<std::string>{"one"}, g_released);

    char *q = static_cast<char *>(sq_newuserdata(v, 3));
    memcpy(q, "two", 3);
    sq_setreleasehook(v, -1, RecordRelease);
    sq_pushroottable(v);
    sq_pushstring(v, "cycle", -1);
    sq_newtable(v);
    sq_pushstring(v, "ud", -1);
    // Index -5 is the userdata under root, "cycle", the new table and "ud".
    sq_push(v, -5);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "self", -1);
    // The table stores itself under "self", making a cycle.
    sq_push(v, -2);
    sq_newslot(v, -3, SQFalse);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    // Only "one" so far: the self-referencing table is still reachable from root.cycle.
    EXPECT_EQ(1u, g_released.size());
    sq_close(v);
    v = nullptr;
    // Closing the VM releases everything left, running the hook for "two".
    EXPECT_EQ((std::vector<std::string>{"one", "two"}), g_released);
}

TEST_F(ScriptApi, CollectorFreesUnreachableCycles)
{
    g_released.clear();
    // The new table is held only by the stack.
    ASSERT_TRUE(Run("return {}"));
    sq_pushstring(v, "self", -1);
    sq_push(v, -2);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "ud", -1);
    sq_newuserdata(v, 1);
    sq_setreleasehook(v, -1, RecordRelease);
    sq_newslot(v, -3, SQFalse);
    // Once popped the table is unreachable, but its self slot keeps it alive, so no hook has run.
    sq_pop(v, 1);
    EXPECT_TRUE(g_released.empty());
    // The collector reports what it freed: at least the table and its userdata.
    EXPECT_GE(sq_collectgarbage(v), 2);
    EXPECT_EQ(1u, g_released.size());
}

std::vector<void *> g_instances_released;

SQInteger RecordInstance(SQUserPointer p, SQInteger)
{
    g_instances_released.push_back(p);
    return 1;
}

// Every instance gets the address of one static int as its user pointer.
SQInteger AttachPayload(HSQUIRRELVM v)
{
    static int payload;
    sq_setinstanceup(v, 1, &payload);
    return 0;
}

TEST_F(ScriptApi, InstancesRunTheirClassReleaseHookAtTheLastReference)
{
    g_instances_released.clear();
    ASSERT_TRUE(Run("class Res {} return Res"));
    // A zero user-data size and the release hook are set before any instance exists; once
    // instances are made, the class is locked.
    ASSERT_EQ(SQ_OK, sq_setclassudsize(v, -1, 0));
    sq_setreleasehook(v, -1, RecordInstance);
    sq_pushstring(v, "constructor", -1);
    sq_newclosure(v, AttachPayload, 0);
    ASSERT_EQ(SQ_OK, sq_newslot(v, -3, SQFalse));
    sq_pop(v, 1);
    // a and b share one instance, freed when both are cleared inside the script; the returned
    // Res() stays on the stack.
    ASSERT_TRUE(Run("var a = Res(); var b = a; a = null; b = null; return Res()"));
    EXPECT_EQ(1u, g_instances_released.size());
    // Popping the returned instance releases it; both hooks saw the same static payload pointer.
    sq_pop(v, 1);
    EXPECT_EQ(2u, g_instances_released.size());
    if (g_instances_released.size() == 2) EXPECT_EQ(g_instances_released[0], g_instances_released[1]);
    ASSERT_TRUE(Run("return Res"));
    EXPECT_EQ(SQ_ERROR, sq_setclassudsize(v, -1, 4));
    EXPECT_EQ("the class is locked", LastError());
    sq_pop(v, 1);
}

int g_tag_a, g_tag_b;

TEST_F(ScriptApi, InstanceUserPointersAreCheckedAgainstTypeTags)
{
    ASSERT_TRUE(Run("class Base {} class Derived extends Base {} class Other {} return [Base(), Derived(), Other()]"));
    ASSERT_TRUE(Run("return Base"));
    // Base gets g_tag_a and Other g_tag_b; Derived has no tag of its own.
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
        // Derived passes the g_tag_a check through its base class Base; Other does not match.
        SQRESULT r = sq_getinstanceup(v, -1, &got, &g_tag_a);
        if (i < 2) {
            EXPECT_EQ(SQ_OK, r);
            EXPECT_EQ(&payload, got);
        } else {
            EXPECT_EQ(SQ_ERROR, r);
            EXPECT_EQ("invalid type tag", LastError());
        }
        // A null tag skips the check, so all three succeed.
        EXPECT_EQ(SQ_OK, sq_getinstanceup(v, -1, &got, nullptr));
        SQUserPointer tag = nullptr;
        EXPECT_EQ(SQ_OK, sq_gettypetag(v, -1, &tag));
        // sq_gettypetag reports the class's own tag, so Derived yields null.
        EXPECT_EQ(i == 2 ? (void *)&g_tag_b : (i == 0 ? (void *)&g_tag_a : nullptr), tag);
        sq_pop(v, 1);
    }
    sq_pop(v, 1);
    sq_pushinteger(v, 1);
    // Index -1 holds an integer, not an instance.
    EXPECT_EQ(SQ_ERROR, sq_setinstanceup(v, -1, nullptr));
    EXPECT_EQ("the object is not a class instance", LastError());
    sq_pop(v, 1);
}

SQInteger Fails(HSQUIRRELVM v) { return sq_throwerror(v, "native failure"); }

TEST_F(ScriptApi, ErrorsReachTheCallerAndTheHandlers)
{
    // One parameter is just this; a null mask leaves types unchecked.
    Register("fails", Fails, 1, nullptr);
    // The standard handlers print the error and call stack through CapturePrint.
    sqstd_seterrorhandlers(v);
    EXPECT_FALSE(Run("fails()"));
    EXPECT_EQ("native failure", LastError());
    EXPECT_EQ(std::string::npos, g_printed.find("AN ERROR"));  // raiseerror was off
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, "fails()", 7, "raised", SQTrue));
    sq_pushroottable(v);
    // raiseerror is on here, so the handler prints; with no return value only the closure is left
    // to pop.
    EXPECT_EQ(SQ_ERROR, sq_call(v, 1, SQFalse, SQTrue));
    sq_pop(v, 1);
    EXPECT_NE(std::string::npos, g_printed.find("\nAN ERROR HAS OCCURED [native failure]\n\nCALLSTACK\n*FUNCTION [main()] raised line [1]\n"))
        << g_printed;
    g_printed.clear();
    const char *bad = "var a = 1\n#line 10 \"panel\"\nvar b = )";
    EXPECT_EQ(SQ_ERROR, sq_compilebuffer(v, bad, (SQInteger)strlen(bad), "src", SQTrue));
    EXPECT_EQ("panel line = (10) column = (10) : error expression expected\n", g_printed);
    EXPECT_EQ("expression expected", LastError());
    // A failed compile pushes nothing.
    EXPECT_EQ(0, sq_gettop(v));
}

TEST_F(ScriptApi, EmbedYieldsAUserdataWithTheFileBytes)
{
    const char *path = "api_test_embed.bin";
    // Zero and high bytes ensure the contents come back as raw bytes, not as a string.
    const unsigned char bytes[] = {0, 1, 0x7f, 0x80, 0xff, 'x', 0};
    FILE *f = fopen(path, "wb");
    ASSERT_TRUE(f);
    fwrite(bytes, 1, sizeof(bytes), f);
    fclose(f);
    ASSERT_TRUE(Run("function get() { return embed \"api_test_embed.bin\" } return [get(), get()]"));
    for (SQInteger i = 0; i < 2; i++) {
        sq_pushinteger(v, i);
        ASSERT_EQ(SQ_OK, sq_get(v, -2));
        // The tag starts non-null so the check shows sq_getuserdata setting it to null: embedded
        // data has no tag.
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

// In-memory stream for closure write and read; pos is the read offset.
struct Buffer {
    std::vector<unsigned char> bytes;
    size_t pos = 0;
};

SQInteger WriteBuf(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto *b = static_cast<Buffer *>(up);
    b->bytes.insert(b->bytes.end(), (unsigned char *)data, (unsigned char *)data + size);
    return size;
}

SQInteger ReadBuf(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto *b = static_cast<Buffer *>(up);
    // Refuses sizes that are zero or negative or that reach past the written bytes, so an
    // over-reading loader fails instead of reading beyond the vector.
    if (size <= 0 || b->pos + (size_t)size > b->bytes.size()) return -1;
    memcpy(data, &b->bytes[b->pos], (size_t)size);
    b->pos += (size_t)size;
    return size;
}

TEST_F(ScriptApi, ClosureStreamRoundTripRuns)
{
    // f(20) uses the default b = 2 for 40 and g(1, 1) has two varargs, so the result is 42.
    const char *src = "function f(a, b = 2) { return a * b } function g(...) { return vargc } return f(20) + g(1, 1)";
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src, (SQInteger)strlen(src), "stream-src", SQTrue));
    Buffer buf;
    ASSERT_EQ(SQ_OK, sq_writeclosure(v, WriteBuf, &buf));
    sq_pop(v, 1);
    ASSERT_GE(buf.bytes.size(), 2u);
    // Every written closure stream begins with two 0xFA bytes.
    EXPECT_EQ(0xFA, buf.bytes[0]);
    EXPECT_EQ(0xFA, buf.bytes[1]);
    ASSERT_EQ(SQ_OK, sq_readclosure(v, ReadBuf, &buf));
    // The reader must consume the whole stream, no more and no less.
    EXPECT_EQ(buf.bytes.size(), buf.pos);
    sq_pushroottable(v);
    ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse));
    SQInteger r;
    sq_getinteger(v, -1, &r);
    EXPECT_EQ(42, r);
    sq_pop(v, 2);
    sq_pushinteger(v, 1);
    EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, WriteBuf, &buf));
    EXPECT_EQ("wrong argument type, expected 'function' got 'integer'", LastError());
    sq_pop(v, 1);
}

TEST_F(ScriptApi, StackOperationsKeepTheStackBalanced)
{
    EXPECT_EQ(0, sq_gettop(v));
    sq_pushinteger(v, 1);
    // Length 2 pushes "ab", which is why its size reads 2.
    sq_pushstring(v, "abc", 2);
    sq_pushbool(v, SQTrue);
    sq_pushnull(v);
    EXPECT_EQ(4, sq_gettop(v));
    EXPECT_EQ(OT_NULL, sq_gettype(v, -1));
    EXPECT_EQ(OT_STRING, sq_gettype(v, 2));
    EXPECT_EQ(2, sq_getsize(v, 2));
    sq_remove(v, 2);
    EXPECT_EQ(OT_BOOL, sq_gettype(v, 2));
    // Raising top grows the stack; lowering it drops values.
    sq_settop(v, 6);
    EXPECT_EQ(6, sq_gettop(v));
    sq_settop(v, 1);
    SQInteger i;
    EXPECT_EQ(SQ_OK, sq_getinteger(v, 1, &i));
    EXPECT_EQ(1, i);
    const SQChar *s;
    // The integer is not turned into a string; the call fails with a type error.
    EXPECT_EQ(SQ_ERROR, sq_getstring(v, 1, &s));
    EXPECT_EQ("wrong argument type, expected 'string' got 'integer'", LastError());
    sq_pop(v, 1);
    sq_newtable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 5);
    sq_newslot(v, -3, SQFalse);
    sq_pushstring(v, "k", -1);
    // rawget replaces the key with its value, leaving the table and 5.
    EXPECT_EQ(SQ_OK, sq_rawget(v, -2));
    sq_pushstring(v, "nope", -1);
    // A missing key fails and its key is gone, so the stack is still two values.
    EXPECT_EQ(SQ_ERROR, sq_get(v, -3));
    EXPECT_EQ(2, sq_gettop(v));
    // A null iterator starts the walk; each step pushes a key and value, and the failed last step
    // leaves the iterator.
    sq_pushnull(v);
    int n = 0;
    while (SQ_SUCCEEDED(sq_next(v, 1))) {
        n++;
        sq_pop(v, 2);
    }
    EXPECT_EQ(1, n);
    sq_pop(v, 3);
    EXPECT_EQ(0, sq_gettop(v));
}

}  // namespace
