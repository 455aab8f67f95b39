// libFuzzer entry: arbitrary bytes as a program of C API calls.
#include "ApiProgram.h"

#include <random>
#include <string>
#include <vector>

#include "FuzzSeeds.h"

// Programs of fixed pseudo-random bytes, short and long.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!fuzzSeedFolder())
        return 0;
    std::mt19937 random(20261213);
    for (size_t length : {16, 64, 400, 1200}) {
        std::vector<uint8_t> bytes(length);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
        writeFuzzSeed("program-" + std::to_string(length), bytes);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    runApiProgram(data, size);
    return 0;
}
