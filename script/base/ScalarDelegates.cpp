// Default delegates of numbers (integers, floats and bools) and strings.
#include "base/BaseLibrary.h"
#include "base/BaseSupport.h"

#include <cstring>
#include <string>

using namespace baselib;

namespace {

// The receiver as an integer: floats truncate, bools are 0 or 1.
SQInteger receiverAsInteger(HSQUIRRELVM v)
{
    // Reads the receiver at stack index 1 by its runtime type; each branch starts from a zeroed
    // local, so a read that writes nothing yields 0.
    switch (sq_gettype(v, 1)) {
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(v, 1, &f);
        return truncateToInteger(f);
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(v, 1, &b);
        return b ? 1 : 0;
    }
    default: {
        SQInteger n = 0;
        sq_getinteger(v, 1, &n);
        return n;
    }
    }
}

SQInteger numberToInteger(HSQUIRRELVM v)
{
    sq_pushinteger(v, receiverAsInteger(v));
    return 1;
}

SQInteger numberToFloat(HSQUIRRELVM v)
{
    // Floats are pushed back unchanged, while bools and integers widen through receiverAsInteger,
    // so true becomes 1.0. Any other type returns SQ_ERROR.
    switch (sq_gettype(v, 1)) {
    case OT_FLOAT:
        sq_push(v, 1);
        break;
    case OT_BOOL:
    case OT_INTEGER:
        sq_pushfloat(v, static_cast<SQFloat>(receiverAsInteger(v)));
        break;
    default:
        return SQ_ERROR;
    }
    return 1;
}

SQInteger numberToChar(HSQUIRRELVM v)
{
    // Only the low byte is kept: 321 & 0xFF is 65. The explicit length 1 lets a lone char serve as
    // the buffer without a terminator.
    SQChar c = static_cast<SQChar>(receiverAsInteger(v) & 0xFF);
    sq_pushstring(v, &c, 1);
    return 1;
}

const SQChar *receiverText(HSQUIRRELVM v)
{
    // Starts from an empty literal so callers get a readable pointer even when sq_getstring writes
    // nothing.
    const SQChar *s = "";
    sq_getstring(v, 1, &s);
    return s;
}

SQInteger textLength(HSQUIRRELVM v)
{
    sq_pushinteger(v, sq_getsize(v, 1));
    return 1;
}

SQInteger textToInteger(HSQUIRRELVM v)
{
    LeadingNumber n = readLeadingNumber(receiverText(v));
    if (!n.found)
        return sq_throwerror(v, "cannot convert the string");
    // a fractional reading passes through the float type first
    sq_pushinteger(v, n.fractional ? truncateToInteger(static_cast<SQFloat>(n.real))
                                   : static_cast<SQInteger>(n.whole));
    return 1;
}

SQInteger textToFloat(HSQUIRRELVM v)
{
    LeadingNumber n = readLeadingNumber(receiverText(v));
    if (!n.found)
        return sq_throwerror(v, "cannot convert the string");
    // A whole reading is narrowed to SQInteger before it widens to float.
    sq_pushfloat(v, n.fractional ? static_cast<SQFloat>(n.real)
                                 : static_cast<SQFloat>(static_cast<SQInteger>(n.whole)));
    return 1;
}

SQInteger textItself(HSQUIRRELVM v)
{
    sq_push(v, 1);
    return 1;
}

SQInteger textSlice(HSQUIRRELVM v)
{
    SQInteger start = 0, end = 0;
    // sliceBounds either fills start and end or returns the message to throw; the slice copies end
    // - start bytes beginning at start.
    if (const SQChar *error = sliceBounds(v, sq_getsize(v, 1), &start, &end))
        return sq_throwerror(v, error);
    sq_pushstring(v, receiverText(v) + start, end - start);
    return 1;
}

SQInteger textFind(HSQUIRRELVM v)
{
    const SQChar *text = nullptr, *wanted = nullptr;
    if (SQ_FAILED(sq_getstring(v, 1, &text)) || SQ_FAILED(sq_getstring(v, 2, &wanted)))
        return sq_throwerror(v, "invalid param");
    SQInteger length = sq_getsize(v, 1);
    SQInteger from = 0;
    if (sq_gettop(v) > 2)
        sq_getinteger(v, 3, &from);
    // An offset equal to the length searches from the terminator, where only an empty wanted text
    // matches. When the offset is out of range or nothing is found, no value is returned and the
    // script gets null.
    if (from < 0 || from > length)
        return 0;
    // C string search: both texts end at their first zero byte
    const SQChar *hit = std::strstr(text + from, wanted);
    if (!hit)
        return 0;
    sq_pushinteger(v, static_cast<SQInteger>(hit - text));
    return 1;
}

template <bool Upper>
SQInteger textWithCase(HSQUIRRELVM v)
{
    // The size comes from sq_getsize, so bytes after an embedded zero survive; only ASCII letters
    // change.
    std::string s(receiverText(v), static_cast<size_t>(sq_getsize(v, 1)));
    for (char &c : s) {
        if (Upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!Upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    sq_pushstring(v, s.data(), static_cast<SQInteger>(s.size()));
    return 1;
}

} // namespace

// Each entry gives the script name, the native function, the parameter count check and a type
// mask; the all-null entry ends the list.
const SQRegFunction kNumberDelegate[] = {
    {"tointeger", numberToInteger, 1, "n|b"},
    {"tofloat", numberToFloat, 1, "n|b"},
    {"tostring", anyTostring, 1, "."},
    {"tochar", numberToChar, 1, "n|b"},
    {"weakref", anyWeakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// A negative count sets a minimum: slice needs the receiver, and find needs the receiver and the
// search text.
const SQRegFunction kStringDelegate[] = {
    {"len", textLength, 1, "s"},
    {"tointeger", textToInteger, 1, "s"},
    {"tofloat", textToFloat, 1, "s"},
    {"tostring", textItself, 1, "."},
    {"slice", textSlice, -1, " s n  n"},
    {"find", textFind, -2, "s s n "},
    {"tolower", textWithCase<false>, 1, "s"},
    {"toupper", textWithCase<true>, 1, "s"},
    {"weakref", anyWeakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
