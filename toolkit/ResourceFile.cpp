/*
 * Reads a scrambled resource container. res_t scans the file from a start offset for a magic
 * marker, reads the 32-bit little-endian directory size after it and then the directory,
 * descrambling each by its absolute file offset. It then validates the directory and rewrites
 * every entry's data offset as absolute, so findEntry can answer an entry's offset and size.
 * ofsfile_t presents one window [base, base + size) of a file as a whole file, keeping its own
 * position clamped to the window and descrambling every byte by its absolute offset, so a byte
 * reads the same from any position.
 */
#include "ResourceFile.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "ResourceScramble.h"

namespace {

uint32_t readLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void writeLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

int64_t fileLengthOf(FILE* file)
{
    // Restores the position after measuring; answers -1 when the end cannot be reached.
    const long here = ftell(file);
    if (fseek(file, 0, SEEK_END) != 0) return -1;
    const long length = ftell(file);
    fseek(file, here, SEEK_SET);
    return length;
}

constexpr int kBlock = 512;

}  // namespace

// ---- ofsfile_t ----

ofsfile_t::ofsfile_t(const char* path, uint32_t requestedSize, uint32_t windowBase)
{
    stream = fopen(path, "rb");
    if (!stream) return;
    base = int32_t(windowBase);
    // The size is taken as signed, so any size of 2^31 or more is refused; only 0xFFFFFFFF means
    // the rest of the file, e.g. a 1000-byte file with base 200 gives a window of 800.
    int64_t length = int64_t(int32_t(requestedSize));
    if (requestedSize == 0xFFFFFFFFu) length = fileLengthOf(stream) - int64_t(windowBase);
    // Offsets are 32-bit signed throughout, so a window must lie below 2 GiB.
    if (length < 0 || base < 0 || int64_t(base) + length > INT32_MAX) {
        fclose(stream);
        stream = nullptr;
        return;
    }
    windowSize = int32_t(length);
    // The stream starts at the window's first byte; when opening fails, stream stays null and the
    // calls below answer -1.
    fseek(stream, base, SEEK_SET);
}

ofsfile_t::~ofsfile_t()
{
    if (stream) fclose(stream);
}

int ofsfile_t::seek(int offset, int whence)
{
    if (!stream) return -1;
    int64_t p = pos;
    switch (whence) {
    // Whence 0 counts from the start, 1 from the current position and 2 from the window's end; any
    // other value keeps the position. The result is clamped to 0..windowSize, so with a window of
    // 800, seek(-10, 2) lands at 790 and seek(900, 0) at 800.
    case 0: p = offset; break;
    case 1: p += offset; break;
    case 2: p = int64_t(windowSize) + offset; break;
    default: break;
    }
    if (p < 0) p = 0;
    if (p > windowSize) p = windowSize;
    pos = int32_t(p);
    return pos;
}

int ofsfile_t::tell() { return stream ? pos : -1; }

void ofsfile_t::moveStreamToPos()
{
    const long want = long(base) + pos;
    // Seeks only when the stream is elsewhere, so sequential reads need no seek.
    if (ftell(stream) != want) fseek(stream, want, SEEK_SET);
}

int ofsfile_t::read(void* buffer, int itemSize, int count)
{
    if (!stream) return -1;
    if (itemSize < 1 || count < 1) return 0;
    int64_t bytes = int64_t(itemSize) * count;
    // Only whole items within the window are read: itemSize 4 and count 10 with 30 bytes left read
    // 28 bytes and answer 7.
    if (bytes > windowSize - pos) bytes = windowSize - pos;
    bytes -= bytes % itemSize;
    if (bytes <= 0) return 0;
    moveStreamToPos();
    const size_t got = fread(buffer, 1, size_t(bytes), stream);
    // Descrambling starts at the absolute offset of the first byte read.
    resource::descramble(static_cast<uint8_t*>(buffer), got, uint64_t(base) + uint64_t(pos));
    pos += int32_t(got);
    return int(got / size_t(itemSize));
}

int ofsfile_t::getc()
{
    if (!stream) return -1;
    // A byte given back by ungetc comes first and does not move the position.
    if (pushback != -1) {
        const int c = pushback;
        pushback = -1;
        return c;
    }
    if (pos >= windowSize) return -1;
    moveStreamToPos();
    // The absolute offset is taken before pos advances; pos advances even when fgetc fails.
    const uint64_t at = uint64_t(base) + uint64_t(pos);
    pos += 1;
    const int c = fgetc(stream);
    if (c == EOF) return -1;
    return resource::descrambleByte(uint8_t(c), at);
}

int ofsfile_t::ungetc(int c)
{
    // There is one slot: a second ungetc replaces the first.
    pushback = c;
    return 1;
}

int ofsfile_t::eof()
{
    if (!stream) return -1;
    if (pos >= windowSize) return 1;
    return feof(stream) ? 1 : 0;
}

int ofsfile_t::size() { return windowSize; }

// ---- res_t ----

res_t::res_t(const char* filePath, uint32_t startOffset) : path(filePath ? filePath : "")
{
    // A null path becomes empty; on any failure directory stays null and findEntry answers false.
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return;
    readContainer(file, startOffset);
    fclose(file);
}

res_t::~res_t() { delete[] directory; }

void res_t::readContainer(FILE* file, uint32_t startOffset)
{
    const int64_t fileLength = fileLengthOf(file);
    if (fileLength < 0) return;

    char magic[resource::kMagicLength + 1];
    memcpy(magic, resource::kMagicLiteral, sizeof magic);
    // The search looks for the literal with its first character lowercased.
    magic[0] = char(tolower(magic[0]));

    // Previous block, current block, terminator: a magic that straddles two
    // blocks is still seen whole.
    char window[2 * kBlock + 1];
    memset(window, ' ', 2 * kBlock);
    window[2 * kBlock] = 0;

    if (fseek(file, long(startOffset), SEEK_SET) != 0) return;
    int64_t afterMagic = -1;
    while (!feof(file)) {
        const long blockStart = ftell(file);
        const size_t got = fread(window + kBlock, 1, kBlock, file);
        if (got == 0) break;
        uint8_t* current = reinterpret_cast<uint8_t*>(window + kBlock);
        resource::descramble(current, got, uint64_t(blockStart));
        // Zero bytes become spaces so that strstr does not stop at them.
        for (size_t i = 0; i < got; ++i)
            if (current[i] == 0) current[i] = ' ';
        // A short block leaves old bytes behind it; blank them so that they
        // can never take part in a match.
        memset(current + got, ' ', kBlock - got);
        if (const char* hit = strstr(window, magic)) {
            // hit - window counts from the start of the previous block, so kBlock is subtracted:
            // blockStart 1024 and a hit at index 510 put the magic at 1022, and afterMagic just
            // past it.
            afterMagic = int64_t(blockStart) - kBlock + (hit - window) + resource::kMagicLength;
            break;
        }
        memcpy(window, window + kBlock, kBlock);
    }
    if (afterMagic < 0 || fseek(file, long(afterMagic), SEEK_SET) != 0) return;

    uint8_t sizeBytes[4];
    if (fread(sizeBytes, 1, 4, file) != 4) return;
    resource::descramble(sizeBytes, 4, uint64_t(afterMagic));
    const int32_t size = int32_t(readLe32(sizeBytes));
    const int64_t directoryStart = afterMagic + 4;
    // The size must be positive and fit between the directory's start and the end of the file.
    if (size <= 0 || size > fileLength - directoryStart) return;

    directory = new uint8_t[size_t(size)];
    directorySize = size;
    if (fread(directory, 1, size_t(size), file) != size_t(size)) {
        delete[] directory;
        directory = nullptr;
        directorySize = 0;
        return;
    }
    resource::descramble(directory, size_t(size), uint64_t(directoryStart));
    if (!validateDirectory(uint64_t(directoryStart + size), uint64_t(fileLength))) {
        delete[] directory;
        directory = nullptr;
        directorySize = 0;
    }
}

// Checks every entry against the directory and the file before anything is
// read through it, and turns data offsets into absolute file offsets.
bool res_t::validateDirectory(uint64_t dataStart, uint64_t fileLength)
{
    // Absolute offsets must fit in 32 signed bits as well as in the file.
    const uint64_t limit = fileLength < uint64_t(INT32_MAX) ? fileLength : uint64_t(INT32_MAX);
    // Entries are 16 bytes: a name offset within the directory, a data offset and a size, while
    // the fourth word is not read; a name offset of 0 ends the list.
    for (int64_t at = 0;; at += 16) {
        if (at + 4 > directorySize) return false;  // no terminating entry
        const uint32_t nameOffset = readLe32(directory + at);
        if (nameOffset == 0) return true;
        if (at + 12 > directorySize || nameOffset >= uint32_t(directorySize)) return false;
        // The name must end with a zero inside the directory.
        if (!memchr(directory + nameOffset, 0, size_t(directorySize) - nameOffset)) return false;
        // Data offsets count from the end of the directory: directoryStart 100 and size 64 make
        // dataStart 164, so an entry offset of 10 becomes 174.
        const uint64_t offset = dataStart + readLe32(directory + at + 4);
        const uint32_t size = readLe32(directory + at + 8);
        if (offset > limit) return false;
        // A size of 0xFFFFFFFF is open-ended, as in ofsfile_t, and only its offset is checked.
        if (size != 0xFFFFFFFFu && offset + size > limit) return false;
        // The absolute offset replaces the relative one, so findEntry answers file offsets.
        writeLe32(directory + at + 4, uint32_t(offset));
    }
}

bool res_t::findEntry(const char* name, uint32_t* offset, uint32_t* size) const
{
    if (!directory) return false;
    for (int64_t at = 0; at + 4 <= directorySize; at += 16) {
        const uint32_t nameOffset = readLe32(directory + at);
        if (nameOffset == 0) return false;
        // The first matching name wins; name must not be null, and on no match offset and size are
        // left untouched.
        if (strcmp(reinterpret_cast<const char*>(directory + nameOffset), name) == 0) {
            *offset = readLe32(directory + at + 4);
            *size = readLe32(directory + at + 8);
            return true;
        }
    }
    return false;
}
