// Feeds arbitrary bytes to loadState of an object with three parameters,
// through a buffer of exactly the input's size so any read past it is caught.
#include "TestInstrument.h"

#include "FuzzSeeds.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

TestPlugin* makePlugin()
{
    testConfig() = {propertyLines({"synth: 1"}), 3};
    auto* p = new TestPlugin;
    testConfig() = {};
    p->activate();
    return p;
}

}  // namespace

// The chunk of an object with three parameters, and the empty chunk.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzzSeedFolder())
        return 0;
    TestPlugin* plugin = makePlugin();
    plugin->setParameter(1, 0.75f);
    void* saved = nullptr;
    int size = plugin->saveState(&saved);
    writeFuzzSeed("three-parameters", saved, size_t(size));
    plugin->freeBuffer(saved);
    delete plugin;
    writeFuzzSeed("empty", std::string_view("\x00\x00\x00\x80", 4));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TestPlugin* plugin = makePlugin();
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
