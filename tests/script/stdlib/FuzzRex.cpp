// Arbitrary patterns and subjects through the regular-expression engine.
// Input: one byte giving the pattern length, the pattern, then the subject.
#include "sqstdstring.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSeeds.h"

// Patterns of every construct the engine knows, each with a subject it
// matches somewhere.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Each pattern is listed with a subject it matches somewhere. "(a*)*b" against a long run of
    // a's with no b seeds nested repetition that fails.
    const char *const cases[][2] = {
        {"^(a|b)*c$", "ababbc"},         {"[a-z]+\\d", "abc7 x"},      {"\\w+@\\w+\\.com", "me@here.com"},
        {"(x(y)z)+", "xyzxyz"},          {"[^0-9]?.\\s*$", "9 a  "},  {"\\bword\\B", "a words"},
        {"a{2,3}b{1}c{0,}", "aaabc"},    {"\\mxy", "(x(b)y)"},      {"(a*)*b", "aaaaaaaaaaaaaaaac"},
    };
    int n = 0;
    for (const auto &c : cases) {
        // The length byte is the pattern's strlen. TestOneInput reads it modulo 48, and every
        // pattern here is shorter than that, so each comes back whole.
        std::string seed(1, char(std::strlen(c[0])));
        seed += c[0];
        seed += c[1];
        writeFuzzSeed("pattern-" + std::to_string(n++), seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The pattern length is the first byte modulo 48, then clamped to the remaining input.
    // Example: first byte 100 with 3 bytes left gives 100 % 48 = 4, clamped to 3.
    size_t patternLength = data[0] % 48;
    ++data;
    --size;
    if (patternLength > size)
        patternLength = size;
    std::string pattern(reinterpret_cast<const char *>(data), patternLength);
    // The subject is capped at 200 bytes to bound the search time.
    std::string subject(reinterpret_cast<const char *>(data + patternLength),
                        std::min<size_t>(size - patternLength, 200));

    const char *error = nullptr;
    SQRex *rex = sqstd_rex_compile(pattern.c_str(), &error);
    // A refused pattern must leave an error message. A null result without one aborts the run.
    if (!rex) {
        if (!error)
            std::abort();
        return 0;
    }
    const char *text = subject.c_str();
    const char *end = text + subject.size();
    const char *b = nullptr, *e = nullptr;
    // The whole-subject match runs once for coverage; its answer is not checked.
    sqstd_rex_match(rex, text);
    // The search restarts at about four or five positions, stepping 1 + size / 4. A 200-byte
    // subject is tried from 0, 51, 102 and 153. An empty subject is never searched.
    for (size_t start = 0; start < subject.size(); start += 1 + subject.size() / 4) {
        if (!sqstd_rex_searchrange(rex, text + start, end, &b, &e))
            continue;
        // A match must lie inside the searched range and have its end at or after its start.
        if (b < text + start || e < b || e > end)
            std::abort();
        // Every group index below the count must be retrievable. A group that matched something
        // must lie inside the subject; zero-length groups carry no position worth checking.
        for (SQInteger i = 0; i < sqstd_rex_getsubexpcount(rex); ++i) {
            SQRexMatch m;
            if (!sqstd_rex_getsubexp(rex, i, &m))
                std::abort();
            if (m.len > 0 && (m.begin < text || m.begin + m.len > end))
                std::abort();
        }
    }
    // Reached only when compilation succeeded; a refused pattern has nothing to free.
    sqstd_rex_free(rex);
    return 0;
}
