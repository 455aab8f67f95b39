// The preset store behind the script class "PluginPresets": user presets in
// a folder on disk (listed, read, written, deleted), system presets from a
// factory folder and from a zip archive the script hands over (listed, read).
// A preset is an opaque run of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <unzip.h>

using PresetBytes = std::vector<unsigned char>;

class PluginPresets {
public:
    // Presets larger than this (files or archive entries) are refused.
    static constexpr uint32_t maxPresetBytes = 16u << 20;

    // Keeps its own copy of the archive's size bytes.
    PluginPresets(const char* folder, const unsigned char* archive, int32_t size);
    ~PluginPresets();
    PluginPresets(const PluginPresets&) = delete;
    PluginPresets& operator=(const PluginPresets&) = delete;

    // Below the preset root no symbolic link is followed: a folder or a
    // preset that is one is refused (a listing leaves links out). Each call
    // sets lastError to why it failed, or clears it.
    std::vector<std::string> userPresets() const;
    std::vector<std::string> systemPresets() const;
    // Writes the preset whole or not at all: a save that fails leaves the
    // old preset, and neither a partial file nor the folders it made.
    bool savePreset(const char* name, const unsigned char* data, int32_t size) const;
    // False for a missing preset (without an error) and for one refused.
    bool deletePreset(const char* name) const;
    // Empty when the preset is missing (without an error), unreadable or refused.
    PresetBytes loadUserPreset(const char* name) const;
    PresetBytes loadSystemPreset(const char* name) const;
    const std::string& lastError() const { return error; }

    // The archive's entry names, sorted (longer names cut to 255 characters).
    std::vector<std::string> archiveNames() const;
    PresetBytes readArchiveEntry(const char* name) const;

    // The folder path for this store's folder name; empty when the name is refused.
    std::string folderPath(bool factory) const;

    std::string folder;
    const unsigned char* zipData = nullptr;  // the store's copy of the archive
    int32_t zipSize = 0;
    unzFile zip = nullptr;
    zlib_filefunc_def* io = nullptr;

private:
    // Sets lastError to "cannot <action> preset "<name>": <why>" (or "presets"
    // without a name) when there is a why; answers false.
    bool failed(const char* action, const char* name, const std::string& why) const;

    PresetBytes archiveCopy;
    mutable std::string error;
};

// Where the preset folders live: "/Shared Items/" in the product. Tests
// point it at a folder of their own; the product never calls the setter.
const std::string& presetRoot();
void setPresetRoot(const std::string& root);

// A relative name made of '/'-separated components, none of them empty,
// "." or ".."; also '\\' separates components when backslashes is set.
bool isSafeRelativeName(const char* name, bool backslashes);

// The in-memory file for minizip: the archive's bytes and a read position.
struct MemoryStream {
    const unsigned char* data;
    int32_t size;
    int32_t pos;
};

// The seven I/O callbacks over a new MemoryStream (their opaque pointer),
// which minizip's close callback frees. The caller frees the record.
zlib_filefunc_def* createMemoryFileFuncs(const unsigned char* data, int32_t size);
