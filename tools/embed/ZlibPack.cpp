// zelvane-zpack IN OUT: writes IN compressed as one zlib stream (RFC 1950).
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelvane-zpack IN OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zelvane-zpack: cannot read %s\n", argv[1]);
        return 1;
    }
    // The whole input is read into memory, bytes unchanged, before compressing.
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // compressBound gives the largest size the stream can reach, so the output buffer cannot be
    // too small.
    uLongf packedSize = compressBound(data.size());
    std::vector<unsigned char> packed(packedSize);
    // packedSize goes in as the buffer's size and comes back as the stream's real length, which is
    // what gets written.
    if (compress2(packed.data(), &packedSize, data.data(), data.size(), Z_BEST_COMPRESSION) != Z_OK) {
        std::fprintf(stderr, "zelvane-zpack: zlib refused %s\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packedSize));
    // flush reports failure as well when OUT could not be opened, since writes to an unopened
    // stream fail.
    if (!out.flush()) {
        std::fprintf(stderr, "zelvane-zpack: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
