// Feeds arbitrary bytes to loadState of an object with three parameters,
// through a buffer of exactly the input's size so any read past it is caught.
#include "TestInstrument.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TestPlugin* plugin = [] {
        testConfig() = {propertyLines({"synth: 1"}), 3};
        auto* p = new TestPlugin;
        testConfig() = {};
        p->activate();
        return p;
    }();
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size)
        memcpy(copy.get(), data, size);
    plugin->loadState(copy.get(), int(size));
    void* saved = nullptr;
    int savedSize = plugin->saveState(&saved);
    if (!plugin->loadState(saved, savedSize))
        __builtin_trap();  // a chunk the object wrote must load back
    plugin->freeBuffer(saved);
    return 0;
}
