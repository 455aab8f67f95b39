// Runs bytes as a program of C API calls on a fresh interpreter: each byte
// picks a call, the following bytes its stack indexes and counts. Every
// sequence must leave the interpreter consistent and free of leaks.
#pragma once

#include <cstddef>
#include <cstdint>

void runApiProgram(const uint8_t *bytes, size_t size);
