// Closure streams: round trips, the layout's head, and refusal of corrupt
// or foreign streams.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "sqstdlib.h"
#include "ScriptRun.h"
#include "Tape.h"

namespace {

// Exact message the reader gives when the read function cannot supply bytes once the first two
// have been read; shorter cuts give plain "io error".
const char *const kShortRead = "io error, read function failure, the origin stream could be corrupted/trucated";

// Each test gets a fresh VM, with an initial stack size of 1024, that is closed after the test.
class ClosureStream : public ::testing::Test {
  protected:
    void SetUp() override { v = sq_open(1024); }
    void TearDown() override { sq_close(v); }
    std::string LastError() { return scriptrun::lastError(v); }
    // Compiles src as "stream.nut" with errors raised, writes the closure into a Tape and pops it,
    // so the stack ends where it began. EXPECT rather than ASSERT lets a failure be reported while
    // the caller still gets the Tape.
    Tape Compile(const char *src)
    {
        Tape t;
        EXPECT_EQ(SQ_OK, sq_compilebuffer(v, src, (SQInteger)strlen(src), "stream.nut", SQTrue)) << LastError();
        EXPECT_EQ(SQ_OK, sq_writeclosure(v, Tape::write, &t));
        sq_pop(v, 1);
        return t;
    }
    // Calls the closure on top with the root table as this and pops it;
    // answers its result as text.
    std::string RunTop()
    {
        // Stack: closure, root. After the call with a return value it is closure, result;
        // sq_tostring adds the text, so three pops restore the stack.
        sq_pushroottable(v);
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
            // On a failed call only the closure remains above the caller's stack, so one pop is
            // enough.
            sq_pop(v, 1);
            return "run failed: " + LastError();
        }
        sq_tostring(v, -1);
        const SQChar *s;
        sq_getstring(v, -1, &s);
        // Copied before the pops, because the pointer refers to the VM's string, which is popped
        // next.
        std::string r = s;
        sq_pop(v, 3);
        return r;
    }
    std::string RunStream(Tape &t)
    {
        // Rewound so a Tape that was already read, or just written, is read from its start.
        t.rewind();
        if (SQ_FAILED(sq_readclosure(v, Tape::read, &t))) return "read failed: " + LastError();
        return RunTop();
    }
    // Reads `t` whole, leaving the closure on top, and writes it again to
    // the same bytes.
    void ExpectReadsBackToItself(Tape &t, const char *what)
    {
        t.rewind();
        ASSERT_EQ(SQ_OK, sq_readclosure(v, Tape::read, &t)) << what << ": " << LastError();
        // Every byte consumed shows the reader left no trailing data unread.
        EXPECT_EQ(t.bytes.size(), t.readAt) << what;
        EXPECT_EQ(0, t.zeroReads()) << what;
        Tape again;
        ASSERT_EQ(SQ_OK, sq_writeclosure(v, Tape::write, &again)) << what;
        // A byte-identical rewrite shows the read kept everything the writer emits. The loaded
        // closure stays on the stack for the caller to use or pop.
        EXPECT_EQ(t.bytes, again.bytes) << what;
    }
    HSQUIRRELVM v;
};

// The expected "16" needs plain(2) to be 9, 2*5 plus 0xFFFFFFFF acting as -1; va gives 2, each
// resume 1 and outer()() 3. The empty strings turn the sum into text, and typeof img adds
// "userdata".
const char *kEveryField =
    "function plain(a, b = 5) { var l = a * b; return l + 0xFFFFFFFF }\n"
    "function va(...) { return vargc }\n"
    "function gen() { yield 1 }\n"
    "function genva(...) { yield vargc }\n"
    "var k = 3\n"
    "function outer() : (k, print) { return function() : (k) { return k } }\n"
    "var img = embed \"stream_test_payload.bin\"\n"
    "var empty = embed \"stream_test_empty.bin\"\n"
    "try { throw \"t\" } catch (e) {}\n"
    "return plain(2) + va(1, 2) + (resume gen()) + (resume genva(1)) + outer()() + \"\" + typeof img + \"\"";

// embed reads its files at compile time by relative name, so SetUp makes them in a folder unique
// to the process and test and moves the working directory there.
class ClosureStreamFiles : public ClosureStream {
  protected:
    // The embedded files sit in a folder of the test's own, so that tests
    // running side by side never see each other's files.
    void SetUp() override
    {
        ClosureStream::SetUp();
        // Saved so TearDown can step out of the folder before removing it.
        home = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("stream_test_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        FILE *f = fopen("stream_test_payload.bin", "wb");
        // Includes a zero byte and bytes above 0x7F, so embedded data must survive as raw bytes
        // and not as a C string.
        const unsigned char payload[] = {0, 0xFF, 'P', 'N', 'G', 0x80};
        fwrite(payload, 1, sizeof(payload), f);
        fclose(f);
        // Opened and closed at once to create the zero-length file the empty embed needs.
        fclose(fopen("stream_test_empty.bin", "wb"));
    }
    void TearDown() override
    {
        std::filesystem::current_path(home);
        std::filesystem::remove_all(folder);
        ClosureStream::TearDown();
    }

    std::filesystem::path home, folder;
};

TEST_F(ClosureStreamFiles, RoundTripKeepsEveryFieldAndRuns)
{
    // The same source is compiled twice: once straight onto the stack for RunTop, once through a
    // Tape, and both must give the same result.
    Tape first = Compile(kEveryField);
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, kEveryField, (SQInteger)strlen(kEveryField), "stream.nut", SQTrue));
    EXPECT_EQ("16userdata", RunTop());
    EXPECT_EQ("16userdata", RunStream(first));
    ASSERT_NO_FATAL_FAILURE(ExpectReadsBackToItself(first, "every field"));
    // Pops the closure that ExpectReadsBackToItself left on the stack.
    sq_pop(v, 1);
}

// Any closure can be written on its own, not only a main function. The
// stream holds the prototype but no captured values: outer values load as
// null, and without its default values the loaded closure wants every
// parameter.
TEST_F(ClosureStreamFiles, EveryFunctionShapeRoundTripsOnItsOwn)
{
    const char *shapes =
        "var k = 7\n"
        "function defaults(x, y = 3) { return x + y }\n"
        "function outer() : (k) { return k }\n"
        "function va(a, ...) { return a + vargc }\n"
        "function gen(n) { for (var i = 0; i < n; i++) yield i }\n"
        "function nested(x) { var inner = function(y = 2) : (x) { return x * y }; return inner() + inner(5) }\n"
        "function embedded() { var d = embed \"stream_test_payload.bin\"; return typeof d }\n"
        "function drain(g) { var s = \"\"; foreach (v in g) s += v; return s }\n";
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, shapes, (SQInteger)strlen(shapes), "shapes.nut", SQTrue)) << LastError();
    // The call pops the root table given as its argument, and the pop after it removes the main
    // closure.
    sq_pushroottable(v);
    ASSERT_EQ(SQ_OK, sq_call(v, 1, SQFalse, SQFalse)) << LastError();
    sq_pop(v, 1);
    struct Case {
        const char *function;
        const char *call;  // run with the loaded closure as `loaded`
        const char *result;
    } cases[] = {
        {"defaults", "return loaded(1, 2)", "3"},
        {"defaults", "try { loaded(1) } catch (e) { return e }", "wrong number of parameters"},
        {"outer", "return loaded() == null", "true"},
        {"va", "return loaded(1, 2, 3)", "3"},
        {"gen", "return drain(loaded(3))", "012"},
        {"nested", "return loaded(4)", "28"},
        {"embedded", "return loaded()", "userdata"},
    };
    for (const Case &c : cases) {
        sq_pushroottable(v);
        sq_pushstring(v, c.function, -1);
        ASSERT_EQ(SQ_OK, sq_get(v, -2));
        Tape written;
        // The closure fetched from the root table is written, then popped, leaving only the root
        // table.
        ASSERT_EQ(SQ_OK, sq_writeclosure(v, Tape::write, &written)) << c.function;
        sq_pop(v, 1);
        ASSERT_NO_FATAL_FAILURE(ExpectReadsBackToItself(written, c.function));
        sq_pushstring(v, "loaded", -1);
        // Stack: root, loaded, "loaded", copy of loaded; newslot on the root at -4 pops the key
        // and the copy, and each case overwrites the previous case's slot.
        sq_push(v, -2);
        ASSERT_EQ(SQ_OK, sq_newslot(v, -4, SQFalse));
        sq_pop(v, 2);
        // The call is compiled as its own main, so it reaches the loaded closure only through the
        // root slot.
        Tape run = Compile(c.call);
        EXPECT_EQ(c.result, RunStream(run)) << c.function << ": " << c.call;
    }
}

TEST_F(ClosureStream, HeadFollowsTheTagWithoutSectionTags)
{
    Tape b = Compile("return 1");
    // The head must hold the source name passed to Compile and the name main, each with its length
    // word ten and four, directly after the two-byte stream tag.
    const unsigned char head[] = {0xFA, 0xFA, 0x10, 0, 0, 0x08, 10, 0, 0, 0, 's', 't', 'r', 'e', 'a',
                                  'm', '.', 'n', 'u', 't', 0x10, 0, 0, 0x08, 4, 0, 0, 0, 'm', 'a', 'i', 'n'};
    ASSERT_GE(b.bytes.size(), sizeof(head));
    EXPECT_EQ(0, memcmp(head, b.bytes.data(), sizeof(head)));
    // the last word of a main function without varargs or yield is flags 0
    ASSERT_GE(b.bytes.size(), 4u);
    // The OR is zero only if all four last bytes are zero.
    EXPECT_EQ(0, b.bytes[b.bytes.size() - 4] | b.bytes[b.bytes.size() - 3] | b.bytes[b.bytes.size() - 2] |
                     b.bytes[b.bytes.size() - 1]);
}

TEST_F(ClosureStream, FlagsWordCarriesVarargsAndGenerator)
{
    struct Case {
        const char *src;
        unsigned flags;
    } cases[] = {
        {"return 1", 0},
        {"yield 1", 2},
    };
    for (const Case &c : cases) {
        Tape b = Compile(c.src);
        size_t n = b.bytes.size();
        // The last four bytes are read as a little-endian word; the cast keeps the top shift
        // unsigned. A top-level yield makes main a generator, giving 2.
        unsigned flags = b.bytes[n - 4] | (b.bytes[n - 3] << 8) | (b.bytes[n - 2] << 16) | ((unsigned)b.bytes[n - 1] << 24);
        EXPECT_EQ(c.flags, flags) << c.src;
    }
    // nested prototypes: plain, varargs, generator, both
    Tape b = Compile("function a() {} function b(...) {} function c() { yield 1 } function d(...) { yield 1 }\n"
                      "return a.getinfos().varargs + \" \" + b.getinfos().varargs");
    EXPECT_EQ("false true", RunStream(b));
}

TEST_F(ClosureStream, CorruptOrForeignStreamsAreRefused)
{
    Tape good = Compile("function f(x) { return x + \"!\" } return f(\"ok\")");
    // Every proper prefix, from empty to one byte short, must be refused with the stack unchanged,
    // so a failed read leaves nothing behind.
    for (size_t cut = 0; cut < good.bytes.size(); cut++) {
        Tape b;
        b.bytes.assign(good.bytes.begin(), good.bytes.begin() + (long)cut);
        SQInteger top = sq_gettop(v);
        ASSERT_EQ(SQ_ERROR, sq_readclosure(v, Tape::read, &b)) << cut;
        EXPECT_EQ(top, sq_gettop(v));
        EXPECT_EQ(cut < 2 ? "io error" : kShortRead, LastError()) << cut;
    }
    Tape notag = good;
    // Changing the tag's second byte is caught before any object is read.
    notag.bytes[1] = 0xFB;
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Tape::read, &notag));
    EXPECT_EQ("invalid stream", LastError());
    // the stock layout: 'SQIR' right after the stream tag
    Tape stock;
    // After a valid tag, the next four bytes are read as an object's type, which this reader
    // refuses as null.
    stock.bytes = {0xFA, 0xFA, 'R', 'I', 'Q', 'S', 1, 0, 0, 0};
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Tape::read, &stock));
    EXPECT_EQ("cannot serialize a (null)", LastError());
    // a table type tag where an object is expected
    Tape table = good;
    // Bytes 2 and 5 belong to the first object's type word; the result makes it read as a table,
    // which is not accepted there.
    table.bytes[2] = 0x20;
    table.bytes[5] = 0x0A;
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Tape::read, &table));
    EXPECT_EQ("cannot serialize a table", LastError());
    // a huge string length is refused before anything is allocated
    Tape huge = good;
    // Bytes 6 to 9 are the first string's length word, set here to 0x7FFFFFFF in little-endian
    // order; the read ends as a short read.
    huge.bytes[6] = 0xFF;
    huge.bytes[7] = 0xFF;
    huge.bytes[8] = 0xFF;
    huge.bytes[9] = 0x7F;
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Tape::read, &huge));
    EXPECT_EQ(kShortRead, LastError());
    // The copies were changed and good was not, so after every refusal the same VM still reads and
    // runs a valid stream.
    EXPECT_EQ("ok!", RunStream(good));
}

TEST_F(ClosureStream, ShortWritesFail)
{
    const char *src = "return 1";
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src, (SQInteger)strlen(src), "w", SQTrue));
    Tape b;
    // The two limits stop the writer at different points, and each point reports its own message.
    b.writeLimit = 1;
    EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, Tape::write, &b));
    EXPECT_EQ("io error", LastError());
    // A fresh Tape, so nothing from the first attempt remains for the second.
    b = Tape();
    b.writeLimit = 40;
    EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, Tape::write, &b));
    EXPECT_EQ("io error (write function failure)", LastError());
    // Failed writes leave the compiled closure on the stack, so it is popped here.
    sq_pop(v, 1);
}

}  // namespace
