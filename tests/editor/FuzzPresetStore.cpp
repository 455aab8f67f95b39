// Untrusted archives and names reach the preset store from scripts. An input
// is a folder name and a preset name, each ended by a newline, then the
// archive's bytes. Everything on disk happens below a temporary root.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ZipFixtures.h"
#include "editor/PluginPresets.h"

namespace {

std::string takeLine(const uint8_t*& data, size_t& size) {
    std::string line;
    while (size > 0) {
        char c = static_cast<char>(*data++);
        --size;
        if (c == '\n') break;
        line += c;
    }
    return line;
}

void writeSeed(const std::string& path, const std::string& folder, const std::string& name,
               const std::vector<unsigned char>& archive) {
    std::ofstream out(path, std::ios::binary);
    out << folder << '\n' << name << '\n';
    out.write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
}

}  // namespace

// When seeds are asked for (ZELVANE_FUZZ_SEEDS), archives with stored, deflated and nested entries are written there first.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char base[] = "/tmp/zelvane-preset-fuzz-XXXXXX";
    if (!mkdtemp(base)) abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    });
    setPresetRoot(std::string(base) + "/Shared Items/");
    if (const char* dir = getenv("ZELVANE_FUZZ_SEEDS")) {
        writeSeed(std::string(dir) + "/deflated", "Keys", "Soft",
                  makeZip({{"Soft", "soft preset bytes"}, {"Bank/Hard", std::string(300, 'h')}}));
        writeSeed(std::string(dir) + "/stored", "Synth\\Bank", "Bank/Stored",
                  makeZip({{"Bank/Stored", "stored", false}, {"Dir/", ""}}));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    std::string folder = takeLine(data, size);
    std::string name = takeLine(data, size);
    PluginPresets store(folder.c_str(), data, static_cast<int32_t>(size));
    for (const std::string& listed : store.systemPresets()) store.loadSystemPreset(listed.c_str());
    store.loadSystemPreset(name.c_str());
    const unsigned char bytes[] = {0x00, 0x00, 0x00, 0x80};
    if (store.savePreset(name.c_str(), bytes, sizeof bytes)) {
        store.userPresets();
        store.loadUserPreset(name.c_str());
        store.deletePreset(name.c_str());
    }
    return 0;
}
