/*
 * Builds the byte images of a sample module: mu-law or 16-bit little-endian sample records,
 * fixed-size key-layer tables, and a container with a directory of named entries, then scrambles
 * finished bytes in place. Multibyte fields go out little-endian through putLe32.
 */
#include "ModulePacker.h"

#include <cstring>

#include "toolkit/ResourceScramble.h"

namespace samplegen {

uint8_t mulawCompress(int16_t value)
{
    constexpr int kBias = 0x84, kClip = 32635;
    int x = value;
    const int sign = x < 0 ? 0x80 : 0;
    if (x < 0) x = -x;
    if (x > kClip) x = kClip;
    x += kBias;
    int exponent = 7;
    // Finds the highest set bit from bit 14 down to bit 7; e.g. value 0 gives x = 132, exponent 0,
    // mantissa 0 and the byte 0xFF, while the clip 32635 gives x = 32767, exponent 7, mantissa 15.
    for (int mask = 0x4000; (x & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (x >> (exponent + 3)) & 0x0F;
    return uint8_t(~(sign | exponent << 4 | mantissa));
}

void putLe32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void appendRecord(Bytes& samples, RecordType type, const std::vector<int16_t>& frames, uint32_t loopLength)
{
    samples.push_back(type);
    // Header: type byte, frame count, loop length; an odd trailing value in frames is dropped.
    putLe32(samples, uint32_t(frames.size() / 2));
    putLe32(samples, loopLength);
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        if (type == RECORD_MULAW) {
            samples.push_back(mulawCompress(frames[i]));
            samples.push_back(mulawCompress(frames[i + 1]));
        } else {
            for (int c = 0; c < 2; ++c) {
                const uint16_t v = uint16_t(frames[i + c]);
                samples.push_back(uint8_t(v));
                samples.push_back(uint8_t(v >> 8));
            }
        }
    }
}

Bytes layerBytes(const std::vector<LayerImage>& layers)
{
    Bytes out;
    for (const LayerImage& layer : layers) {
        // Each layer takes 1536 bytes: three tables of 128 values, negative indices kept as two's
        // complement.
        for (int32_t v : layer.sampleIndex) putLe32(out, uint32_t(v));
        for (uint32_t v : layer.pitchRatio) putLe32(out, v);
        for (int32_t v : layer.nextLayer) putLe32(out, uint32_t(v));
    }
    return out;
}

Bytes buildContainer(const std::vector<Entry>& entries)
{
    // Entry table with its terminating entry, then the names.
    Bytes directory((entries.size() + 1) * 16, 0);
    // Offsets count from the start of the data after the directory and add the real data size even
    // when sizeField overrides the stored size.
    uint32_t dataOffset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Names follow the zeroed table, so with entries "inst" and "samples" the table is 48
        // bytes, the names sit at 48 and 53, and the directory is 61 bytes.
        const uint32_t nameOffset = uint32_t(directory.size());
        directory.insert(directory.end(), entries[i].name.begin(), entries[i].name.end());
        directory.push_back(0);
        const uint32_t size = entries[i].sizeField ? entries[i].sizeField : uint32_t(entries[i].data.size());
        const uint32_t fields[3] = {nameOffset, dataOffset, size};
        for (int f = 0; f < 3; ++f)
            for (int b = 0; b < 4; ++b) directory[i * 16 + f * 4 + b] = uint8_t(fields[f] >> (8 * b));
        dataOffset += uint32_t(entries[i].data.size());
    }

    Bytes out(resource::kMagicLiteral, resource::kMagicLiteral + resource::kMagicLength);
    out[0] = uint8_t(out[0] - 'A' + 'a');
    putLe32(out, uint32_t(directory.size()));
    out.insert(out.end(), directory.begin(), directory.end());
    for (const Entry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    return out;
}

void scrambleFor(Bytes& bytes, uint64_t position) { resource::scramble(bytes.data(), bytes.size(), position); }

}  // namespace samplegen
