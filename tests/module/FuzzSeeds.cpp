// Writes the starting corpus of the module fuzzer: small plain containers
// (first byte 1: scramble before loading) with both record types.
#include <cstdio>
#include <string>

#include "ModulePacker.h"

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    using namespace samplegen;
    LayerImage layer;
    layer.nextLayer[60] = -1;
    Bytes samples;
    appendRecord(samples, RECORD_MULAW, {100, -100, 2000, -2000, 30000, -30000}, 1);
    appendRecord(samples, RECORD_LINEAR16, {1, 2, 3, 4}, 0);
    const Bytes seeds[] = {
        buildContainer({{"inst", layerBytes({layer})}, {"samples", samples}}),
        buildContainer({{"samples", samples, 0xFFFFFFFFu}, {"inst", Bytes(100, 0)}}),
        buildContainer({}),
    };
    for (size_t i = 0; i < std::size(seeds); ++i) {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(i);
        FILE* out = fopen(path.c_str(), "wb");
        if (!out) return 1;
        fputc(1, out);
        fwrite(seeds[i].data(), 1, seeds[i].size(), out);
        fclose(out);
    }
    return 0;
}
