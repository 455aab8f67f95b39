// The regular-expression engine through its C interface.
#include "sqstdstring.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Offsets into the subject: begin inclusive, end exclusive.
struct Span {
    int begin, end;
    bool operator==(const Span &) const = default;
};

// Stands for "no match".
constexpr Span kNone{-1, -1};

// Owns one compiled pattern. On refusal rex stays null and error holds the message.
struct RexHandle {
    explicit RexHandle(const char *pattern) { rex = sqstd_rex_compile(pattern, &error); }
    ~RexHandle() { if (rex) sqstd_rex_free(rex); }
    SQRex *rex = nullptr;
    const char *error = nullptr;
};

// Compiles pattern and returns the first match in subject as offsets. A refused pattern counts as
// a test failure and yields kNone.
Span search(const char *pattern, const std::string &subject)
{
    RexHandle h(pattern);
    EXPECT_NE(h.rex, nullptr) << pattern << ": " << (h.error ? h.error : "");
    if (!h.rex)
        return kNone;
    const char *b = nullptr, *e = nullptr;
    if (!sqstd_rex_search(h.rex, subject.c_str(), &b, &e))
        return kNone;
    // e points just past the match, so the span is half-open: "abc" in "xxabcxx" gives {2, 5}.
    return Span{int(b - subject.c_str()), int(e - subject.c_str())};
}

struct SearchCase {
    const char *pattern;
    const char *subject;
    Span expected;
};

// search returns the leftmost starting position, whose end the engine's greedy rule then fixes:
// "a+" in "baaac" starts at 1 and ends at 4. "^" holds only at the subject's start, so "a|^b"
// finds nothing in "cb", and "ba{0}" matches just the b.
const SearchCase kSearchCases[] = {
    {"abc", "xxabcxx", {2, 5}},
    {"a*", "bbb", {0, 0}},
    {"a+", "baaac", {1, 4}},
    {"^ab", "ab", {0, 2}},
    {"^ab", "cab", kNone},
    {"ab$", "abab", {2, 4}},
    {"a.c", "abc", {0, 3}},
    {"[a-c]+", "xxbcay", {2, 5}},
    {"[^a-c]+", "abcxyz", {3, 6}},
    {"\\d+", "ab123c", {2, 5}},
    {"\\w+", "  foo_1 ", {2, 7}},
    {"\\s", "ab c", {2, 3}},
    {"\\S+", "  ab ", {2, 4}},
    {"\\u\\l", "aBcD", {1, 3}},
    {"\\x+", "zz0fAg", {2, 5}},
    {"\\p", "ab,c", {2, 3}},
    {"a|b", "xb", {1, 2}},
    {"ab|cd", "xcd", {1, 3}},
    {"ab|cd|ef", "--ef", {2, 4}},
    {"a|^b", "cb", kNone},
    {"a{2}", "aaa", {0, 2}},
    {"a{2,}", "aaaa", {0, 4}},
    {"a{1,2}", "aaa", {0, 2}},
    {"ba{0}", "baa", {0, 1}},
    {"a?b", "ab", {0, 2}},
    {"a?b", "b", {0, 1}},
    {"(?:ab)+", "ababx", {0, 4}},
    {"(a|b)*c", "abac", {0, 4}},
    // One-step look-ahead, not backtracking: the repetition stops as soon as
    // the next element would match.
    {"a*a", "aaa", {0, 2}},
    {".*b", "aabab", {0, 3}},
    {"a+ab", "aaab", {1, 4}},
    // A following repetition that accepts nothing does not stop the first.
    {"a*b*", "aabb", {0, 4}},
    // Word boundaries are transitions between space and non-space.
    {"\\bfoo", "foo", {0, 3}},
    {"foo\\b", "foo bar", {0, 3}},
    {"o\\B", "foo", {1, 2}},
    // Characters without a meaning at their place are literals.
    {"*a", "x*a", {1, 3}},
    {"a*?", "aa?", {0, 3}},
    {"a^", "a^", {0, 2}},
    {"a\\.b", "a.b", {0, 3}},
    {"a\\.b", "axb", kNone},
    {"\\n\\t", "x\n\t", {1, 3}},
    {"[\\d_]+", "ab_12c", {2, 5}},
    {"[\\]]", "a]", {1, 2}},
    {"[\\b]", "ab", {1, 2}},
    {"[a-c-]+", "x-ab", {1, 4}},
    // A reversed range is no error; it holds nothing.
    {"[z-a]", "az-", kNone},
    {"[z-ax]", "azx", {2, 3}},
    // The empty subject never matches, even a pattern that accepts nothing.
    {"a*", "", kNone},
    // Nothing is read beyond the end of the subject.
    {"a.", "xa", kNone},
    {"a[^b]", "xa", kNone},
    {"a\\W", "xa", kNone},
    // A group that can match nothing, repeated: the empty rounds end at once.
    {"(a?)*b", "xxb", {2, 3}},
    {"((a?)*)*b", "xxxxxxxxxxxxxxxxb", {16, 17}},
};

// One test instance per kSearchCases entry, checking the first match's span.
class SearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsFirstMatch)
{
    const SearchCase &c = GetParam();
    Span got = search(c.pattern, c.subject);
    EXPECT_EQ(got, c.expected) << "pattern " << c.pattern << " subject \"" << c.subject
                               << "\": got {" << got.begin << "," << got.end << "}";
}

INSTANTIATE_TEST_SUITE_P(Rex, SearchTest, testing::ValuesIn(kSearchCases));

struct MatchCase {
    const char *pattern;
    const char *subject;
    bool expected;
};

// Whole-subject matches. Unlike search, match accepts the empty subject for "a*". "a*a" fails on
// "aaa" because the repetition leaves a single a for the final element.
const MatchCase kMatchCases[] = {
    {"abc", "abc", true},
    {"abc", "abcd", false},
    {"bc", "abc", false},
    {"a*", "", true},
    {"[0-9]+", "123", true},
    {"[0-9]+", "12a", false},
    {"a|b", "b", true},
    {"a*a", "aaa", false},
    {"(\\w+)@(\\w+)\\.com", "joe@example.com", true},
};

class MatchTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, MatchesWholeSubject)
{
    const MatchCase &c = GetParam();
    RexHandle h(c.pattern);
    ASSERT_NE(h.rex, nullptr);
    // sqstd_rex_match returns nonzero only when the pattern covers the whole subject.
    EXPECT_EQ(sqstd_rex_match(h.rex, c.subject) != 0, c.expected)
        << c.pattern << " on \"" << c.subject << "\"";
}

INSTANTIATE_TEST_SUITE_P(Rex, MatchTest, testing::ValuesIn(kMatchCases));

struct CaptureCase {
    const char *pattern;
    const char *subject;
    std::vector<Span> groups;  // {begin, end}; a group that matched nothing is {0, 0}
};

// Group 0 is the whole match. In "(a)|(b)" on "b", group 1 took no part and reads {0, 0}. In
// "(a)*(a)" on "aaa", the repetition stops after one round, so the match ends at 2.
const CaptureCase kCaptureCases[] = {
    {"(a)(b)", "ab", {{0, 2}, {0, 1}, {1, 2}}},
    {"(\\d+)-(\\d+)", "tel 12-345", {{4, 10}, {4, 6}, {7, 10}}},
    {"(a)|(b)", "b", {{0, 1}, {0, 0}, {0, 1}}},
    // Only the first round of a repeated group is recorded.
    {"(a)*", "aaa", {{0, 3}, {0, 1}}},
    {"(?:b|(a))(c)", "bc", {{0, 2}, {0, 0}, {1, 2}}},
    // The look-ahead of a repetition records nothing.
    {"a*(b)", "aab", {{0, 3}, {2, 3}}},
    {"(a)*(a)", "aaa", {{0, 2}, {0, 1}, {1, 2}}},
    {"x(y?)z", "xz", {{0, 2}, {0, 0}}},
};

class CaptureTest : public testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTest, RecordsGroups)
{
    const CaptureCase &c = GetParam();
    RexHandle h(c.pattern);
    ASSERT_NE(h.rex, nullptr);
    // The count includes group 0: "(a)(b)" has 3.
    ASSERT_EQ(sqstd_rex_getsubexpcount(h.rex), SQInteger(c.groups.size()));
    // Null end pointers are allowed when only the groups are wanted.
    ASSERT_TRUE(sqstd_rex_search(h.rex, c.subject, nullptr, nullptr));
    for (size_t i = 0; i < c.groups.size(); ++i) {
        SQRexMatch m;
        ASSERT_TRUE(sqstd_rex_getsubexp(h.rex, SQInteger(i), &m));
        // Any zero-length group becomes {0, 0} whatever its position, so "matched empty" and "did
        // not take part" compare alike.
        Span got = m.len > 0 ? Span{int(m.begin - c.subject), int(m.begin + m.len - c.subject)}
                             : Span{0, 0};
        EXPECT_EQ(got, c.groups[i]) << c.pattern << " group " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Rex, CaptureTest, testing::ValuesIn(kCaptureCases));

struct ErrorCase {
    const char *pattern;
    const char *message;
};

// An empty pattern, a trailing backslash or an unfinished alternative all report "letter
// expected". "[a-]" is an unfinished range, while "[a-" with the input ending is an invalid range.
const ErrorCase kErrorCases[] = {
    {"", "letter expected"},
    {"(", "letter expected"},
    {"a|", "letter expected"},
    {"a\\", "letter expected"},
    {"\x01", "letter expected"},
    {"[a-\x01]", "letter expected"},
    {"(a", "expected paren"},
    {"(?a)", "expected paren"},
    {"[abc", "expected paren"},
    {"a{1,2", "expected paren"},
    {"[]", "empty class"},
    {"[^]", "empty class"},
    {"[", "letter expected"},
    {"[^", "letter expected"},
    {"[a-]", "unfinished range"},
    {"[a-", "invalid range"},
    {"[\\d-z]", "cannot use character classes in ranges"},
    {"a{1234567890}", "overflow in numeric constant"},
    {"a{x}", "number expected"},
    {"a{1x", ", or } expected"},
    {"a**", "unexpected character"},
    {"a)", "unexpected character"},
};

class ErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTest, RefusesPattern)
{
    const ErrorCase &c = GetParam();
    RexHandle h(c.pattern);
    EXPECT_EQ(h.rex, nullptr);
    ASSERT_NE(h.error, nullptr);
    EXPECT_STREQ(h.error, c.message) << "pattern \"" << c.pattern << "\"";
}

INSTANTIATE_TEST_SUITE_P(Rex, ErrorTest, testing::ValuesIn(kErrorCases));

// Builds depth parentheses around one a. Depth 150 still compiles and finds the a in "xa" at {1,
// 2}; depth 5000 is refused with a message.
TEST(Rex, NestingIsLimited)
{
    auto nested = [](int depth) {
        return std::string(depth, '(') + "a" + std::string(depth, ')');
    };
    EXPECT_EQ(search(nested(150).c_str(), "xa"), (Span{1, 2}));
    RexHandle h(nested(5000).c_str());
    EXPECT_EQ(h.rex, nullptr);
    EXPECT_STREQ(h.error, "too many nested groups");
}

// A chain of repetitions looks ahead through all that follow it; the depth
// of that is bounded, so a long chain runs on a small thread stack.
TEST(Rex, LongRepetitionChainsStayOnTheStack)
{
    // Carries the inputs into the thread and the result back out. The thread gets a 1 MiB stack, 1
    // << 20 bytes.
    struct Job {
        std::string pattern, subject;
        bool found = false;
    } job;
    for (int i = 0; i < 3000; ++i)
        job.pattern += "a+";
    // 3005 a's give each of the 3000 "a+" elements at least one character, so a match exists.
    job.subject.assign(3005, 'a');
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    auto body = [](void *p) -> void * {
        Job &j = *static_cast<Job *>(p);
        RexHandle h(j.pattern.c_str());
        const char *b, *e;
        j.found = h.rex && sqstd_rex_search(h.rex, j.subject.c_str(), &b, &e);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
    // Joined before job.found is read, so the thread's write is complete.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(job.found);
}

TEST(Rex, LongAlternationChains)
{
    // 20001 x alternatives then y. The only match in "aay" is the y at {2, 3}.
    std::string pattern = "x";
    for (int i = 0; i < 20000; ++i)
        pattern += "|x";
    pattern += "|y";
    EXPECT_EQ(search(pattern.c_str(), "aay"), (Span{2, 3}));
}

TEST(Rex, SearchRangeAnchorsAtRangeStart)
{
    // The range from text + 1 to text + 3 covers "bb". "^" anchors at the range start, the match
    // ends at the range end rather than the subject's, and an empty range finds nothing.
    RexHandle h("^b+");
    ASSERT_NE(h.rex, nullptr);
    const char text[] = "abbbc";
    const char *b = nullptr, *e = nullptr;
    ASSERT_TRUE(sqstd_rex_searchrange(h.rex, text + 1, text + 3, &b, &e));
    EXPECT_EQ(b, text + 1);
    EXPECT_EQ(e, text + 3);
    EXPECT_FALSE(sqstd_rex_searchrange(h.rex, text + 3, text + 3, &b, &e));
}

// The pattern has two groups, 0 and 1. After the second search group 1 reads as length 0, and the
// indexes 2 and -1 are refused.
TEST(Rex, CapturesOfAnEarlierSubjectAreForgotten)
{
    RexHandle h("(a)|b");
    ASSERT_NE(h.rex, nullptr);
    ASSERT_TRUE(sqstd_rex_search(h.rex, "a", nullptr, nullptr));
    ASSERT_TRUE(sqstd_rex_search(h.rex, "b", nullptr, nullptr));
    SQRexMatch m;
    ASSERT_TRUE(sqstd_rex_getsubexp(h.rex, 1, &m));
    EXPECT_EQ(m.len, 0);
    EXPECT_FALSE(sqstd_rex_getsubexp(h.rex, 2, &m));
    EXPECT_FALSE(sqstd_rex_getsubexp(h.rex, -1, &m));
}

TEST(Rex, UnboundedRepetitionStopsAfter65536Rounds)
{
    std::string subject(70000, 'a');
    // 70000 a's, but one repetition takes at most 65536 rounds, so the match ends at 65536.
    EXPECT_EQ(search("a*", subject), (Span{0, 65536}));
}

} // namespace
