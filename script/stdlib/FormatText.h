/* The formatter behind the string library's format(): C printf conversions
 * driven by a script's format string, with the argument values supplied by
 * the caller. */
#pragma once

#include "squirrel.h"

#include <string>

namespace sqstd {

// The values a format string consumes, in order. Each getter answers false
// when the value at index cannot be converted to what was asked for.
class FormatArgs {
public:
    virtual ~FormatArgs() = default;
    virtual SQInteger count() const = 0;
    virtual bool getString(SQInteger index, const SQChar **s) = 0;
    virtual bool getInteger(SQInteger index, SQInteger *i) = 0;
    virtual bool getFloat(SQInteger index, SQFloat *f) = 0;
};

// Appends the formatted text to out. Returns null on success, else the
// error message for the script.
const char *formatText(const SQChar *format, FormatArgs &args, std::string &out);

} // namespace sqstd

