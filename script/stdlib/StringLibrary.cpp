// String library: format(), strip(), split() and the regexp class.
#include "sqstdstring.h"

#include "CharClasses.h"
#include "FormatText.h"
#include "LibraryTables.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Tags the regexp class so that its methods refuse other instances.
const int kRegexpTypeTag = 0;

// Presents stack values from index `first` upward to formatText as zero-based arguments; with the
// format string at 2 and top 5, first is 3 and count is 3. The getters report false on a wrong
// type instead of throwing.
class StackArgs final : public sqstd::FormatArgs {
public:
    StackArgs(HSQUIRRELVM v, SQInteger first) : v(v), first(first) {}
    SQInteger count() const override { return sq_gettop(v) - first + 1; }
    bool getString(SQInteger i, const SQChar **s) override
    {
        return SQ_SUCCEEDED(sq_getstring(v, first + i, s));
    }
    bool getInteger(SQInteger i, SQInteger *n) override
    {
        return SQ_SUCCEEDED(sq_getinteger(v, first + i, n));
    }
    bool getFloat(SQInteger i, SQFloat *f) override
    {
        return SQ_SUCCEEDED(sq_getfloat(v, first + i, f));
    }

private:
    HSQUIRRELVM v;
    SQInteger first;
};

SQInteger formatString(HSQUIRRELVM v)
{
    SQChar *text = nullptr;
    SQInteger length = 0;
    if (SQ_FAILED(sqstd_format(v, 2, &length, &text)))
        return SQ_ERROR;
    // The explicit length keeps any zero bytes produced by formatting.
    sq_pushstring(v, text, length);
    return 1;
}

// The string at index 2 with its length (it may hold zero bytes).
std::string_view argument(HSQUIRRELVM v)
{
    const SQChar *s;
    sq_getstring(v, 2, &s);
    return std::string_view(s, sq_getsize(v, 2));
}

size_t leadingSpace(std::string_view s)
{
    size_t i = 0;
    // The cast keeps bytes above 127 from reaching isSpace as negative values.
    while (i < s.size() && sqstd::isSpace(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

size_t withoutTrailingSpace(std::string_view s)
{
    size_t n = s.size();
    while (n > 0 && sqstd::isSpace(static_cast<unsigned char>(s[n - 1])))
        --n;
    return n;
}

SQInteger stripBoth(HSQUIRRELVM v)
{
    std::string_view s = argument(v);
    // Trailing space is cut first, so an all-space string leaves an empty view and the leading
    // scan then finds nothing to remove.
    s = s.substr(0, withoutTrailingSpace(s));
    s.remove_prefix(leadingSpace(s));
    sq_pushstring(v, s.data(), static_cast<SQInteger>(s.size()));
    return 1;
}

SQInteger stripLeft(HSQUIRRELVM v)
{
    std::string_view s = argument(v);
    s.remove_prefix(leadingSpace(s));
    sq_pushstring(v, s.data(), static_cast<SQInteger>(s.size()));
    return 1;
}

SQInteger stripRight(HSQUIRRELVM v)
{
    std::string_view s = argument(v);
    sq_pushstring(v, s.data(), static_cast<SQInteger>(withoutTrailingSpace(s)));
    return 1;
}

// Tokens between runs of separator characters; empty tokens are dropped and
// the string ends at its first zero byte, as with C strtok.
SQInteger splitTokens(HSQUIRRELVM v)
{
    const SQChar *s, *separators;
    sq_getstring(v, 2, &s);
    sq_getstring(v, 3, &separators);
    // An empty separator set is refused with an error.
    if (*separators == 0)
        return sq_throwerror(v, "empty separators string");
    sq_newarray(v, 0);
    const SQChar *p = s;
    for (;;) {
        // E.g. ",a,,bc" with "," skips one comma, takes "a", skips two commas, takes "bc", then
        // stops at the terminating zero, giving ["a","bc"].
        p += std::strspn(p, separators);
        if (*p == 0)
            break;
        const size_t n = std::strcspn(p, separators);
        sq_pushstring(v, p, static_cast<SQInteger>(n));
        sq_arrayappend(v, -2);
        p += n;
    }
    return 1;
}

SQInteger releaseRex(SQUserPointer p, SQInteger)
{
    // Frees the compiled pattern when its instance is released; the hook is installed only after a
    // successful compile.
    sqstd_rex_free(static_cast<SQRex *>(p));
    return 1;
}

SQRex *self(HSQUIRRELVM v, SQInteger *result)
{
    SQUserPointer p = nullptr;
    // The address of kRegexpTypeTag, not its value, is the tag, so only instances of the class
    // registered below pass.
    if (SQ_FAILED(sq_getinstanceup(v, 1, &p, (SQUserPointer)&kRegexpTypeTag)) || !p) {
        *result = sq_throwerror(v, "invalid type tag");
        return nullptr;
    }
    return static_cast<SQRex *>(p);
}

#define REX_SELF(v)                 \
    SQInteger failed_ = 0;          \
    SQRex *rex = self(v, &failed_); \
    if (!rex)                       \
        return failed_

// Pushes a table with begin and end as offsets from the subject's start; end is one past the last
// matched character.
void pushSpan(HSQUIRRELVM v, const SQChar *subject, const SQChar *begin, const SQChar *end)
{
    sq_newtable(v);
    sq_pushstring(v, "begin", -1);
    sq_pushinteger(v, static_cast<SQInteger>(begin - subject));
    sq_rawset(v, -3);
    sq_pushstring(v, "end", -1);
    sq_pushinteger(v, static_cast<SQInteger>(end - subject));
    sq_rawset(v, -3);
}

// Searches from the optional start offset; an offset outside the string
// finds nothing.
bool searchFrom(HSQUIRRELVM v, SQRex *rex, const SQChar *subject, const SQChar **begin,
                const SQChar **end)
{
    SQInteger start = 0;
    if (sq_gettop(v) > 2)
        sq_getinteger(v, 3, &start);
    const SQInteger length = sq_getsize(v, 2);
    // A start equal to the length is allowed and searches the empty tail; offsets from pushSpan
    // stay relative to the whole subject, so searching "abcabc" for "b" from 3 yields begin 4, end
    // 5.
    if (start < 0 || start > length)
        return false;
    return sqstd_rex_search(rex, subject + start, begin, end) != SQFalse;
}

SQInteger compilePattern(HSQUIRRELVM v)
{
    const SQChar *pattern;
    sq_getstring(v, 2, &pattern);
    const SQChar *error = nullptr;
    SQRex *rex = sqstd_rex_compile(pattern, &error);
    // A failed compile throws the compiler's own message and leaves the instance without a
    // pattern.
    if (!rex)
        return sq_throwerror(v, error);
    sq_setinstanceup(v, 1, rex);
    sq_setreleasehook(v, 1, releaseRex);
    return 0;
}

SQInteger searchPattern(HSQUIRRELVM v)
{
    REX_SELF(v);
    const SQChar *subject, *begin, *end;
    sq_getstring(v, 2, &subject);
    if (!searchFrom(v, rex, subject, &begin, &end))
        return 0;
    pushSpan(v, subject, begin, end);
    return 1;
}

SQInteger matchWhole(HSQUIRRELVM v)
{
    REX_SELF(v);
    const SQChar *subject;
    sq_getstring(v, 2, &subject);
    sq_pushbool(v, sqstd_rex_match(rex, subject));
    return 1;
}

SQInteger captureGroups(HSQUIRRELVM v)
{
    REX_SELF(v);
    const SQChar *subject, *begin, *end;
    sq_getstring(v, 2, &subject);
    if (!searchFrom(v, rex, subject, &begin, &end))
        return 0;
    const SQInteger groups = sqstd_rex_getsubexpcount(rex);
    sq_newarray(v, 0);
    for (SQInteger i = 0; i < groups; ++i) {
        SQRexMatch m;
        sqstd_rex_getsubexp(rex, i, &m);
        // Groups with zero length are reported as begin 0, end 0 rather than at their position.
        if (m.len > 0)
            pushSpan(v, subject, m.begin, m.begin + m.len);
        else
            pushSpan(v, subject, subject, subject);
        sq_arrayappend(v, -2);
    }
    return 1;
}

SQInteger groupCount(HSQUIRRELVM v)
{
    REX_SELF(v);
    sq_pushinteger(v, sqstd_rex_getsubexpcount(rex));
    return 1;
}

SQInteger regexpTypeName(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    return 1;
}

// `_typeof` makes typeof on an instance answer "regexp"; the constructor accepts any `this` and a
// pattern string.
const SQRegFunction kRegexpMethods[] = {
    {"constructor", compilePattern, 2, ".s"},
    {"search", searchPattern, -2, "xsn"},
    {"match", matchWhole, 2, "xs"},
    {"capture", captureGroups, -2, "xsn"},
    {"subexpcount", groupCount, 1, "x"},
    {"_typeof", regexpTypeName, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction kStringFunctions[] = {
    {"format", formatString, -2, ".s"},
    {"strip", stripBoth, 2, ".s"},
    {"lstrip", stripLeft, 2, ".s"},
    {"rstrip", stripRight, 2, ".s"},
    {"split", splitTokens, 3, ".ss"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

extern "C" {

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger *outlen,
                      SQChar **output)
{
    const SQChar *format;
    if (SQ_FAILED(sq_getstring(v, nformatstringidx, &format)))
        return sq_throwerror(v, "string expected for the specified format");
    StackArgs args(v, nformatstringidx + 1);
    std::string text;
    // formatText returns an error message, or null on success with the result in text.
    if (const char *error = sqstd::formatText(format, args, text))
        return sq_throwerror(v, error);
    // One extra byte holds the terminating zero; the text lives in the VM's scratch buffer, so
    // callers use it before the scratch buffer is requested again, as formatString does by pushing
    // it at once.
    SQChar *dest = sq_getscratchpad(v, static_cast<SQInteger>(text.size() + 1));
    std::memcpy(dest, text.data(), text.size());
    dest[text.size()] = 0;
    *outlen = static_cast<SQInteger>(text.size());
    *output = dest;
    return SQ_OK;
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    sq_newclass(v, SQFalse);
    sq_settypetag(v, -1, (SQUserPointer)&kRegexpTypeTag);
    sqstd::registerFunctions(v, kRegexpMethods);
    // The table on top when the library is registered receives the `regexp` class here and the
    // string functions next.
    sq_createslot(v, -3);
    sqstd::registerFunctions(v, kStringFunctions);
    return 1;
}

} // extern "C"
