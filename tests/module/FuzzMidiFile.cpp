// Feeds arbitrary files to the render tool's MIDI reader.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each fuzzing process writes its own file, named by its process id, and rewrites it for every
    // input.
    static const std::string path = "/tmp/zelvane-fuzz-midi-" + std::to_string(getpid());
    FILE* out = fopen(path.c_str(), "wb");
    if (!out) return 0;
    fwrite(data, 1, size, out);
    fclose(out);
    std::vector<TimedMidi> events;
    std::string error;
    // Whether parsing succeeds, and any error text, are ignored.
    readMidiFile(path, events, error);
    return 0;
}
