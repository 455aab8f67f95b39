// Writes sample modules: the records of the "samples" entry, the key layers of
// the "inst" entry, and the scrambled container that holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace samplegen {

using Bytes = std::vector<uint8_t>;

enum RecordType : uint8_t { RECORD_MULAW = 1, RECORD_LINEAR16 = 2 };

// G.711 mu-law compression of a 16-bit value (the reader expands to 16 bits).
uint8_t mulawCompress(int16_t value);

// Appends one record; frames holds left/right pairs.
void appendRecord(Bytes& samples, RecordType type, const std::vector<int16_t>& frames, uint32_t loopLength);

// One key layer in the byte image the reader loads.
struct LayerImage {
    int32_t sampleIndex[128] = {};
    uint32_t pitchRatio[128] = {};
    int32_t nextLayer[128] = {};
};
Bytes layerBytes(const std::vector<LayerImage>& layers);

struct Entry {
    std::string name;
    Bytes data;
    uint32_t sizeField = 0;  // stored size; 0 means data.size()
};

// The plain container: magic, directory size, directory, then the entries'
// data in order.
Bytes buildContainer(const std::vector<Entry>& entries);

// Scrambles bytes in place for the file position of their first byte.
void scrambleFor(Bytes& bytes, uint64_t position);

void putLe32(Bytes& out, uint32_t value);

}  // namespace samplegen
