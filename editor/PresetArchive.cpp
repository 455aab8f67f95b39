// The preset archive: a zip read by minizip from the store's own copy of the
// script's buffer, through in-memory I/O callbacks.
#include <algorithm>
#include <cstring>
#include <new>

#include "editor/PluginPresets.h"

namespace {

voidpf ZCALLBACK openMemory(voidpf opaque, const char*, int) {
    auto* stream = static_cast<MemoryStream*>(opaque);
    stream->pos = 0;
    return stream;
}

uLong ZCALLBACK readMemory(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* memory = static_cast<MemoryStream*>(stream);
    uLong available = static_cast<uLong>(memory->size - memory->pos);
    uLong count = std::min(size, available);
    if (count) memcpy(buffer, memory->data + memory->pos, count);
    memory->pos += static_cast<int32_t>(count);
    return count;
}

uLong ZCALLBACK writeMemory(voidpf, voidpf, const void*, uLong) { return 0; }

long ZCALLBACK tellMemory(voidpf, voidpf stream) { return static_cast<MemoryStream*>(stream)->pos; }

// Offsets count as 32-bit signed numbers; the position stays inside the data.
long ZCALLBACK seekMemory(voidpf, voidpf stream, uLong offset, int origin) {
    auto* memory = static_cast<MemoryStream*>(stream);
    int64_t delta = static_cast<int32_t>(offset);
    int64_t pos;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: pos = delta; break;
    case ZLIB_FILEFUNC_SEEK_CUR: pos = memory->pos + delta; break;
    case ZLIB_FILEFUNC_SEEK_END: pos = memory->size + delta; break;
    default: return -1;
    }
    memory->pos = static_cast<int32_t>(std::clamp<int64_t>(pos, 0, memory->size));
    return 0;
}

int ZCALLBACK closeMemory(voidpf, voidpf stream) {
    if (!stream) return -1;
    delete static_cast<MemoryStream*>(stream);
    return 0;
}

int ZCALLBACK testMemoryError(voidpf, voidpf) { return 0; }

}  // namespace

zlib_filefunc_def* createMemoryFileFuncs(const unsigned char* data, int32_t size) {
    auto* stream = new MemoryStream{data, size < 0 ? 0 : size, 0};
    return new zlib_filefunc_def{openMemory, readMemory, writeMemory, tellMemory,
                                 seekMemory, closeMemory, testMemoryError, stream};
}

PluginPresets::PluginPresets(const char* folderName, const unsigned char* archive, int32_t size)
    : folder(folderName ? folderName : "") {
    if (archive && size > 0) archiveCopy.assign(archive, archive + size);
    zipData = archiveCopy.data();
    zipSize = static_cast<int32_t>(archiveCopy.size());
    io = createMemoryFileFuncs(zipData, zipSize);
    // The name only labels the archive; a failed open has closed (and freed) the stream.
    zip = unzOpen2("::/presets.zip", io);
    if (!zip) {
        delete io;
        io = nullptr;
    }
}

PluginPresets::~PluginPresets() {
    if (zip) unzClose(zip);
    delete io;
}

std::vector<std::string> PluginPresets::archiveNames() const {
    std::vector<std::string> names;
    if (!zip) return names;
    for (int found = unzGoToFirstFile(zip); found == UNZ_OK; found = unzGoToNextFile(zip)) {
        char name[256] = {};
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, name, 255, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

PresetBytes PluginPresets::readArchiveEntry(const char* name) const {
    PresetBytes bytes;
    unz_file_info info;
    if (!zip || !name || unzLocateFile(zip, name, 1) != UNZ_OK ||
        unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return bytes;
    // A declared size beyond the cap is refused before anything is allocated;
    // minizip never unpacks more than the declared size.
    if (info.uncompressed_size > maxPresetBytes || unzOpenCurrentFile(zip) != UNZ_OK) return bytes;
    bytes.resize(info.uncompressed_size);
    bool complete = true;
    if (!bytes.empty())
        complete = unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                   static_cast<int>(bytes.size());
    // Closing a fully read entry checks its CRC.
    bool intact = unzCloseCurrentFile(zip) == UNZ_OK;
    if (!complete || !intact) bytes.clear();
    return bytes;
}
