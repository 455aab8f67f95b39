// Reads a fuzz input as the arguments of a program of calls: numbers of
// every width, picks from tables of telling values, and runs of bytes. Past
// the end everything reads as zero, so every input is a whole program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data(data), size(size) {}

    bool more() const { return at < size; }
    size_t left() const { return at < size ? size - at : 0; }

    uint8_t byte() { return at < size ? data[at++] : 0; }
    bool flag() { return byte() & 1; }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    uint64_t u64() { return uint64_t(u32()) | uint64_t(u32()) << 32; }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double f64() {
        uint64_t bits = u64();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // One of the table's values, chosen by one byte.
    template <class T, size_t N>
    T pick(const T (&table)[N]) {
        return table[byte() % N];
    }
    // One of the table's values, or any value of the type when the choosing
    // byte is 0xFF (its bytes follow).
    template <class T, size_t N>
    T value(const T (&table)[N]) {
        const uint8_t b = byte();
        if (b != 0xFF) return table[b % N];
        T raw;
        uint8_t bits[sizeof(T)];
        for (uint8_t& x : bits) x = byte();
        std::memcpy(&raw, bits, sizeof raw);
        return raw;
    }

    std::vector<uint8_t> bytes(size_t n) {
        n = std::min(n, left());
        std::vector<uint8_t> out(data + at, data + at + n);
        at += n;
        return out;
    }
    // A run of bytes whose length comes first (one byte, or two when long).
    std::vector<uint8_t> block(bool allowLong = false) {
        size_t n = byte();
        if (allowLong && n == 0xFF) n = u16();
        return bytes(n);
    }
    std::string text(size_t maxLength = 255) {
        std::vector<uint8_t> b = bytes(std::min<size_t>(byte(), maxLength));
        return std::string(b.begin(), b.end());
    }
    // Everything that is left.
    std::vector<uint8_t> rest() { return bytes(left()); }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// Copies bytes to dst (nothing at all when there are none).
inline void copyBytes(void* dst, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
}

// Builds a program for a FuzzInput: the same reads, written.
class FuzzProgram {
public:
    FuzzProgram& byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    FuzzProgram& u16(uint16_t v) { return byte(uint8_t(v)).byte(uint8_t(v >> 8)); }
    FuzzProgram& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    FuzzProgram& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
    FuzzProgram& f32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return u32(bits);
    }
    FuzzProgram& f64(double f) {
        uint64_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return u64(bits);
    }
    // A value(): the table index, or 0xFF and the value's bytes.
    template <class T>
    FuzzProgram& any(T v) {
        byte(0xFF);
        uint8_t bits[sizeof(T)];
        std::memcpy(bits, &v, sizeof v);
        for (uint8_t x : bits) byte(x);
        return *this;
    }
    FuzzProgram& raw(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    FuzzProgram& raw(const std::vector<uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    // A block() of these bytes (below 255 of them).
    FuzzProgram& block(const std::string& s) { return byte(uint8_t(s.size())).raw(s); }
    FuzzProgram& block(const std::vector<uint8_t>& b) { return byte(uint8_t(b.size())).raw(b); }
    FuzzProgram& text(const std::string& s) { return block(s); }

    std::vector<uint8_t> bytes;
};
