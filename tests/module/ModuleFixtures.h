// Builds container files on disk for the reader tests.
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

#include "ModulePacker.h"

namespace fixtures {

using samplegen::Bytes;

// A file that removes itself; the bytes given are stored as they are.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes)
    {
        char name[] = "/tmp/zelvane-module-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) path.clear();
            close(fd);
        }
    }
    ~TempFile() { unlink(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* c_str() const { return path.c_str(); }

    std::string path;
};

// prefix, then the plain container scrambled for where it lands, then suffix.
inline Bytes placeContainer(const Bytes& prefix, Bytes container, const Bytes& suffix = {})
{
    samplegen::scrambleFor(container, prefix.size());
    Bytes file = prefix;
    file.insert(file.end(), container.begin(), container.end());
    file.insert(file.end(), suffix.begin(), suffix.end());
    return file;
}

// Plain bytes scrambled for position.
inline Bytes scrambled(Bytes plain, uint64_t position)
{
    samplegen::scrambleFor(plain, position);
    return plain;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace fixtures
