// Fixed pseudo-random programs of C API calls: the same driver as the API
// fuzzer, run in every build so that misuse never crashes the interpreter.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ApiProgram.h"

TEST(ApiPrograms, ArbitraryCallSequencesRunToTheEnd)
{
    std::mt19937 random(20261212);
    for (int program = 0; program < 300; ++program) {
        std::vector<uint8_t> bytes(400);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(random());
        runApiProgram(bytes.data(), bytes.size());
    }
}
