// libFuzzer entry: arbitrary bytes as a program of C API calls.
#include "ApiProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    runApiProgram(data, size);
    return 0;
}
