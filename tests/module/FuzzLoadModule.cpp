// Feeds arbitrary files to loadModule. The first input byte chooses how the
// rest becomes the file: as it is, or scrambled for where it lands, so that
// the fuzzer can reach the directory and records in plain bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "toolkit/ResourceScramble.h"
#include "toolkit/SampleModule.h"
#include "toolkit/VoiceEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static VoiceEngine* engine = createVoiceEngine();
    static const std::string path = "/tmp/zelvane-fuzz-module-" + std::to_string(getpid());
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 1) resource::scramble(file.data(), file.size(), 0);
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return 0;
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
    loadModule(engine, path.c_str());
    return 0;
}
