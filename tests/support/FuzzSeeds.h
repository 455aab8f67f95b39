// Seeds that a fuzz target writes for itself when it starts: when
// $ZELVANE_FUZZ_SEEDS names a folder (tools/fuzz-target.sh sets it for the
// targets that write their seeds), each seed becomes one file there.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// The folder to write seeds into, or null when none is asked for.
inline const char* fuzzSeedFolder() {
    const char* dir = std::getenv("ZELVANE_FUZZ_SEEDS");
    return dir && *dir ? dir : nullptr;
}

inline void writeFuzzSeed(const std::string& name, const void* data, size_t size) {
    const char* dir = fuzzSeedFolder();
    if (!dir) return;
    std::ofstream out(std::string(dir) + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void writeFuzzSeed(const std::string& name, const std::vector<uint8_t>& bytes) {
    writeFuzzSeed(name, bytes.data(), bytes.size());
}

inline void writeFuzzSeed(const std::string& name, std::string_view bytes) {
    writeFuzzSeed(name, bytes.data(), bytes.size());
}
