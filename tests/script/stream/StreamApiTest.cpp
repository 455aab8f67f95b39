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

namespace {

struct Bytes {
    std::vector<unsigned char> data;
    size_t pos = 0;
    size_t limit = SIZE_MAX;  // writes fail past this many bytes
    bool zeroRead = false;
};

SQInteger Write(SQUserPointer up, SQUserPointer src, SQInteger n)
{
    Bytes *b = static_cast<Bytes *>(up);
    if (b->data.size() + (size_t)n > b->limit) return -1;
    b->data.insert(b->data.end(), (unsigned char *)src, (unsigned char *)src + n);
    return n;
}

SQInteger Read(SQUserPointer up, SQUserPointer dst, SQInteger n)
{
    Bytes *b = static_cast<Bytes *>(up);
    if (n == 0) b->zeroRead = true;
    if (n <= 0 || b->data.size() - b->pos < (size_t)n) return -1;
    std::memcpy(dst, &b->data[b->pos], (size_t)n);
    b->pos += (size_t)n;
    return n;
}

class ClosureStream : public ::testing::Test {
  protected:
    void SetUp() override { v = sq_open(1024); }
    void TearDown() override { sq_close(v); }
    std::string LastError() { return scriptrun::lastError(v); }
    Bytes Compile(const char *src)
    {
        Bytes b;
        EXPECT_EQ(SQ_OK, sq_compilebuffer(v, src, (SQInteger)strlen(src), "stream.nut", SQTrue)) << LastError();
        EXPECT_EQ(SQ_OK, sq_writeclosure(v, Write, &b));
        sq_pop(v, 1);
        return b;
    }
    std::string RunStream(Bytes &b)
    {
        b.pos = 0;
        if (SQ_FAILED(sq_readclosure(v, Read, &b))) return "read failed: " + LastError();
        sq_pushroottable(v);
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
            sq_pop(v, 1);
            return "run failed: " + LastError();
        }
        sq_tostring(v, -1);
        const SQChar *s;
        sq_getstring(v, -1, &s);
        std::string r = s;
        sq_pop(v, 3);
        return r;
    }
    HSQUIRRELVM v;
};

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

class ClosureStreamFiles : public ClosureStream {
  protected:
    // The embedded files sit in a folder of the test's own, so that tests
    // running side by side never see each other's files.
    void SetUp() override
    {
        ClosureStream::SetUp();
        home = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() /
                 ("stream_test_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        FILE *f = fopen("stream_test_payload.bin", "wb");
        const unsigned char payload[] = {0, 0xFF, 'P', 'N', 'G', 0x80};
        fwrite(payload, 1, sizeof(payload), f);
        fclose(f);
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
    Bytes first = Compile(kEveryField);
    std::string fromSource;
    {
        ASSERT_EQ(SQ_OK, sq_compilebuffer(v, kEveryField, (SQInteger)strlen(kEveryField), "stream.nut", SQTrue));
        sq_pushroottable(v);
        ASSERT_EQ(SQ_OK, sq_call(v, 1, SQTrue, SQFalse)) << LastError();
        sq_tostring(v, -1);
        const SQChar *s;
        sq_getstring(v, -1, &s);
        fromSource = s;
        sq_pop(v, 3);
    }
    EXPECT_EQ(fromSource, RunStream(first));
    EXPECT_FALSE(first.zeroRead);
    EXPECT_EQ(first.data.size(), first.pos);
    // reading and writing again gives the same bytes
    first.pos = 0;
    ASSERT_EQ(SQ_OK, sq_readclosure(v, Read, &first));
    Bytes second;
    ASSERT_EQ(SQ_OK, sq_writeclosure(v, Write, &second));
    sq_pop(v, 1);
    EXPECT_EQ(first.data, second.data);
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
        Bytes first;
        ASSERT_EQ(SQ_OK, sq_writeclosure(v, Write, &first)) << c.function;
        sq_pop(v, 1);
        ASSERT_EQ(SQ_OK, sq_readclosure(v, Read, &first)) << c.function << ": " << LastError();
        EXPECT_EQ(first.data.size(), first.pos) << c.function;
        EXPECT_FALSE(first.zeroRead) << c.function;
        Bytes second;
        ASSERT_EQ(SQ_OK, sq_writeclosure(v, Write, &second));
        EXPECT_EQ(first.data, second.data) << c.function;
        sq_pushstring(v, "loaded", -1);
        sq_push(v, -2);
        ASSERT_EQ(SQ_OK, sq_newslot(v, -4, SQFalse));
        sq_pop(v, 2);
        Bytes run = Compile(c.call);
        EXPECT_EQ(c.result, RunStream(run)) << c.function << ": " << c.call;
    }
}

TEST_F(ClosureStream, HeadFollowsTheTagWithoutSectionTags)
{
    Bytes b = Compile("return 1");
    const unsigned char head[] = {0xFA, 0xFA, 0x10, 0, 0, 0x08, 10, 0, 0, 0, 's', 't', 'r', 'e', 'a',
                                  'm', '.', 'n', 'u', 't', 0x10, 0, 0, 0x08, 4, 0, 0, 0, 'm', 'a', 'i', 'n'};
    ASSERT_GE(b.data.size(), sizeof(head));
    EXPECT_EQ(0, memcmp(head, b.data.data(), sizeof(head)));
    // the last word of a main function without varargs or yield is flags 0
    ASSERT_GE(b.data.size(), 4u);
    EXPECT_EQ(0, b.data[b.data.size() - 4] | b.data[b.data.size() - 3] | b.data[b.data.size() - 2] |
                     b.data[b.data.size() - 1]);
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
        Bytes b = Compile(c.src);
        size_t n = b.data.size();
        unsigned flags = b.data[n - 4] | (b.data[n - 3] << 8) | (b.data[n - 2] << 16) | ((unsigned)b.data[n - 1] << 24);
        EXPECT_EQ(c.flags, flags) << c.src;
    }
    // nested prototypes: plain, varargs, generator, both
    Bytes b = Compile("function a() {} function b(...) {} function c() { yield 1 } function d(...) { yield 1 }\n"
                      "return a.getinfos().varargs + \" \" + b.getinfos().varargs");
    EXPECT_EQ("false true", RunStream(b));
}

TEST_F(ClosureStream, CorruptOrForeignStreamsAreRefused)
{
    Bytes good = Compile("function f(x) { return x + \"!\" } return f(\"ok\")");
    for (size_t cut = 0; cut < good.data.size(); cut++) {
        Bytes b;
        b.data.assign(good.data.begin(), good.data.begin() + (long)cut);
        SQInteger top = sq_gettop(v);
        ASSERT_EQ(SQ_ERROR, sq_readclosure(v, Read, &b)) << cut;
        EXPECT_EQ(top, sq_gettop(v));
        std::string expected = cut < 2 ? "io error"
                                       : "io error, read function failure, the origin stream could be corrupted/trucated";
        EXPECT_EQ(expected, LastError()) << cut;
    }
    Bytes notag = good;
    notag.data[1] = 0xFB;
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Read, &notag));
    EXPECT_EQ("invalid stream", LastError());
    // the stock layout: 'SQIR' right after the stream tag
    Bytes stock;
    stock.data = {0xFA, 0xFA, 'R', 'I', 'Q', 'S', 1, 0, 0, 0};
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Read, &stock));
    EXPECT_EQ("cannot serialize a (null)", LastError());
    // a table type tag where an object is expected
    Bytes table = good;
    table.data[2] = 0x20;
    table.data[5] = 0x0A;
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Read, &table));
    EXPECT_EQ("cannot serialize a table", LastError());
    // a huge string length is refused before anything is allocated
    Bytes huge = good;
    huge.data[6] = 0xFF;
    huge.data[7] = 0xFF;
    huge.data[8] = 0xFF;
    huge.data[9] = 0x7F;
    EXPECT_EQ(SQ_ERROR, sq_readclosure(v, Read, &huge));
    EXPECT_EQ("io error, read function failure, the origin stream could be corrupted/trucated", LastError());
    EXPECT_EQ("ok!", RunStream(good));
}

TEST_F(ClosureStream, ShortWritesFail)
{
    const char *src = "return 1";
    ASSERT_EQ(SQ_OK, sq_compilebuffer(v, src, (SQInteger)strlen(src), "w", SQTrue));
    Bytes b;
    b.limit = 1;
    EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, Write, &b));
    EXPECT_EQ("io error", LastError());
    b = Bytes();
    b.limit = 40;
    EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, Write, &b));
    EXPECT_EQ("io error (write function failure)", LastError());
    sq_pop(v, 1);
}

}  // namespace
