// Arbitrary format strings and argument lists through format()'s formatter.
// Input: one byte giving the format length, the format, then one byte per
// argument choosing its type and value.
#include "stdlib/FormatText.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSeeds.h"

namespace {

// Each byte after the format is one argument. Its value modulo 4 picks the kinds it answers: 0
// string only, 1 or 2 both number kinds, 3 none. Its value divided by 4 picks the entry, so one
// byte can serve %d and %f alike.
class FuzzArgs : public sqstd::FormatArgs {
public:
    FuzzArgs(const uint8_t *data, size_t size) : bytes(data, data + size) {}
    // One argument per byte; TestOneInput caps the count at 16.
    SQInteger count() const override { return SQInteger(bytes.size()); }
    bool getString(SQInteger i, const SQChar **s) override
    {
        if (bytes[i] % 4 != 0)
            return false;
        // As a C string, "a\0b" ends after the a. The table index is (byte / 4) % 4, so it stays
        // within the four entries.
        static const char *const kStrings[] = {"", "x", "longer text", "a\0b"};
        *s = kStrings[(bytes[i] / 4) % 4];
        return true;
    }
    bool getInteger(SQInteger i, SQInteger *n) override
    {
        if (bytes[i] % 4 == 0 || bytes[i] % 4 == 3)
            return false;
        // Example: byte 13 gives 13 % 4 = 1, so it is a number; 13 / 4 = 3 selects kValues[3] =
        // -2147483648. The same byte served as a float selects 1e-38f.
        static const SQInteger kValues[] = {0, -1, 2147483647, -2147483647 - 1, 42, 255};
        *n = kValues[(bytes[i] / 4) % 6];
        return true;
    }
    bool getFloat(SQInteger i, SQFloat *f) override
    {
        if (bytes[i] % 4 == 0 || bytes[i] % 4 == 3)
            return false;
        // Float extremes, including infinity and NaN, so the conversions are fed non-finite
        // values.
        static const SQFloat kValues[] = {0.0f, -1.5f, 3.4e38f, 1e-38f, __builtin_inff(),
                                          __builtin_nanf("")};
        *f = kValues[(bytes[i] / 4) % 6];
        return true;
    }

private:
    std::vector<uint8_t> bytes;
};

} // namespace

// Formats of every conversion, with arguments of each kind.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Each seed is a length byte, the format, then seven argument bytes. The star forms are
    // refused as "invalid format" by the formatter, so the refusal path is seeded too.
    const char *const formats[] = {"%d %s %f", "%5.2f|%-8s|%x", "%%%c%i", "%+08.3e %X %o", "%*d %.*s %s"};
    int n = 0;
    for (const char *f : formats) {
        // The length byte is the format's strlen, which is how TestOneInput reads it back. Every
        // format here is far under 256 bytes.
        std::string seed(1, char(std::strlen(f)));
        seed += f;
        seed += std::string("\x01\x04\x05\x02\x09\x00\x06", 7);
        writeFuzzSeed("format-" + std::to_string(n++), seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The length is clamped to the bytes actually present. Example: size 5 with data[0] = 200
    // gives a 4-byte format and no arguments.
    size_t formatLength = std::min<size_t>(data[0], size - 1);
    std::string format(reinterpret_cast<const char *>(data + 1), formatLength);
    FuzzArgs args(data + 1 + formatLength, std::min<size_t>(size - 1 - formatLength, 16));
    std::string out;
    // The result is ignored: a refusal is an expected outcome, and only a crash fails the input.
    sqstd::formatText(format.c_str(), args, out);
    return 0;
}
