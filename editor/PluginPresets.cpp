// The preset store's folders on disk: paths, listings, and reading, writing
// and deleting preset files.
#include "editor/PluginPresets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

std::string& rootFolder() {
    static std::string root = "/Shared Items/";
    return root;
}

constexpr int maxListingDepth = 5;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Opened without blocking, so that a named pipe in the folder cannot stall the editor.
int openPreset(const std::string& path, int flags) { return open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666); }

PresetBytes readPresetFile(const std::string& folder, const char* name) {
    PresetBytes bytes;
    if (folder.empty() || !isSafeRelativeName(name, false)) return bytes;
    int fd = openPreset(folder + "/" + name, O_RDONLY);
    if (fd < 0) return bytes;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= PluginPresets::maxPresetBytes) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (done != bytes.size()) bytes.clear();
    }
    close(fd);
    return bytes;
}

void listFolder(const std::string& folder, const std::string& prefix, int depth, std::vector<std::string>& names) {
    if (depth > maxListingDepth) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        std::string path = folder + "/" + name;
        struct stat info;
        if (stat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode))
            listFolder(path, prefix + name + "/", depth + 1, names);
        else
            names.push_back(prefix + name);
    }
    closedir(dir);
}

std::vector<std::string> sortedListing(const std::string& folder) {
    std::vector<std::string> names;
    if (!folder.empty()) listFolder(folder, "", 0, names);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

const std::string& presetRoot() { return rootFolder(); }

void setPresetRoot(const std::string& root) { rootFolder() = root; }

bool isSafeRelativeName(const char* name, bool backslashes) {
    if (!name) return false;
    const char* start = name;
    for (const char* p = name;; ++p) {
        if (*p && *p != '/' && !(backslashes && *p == '\\')) continue;
        size_t length = static_cast<size_t>(p - start);
        if (length == 0 || (length == 1 && start[0] == '.') || (length == 2 && start[0] == '.' && start[1] == '.'))
            return false;
        if (!*p) return true;
        start = p + 1;
    }
}

std::string PluginPresets::folderPath(bool create, bool factory) const {
    if (!isSafeRelativeName(folder.c_str(), true)) return {};
    std::string text = presetRoot() + "VstPresets" + (factory ? "/Factory Presets" : "") + "/" + folder + "/";
    std::string path;
    path.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '/' && c != '\\') {
            path += c;
            continue;
        }
        // A leftover such as a dangling link gives way to the folder.
        if (create && path.size() >= 3 && !exists(path)) {
            unlink(path.c_str());
            mkdir(path.c_str(), 0755);
        }
        if (i + 1 < text.size()) path += '/';
    }
    return path;
}

std::vector<std::string> PluginPresets::userPresets() const { return sortedListing(folderPath(false, false)); }

std::vector<std::string> PluginPresets::systemPresets() const {
    std::vector<std::string> names = archiveNames();
    std::vector<std::string> factory = sortedListing(folderPath(false, true));
    names.insert(names.end(), factory.begin(), factory.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool PluginPresets::savePreset(const char* name, const unsigned char* data, int32_t size) const {
    if (!isSafeRelativeName(name, false) || size < 0) return false;
    std::string folder = folderPath(true, false);
    if (folder.empty()) return false;
    int fd = openPreset(folder + "/" + name, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    size_t done = 0, total = static_cast<size_t>(size);
    while (done < total) {
        ssize_t n = write(fd, data + done, total - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool closed = close(fd) == 0;
    return done == total && closed;
}

bool PluginPresets::deletePreset(const char* name) const {
    if (!isSafeRelativeName(name, false)) return false;
    std::string folder = folderPath(true, false);
    if (folder.empty()) return false;
    std::string path = folder + "/" + name;
    int fd = openPreset(path, O_RDONLY);
    if (fd < 0) return false;
    close(fd);
    return unlink(path.c_str()) == 0;
}

PresetBytes PluginPresets::loadUserPreset(const char* name) const {
    return readPresetFile(folderPath(false, false), name);
}

PresetBytes PluginPresets::loadSystemPreset(const char* name) const {
    PresetBytes bytes = readPresetFile(folderPath(false, true), name);
    if (!bytes.empty()) return bytes;
    return readArchiveEntry(name);
}
