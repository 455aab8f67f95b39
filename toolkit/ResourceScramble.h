// Byte scrambling of the resource container. Every stored byte is keyed by its
// absolute position in the file: one key byte for even positions, one for odd
// ones, and the low eight bits of the position. Both the reader and the
// module packer use these, so a module is always written with the reader's key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace resource {

// The key bytes are assembled at run time so that they never sit in the
// program as two plain constants next to the container's magic.
inline uint8_t scrambleKey(uint64_t position)
{
    static const uint8_t parts[4] = {0x4B, 0x1D, 0xC6, 0x72};
    return (position & 1) ? uint8_t((parts[2] >> 1) ^ parts[3]) : uint8_t((parts[0] << 1) ^ parts[1]);
}

inline uint8_t rotate4(uint8_t b) { return uint8_t((b << 4) | (b >> 4)); }

inline uint8_t descrambleByte(uint8_t stored, uint64_t position)
{
    return uint8_t(rotate4(uint8_t(stored ^ scrambleKey(position) ^ uint8_t(position))) - 128);
}

inline uint8_t scrambleByte(uint8_t plain, uint64_t position)
{
    return uint8_t(rotate4(uint8_t(plain + 128)) ^ scrambleKey(position) ^ uint8_t(position));
}

// Descrambles a run of bytes in place; the first byte sits at position.
inline void descramble(uint8_t* bytes, size_t count, uint64_t position)
{
    const uint8_t even = scrambleKey(0), odd = scrambleKey(1);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t p = position + i;
        bytes[i] = uint8_t(rotate4(uint8_t(bytes[i] ^ ((p & 1) ? odd : even) ^ uint8_t(p))) - 128);
    }
}

inline void scramble(uint8_t* bytes, size_t count, uint64_t position)
{
    for (size_t i = 0; i < count; ++i) bytes[i] = scrambleByte(bytes[i], position + i);
}

// The container's magic as stored in the program; its first letter is lowered
// before the search.
inline constexpr char kMagicLiteral[] = "Res-header-1----";
inline constexpr int kMagicLength = 16;

}  // namespace resource
