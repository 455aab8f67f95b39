// format() conversions, driven by plain values instead of a VM stack.
#include "stdlib/FormatText.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using Value = std::variant<SQInteger, SQFloat, const char *, bool>;

// Hands format() its arguments from a list of variants, so each case can state its values
// directly. Index i is the argument's position, starting at 0, and values[i] is read without a
// bounds check, so i must stay below count().
class ListArgs : public sqstd::FormatArgs {
public:
    explicit ListArgs(std::vector<Value> values) : values(std::move(values)) {}
    SQInteger count() const override { return SQInteger(values.size()); }
    // Only a string variant answers a string request. An integer given to %s therefore fails with
    // "string expected for the specified format".
    bool getString(SQInteger i, const SQChar **s) override
    {
        if (auto *p = std::get_if<const char *>(&values[i])) {
            *s = *p;
            return true;
        }
        return false;
    }
    // Both number requests share getNumber, so either numeric variant serves %d or %f.
    bool getInteger(SQInteger i, SQInteger *out) override { return getNumber(i, out); }
    bool getFloat(SQInteger i, SQFloat *out) override { return getNumber(i, out); }

private:
    // Either kind of number converts to the other, as on a VM stack.
    template <typename Number>
    bool getNumber(SQInteger i, Number *out)
    {
        // The Number(...) conversion truncates toward zero: SQFloat(3.9f) gives 3 for %d and -3.9f
        // gives -3. A bool is neither kind of number, so {true} for %d fails with "integer
        // expected".
        if (auto *p = std::get_if<SQInteger>(&values[i]))
            *out = Number(*p);
        else if (auto *f = std::get_if<SQFloat>(&values[i]))
            *out = Number(*f);
        else
            return false;
        return true;
    }

    // The arguments in call order. Taken by value, so each test owns its copy.
    std::vector<Value> values;
};

struct FormatCase {
    const char *format;
    std::vector<Value> args;
    // Compared against the output text when fails is false, and against the returned error string
    // when it is true.
    std::string expected;  // the text, or the error message
    bool fails = false;
};

// A percent sign, 21 minus flags and d. The flags alone overrun the formatter's limit, so this
// gives "format too long" rather than a width or precision error.
const std::string kLongFlags = "%" + std::string(21, '-') + "d";

// Worked rules: %u of -1 prints 4294967295, the 32-bit unsigned value. Surplus arguments are
// ignored ("%d %d" with three values gives "1 2"). A width of 99 is accepted but 123 is refused.
// The argument count is checked before the conversion letter: "%z" with no arguments reports "not
// enough paramters", while "%z" with one argument reports "invalid format".
const FormatCase kCases[] = {
    {"%d", {SQInteger(42)}, "42"},
    {"%5d|%-5d|", {SQInteger(42), SQInteger(42)}, "   42|42   |"},
    {"%+d % d %05d", {SQInteger(5), SQInteger(5), SQInteger(-5)}, "+5  5 -0005"},
    {"%x %X %o %#x", {SQInteger(255), SQInteger(255), SQInteger(8), SQInteger(255)},
     "ff FF 10 0xff"},
    {"%u", {SQInteger(-1)}, "4294967295"},
    {"%c%c", {SQInteger(72), SQInteger(105)}, "Hi"},
    {"%d", {SQFloat(3.9f)}, "3"},
    {"%d", {SQFloat(-3.9f)}, "-3"},
    {"%f", {SQInteger(2)}, "2.000000"},
    {"%05.1f", {SQFloat(3.14159f)}, "003.1"},
    {"%.10f", {SQFloat(0.1f)}, "0.1000000015"},
    {"%g %G", {SQFloat(0.1f), SQFloat(1e20f)}, "0.1 1E+20"},
    {"%e", {SQFloat(1234.5f)}, "1.234500e+03"},
    {"%s and %s", {"a", "b"}, "a and b"},
    {"%.3s|%5s", {"abcdef", "ab"}, "abc|   ab"},
    {"100%%", {}, "100%"},
    {"%d %d", {SQInteger(1), SQInteger(2), SQInteger(3)}, "1 2"},
    {"%99d", {SQInteger(1)}, std::string(98, ' ') + "1"},
    {"no specs", {}, "no specs"},
    {"%d", {}, "not enough paramters for the given format string", true},
    {"%d %d", {SQInteger(1)}, "not enough paramters for the given format string", true},
    {"%z", {}, "not enough paramters for the given format string", true},
    {"%s", {SQInteger(1)}, "string expected for the specified format", true},
    {"%d", {"x"}, "integer expected for the specified format", true},
    {"%d", {true}, "integer expected for the specified format", true},
    {"%f", {"x"}, "float expected for the specified format", true},
    {"%123d", {SQInteger(1)}, "width format too long", true},
    {"%1.123f", {SQFloat(1)}, "precision format too long", true},
    {kLongFlags.c_str(), {SQInteger(1)}, "format too long", true},
    {"%z", {SQInteger(1)}, "invalid format", true},
    {"%ld", {SQInteger(1)}, "invalid format", true},
    {"%*d", {SQInteger(1)}, "invalid format", true},
    {"abc%", {SQInteger(1)}, "invalid format", true},
    {"abc%-", {SQInteger(1)}, "invalid format", true},
};

class FormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, Formats)
{
    const FormatCase &c = GetParam();
    ListArgs args(c.args);
    std::string out;
    // formatText returns null on success, with the text in out, and otherwise the error message.
    const char *error = sqstd::formatText(c.format, args, out);
    if (c.fails) {
        ASSERT_NE(error, nullptr) << c.format;
        EXPECT_STREQ(error, c.expected.c_str()) << c.format;
    } else {
        // The message is streamed only after this assertion has failed, so the failure output
        // shows the refusal text.
        ASSERT_EQ(error, nullptr) << c.format << ": " << error;
        EXPECT_EQ(out, c.expected) << c.format;
    }
}

// Each kCases entry becomes one test instance.
INSTANTIATE_TEST_SUITE_P(Format, FormatTest, testing::ValuesIn(kCases));

// %c of 0 must write a real NUL byte into out. The expectation is a 3-byte std::string because a
// C-string comparison would stop at the NUL.
TEST(Format, CharacterZeroIsKept)
{
    ListArgs args({SQInteger(0)});
    std::string out;
    ASSERT_EQ(sqstd::formatText("a%cb", args, out), nullptr);
    EXPECT_EQ(out, std::string("a\0b", 3));
}

} // namespace
