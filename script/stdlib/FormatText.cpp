// format(): each conversion spec is checked, then handed to the C library so
// that rounding and the spelling of special values are the C library's own.
#include "FormatText.h"

#include "CharClasses.h"

#include <cstdio>
#include <cstring>

namespace sqstd {

namespace {

constexpr size_t kMaxSpecLength = 20;  // flags, width, '.', precision
constexpr int kMaxDigits = 2;          // of the width and of the precision

template <typename T>
void appendFormatted(std::string &out, const std::string &spec, T value)
{
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, n);  // %c of zero writes a zero byte, so not strlen
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    out.append(big.data(), n);
}

} // namespace

const char *formatText(const SQChar *f, FormatArgs &args, std::string &out)
{
    SQInteger arg = 0;
    size_t n = 0;
    while (f[n] != 0) {
        if (f[n] != '%') {
            out += f[n++];
            continue;
        }
        if (f[n + 1] == '%') {
            out += '%';
            n += 2;
            continue;
        }
        ++n;
        if (arg >= args.count())
            return "not enough paramters for the given format string";
        const size_t start = n;
        while (f[n] != 0 && std::strchr("-+ #0", f[n]))
            ++n;
        for (int digits = 0; isDigit(static_cast<unsigned char>(f[n]));) {
            ++n;
            if (++digits > kMaxDigits)
                return "width format too long";
        }
        if (f[n] == '.') {
            ++n;
            for (int digits = 0; isDigit(static_cast<unsigned char>(f[n]));) {
                ++n;
                if (++digits > kMaxDigits)
                    return "precision format too long";
            }
        }
        if (n - start > kMaxSpecLength)
            return "format too long";
        const char conversion = f[n];
        std::string spec = "%";
        spec.append(f + start, n - start);
        spec += conversion;
        switch (conversion) {
        case 's': {
            const SQChar *s;
            if (!args.getString(arg, &s))
                return "string expected for the specified format";
            if (n == start)  // a plain %s copies up to the first zero byte, as printf does
                out.append(s);
            else
                appendFormatted(out, spec, s);
            break;
        }
        case 'i': case 'd': case 'c': case 'o': case 'u': case 'x': case 'X': {
            SQInteger i;
            if (!args.getInteger(arg, &i))
                return "integer expected for the specified format";
            appendFormatted(out, spec, i);
            break;
        }
        case 'f': case 'g': case 'G': case 'e': case 'E': {
            SQFloat x;
            if (!args.getFloat(arg, &x))
                return "float expected for the specified format";
            appendFormatted(out, spec, static_cast<double>(x));
            break;
        }
        default:  // also a '%' that ends the string
            return "invalid format";
        }
        ++n;
        ++arg;
    }
    return nullptr;
}

} // namespace sqstd
