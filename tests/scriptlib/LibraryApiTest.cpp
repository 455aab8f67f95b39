// The standard libraries through the C interface, registered as the editor
// registers them.
#include "sqstdlib.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Each test gets a fresh VM with the root table on the stack and five libraries registered into
// it. base records the stack height after that, and tests return to it with sq_settop.
class Libraries : public testing::Test {
protected:
    void SetUp() override
    {
        v = sq_open(1024);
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
    bool run(const std::string &src)
    {
        // A failed compile pushes nothing, so there is nothing to pop.
        if (SQ_FAILED(sq_compilebuffer(v, src.c_str(), SQInteger(src.size()), "test", SQFalse)))
            return false;
        sq_pushroottable(v);
        // One parameter (the root table as this) and SQTrue for the result. On failure only the
        // compiled closure is left, and it is popped.
        if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse))) {
            sq_pop(v, 1);
            return false;
        }
        // The closure sits below the result; removing it leaves just the result on top.
        sq_remove(v, -2);
        return true;
    }

    // sq_getlasterror pushes the error. If it is not a string, s keeps "", and the pushed value is
    // popped either way.
    std::string lastError()
    {
        sq_getlasterror(v);
        const SQChar *s = "";
        sq_getstring(v, -1, &s);
        std::string r = s;
        sq_pop(v, 1);
        return r;
    }

    HSQUIRRELVM v = nullptr;
    SQInteger base = 0;
};

TEST_F(Libraries, RegistrationLeavesOnlyTheTable)
{
    EXPECT_EQ(base, 1);
    EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
}

TEST_F(Libraries, RegistrationRefusesANonTable)
{
    // The integer on top is what the registration sees at -1, so it must fail; settop then drops
    // it.
    sq_pushinteger(v, 1);
    EXPECT_TRUE(SQ_FAILED(sqstd_register_bloblib(v)));
    sq_settop(v, base);
}

TEST_F(Libraries, CreatedBlobIsPushedAndReadable)
{
    // The blob is pushed and its buffer returned, so the stack grows by one.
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
    sq_push(v, -3);
    sq_newslot(v, -3, SQFalse);
    sq_pop(v, 2);
    // made[1] is 'e' (101) and made[4] is 'o' (111), so the script returns 101 + 111000 = 111101.
    ASSERT_TRUE(run("return made[1] + made[4] * 1000"));
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 'e' + 'o' * 1000);
    sq_pop(v, 1);
}

TEST_F(Libraries, BlobQueriesRefuseOtherValues)
{
    ASSERT_TRUE(run("class C {} return C()"));
    SQUserPointer p = nullptr;
    EXPECT_TRUE(SQ_FAILED(sqstd_getblob(v, -1, &p)));
    // A value that is not a blob gives a size of -1 rather than a failure code.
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
    // The format string is at base + 1 and its arguments sit above it; %04d pads 42 to 0042.
    ASSERT_TRUE(SQ_SUCCEEDED(sqstd_format(v, base + 1, &len, &out)));
    EXPECT_EQ(std::string(out, len), "n=0042");
    sq_settop(v, base);

    sq_pushstring(v, "%d", -1);
    // No argument follows %d. The expected text matches the library's message as it is spelled.
    EXPECT_TRUE(SQ_FAILED(sqstd_format(v, base + 1, &len, &out)));
    EXPECT_EQ(lastError(), "not enough paramters for the given format string");
    sq_settop(v, base);
}

TEST_F(Libraries, RemoveAndRenameFiles)
{
    char dir[] = "/tmp/scriptlib-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string a = std::string(dir) + "/a.txt", b = std::string(dir) + "/b.txt";
    std::ofstream(a) << "x";
    ASSERT_TRUE(run("rename(\"" + a + "\", \"" + b + "\")"));
    sq_pop(v, 1);
    EXPECT_EQ(access(b.c_str(), F_OK), 0);
    EXPECT_EQ(access(a.c_str(), F_OK), -1);
    // a no longer exists after the first rename, so the same rename now fails.
    EXPECT_FALSE(run("rename(\"" + a + "\", \"" + b + "\")"));
    EXPECT_EQ(lastError(), "rename() failed");
    ASSERT_TRUE(run("remove(\"" + b + "\")"));
    sq_pop(v, 1);
    EXPECT_EQ(access(b.c_str(), F_OK), -1);
    EXPECT_FALSE(run("remove(\"" + b + "\")"));
    EXPECT_EQ(lastError(), "remove() failed");
    // Both files are gone by now, so the directory is empty and can be removed.
    rmdir(dir);
}

TEST_F(Libraries, ObjectsAreFreedWithTheVm)
{
    // ASan reports a leak if a release hook does not run at close.
    ASSERT_TRUE(run("keep := [regexp(\"(a)+\"), blob(100), blob(0)]; keep[1].writen(1, 'i')"));
    sq_pop(v, 1);
    // Each pass drops its objects at once, so they are freed during the run rather than at close.
    ASSERT_TRUE(run("for (var i = 0; i < 100; i++) { regexp(\"x*\"); blob(i); }"));
    sq_pop(v, 1);
}

TEST_F(Libraries, ErrorsOfConstructorsReachTheCaller)
{
    EXPECT_FALSE(run("regexp(\"[z-a]\")"));
    EXPECT_EQ(lastError(), "invalid range");
    EXPECT_FALSE(run("blob(-5)"));
    EXPECT_EQ(lastError(), "cannot create blob with negative size");
}

} // namespace
