#include "dyld.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Image {
    const struct mach_header* header;
    const char* path;
};

// A snapshot of the loaded images, refreshed when the count is asked, as a
// caller walks the images from 0 to count - 1 after asking the count.
// Paths are kept for the life of the process so that a name handed out stays
// valid when the snapshot is refreshed, as the loader's own names do.
std::mutex imagesMutex;
std::vector<Image> images;
std::set<std::string> paths;

const struct mach_header* headerOf(const dl_phdr_info* info)
{
    // The ELF header is mapped by the loadable segment that starts at file offset 0.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_offset == 0)
            return reinterpret_cast<const struct mach_header*>(info->dlpi_addr + segment.p_vaddr);
    }
    return nullptr;
}

std::string absolutePath(const char* name)
{
    if (!name || !*name)
        return {};
    char resolved[PATH_MAX];
    if (realpath(name, resolved))
        return resolved;
    return name;
}

int collect(dl_phdr_info* info, size_t, void* data)
{
    auto* list = static_cast<std::vector<Image>*>(data);
    const std::string& path = *paths.insert(absolutePath(info->dlpi_name)).first;
    list->push_back({headerOf(info), path.c_str()});
    return 0;
}

}  // namespace

uint32_t _dyld_image_count()
{
    std::lock_guard<std::mutex> lock(imagesMutex);
    images.clear();
    dl_iterate_phdr(collect, &images);
    return static_cast<uint32_t>(images.size());
}

const struct mach_header* _dyld_get_image_header(uint32_t imageIndex)
{
    std::lock_guard<std::mutex> lock(imagesMutex);
    return imageIndex < images.size() ? images[imageIndex].header : nullptr;
}

const char* _dyld_get_image_name(uint32_t imageIndex)
{
    std::lock_guard<std::mutex> lock(imagesMutex);
    return imageIndex < images.size() ? images[imageIndex].path : nullptr;
}

const struct mach_header* dyld_image_header_containing(const void* address)
{
    Dl_info info;
    if (!dladdr(address, &info))
        return nullptr;
    return static_cast<const struct mach_header*>(info.dli_fbase);
}
