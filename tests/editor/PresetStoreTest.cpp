// The preset store: folders, listings, archive reading, the in-memory file
// of minizip, the script class, the names, archives and links it must refuse,
// and saves that fail.
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "EditorFixture.h"
#include "ZipFixtures.h"
#include "editor/PluginPresets.h"

namespace fs = std::filesystem;

namespace {

// Builds a std::string from begin and end rather than from a C string, so loaded presets that hold
// zero bytes still compare in full against the expected text.
std::string text(const PresetBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads the whole file in binary mode; a missing file leaves the stream failed and yields an empty
// string.
std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Removes a tree, also where a test took the write permission away.
void wipe(const fs::path& base) {
    // Errors are swallowed so that a base that is already gone, or a partly removed tree, does not
    // throw out of a destructor or a test loop.
    std::error_code ignored;
    // symlink_status keeps a link named base from being followed, so permissions are only restored
    // on a real folder and never on the target of a link.
    if (fs::is_directory(fs::symlink_status(base))) {
        // Owner permissions are added back before listing, because the iterator cannot enter a
        // folder whose read or execute bit a test removed, and remove_all cannot unlink entries in
        // a folder without write permission.
        fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ignored);
        // Links to folders are skipped so that folders outside the tree keep their permissions;
        // remove_all below then removes the link itself without following it.
        for (auto& entry : fs::recursive_directory_iterator(base, ignored))
            if (entry.is_directory() && !entry.is_symlink())
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(base, ignored);
}

// Every test gets a root of its own in place of the product's.
class PresetFolders {
public:
    // The folder mkdtemp made for this test, removed whole by the destructor.
    fs::path base;
    // The preset root handed to setPresetRoot, base plus "Shared Items" with a trailing slash;
    // expected paths in the tests are built by appending to it.
    std::string root;

    // mkdtemp fills in the six X characters in place, which is why the pattern is a writable
    // array. The umask 022 makes folders created by a save come out as 0755, which
    // SavingMakesEveryMissingFolderAndWritesTheFile checks.
    PresetFolders() {
        char pattern[] = "/tmp/zelvane-presets-XXXXXX";
        base = mkdtemp(pattern);
        root = (base / "Shared Items").string() + "/";
        setPresetRoot(root);
        umask(022);
    }
    // The default root is restored before the tree is wiped, so that no store made later in the
    // process points into a removed folder.
    ~PresetFolders() {
        setPresetRoot("/Shared Items/");
        wipe(base);
    }
    // The layouts here, root/VstPresets/folder for user presets and root/VstPresets/Factory
    // Presets/folder for factory presets, are the paths folderPath is expected to return.
    fs::path user(const std::string& folder) const { return fs::path(root) / "VstPresets" / folder; }
    fs::path factory(const std::string& folder) const {
        return fs::path(root) / "VstPresets" / "Factory Presets" / folder;
    }
    // Creates every missing parent folder first; the temporary ofstream writes the content and
    // closes at the end of the statement, so the file is complete when put returns.
    static void put(const fs::path& file, const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
};

// Each test gets a fresh PresetFolders, so the root is set before the test body runs and reset and
// removed after it.
class PresetStore : public ::testing::Test {
protected:
    PresetFolders folders;
};

// Backslashes in a folder name become slashes; a name that is empty, has an empty, "." or ".."
// component, or starts or ends with a slash gives an empty path for both the user and the factory
// folder. For example "a\\..\\b" turns into "a/../b" and is refused.
TEST_F(PresetStore, FolderPathsUseSlashesAndRefuseEscapingNames) {
    struct Case {
        const char* folder;
        const char* user;  // below the root; empty when refused
        const char* factory;
    } cases[] = {
        {"Synth\\Bank", "VstPresets/Synth/Bank", "VstPresets/Factory Presets/Synth/Bank"},
        {"Zelvane/E-Piano", "VstPresets/Zelvane/E-Piano", "VstPresets/Factory Presets/Zelvane/E-Piano"},
        {"..", "", ""},
        {"a/../../b", "", ""},
        {"a\\..\\b", "", ""},
        {"./a", "", ""},
        {"a//b", "", ""},
        {"/abs", "", ""},
        {"a/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        // A null archive with size 0 means the store has no archive at all.
        PluginPresets store(c.folder, nullptr, 0);
        // An empty expected suffix stands for a refusal; otherwise "VstPresets/Synth/Bank" becomes
        // the root followed by that suffix.
        auto expected = [&](const char* below) { return *below ? folders.root + below : std::string(); };
        EXPECT_EQ(store.folderPath(false), expected(c.user));
        EXPECT_EQ(store.folderPath(true), expected(c.factory));
    }
    EXPECT_FALSE(fs::exists(folders.base / "Shared Items"));  // nothing made without create
}

TEST_F(PresetStore, SavingMakesEveryMissingFolderAndWritesTheFile) {
    PluginPresets store("Synth\\Bank", nullptr, 0);
    const unsigned char data[] = {1, 2, 3, 0, 255};
    ASSERT_TRUE(store.savePreset("Soft", data, sizeof data));
    // Walks up from the store's folder to just below base, covering Bank, Synth, VstPresets and
    // Shared Items, each of which the save had to create with mode 0755.
    for (fs::path p = folders.user("Synth/Bank"); p != folders.base; p = p.parent_path()) {
        struct stat info;
        ASSERT_EQ(stat(p.c_str(), &info), 0) << p;
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0755u) << p;
    }
    // The zero and 255 bytes come back unchanged, so saves and loads are byte for byte.
    EXPECT_EQ(store.loadUserPreset("Soft"), PresetBytes(data, data + sizeof data));
    EXPECT_TRUE(store.savePreset("Soft", data, 2));  // truncates
    EXPECT_EQ(store.loadUserPreset("Soft").size(), 2u);
    EXPECT_TRUE(store.deletePreset("Soft"));
    EXPECT_TRUE(store.loadUserPreset("Soft").empty());
    // A second delete finds nothing and answers false.
    EXPECT_FALSE(store.deletePreset("Soft"));
}

// VstPresets is a link to a path that does not exist; the save is expected to end with a real
// folder in its place instead of failing or writing through the link.
TEST_F(PresetStore, ADanglingLinkGivesWayToTheFolder) {
    fs::create_directories(folders.root);
    fs::create_symlink(folders.base / "nowhere", fs::path(folders.root) / "VstPresets");
    PluginPresets store("Bank", nullptr, 0);
    const unsigned char data[] = {7};
    EXPECT_TRUE(store.savePreset("x", data, 1));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(fs::path(folders.root) / "VstPresets")));
}

// Hidden names are listed, empty folders are not, and the order is bytewise, so "." and digits
// sort before capitals and "A" and "Bank/x" before "b". A file below five nested folders is
// listed, the one below six is not.
TEST_F(PresetStore, UserListingIsSortedBytewiseAndFiveLevelsDeep) {
    for (const char* file : {"b", "A", "Bank/x", "Bank/y", ".hidden", "1/2/3/4/5/five", "1/2/3/4/5/6/six"})
        PresetFolders::put(folders.user("Keys") / file, file);
    fs::create_directories(folders.user("Keys") / "empty");
    PluginPresets store("Keys", nullptr, 0);
    EXPECT_EQ(store.userPresets(),
              (std::vector<std::string>{".hidden", "1/2/3/4/5/five", "A", "Bank/x", "Bank/y", "b"}));
    // A store folder that does not exist lists nothing rather than failing.
    EXPECT_TRUE(PluginPresets("Missing", nullptr, 0).userPresets().empty());
}

TEST_F(PresetStore, SystemPresetsMergeTheArchiveAndTheFactoryFolder) {
    for (const char* file : {"Warm", "Both", "Bank/Deep"}) PresetFolders::put(folders.factory("Keys") / file, file);
    PresetFolders::put(folders.factory("Keys") / "Empty", "");
    // The entry marked false is kept uncompressed in the archive;
    // DamagedOrOversizedEntriesReadAsEmpty relies on this to find its bytes in the raw archive.
    std::vector<unsigned char> zip = makeZip({{"Both", "from the archive"},
                                              {"Empty", "archive fills it"},
                                              {"Zip/Stored", "stored bytes", false},
                                              {"Dir/", ""},
                                              {"Alpha", "alpha"}});
    PluginPresets store("Keys", zip.data(), static_cast<int32_t>(zip.size()));
    // The merged listing is bytewise sorted with names present in both sources given once, and the
    // archive's folder entry "Dir/" is listed as it stands.
    EXPECT_EQ(store.systemPresets(), (std::vector<std::string>{"Alpha", "Bank/Deep", "Both", "Dir/", "Empty", "Warm",
                                                               "Zip/Stored"}));
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"Warm", "Warm"},              // factory folder only
        {"Both", "Both"},              // the factory file wins
        {"Empty", "archive fills it"},  // an empty factory file gives way to the archive
        {"Zip/Stored", "stored bytes"},
        {"Alpha", "alpha"},
        {"alpha", ""},  // names compare case-sensitively
        {"Nowhere", ""},
    };
    // A system load takes a non-empty factory file first and falls back to the archive, so the
    // same name can answer from either source.
    for (const Case& c : cases) EXPECT_EQ(text(store.loadSystemPreset(c.name)), c.content) << c.name;
    // User loads see only the user folder, never factory files.
    EXPECT_TRUE(store.loadUserPreset("Warm").empty());
}

TEST_F(PresetStore, UnreadableArchivesLeaveTheFactoryFolder) {
    PresetFolders::put(folders.factory("Keys") / "Warm", "warm");
    std::vector<unsigned char> zip = makeZip({{"Inside", "x"}});
    // The first half of the archive loses the central directory at its end, so it cannot be
    // opened.
    std::vector<unsigned char> cut(zip.begin(), zip.begin() + static_cast<long>(zip.size() / 2));
    const unsigned char junk[] = "not an archive at all";
    struct Case {
        const char* what;
        const unsigned char* data;
        int32_t size;
    } cases[] = {
        {"no bytes", nullptr, 0},
        {"junk", junk, sizeof junk},
        {"cut in half", cut.data(), static_cast<int32_t>(cut.size())},
        {"negative size", zip.data(), -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginPresets store("Keys", c.data, c.size);
        // When the archive cannot be opened, the store keeps neither the unzip handle nor the
        // memory file functions, and system presets come from the factory folder alone.
        EXPECT_EQ(store.zip, nullptr);
        EXPECT_EQ(store.io, nullptr);
        EXPECT_EQ(store.systemPresets(), std::vector<std::string>{"Warm"});
        EXPECT_TRUE(store.loadSystemPreset("Inside").empty());
        EXPECT_EQ(text(store.loadSystemPreset("Warm")), "warm");
    }
}

TEST_F(PresetStore, ArchiveNamesAreCutAt255Characters) {
    std::string longName(300, 'n');
    std::vector<unsigned char> zip = makeZip({{longName, "x"}, {"short", "y"}});
    PluginPresets store("Keys", zip.data(), static_cast<int32_t>(zip.size()));
    // A 300-character entry name is listed as its first 255 characters.
    EXPECT_EQ(store.archiveNames(), (std::vector<std::string>{std::string(255, 'n'), "short"}));
}

TEST_F(PresetStore, DamagedOrOversizedEntriesReadAsEmpty) {
    std::string payload = "0123456789abcdef";
    std::vector<unsigned char> stored = makeZip({{"Entry", payload, false}});
    std::vector<unsigned char> badCrc = stored;
    // The payload can be found in the raw bytes only because the entry is stored uncompressed.
    size_t at = std::string(badCrc.begin(), badCrc.end()).find(payload);
    ASSERT_NE(at, std::string::npos);
    // Flipping bits in one payload byte breaks the CRC while every size field stays right, so only
    // the checksum can catch it.
    badCrc[at + 3] ^= 0x55;

    // A run of zeros one byte over the cap compresses to a small archive, so the cap on the
    // unpacked size is what refuses it.
    std::vector<unsigned char> bomb = makeZip({{"Entry", std::string(PluginPresets::maxPresetBytes + 1, '\0')}});
    std::vector<unsigned char> atCap = makeZip({{"Entry", std::string(PluginPresets::maxPresetBytes, '\0')}});
    // Keeps the archive itself small, so the refusal cannot come from the size of the input.
    ASSERT_LT(bomb.size(), 100000u);

    // A central directory that claims a smaller size than the entry holds.
    std::vector<unsigned char> shortened = stored;
    std::string bytes(shortened.begin(), shortened.end());
    // "PK\x01\x02" is the signature of a zip central directory header, in which the four-byte
    // little-endian uncompressed size starts 24 bytes in.
    size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The payload is 16 bytes, so the low byte holds the whole size; setting it to 4 makes the
    // directory claim 4 bytes. The expected result is an empty read rather than four bytes.
    shortened[central + 24] = 4;  // uncompressed size, low byte

    struct Case {
        const char* what;
        // A reference is enough because every archive named here outlives the loop.
        const std::vector<unsigned char>& zip;
        size_t size;
    } cases[] = {
        {"intact", stored, payload.size()},
        {"CRC does not match", badCrc, 0},
        {"above the size cap", bomb, 0},
        {"at the size cap", atCap, PluginPresets::maxPresetBytes},
        {"size claimed short", shortened, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginPresets store("Keys", c.zip.data(), static_cast<int32_t>(c.zip.size()));
        // Each archive still opens; the failures are expected only when the entry itself is read.
        ASSERT_NE(store.zip, nullptr);
        EXPECT_EQ(store.readArchiveEntry("Entry").size(), c.size);
    }
}

TEST_F(PresetStore, NamesThatLeaveTheFolderAreRefused) {
    PresetFolders::put(folders.base / "outside", "secret");
    PresetFolders::put(folders.user("Keys") / "inside", "mine");
    PresetFolders::put(folders.factory("Keys") / "inside", "factory");
    PluginPresets store("Keys", nullptr, 0);
    const unsigned char data[] = {1};
    // Each name climbs out of the folder, is absolute, is "." or "..", is empty, or has an empty
    // or "." component; all four operations must refuse each one.
    const char* names[] = {"../../../outside", "a/../../../../outside", "/etc/passwd", ".", "..", "", "a//b", "a/",
                           "./inside", "inside/."};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(store.savePreset(name, data, 1));
        EXPECT_FALSE(store.deletePreset(name));
        EXPECT_TRUE(store.loadUserPreset(name).empty());
        EXPECT_TRUE(store.loadSystemPreset(name).empty());
    }
    // A store whose folder climbs out of the root has an empty folder path, so every operation is
    // refused and base/outside is never reached.
    PluginPresets escaping("../../..", nullptr, 0);
    EXPECT_FALSE(escaping.savePreset("outside", data, 1));
    EXPECT_FALSE(escaping.deletePreset("outside"));
    EXPECT_TRUE(escaping.loadUserPreset("outside").empty());
    EXPECT_TRUE(escaping.userPresets().empty());
    // The refusals leave the valid preset readable, so the store is still usable after them.
    EXPECT_EQ(text(store.loadUserPreset("inside")), "mine");
    std::ifstream in(folders.base / "outside");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "secret");
}

TEST_F(PresetStore, OnlyRegularFilesAreReadOrDeleted) {
    PluginPresets store("Keys", nullptr, 0);
    const unsigned char data[] = {1, 2, 3};
    ASSERT_TRUE(store.savePreset("first", data, 3));
    // A successful call leaves the last error empty.
    EXPECT_EQ(store.lastError(), "");
    fs::path folder = folders.user("Keys");

    fs::create_directory(folder / "Bank");
    // Deleting a name that is a folder fails with an error and leaves the folder where it was.
    EXPECT_FALSE(store.deletePreset("Bank"));
    EXPECT_NE(store.lastError().find("is a folder"), std::string::npos) << store.lastError();
    EXPECT_TRUE(fs::exists(folder / "Bank"));
    EXPECT_TRUE(store.loadUserPreset("Bank").empty());
    EXPECT_NE(store.lastError().find("is a folder"), std::string::npos) << store.lastError();

    // A FIFO is neither a folder nor a regular file; a load that opened it for reading in blocking
    // mode would hang the test here.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0644), 0);
    EXPECT_TRUE(store.loadUserPreset("pipe").empty());  // and does not wait for a writer
    EXPECT_NE(store.lastError().find("is not a preset file"), std::string::npos) << store.lastError();

    // Missing presets are no error.
    EXPECT_TRUE(store.loadUserPreset("missing").empty());
    EXPECT_FALSE(store.deletePreset("missing"));
    EXPECT_EQ(store.lastError(), "");
    EXPECT_TRUE(PluginPresets("Elsewhere", nullptr, 0).userPresets().empty());
}

TEST_F(PresetStore, FilesBeyondTheSizeCapAreRefused) {
    struct Case {
        uintmax_t size;
        bool loads;
    } cases[] = {{PluginPresets::maxPresetBytes, true}, {PluginPresets::maxPresetBytes + 1, false}};
    PluginPresets store("Keys", nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        for (fs::path folder : {folders.user("Keys"), folders.factory("Keys")}) {
            // resize_file needs an existing file, so an empty one is written first; it is then
            // grown to the exact size without writing data.
            PresetFolders::put(folder / "Big", "");
            fs::resize_file(folder / "Big", c.size);
        }
        // Without an archive, the system load reads the factory copy, so both loads face the same
        // cap: at the cap all bytes come back with no error, one byte over gives nothing and an
        // error.
        for (bool user : {true, false}) {
            PresetBytes bytes = user ? store.loadUserPreset("Big") : store.loadSystemPreset("Big");
            EXPECT_EQ(bytes.size(), c.loads ? c.size : 0u);
            EXPECT_EQ(store.lastError().empty(), c.loads) << store.lastError();
        }
    }
}

// Every path below the root, with the content of each file.
std::map<std::string, std::string> tree(const fs::path& base) {
    // Maps each path relative to base to its content, so that comparing two snapshots shows any
    // file, folder or link that was written, made, removed or changed.
    std::map<std::string, std::string> entries;
    // The iterator does not follow links to folders by default, so the snapshot never descends
    // into a link's target through the link.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
        // Folders, and anything that is neither a regular file nor a link, are recorded with this
        // marker.
        std::string content = "<folder>";
        // The link test comes first because is_regular_file follows links; recording the link's
        // target means a link repointed elsewhere shows up as a change.
        if (it->is_symlink())
            content = "<link to " + fs::read_symlink(it->path()).string() + ">";
        else if (it->is_regular_file())
            content = fileText(it->path());
        entries[fs::relative(it->path(), base).string()] = content;
    }
    return entries;
}

// A file elsewhere and a folder elsewhere, and links to them where a folder
// or a preset of the store would be.
TEST_F(PresetStore, SymbolicLinksAreRefusedAndWhatTheyPointToIsUnchanged) {
    struct Case {
        const char* link;  // below the root
        const char* target;  // below the test's base
        const char* name;
        bool storeFolderIsLink;
        bool factoryFolderIsLink;
    } cases[] = {
        {"VstPresets/Keys/Soft", "outside", "Soft", false, false},
        {"VstPresets/Keys/Bank", "elsewhere", "Bank/x", false, false},
        {"VstPresets/Keys", "elsewhere", "x", true, false},
        {"VstPresets", "elsewhere", "x", true, true},
    };
    const unsigned char data[] = {'n', 'e', 'w'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        wipe(folders.base);
        fs::create_directories(folders.base / "elsewhere" / "Keys");
        PresetFolders::put(folders.base / "outside", "secret");
        PresetFolders::put(folders.base / "elsewhere" / "x", "theirs");
        PresetFolders::put(folders.base / "elsewhere" / "Keys" / "x", "theirs too");
        PresetFolders::put(folders.user("Keys") / "Mine", "mine");
        fs::path link = fs::path(folders.root) / c.link;
        // When the store's folder, or the VstPresets above it, is to be the link, the real folder
        // that put made is removed so the link can take its name.
        if (c.storeFolderIsLink) fs::remove_all(link);
        fs::create_symlink(folders.base / c.target, link);
        // With VstPresets linked, this factory file lands inside the link's target, so the factory
        // folder is reached only through a link.
        PresetFolders::put(folders.factory("Keys") / "Factory", "factory");
        fs::create_symlink(folders.base / "outside", folders.factory("Keys") / "Linked");
        // The snapshot is taken once every link and file is in place, so the comparison at the end
        // catches any change the store makes anywhere under base, link targets included.
        std::map<std::string, std::string> before = tree(folders.base);

        PluginPresets store("Keys", nullptr, 0);
        // After each refused call the last error must name the symbolic link.
        auto refused = [&](const char* what) {
            EXPECT_NE(store.lastError().find("is a symbolic link"), std::string::npos) << what << ": "
                                                                                       << store.lastError();
        };
        EXPECT_FALSE(store.savePreset(c.name, data, sizeof data));
        refused("save");
        EXPECT_TRUE(store.loadUserPreset(c.name).empty());
        refused("load");
        EXPECT_FALSE(store.deletePreset(c.name));
        refused("delete");
        // The factory entry is a link to a regular file, and loading it is refused all the same.
        EXPECT_TRUE(store.loadSystemPreset("Linked").empty());
        refused("load a factory link");
        std::vector<std::string> listed = store.userPresets();
        // When the store's folder is itself reached through a link, the listing is empty and
        // reports the link; otherwise the links are left out and only the real preset "Mine" is
        // listed.
        if (c.storeFolderIsLink) {
            EXPECT_TRUE(listed.empty());
            refused("list");
        } else {
            EXPECT_EQ(listed, std::vector<std::string>{"Mine"});
        }
        // Only in the last case does the factory folder sit below a link, and then nothing is
        // listed.
        EXPECT_EQ(store.systemPresets(),
                  c.factoryFolderIsLink ? std::vector<std::string>{} : std::vector<std::string>{"Factory"});
        EXPECT_EQ(tree(folders.base), before);
    }
}

TEST_F(PresetStore, ListingsLeaveLinksAndUnfinishedSavesOutAndTakeNoRoundsThroughLinks) {
    for (fs::path folder : {folders.user("Keys"), folders.factory("Keys")}) {
        PresetFolders::put(folder / "Soft", "soft");
        PresetFolders::put(folder / "Bank" / "Hard", "hard");
        // Twelve links back up the tree, each a loop for a listing that follows links.
        const fs::path targets[] = {folder, folder.parent_path(), folders.base, folder / "Bank"};
        for (int i = 0; i < 12; ++i) {
            // Odd links go in Bank and even ones in the folder, and the target cycles every four,
            // so up1 is placed in Bank and points at the folder's parent.
            fs::path link = (i % 2 ? folder / "Bank" : folder) / ("up" + std::to_string(i));
            fs::create_directory_symlink(targets[i % 4], link);
        }
        fs::create_symlink(folder / "Soft", folder / "Alias");
        // What a save that never finished leaves behind is no preset either.
        PresetFolders::put(folder / "Bank" / ".saving-4242-0", "half");
    }
    PluginPresets store("Keys", nullptr, 0);
    EXPECT_EQ(store.userPresets(), (std::vector<std::string>{"Bank/Hard", "Soft"}));
    EXPECT_EQ(store.systemPresets(), (std::vector<std::string>{"Bank/Hard", "Soft"}));
    // Skipping links in a listing is expected to set no error, unlike a load or save that meets a
    // link.
    EXPECT_EQ(store.lastError(), "");
}

}  // namespace

// The test links with --wrap=close, so that closing a file written to can be
// made to fail, as on a file system that reports a lost write only then.
namespace {
// Set only while one case of AFailedSaveLeavesNothingBehind runs; every other close is unaffected.
bool failClosingWrittenFiles = false;
}
extern "C" int __real_close(int fd);
// With --wrap=close the linker sends every call to close here and __real_close to the real
// function. The access mode is read first because the descriptor is no longer valid after closing.
// The real close always runs, so no descriptor is left open even when EIO is reported; only
// write-only descriptors are made to fail.
extern "C" int __wrap_close(int fd) {
    bool fail = failClosingWrittenFiles && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_WRONLY;
    int result = __real_close(fd);
    if (!fail) return result;
    errno = EIO;
    return -1;
}

namespace {

// The ways a save fails after it has begun. Each leaves the tree as it was:
// no partial file, no folder it made, the old preset unchanged.
TEST_F(PresetStore, AFailedSaveLeavesNothingBehind) {
    // 64 KiB is far above the 4096-byte file size limit set by diskFull, so those cases fail
    // partway through writing.
    std::string big(64 * 1024, 'b');
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* folder;
        const char* name;
        const char* failure;  // found in the error
        std::function<void()> during;  // before the save; undone after it
        std::function<void()> after;
    };
    // The current limit is kept so diskBack can restore it exactly.
    rlimit fileSize{};
    getrlimit(RLIMIT_FSIZE, &fileSize);
    auto diskFull = [&] {
        // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with EFBIG instead of ending the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        rlimit small = fileSize;
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
    };
    auto diskBack = [&] {
        setrlimit(RLIMIT_FSIZE, &fileSize);
        signal(SIGXFSZ, SIG_DFL);
    };
    auto oldPreset = [&] { PresetFolders::put(folders.user("Keys") / "Soft", "old"); };
    auto none = [] {};
    // An id of -1 is not valid, so setfsuid changes nothing and only returns the current file
    // system user id, which the permission case restores.
    int ownFsuid = setfsuid(-1);
    const Case cases[] = {
        {"disk full, in folders it made", none, "Keys", "Soft", strerror(EFBIG), diskFull, diskBack},
        {"disk full, over an old preset", oldPreset, "Keys", "Soft", strerror(EFBIG), diskFull, diskBack},
        {"the file does not close cleanly", oldPreset, "Keys", "Soft", strerror(EIO),
         [] { failClosingWrittenFiles = true; }, [] { failClosingWrittenFiles = false; }},
        {"a name that is a folder", [&] { PresetFolders::put(folders.user("Keys") / "Bank" / "Hard", "hard"); },
         "Keys", "Bank", "is a folder", none, none},
        {"a name in a folder that is not there, in folders it made", none, "Keys", "Missing/Soft",
         "does not exist", none, none},
        {"the store's folder is a file", [&] { PresetFolders::put(folders.user("Synth"), "a file"); },
         "Synth\\Bank", "Soft", "is not a folder", none, none},
        {"no permission",
         [&] {
             oldPreset();
             fs::permissions(folders.user("Keys"), fs::perms::owner_write, fs::perm_options::remove);
         },
         "Keys", "Soft", strerror(EACCES),
         // Root passes over permissions; the file system user of this thread does not.
         [] { setfsuid(65534); }, [&] { setfsuid(ownFsuid); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from an empty base, so files one case made cannot affect another.
        wipe(folders.base);
        fs::create_directories(folders.base);
        // Group and others get search permission on base so that a different file system user can
        // still reach the folders below it.
        fs::permissions(folders.base, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
        c.setup();
        // The snapshot is taken after setup and before the store exists, so folders the failed
        // save created count as changes.
        std::map<std::string, std::string> before = tree(folders.base);
        PluginPresets store(c.folder, nullptr, 0);
        // The failure is armed only after the store is built, so only the save meets it.
        c.during();
        bool saved = store.savePreset(c.name, reinterpret_cast<const unsigned char*>(big.data()),
                                      static_cast<int32_t>(big.size()));
        c.after();
        EXPECT_FALSE(saved);
        EXPECT_NE(store.lastError().find(c.failure), std::string::npos) << store.lastError();
        // No temporary file, no folder the save made and no change to the old preset may remain.
        EXPECT_EQ(tree(folders.base), before);
    }
}

// start is the position set before the seek, answer the expected return of zseek_file and pos the
// expected position after it.
struct SeekCase {
    int32_t start;
    long offset;
    int origin;
    long answer;
    int32_t pos;
};

TEST(PresetMemoryFile, SeekReadAndTellStayInsideTheData) {
    std::vector<unsigned char> data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i);
    // The memory file covers 100 bytes whose values equal their offsets, so a byte read shows
    // where the read began.
    zlib_filefunc_def* io = createMemoryFileFuncs(data.data(), 100);
    void* stream = io->zopen_file(io->opaque, "ignored", 0);
    // zopen_file ignores the name and mode and returns the opaque pointer, which is the
    // MemoryStream itself.
    ASSERT_EQ(stream, io->opaque);
    auto* memory = static_cast<MemoryStream*>(stream);

    // Every result stays within 0 to 100: END plus 10 gives 110, which becomes 100; 2 minus 5
    // becomes 0; END minus 10 gives 90; an unknown origin 7 answers -1 and leaves the position at
    // 30; SET to -1 becomes 0. Offsets pass through uLong, and the expected positions show
    // negative ones are read back as signed.
    SeekCase cases[] = {
        {0, 10, ZLIB_FILEFUNC_SEEK_END, 0, 100}, {2, -5, ZLIB_FILEFUNC_SEEK_CUR, 0, 0},
        {0, 50, ZLIB_FILEFUNC_SEEK_SET, 0, 50},  {50, -10, ZLIB_FILEFUNC_SEEK_END, 0, 90},
        {90, 20, ZLIB_FILEFUNC_SEEK_CUR, 0, 100}, {30, 5, 7, -1, 30},
        {30, -1, ZLIB_FILEFUNC_SEEK_SET, 0, 0},
    };
    for (const SeekCase& c : cases) {
        memory->pos = c.start;
        EXPECT_EQ(io->zseek_file(io->opaque, stream, static_cast<uLong>(c.offset), c.origin), c.answer);
        EXPECT_EQ(io->ztell_file(io->opaque, stream), c.pos);
    }

    unsigned char buffer[16];
    memory->pos = 95;
    // From 95 only five bytes remain, the first of them 95; the next read at the end returns 0.
    EXPECT_EQ(io->zread_file(io->opaque, stream, buffer, sizeof buffer), 5u);
    EXPECT_EQ(buffer[0], 95);
    EXPECT_EQ(io->zread_file(io->opaque, stream, buffer, sizeof buffer), 0u);
    // Writes are refused with 0, the error query reports none, and closing a null stream answers
    // -1.
    EXPECT_EQ(io->zwrite_file(io->opaque, stream, buffer, 4), 0u);
    EXPECT_EQ(io->zerror_file(io->opaque, stream), 0);
    EXPECT_EQ(io->zclose_file(io->opaque, nullptr), -1);
    EXPECT_EQ(io->zclose_file(io->opaque, stream), 0);
    // The function table was allocated with new and is deleted here by the caller.
    delete io;
}

// The script class in the editor's interpreter.
class PresetScript : public EditorTest {
protected:
    PresetFolders folders;

    // Each test starts with one user preset "Mine" and an archive holding "Zipped", both visible
    // to the script.
    void SetUp() override {
        PresetFolders::put(folders.user("Keys") / "Mine", "user bytes");
        zip = makeZip({{"Zipped", "zip bytes"}});
        open("function init() {}");
        // The archive reaches the script as an embedded file would: a view of its bytes.
        run("zipBytes := cairo_byteptr_create(" + std::to_string(zip.size()) + "); autodelete(zipBytes, \"byteptr\");");
        // Fetches the script's zipBytes from the root table; the first pointer-sized bytes of its
        // userdata hold the buffer's address, copied out with memcpy, and the archive is then
        // copied into that buffer.
        sq_pushroottable(editor->vm);
        sq_pushstring(editor->vm, "zipBytes", -1);
        sq_get(editor->vm, -2);
        SQUserPointer payload;
        sq_getuserdata(editor->vm, -1, &payload, nullptr);
        void* bytes;
        memcpy(&bytes, payload, sizeof bytes);
        memcpy(bytes, zip.data(), zip.size());
        // Drops the root table and the fetched value, leaving one slot on the stack.
        sq_settop(editor->vm, 1);
    }
    // The archive bytes stay here so the tests can use their size.
    std::vector<unsigned char> zip;
};

TEST_F(PresetScript, TheClassListsLoadsSavesAndDeletes) {
    // The user listing comes before the system listing, so the printed order is the user preset
    // and then the archive entry.
    EXPECT_EQ(run("store := PluginPresets(\"Keys\", zipBytes, cairo_byteptr_size(zipBytes));"
                  "foreach (n in store.userPresets()) print(n + \";\");"
                  "foreach (n in store.systemPresets()) print(n + \";\");"),
              "Mine;Zipped;");
    // Loaded buffers carry their release hook: dropping them frees them (checked under ASan).
    EXPECT_EQ(run("var b = store.loadSystemPreset(\"Zipped\"); print(cairo_byteptr_size(b));"), "9");
    // "user bytes" is 10 bytes and "zip bytes" 9.
    EXPECT_EQ(run("var b = store.loadUserPreset(\"Mine\"); print(cairo_byteptr_size(b));"), "10");
    EXPECT_EQ(run("print(cairo_byteptr_size(store.loadUserPreset(\"Nothing\")));"), "0");
    // A buffer from a load can be saved directly; the delete of a name with ".." prints its reason
    // and then answers false.
    EXPECT_EQ(run("print(store.savePreset(\"New\", store.loadSystemPreset(\"Zipped\")));"
                  "print(cairo_byteptr_size(store.loadUserPreset(\"New\")));"
                  "print(store.deletePreset(\"New\"));"
                  "print(store.deletePreset(\"../Keys/Mine\"));"),
              "true9truecannot delete preset \"../Keys/Mine\": not a name inside the preset folder\nfalse");
}

TEST_F(PresetScript, FailuresAnswerAsBeforeAndSayWhy) {
    PresetFolders::put(folders.base / "outside", "secret");
    fs::create_symlink(folders.base / "outside", folders.user("Keys") / "Linked");
    // The message quotes the full path of the link and names it as a symbolic link.
    std::string link = "\"" + (folders.user("Keys") / "Linked").string() + "\" is a symbolic link\n";
    struct Case {
        const char* call;
        std::string printed;
    } cases[] = {
        {"print(store.savePreset(\"Linked\", zipBytes))", "cannot save preset \"Linked\": " + link + "false"},
        {"print(cairo_byteptr_size(store.loadUserPreset(\"Linked\")))", "cannot load preset \"Linked\": " + link + "0"},
        {"print(store.deletePreset(\"Linked\"))", "cannot delete preset \"Linked\": " + link + "false"},
        {"print(store.deletePreset(\"Missing\"))", "false"},
    };
    // A size of 0 gives a store with no archive.
    run("store := PluginPresets(\"Keys\", zipBytes, 0);");
    for (const Case& c : cases) EXPECT_EQ(run(c.call), c.printed);
    // None of the refused calls wrote through the link to its target.
    EXPECT_EQ(fileText(folders.base / "outside"), "secret");
}

TEST_F(PresetScript, TheArchiveIsCopiedAndItsSizeClampedToTheBuffer) {
    // A size larger than the buffer is cut to the buffer; since "Zipped" still loads after
    // zipBytes is dropped and collected, the store must keep its own copy of the archive.
    EXPECT_EQ(run("store := PluginPresets(\"Keys\", zipBytes, 1000000);"
                  "zipBytes = null; collectgarbage();"
                  "print(cairo_byteptr_size(store.loadSystemPreset(\"Zipped\")));"),
              "9");
    // Three bytes of "user bytes" are no archive, and "Keys" has no factory folder, so the store
    // lists no system presets.
    EXPECT_EQ(run("var s = PluginPresets(\"Keys\", userdata_ptr(store.loadUserPreset(\"Mine\")), 3);"
                  "print(s.systemPresets().len());"),
              "0");
}

TEST_F(PresetScript, MethodsAnswerNullWithoutAStoreAndRefuseForeignInstances) {
    std::string printed = run(
        "class Other { constructor() {} }\n"
        "var bare = PluginPresets.instance();\n"
        "print((bare.userPresets() == null) + \" \" + (bare.loadUserPreset(\"Mine\") == null) + \" \");\n"
        "print(PluginPresets.userPresets.call(Other()) == null);\n"
        "try { PluginPresets.constructor.call(Other(), \"Keys\", zipBytes, 1); } catch (e) { print(\" \" + e); }\n"
        "var s = PluginPresets(\"Keys\", zipBytes, 0);\n"
        "s.constructor(\"Keys\", zipBytes, cairo_byteptr_size(zipBytes));\n"  // replaces its store
        "print(\" \" + s.systemPresets().len());\n"
        "try { s.savePreset(\"x\", userdata_ptr(zipBytes)); } catch (e) { print(\" refused\"); }\n");
    // The expected output: a bare instance answers null, as do methods called on an instance of
    // another class; the constructor throws for such an instance; calling it again on a store
    // replaces that store with one holding the single archive entry; and a save from a raw
    // userdata pointer throws.
    EXPECT_EQ(printed, "true true true cannot create presets 1 refused");
}

}  // namespace
