// The preset store's folders on disk: paths, listings, and reading, writing
// and deleting preset files. Below the preset root nothing follows a symbolic
// link: every folder and file is opened relative to the folder above it,
// without following one, so that a link planted in the tree can neither
// redirect a write nor send a listing round in circles.
#include "editor/PluginPresets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

std::string& rootFolder() {
    static std::string root = "/Shared Items/";
    return root;
}

constexpr int maxListingDepth = 5;

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Files are opened without blocking, so that a named pipe in the folder cannot stall the editor.
constexpr int fileFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// What a path is, as a reason: "\"path\" is a symbolic link".
std::string refusal(const std::string& path, const char* what) { return quoted(path) + " " + what; }
std::string systemError(const std::string& path, int error) { return quoted(path) + ": " + strerror(error); }

std::vector<std::string> splitName(const std::string& name, bool backslashes) {
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/' || (backslashes && c == '\\'))
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

enum class Step { Done, Missing, Failed };

// A walk down a chain of folders. It keeps each folder open, so that every
// step is taken relative to the folder above, records the folders it made,
// and can take them away again.
class FolderWalk {
public:
    FolderWalk() = default;
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;
    ~FolderWalk() {
        for (int fd : fds) close(fd);
    }

    // The preset root, following links: it is the system's folder. With
    // create set its missing folders are made.
    Step openRoot(bool create, std::string& why) {
        int fd = open("/", folderFlags);
        if (fd < 0) return failed(why, systemError("/", errno));
        enter(fd, "");
        for (const std::string& part : splitName(presetRoot(), false)) {
            if (part.empty()) continue;
            int next = openat(current(), part.c_str(), folderFlags);
            if (next < 0 && errno == ENOENT) {
                if (!create) return missing(why, part);
                if (!makeFolder(part)) return failed(why, systemError(below(part), errno));
                next = openat(current(), part.c_str(), folderFlags);
            }
            if (next < 0) return failed(why, systemError(below(part), errno));
            enter(next, part);
        }
        return Step::Done;
    }

    // The folder part below the current one, never through a link. With
    // create set a missing folder is made, and a dangling link in its place
    // gives way to it; a link to anything that exists is refused.
    Step enterBelow(const std::string& part, bool create, std::string& why) {
        int next = openat(current(), part.c_str(), folderFlags | O_NOFOLLOW);
        if (next >= 0) {
            enter(next, part);
            return Step::Done;
        }
        int openError = errno;
        struct stat info;
        if (fstatat(current(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return failed(why, systemError(below(part), errno));
            if (!create) return missing(why, part);
        } else if (S_ISLNK(info.st_mode)) {
            struct stat target;
            bool dangling = fstatat(current(), part.c_str(), &target, 0) != 0 && errno == ENOENT;
            if (!create || !dangling) return failed(why, refusal(below(part), "is a symbolic link"));
            if (unlinkat(current(), part.c_str(), 0) != 0) return failed(why, systemError(below(part), errno));
        } else {
            return failed(why, S_ISDIR(info.st_mode) ? systemError(below(part), openError)
                                                     : refusal(below(part), "is not a folder"));
        }
        if (!makeFolder(part)) return failed(why, systemError(below(part), errno));
        next = openat(current(), part.c_str(), folderFlags | O_NOFOLLOW);
        if (next < 0) return failed(why, systemError(below(part), errno));
        enter(next, part);
        return Step::Done;
    }

    Step enterAll(const std::vector<std::string>& parts, bool create, std::string& why) {
        for (const std::string& part : parts) {
            Step step = enterBelow(part, create, why);
            if (step != Step::Done) return step;
        }
        return Step::Done;
    }

    // Removes the folders this walk made, deepest first.
    void removeMade() {
        while (!made.empty()) {
            auto [at, name] = made.back();
            made.pop_back();
            while (fds.size() > at) {
                close(fds.back());
                fds.pop_back();
                names.pop_back();
            }
            unlinkat(fds.back(), name.c_str(), AT_REMOVEDIR);
        }
    }

    int current() const { return fds.back(); }
    // The current folder's path, for messages.
    std::string path() const {
        std::string text;
        for (size_t i = 1; i < names.size(); ++i) text += "/" + names[i];
        return text.empty() ? "/" : text;
    }
    std::string below(const std::string& part) const { return fds.size() > 1 ? path() + "/" + part : "/" + part; }

private:
    bool makeFolder(const std::string& part) {
        if (mkdirat(current(), part.c_str(), 0755) != 0) return false;
        made.emplace_back(fds.size(), part);  // the depth the new folder has in the walk
        return true;
    }

    void enter(int fd, const std::string& part) {
        fds.push_back(fd);
        names.push_back(part);
    }

    Step missing(std::string& why, const std::string& part) {
        why = refusal(below(part), "does not exist");
        return Step::Missing;
    }
    static Step failed(std::string& why, const std::string& reason) {
        why = reason;
        return Step::Failed;
    }

    std::vector<int> fds;
    std::vector<std::string> names;  // names[i]: what fds[i] opened
    std::vector<std::pair<size_t, std::string>> made;
};

// The folders below the root that hold a store's presets.
std::vector<std::string> storeFolders(const std::string& folder, bool factory) {
    std::vector<std::string> parts{"VstPresets"};
    if (factory) parts.emplace_back("Factory Presets");
    for (std::string& part : splitName(folder, true)) parts.push_back(std::move(part));
    return parts;
}

Step walkToStore(FolderWalk& walk, const std::string& folder, bool factory, bool create, std::string& why) {
    if (!isSafeRelativeName(folder.c_str(), true)) {
        why = "the folder name " + quoted(folder) + " does not name a folder below the preset root";
        return Step::Failed;
    }
    Step step = walk.openRoot(create, why);
    return step == Step::Done ? walk.enterAll(storeFolders(folder, factory), create, why) : step;
}

// Walks into the store's folder and the folders of a preset's name (never
// made) and answers the name's last part.
Step walkToPreset(FolderWalk& walk, const std::string& folder, bool factory, bool create, const char* name,
                  std::string& leaf, std::string& why) {
    if (!isSafeRelativeName(name, false)) {
        why = "not a name inside the preset folder";
        return Step::Failed;
    }
    std::vector<std::string> parts = splitName(name, false);
    leaf = parts.back();
    parts.pop_back();
    Step step = walkToStore(walk, folder, factory, create, why);
    return step == Step::Done ? walk.enterAll(parts, false, why) : step;
}

// A missing file or folder reads as empty without a reason.
PresetBytes readPresetFile(const std::string& folder, bool factory, const char* name, std::string& why) {
    PresetBytes bytes;
    FolderWalk walk;
    std::string leaf;
    Step step = walkToPreset(walk, folder, factory, false, name, leaf, why);
    if (step != Step::Done) {
        if (step == Step::Missing) why.clear();
        return bytes;
    }
    std::string path = walk.below(leaf);
    int fd = openat(walk.current(), leaf.c_str(), O_RDONLY | fileFlags);
    if (fd < 0) {
        int openError = errno;
        struct stat info;
        if (openError == ENOENT)
            return bytes;
        if (fstatat(walk.current(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
            why = refusal(path, "is a symbolic link");
        else
            why = systemError(path, openError);
        return bytes;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        why = systemError(path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        why = refusal(path, S_ISDIR(info.st_mode) ? "is a folder" : "is not a preset file");
    } else if (static_cast<uint64_t>(info.st_size) > PluginPresets::maxPresetBytes) {
        why = refusal(path, "is larger than a preset may be (16 MiB)");
    } else {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (done != bytes.size()) {
            why = systemError(path, errno ? errno : EIO);
            bytes.clear();
        }
    }
    close(fd);
    return bytes;
}

// A save writes its preset under this prefix first; one caught in the middle,
// or a process that died during one, leaves such a file that is no preset.
constexpr char savingPrefix[] = ".saving-";

// Takes fd over. Links are left out: they are neither entered nor listed, and
// so are the files of saves in progress.
void listFolder(int fd, const std::string& prefix, int depth, std::vector<std::string>& names) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        struct stat info;
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(info.st_mode)) continue;
        if (!S_ISDIR(info.st_mode)) {
            if (strncmp(name, savingPrefix, sizeof savingPrefix - 1) != 0) names.push_back(prefix + name);
        } else if (depth < maxListingDepth) {
            int sub = openat(dirfd(dir), name, folderFlags | O_NOFOLLOW);
            if (sub >= 0) listFolder(sub, prefix + name + "/", depth + 1, names);
        }
    }
    closedir(dir);
}

std::vector<std::string> sortedListing(const std::string& folder, bool factory, std::string& why) {
    std::vector<std::string> names;
    FolderWalk walk;
    Step step = walkToStore(walk, folder, factory, false, why);
    if (step == Step::Done) {
        int fd = dup(walk.current());
        if (fd >= 0) listFolder(fd, "", 0, names);
    } else if (step == Step::Missing) {
        why.clear();
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Writes a new file beside the preset and renames it over the preset, so
// that a failed save leaves the old preset as it was and no partial file.
bool writeReplacing(FolderWalk& walk, const std::string& leaf, const unsigned char* data, size_t size,
                    std::string& why) {
    std::string path = walk.below(leaf);
    auto refuse = [&](std::string reason) {
        why = std::move(reason);
        return false;
    };
    struct stat info;
    if (fstatat(walk.current(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return refuse(refusal(path, "is a symbolic link"));
        if (S_ISDIR(info.st_mode)) return refuse(refusal(path, "is a folder"));
        if (!S_ISREG(info.st_mode)) return refuse(refusal(path, "is not a preset file"));
    } else if (errno != ENOENT) {
        return refuse(systemError(path, errno));
    }

    static std::atomic<unsigned> serial{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temporary = savingPrefix + std::to_string(getpid()) + "-" + std::to_string(serial++);
        fd = openat(walk.current(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | fileFlags, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return refuse(systemError(path, errno));

    int error = 0;
    size_t done = 0;
    while (done < size && !error) {
        ssize_t n = write(fd, data + done, size - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            error = ENOSPC;
        else if (errno != EINTR)
            error = errno;
    }
    if (!error && fsync(fd) != 0) error = errno;
    // Some file systems report a failed write only when the file is closed.
    if (close(fd) != 0 && !error) error = errno ? errno : EIO;
    if (!error && renameat(walk.current(), temporary.c_str(), walk.current(), leaf.c_str()) != 0) error = errno;
    if (!error) return true;
    unlinkat(walk.current(), temporary.c_str(), 0);
    return refuse(systemError(path, error));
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

std::string PluginPresets::folderPath(bool factory) const {
    if (!isSafeRelativeName(folder.c_str(), true)) return {};
    std::string path = presetRoot();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (const std::string& part : storeFolders(folder, factory)) path += "/" + part;
    return path;
}

bool PluginPresets::failed(const char* action, const char* name, const std::string& why) const {
    if (why.empty()) return false;
    std::string what = name ? " preset " + quoted(name) : std::string(" presets");
    error = std::string("cannot ") + action + what + ": " + why;
    return false;
}

std::vector<std::string> PluginPresets::userPresets() const {
    error.clear();
    std::string why;
    std::vector<std::string> names = sortedListing(folder, false, why);
    failed("list", nullptr, why);
    return names;
}

std::vector<std::string> PluginPresets::systemPresets() const {
    error.clear();
    std::string why;
    std::vector<std::string> names = archiveNames();
    std::vector<std::string> factory = sortedListing(folder, true, why);
    failed("list", nullptr, why);
    names.insert(names.end(), factory.begin(), factory.end());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

bool PluginPresets::savePreset(const char* name, const unsigned char* data, int32_t size) const {
    error.clear();
    std::string why;
    if (size < 0 || (size > 0 && !data)) return failed("save", name, "there are no bytes to save");
    FolderWalk walk;
    std::string leaf;
    if (walkToPreset(walk, folder, false, true, name, leaf, why) == Step::Done &&
        writeReplacing(walk, leaf, data, static_cast<size_t>(size), why))
        return true;
    walk.removeMade();
    return failed("save", name, why);
}

bool PluginPresets::deletePreset(const char* name) const {
    error.clear();
    std::string why;
    FolderWalk walk;
    std::string leaf;
    Step step = walkToPreset(walk, folder, false, false, name, leaf, why);
    if (step == Step::Missing) return false;
    if (step == Step::Failed) return failed("delete", name, why);
    std::string path = walk.below(leaf);
    struct stat info;
    if (fstatat(walk.current(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? false : failed("delete", name, systemError(path, errno));
    if (S_ISLNK(info.st_mode)) return failed("delete", name, refusal(path, "is a symbolic link"));
    if (S_ISDIR(info.st_mode)) return failed("delete", name, refusal(path, "is a folder"));
    if (unlinkat(walk.current(), leaf.c_str(), 0) != 0) return failed("delete", name, systemError(path, errno));
    return true;
}

PresetBytes PluginPresets::loadUserPreset(const char* name) const {
    error.clear();
    std::string why;
    PresetBytes bytes = readPresetFile(folder, false, name, why);
    failed("load", name, why);
    return bytes;
}

PresetBytes PluginPresets::loadSystemPreset(const char* name) const {
    error.clear();
    std::string why;
    PresetBytes bytes = readPresetFile(folder, true, name, why);
    if (bytes.empty()) bytes = readArchiveEntry(name);
    // What the factory folder refused does not matter when the archive has the preset.
    if (bytes.empty()) failed("load", name, why);
    return bytes;
}
