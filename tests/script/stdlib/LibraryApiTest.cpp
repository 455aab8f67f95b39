// The standard libraries through the C interface, registered as the editor
// registers them.
#include "sqstdlib.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Collects everything the VM prints during one test. SetUp clears it and capturePrint appends to
// it.
std::string printed;

void capturePrint(HSQUIRRELVM, const SQChar *format, ...)
{
    // vsnprintf truncates each print to 2047 characters plus the terminator.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printed += text;
}

std::string readWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes. A file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes a unique directory under /tmp and removes it with its contents when the object goes out of
// scope. path stays empty if mkdtemp fails.
class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/scriptlib-XXXXXX";
        if (mkdtemp(name))
            path = name;
    }
    ~TempDir()
    {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
    std::string path;
};

class Libraries : public testing::Test {
protected:
    // Pushes the root table and registers each library into it. base records the resulting stack
    // height, so each test restores the stack with sq_settop(v, base).
    void SetUp() override
    {
        printed.clear();
        v = sq_open(1024);
        sq_setprintfunc(v, capturePrint);
        sq_pushroottable(v);
        sqstd_register_bloblib(v);
        sqstd_register_iolib(v);
        sqstd_register_systemlib(v);
        sqstd_register_mathlib(v);
        sqstd_register_stringlib(v);
        base = sq_gettop(v);
    }
    void TearDown() override { sq_close(v); }

    // Runs src with the root table as this and leaves its result on the stack.
    bool run(const std::string &src) { return scriptrun::run(v, src, SQFalse); }

    std::string lastError() { return scriptrun::lastError(v); }

    HSQUIRRELVM v = nullptr;
    SQInteger base = 0;
};

TEST_F(Libraries, RegistrationLeavesOnlyTheTable)
{
    // A stack height of 1 shows registration consumed the root table it was given and added
    // nothing above it.
    EXPECT_EQ(base, 1);
    EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
}

TEST_F(Libraries, RegistrationRefusesANonTable)
{
    sq_pushinteger(v, 1);
    // With an integer on top instead of a table, registration is refused; sq_settop drops the
    // integer again.
    EXPECT_TRUE(SQ_FAILED(sqstd_register_bloblib(v)));
    sq_settop(v, base);
}

TEST_F(Libraries, CreatedBlobIsPushedAndReadable)
{
    // createblob pushes the new blob and returns a pointer to its bytes.
    SQUserPointer p = sqstd_createblob(v, 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(sq_gettop(v), base + 1);
    std::memcpy(p, "hello", 5);
    SQUserPointer q = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getblob(v, -1, &q)));
    EXPECT_EQ(q, p);
    EXPECT_EQ(sqstd_getblobsize(v, -1), 5);

    // the script sees the same bytes
    sq_pushroottable(v);
    sq_pushstring(v, "made", -1);
    // The stack holds blob, root and key, so -3 is the blob. A copy of it is pushed as the slot
    // value.
    sq_push(v, -3);
    // Creates "made" in the root table, which now sits at -3. The pop then removes the root table
    // and the original blob, leaving the stack at base.
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    ASSERT_TRUE(run("return made[1] + made[4] * 1000"));
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    // made[1] is 'e' and made[4] is 'o' in "hello".
    EXPECT_EQ(n, 'e' + 'o' * 1000);
    sq_pop(v, 1);
}

TEST_F(Libraries, BlobQueriesRefuseOtherValues)
{
    ASSERT_TRUE(run("class C {} return C()"));
    SQUserPointer p = nullptr;
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    // For a value that is not a blob, the size query answers -1 rather than failing.
    EXPECT_EQ(sqstd_getblobsize(v, -1), -1);
    sq_pop(v, 1);
    sq_pushinteger(v, 3);
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    sq_pop(v, 1);
}

TEST_F(Libraries, FormatThroughTheStack)
{
    sq_pushstring(v, "%s=%04d", -1);
    sq_pushstring(v, "n", -1);
    sq_pushinteger(v, 42);
    SQChar *out = nullptr;
    SQInteger len = 0;
    // The format string sits at base + 1 and the values above it are its arguments: "%s=%04d" with
    // "n" and 42 gives "n=0042".
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(v, base + 1, &len, &out)));
    EXPECT_EQ(std::string(out, len), "n=0042");
    sq_settop(v, base);

    sq_pushstring(v, "%d", -1);
    EXPECT_TRUE(SQ_FAILED(sqstd_format(v, base + 1, &len, &out)));
    EXPECT_EQ(lastError(), "not enough paramters for the given format string");
    sq_settop(v, base);
}

TEST_F(Libraries, RemoveAndRenameFiles)
{
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string a = dir.path + "/a.txt", b = dir.path + "/b.txt";
    std::ofstream(a) << "x";
    ASSERT_TRUE(run("rename(\"" + a + "\", \"" + b + "\")"));
    sq_pop(v, 1);
    EXPECT_EQ(access(b.c_str(), F_OK), 0);
    EXPECT_EQ(access(a.c_str(), F_OK), -1);
    // The second rename fails because the file a no longer exists. Its error text is checked
    // through lastError.
    EXPECT_FALSE(run("rename(\"" + a + "\", \"" + b + "\")"));
    EXPECT_EQ(lastError(), "rename() failed");
    ASSERT_TRUE(run("remove(\"" + b + "\")"));
    sq_pop(v, 1);
    EXPECT_EQ(access(b.c_str(), F_OK), -1);
    EXPECT_FALSE(run("remove(\"" + b + "\")"));
    EXPECT_EQ(lastError(), "remove() failed");
}

TEST_F(Libraries, ObjectsAreFreedWithTheVm)
{
    // ASan reports a leak if a release hook does not run at close.
    ASSERT_TRUE(run("keep := [regexp(\"(a)+\"), blob(100), blob(0)]; keep[1].writen(1, 'i')"));
    sq_pop(v, 1);
    // Each round leaves its regexp and blob unreferenced, exercising release before close.
    ASSERT_TRUE(run("for (var i = 0; i < 100; i++) { regexp(\"x*\"); blob(i); }"));
    sq_pop(v, 1);
}

TEST_F(Libraries, ErrorsOfConstructorsReachTheCaller)
{
    EXPECT_FALSE(run("regexp(\"[a-\")"));
    EXPECT_EQ(lastError(), "invalid range");
    EXPECT_FALSE(run("blob(-5)"));
    EXPECT_EQ(lastError(), "cannot create blob with negative size");
}

TEST_F(Libraries, FileWritesReachTheDisk)
{
    TempDir dir;
    const std::string path = dir.path + "/out.bin";
    // On a little-endian host, writen 'i' stores the bytes 41 42 43 44 (ABCD) and 69 adds E.
    // Reading 'w' at offset 1 gives 0x42 + 0x43 * 256 = 17218. Seeking to the end gives length 5
    // and position 5.
    ASSERT_TRUE(run("var f = file(\"" + path + "\", \"wb+\");"
                    "f.writen(0x44434241, 'i'); f.writen(69, 'b');"
                    "f.seek(1); var r = f.readn('w'); f.seek(0, 'e');"
                    "return r + \" \" + f.len() + \" \" + f.tell()"));
    const SQChar *answer = "";
    sq_getstring(v, -1, &answer);
    EXPECT_STREQ(answer, "17218 5 5");
    sq_pop(v, 1);
    // The collection lets the script's file object be released, and its stream closed, before the
    // disk is read.
    sq_collectgarbage(v);
    EXPECT_EQ(readWholeFile(path), "ABCDE");
}

TEST_F(Libraries, ClosureStreamFilesRoundTrip)
{
    TempDir dir;
    const std::string path = dir.path + "/f.cnut";
    ASSERT_TRUE(run("writeclosuretofile(\"" + path + "\", function(a) { return a * 7 })"));
    sq_pop(v, 1);
    const std::string bytes = readWholeFile(path);
    ASSERT_GE(bytes.size(), 2u);
    // A closure stream file begins with a fixed two-byte tag.
    EXPECT_EQ(bytes.substr(0, 2), "\xFA\xFA");
    ASSERT_TRUE(run("return loadfile(\"" + path + "\")(6)"));
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 42);
    sq_pop(v, 1);

    // The C loader leaves the loaded closure on the stack without calling it.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_loadfile(v, path.c_str(), SQFalse)));
    EXPECT_EQ(sq_gettype(v, -1), OT_CLOSURE);
    sq_pop(v, 1);
    EXPECT_EQ(sq_gettop(v), base);
}

TEST_F(Libraries, DofileLeavesTheResultOrNothing)
{
    TempDir dir;
    const std::string path = dir.path + "/s.nut";
    std::ofstream(path) << "return this.k * 2";
    sq_pushroottable(v);
    sq_pushstring(v, "k", -1);
    sq_pushinteger(v, 21);
    sq_newslot(v, -3, SQFalse);
    // With a result requested, the pushed root table (the this of the call) and the result stay on
    // the stack: "this.k * 2" with k = 21 gives 42.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, path.c_str(), SQTrue, SQFalse)));
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(sq_gettop(v), base + 2);  // this, result
    sq_settop(v, base);

    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_dofile(v, path.c_str(), SQFalse, SQFalse)));
    // Without a result requested, only the root table pushed as this remains.
    EXPECT_EQ(sq_gettop(v), base + 1);
    sq_settop(v, base);

    sq_pushroottable(v);
    EXPECT_TRUE(SQ_FAILED(sqstd_dofile(v, (dir.path + "/none.nut").c_str(), SQFalse, SQFalse)));
    EXPECT_EQ(lastError(), "cannot open the file");
    sq_settop(v, base);
}

TEST_F(Libraries, WrappedFilesAndTheirHandles)
{
    FILE *tmp = std::tmpfile();
    ASSERT_NE(tmp, nullptr);
    // With the ownership flag set, the new object owns tmp and closes it when released, so the
    // test never calls fclose.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_createfile(v, tmp, SQTrue)));
    EXPECT_EQ(sq_gettop(v), base + 1);
    SQFILE got = nullptr;
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_getfile(v, -1, &got)));
    EXPECT_EQ(got, tmp);
    sq_pop(v, 1);  // the owning object closes the file

    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sqstd_getfile(v, -1, &got)));
    EXPECT_EQ(lastError(), "not a file");
    sq_pop(v, 1);
}

// A native function that prints the call stack of whoever calls it.
SQInteger printStack(HSQUIRRELVM v)
{
    sqstd_printcallstack(v);
    return 0;
}

TEST_F(Libraries, ErrorReports)
{
    // The handlers write their reports through the print function, so they land in printed.
    sqstd_seterrorhandlers(v);
    const std::string src = "function f(a) {\n"
                            "  var s = \"x\"\n"
                            "  throw a\n"
                            "}\n"
                            "f(1.5)\n";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), SQInteger(src.size()), "t.nut", SQTrue)));
    sq_pushroottable(v);
    // The call raises the error, so the handler reports it. The thrown 1.5 is not a string and is
    // shown as [unknown]. Frames run innermost first with their lines, then each frame's locals,
    // f's then main's; each frame has its own this.
    EXPECT_TRUE(SQ_FAILED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_settop(v, base);
    EXPECT_EQ(printed, "\nAN ERROR HAS OCCURED [unknown]\n"
                       "\nCALLSTACK\n"
                       "*FUNCTION [f()] t.nut line [3]\n"
                       "*FUNCTION [main()] t.nut line [5]\n"
                       "\nLOCALS\n"
                       "[s] \"x\"\n"
                       "[a] 1.5\n"
                       "[this] TABLE\n"
                       "[this] TABLE\n");

    printed.clear();
    const std::string bad = "var x = ;";
    EXPECT_TRUE(SQ_FAILED(sq_compilebuffer(v, bad.c_str(), SQInteger(bad.size()), "b.nut", SQTrue)));
    // The column varies, so only the prefix with file name and line, and the error marker, are
    // checked.
    EXPECT_EQ(printed.rfind("b.nut line = (1) column = (", 0), 0u) << printed;
    EXPECT_NE(printed.find(") : error "), std::string::npos) << printed;
    sq_settop(v, base);
}

TEST_F(Libraries, CallStackFromANative)
{
    sq_pushroottable(v);
    sq_pushstring(v, "where", -1);
    // Exposed to the script as "where", with no free variables.
    sq_newclosure(v, printStack, 0);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 1);
    const std::string src = "var n = 3\nwhere()\n";
    ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src.c_str(), SQInteger(src.size()), "w.nut", SQTrue)));
    sq_pushroottable(v);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQFalse, SQTrue)));
    sq_settop(v, base);
    // The native frame is not listed; only the script frame that called it appears, with its
    // locals.
    EXPECT_EQ(printed, "\nCALLSTACK\n"
                       "*FUNCTION [main()] w.nut line [2]\n"
                       "\nLOCALS\n"
                       "[n] 3\n"
                       "[this] TABLE\n");
}

} // namespace
