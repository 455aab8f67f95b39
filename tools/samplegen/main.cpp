// zelvane-samplegen OUTPUT: writes the electric-piano module, scrambled for a
// file position that is a multiple of 256 (where the build places it).
#include <cstdio>

#include "SoundGenerator.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    samplegen::Bytes container = samplegen::buildPianoContainer();
    samplegen::scrambleFor(container, 0);
    FILE* out = fopen(argv[1], "wb");
    if (!out || fwrite(container.data(), 1, container.size(), out) != container.size() || fclose(out) != 0) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
