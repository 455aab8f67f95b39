// State chunks that are not the instrument's own: extension records named as
// the instrument's own extension requests must be read, never answered into
// the chunk, which may be the host's read-only memory.
#include "PluginInterface.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void putWord(Bytes& b, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(w >> (8 * i)));
}

// An extension record whose data has room for any answer the name could get.
Bytes extensionRecord(const std::string& name, size_t dataSize)
{
    Bytes b;
    size_t padded = (name.size() + 4) & ~size_t(3);
    putWord(b, 0x82000000u | uint32_t(padded + dataSize));
    b.insert(b.end(), name.begin(), name.end());
    b.resize(b.size() + padded - name.size(), 0);
    b.resize(b.size() + dataSize, 0xEE);
    return b;
}

// A page the process may read but not write, holding bytes.
class ReadOnlyPage {
public:
    explicit ReadOnlyPage(const Bytes& bytes) : size(size_t(sysconf(_SC_PAGESIZE)))
    {
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        memcpy(memory, bytes.data(), bytes.size());
        protect = mprotect(memory, size, PROT_READ);
    }
    ~ReadOnlyPage()
    {
        if (memory != MAP_FAILED)
            munmap(memory, size);
    }
    bool ready() const { return memory != MAP_FAILED && protect == 0; }
    const void* data() const { return memory; }

private:
    size_t size;
    void* memory = MAP_FAILED;
    int protect = -1;
};

struct Case {
    const char* name;
    Bytes chunk;
};

std::vector<Case> foreignChunks()
{
    auto chunk = [](std::initializer_list<Bytes> records) {
        Bytes all;
        for (const Bytes& r : records)
            all.insert(all.end(), r.begin(), r.end());
        putWord(all, 0x80000000u);
        return all;
    };
    return {
        {"unique id record", chunk({extensionRecord("vstuid", 4)})},
        {"vendor record", chunk({extensionRecord("vendor", 64)})},
        {"both, unaligned", chunk({extensionRecord("vendor", 61), extensionRecord("vstuid", 7)})},
    };
}

TEST(ForeignStateChunk, LoadsWithoutWritingIntoTheCallersBytes)
{
    for (const Case& c : foreignChunks()) {
        SCOPED_TRACE(c.name);
        PluginInterface* plugin = createToolkitPlugin();
        Bytes bytes = c.chunk;
        EXPECT_TRUE(plugin->loadState(bytes.data(), int(bytes.size())));
        EXPECT_EQ(bytes, c.chunk);
        ReadOnlyPage page(c.chunk);
        ASSERT_TRUE(page.ready());
        EXPECT_TRUE(plugin->loadState(page.data(), int(c.chunk.size())));
        plugin->destroy();
    }
}

}  // namespace
