// Small zip archives for the preset store's tests and fuzz seeds, written
// with minizip's own writer.
#pragma once

#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// One archive member; when deflate is false it is stored uncompressed, with method 0.
struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = true;
};

// minizip's zipOpen writes to a named file, so the archive is built in a temporary file, read back
// whole and then unlinked. Entries keep their order. If the temporary file cannot be created, the
// result is an empty vector.
inline std::vector<unsigned char> makeZip(const std::vector<ZipEntry>& entries) {
    char path[] = "/tmp/zelvane-zip-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    // Only the name is needed: zipOpen opens the path itself, and APPEND_STATUS_CREATE writes a
    // fresh archive over the empty file.
    close(fd);
    zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
    for (const ZipEntry& e : entries) {
        zipOpenNewFileInZip(zip, e.name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, e.deflate ? Z_DEFLATED : 0,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zip, e.data.data(), static_cast<unsigned>(e.data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    return bytes;
}
