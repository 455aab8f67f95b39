/*
 * Turns a parameter type-mask text into one bit mask per parameter position, and turns a mask back
 * into readable type names. parse reads the text left to right and skips spaces. bitsOfLetter maps
 * each letter to its bits. Letters joined by '|' are ORed into one position, and a position ends
 * at a letter with no '|' after it. describe names each set bit from 0 to 15 using kBitNames, so a
 * mask from parse can be spelled out in an error message.
 */
#include "api/TypeMask.h"

namespace typemask {
namespace {

// Any letter not listed gives 0, which parse treats as an error. 'n' and 'c' each cover two raw
// types, and '.' covers every bit.
uint32_t bitsOfLetter(SQChar letter)
{
    switch (letter) {
    case 'o': return _RT_NULL;
    case 'i': return _RT_INTEGER;
    case 'f': return _RT_FLOAT;
    case 'n': return _RT_INTEGER | _RT_FLOAT;
    case 's': return _RT_STRING;
    case 't': return _RT_TABLE;
    case 'a': return _RT_ARRAY;
    case 'u': return _RT_USERDATA;
    case 'c': return _RT_CLOSURE | _RT_NATIVECLOSURE;
    case 'b': return _RT_BOOL;
    case 'g': return _RT_GENERATOR;
    case 'p': return _RT_USERPOINTER;
    case 'v': return _RT_THREAD;
    case 'x': return _RT_INSTANCE;
    case 'y': return _RT_CLASS;
    case 'r': return _RT_WEAKREF;
    case '.': return kAnyType;
    default: return 0;
    }
}

// Names of raw type bits 0..15; the message never lists the weakref bit.
const char* const kBitNames[16] = {
    "null",     "integer",  "float",    "bool",     "string",    "table",   "array",    "userdata",
    "function", "function", "generator", "userdata", "thread",   "function", "class",   "instance",
};

}  // namespace

bool parse(const SQChar* text, std::vector<uint32_t>& masks)
{
    // The vector is emptied first, so after a false return it holds only the positions read before
    // the bad letter.
    masks.clear();
    uint32_t current = 0;
    const SQChar* p = text;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const uint32_t bits = bitsOfLetter(*p++);
        if (bits == 0)
            return false;
        current |= bits;
        // Example: "t|a" gives the table bits, skips the '|', ORs in the array bits and pushes
        // them as one mask; ".s" instead gives two masks, any type and then string.
        if (*p == '|') {
            ++p;
            if (*p == 0)
                return false;
            continue;  // the next letter joins this position
        }
        masks.push_back(current);
        current = 0;
    }
    return true;
}

std::string describe(uint32_t mask)
{
    std::string text;
    // Only bits 0 to 15 are named, so the higher bits that kAnyType also sets add nothing to the
    // text.
    for (int bit = 0; bit < 16; ++bit) {
        if (!(mask & (1u << bit)))
            continue;
        if (!text.empty())
            text += '|';
        text += kBitNames[bit];
    }
    return text;
}

}  // namespace typemask
