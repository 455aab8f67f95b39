// What a careless host may do to the wrapper: audio calls without buffers,
// chunk blocks read after the host loaded a chunk, get and set chunk from two
// threads, and chunks in memory the effect may not write.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "FakeToolkit.h"
#include "ScriptedHost.h"
#include "vst2/VST2WrapperEffect.h"

namespace {

// One effect made through the entry over the given instrument.
struct Effect {
    ScriptedHost host;
    AEffect* effect;

    explicit Effect(PluginInterface* (*factory)()) {
        // The wrapper builds the effect from the ScriptedHost's static callback and the factory it
        // is given, so each Effect gets an instrument made fresh by that factory.
        effect = VST2WrapperEffect::createEffect(ScriptedHost::callback, factory);
    }
    // Each Effect sends effClose when it goes out of scope, so every loop case in a test closes
    // its effect before the next case makes a new one.
    ~Effect() { call(effClose); }
    VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return effect->dispatcher(effect, opcode, index, value, ptr, 0.0f);
    }
};

// gFake points at the FakeToolkit most recently made by makeFake, so a test can read its state and
// recorded outputs; each new Effect replaces it.
FakeToolkit* gFake = nullptr;
PluginInterface* makeFake() {
    gFake = new FakeToolkit();
    // Eight state bytes whose last four match the end word, so effGetChunk on a fresh fake is
    // expected to return 8.
    gFake->state = {1, 2, 3, 4, 0, 0, 0, 0x80};
    return gFake;
}

// A state chunk with an extension record for each name, each with room for
// the answer an instrument would write, then the end word.
std::vector<uint8_t> chunkWithExtensionRecords(std::initializer_list<const char*> names) {
    std::vector<uint8_t> chunk;
    for (const char* name : names) {
        // The name plus at least one zero byte, rounded up to a multiple of 4: "vstuid" (6 bytes)
        // gives (6 + 4) & ~3 = 8, and the record length is then 8 + 64 = 72.
        size_t padded = (std::strlen(name) + 4) & ~size_t(3);
        size_t length = padded + 64;
        // The header holds the length as three little-endian bytes followed by the tag byte 0x82;
        // lengths above 24 bits would not fit.
        chunk.insert(chunk.end(), {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0x82});
        size_t at = chunk.size();
        // The whole body is first filled with 0xEE as room for an answer, then the name part is
        // zeroed and the name copied in.
        chunk.resize(at + length, 0xEE);
        std::memset(&chunk[at], 0, padded);
        std::memcpy(&chunk[at], name, std::strlen(name));
    }
    // For {"vstuid", "vendor"} the chunk is 76 + 76 + 4 = 156 bytes.
    chunk.insert(chunk.end(), {0, 0, 0, 0x80});
    return chunk;
}

TEST(Vst2HostMisuse, ProcessReplacingWithoutOutputBuffersTouchesNoHostMemory) {
    struct Case {
        const char* name;
        bool array;
        bool left, right;
    } cases[] = {
        {"no output array", false, false, false},
        {"no left channel", true, false, true},
        {"no right channel", true, true, false},
        {"no channels", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect e(makeFake);
        // The effect is switched on before any audio call, so these cases test missing buffers,
        // not a suspended effect.
        e.call(effMainsChanged, 0, 1);
        std::vector<float> left(32, 9.0f), right(32, 9.0f);
        float* outputs[] = {c.left ? left.data() : nullptr, c.right ? right.data() : nullptr};
        // Inputs are always null here; when array is false the host passes no output array at all.
        e.effect->processReplacing(e.effect, nullptr, c.array ? outputs : nullptr, 32);
        e.effect->process(e.effect, nullptr, c.array ? outputs : nullptr, 32);
        // Whatever the host passed, every output pointer the instrument last received must be
        // non-null.
        for (float* out : gFake->lastOutputs) EXPECT_NE(out, nullptr);
        // The channels the host did give are rendered into (and then added to).
        EXPECT_EQ(left[31], c.left ? 0.5f : 9.0f);
        EXPECT_EQ(right[31], c.right ? 1.0f : 9.0f);
    }
}

TEST(Vst2HostMisuse, ChunkBlockOutlivesLoadingAChunk) {
    const std::vector<uint8_t> other = {9, 9, 9, 9, 0, 0, 0, 0x80};
    struct Case {
        const char* name;
        std::function<void(Effect&, void* block)> load;
    } cases[] = {
        {"the block itself", [](Effect& e, void* block) { e.call(effSetChunk, 0, 8, block); }},
        {"another chunk", [&](Effect& e, void*) { e.call(effSetChunk, 0, 8, const_cast<uint8_t*>(other.data())); }},
        {"an empty chunk", [](Effect& e, void* block) { e.call(effSetChunk, 0, 0, block); }},
        {"no chunk", [](Effect& e, void*) { e.call(effSetChunk, 0, 8, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect e(makeFake);
        void* block = nullptr;
        // block points at memory the wrapper keeps for the host after effGetChunk.
        ASSERT_EQ(e.call(effGetChunk, 0, 0, &block), 8);
        c.load(e, block);
        // Compared after the load, so the block must stay readable and match the fake's state even
        // when the load was given the block itself, size 0 or a null pointer.
        EXPECT_EQ(std::memcmp(block, gFake->state.data(), 8), 0);
    }
}

TEST(Vst2HostMisuse, GetAndSetChunkFromTwoThreads) {
    Effect e(createToolkitPlugin);
    // Only the end word, which is also what each save from the saver thread must return.
    const std::vector<uint8_t> chunk = {0, 0, 0, 0x80};
    std::atomic<int> saves{0};
    std::atomic<bool> done{false};
    std::thread saver([&] {
        while (!done.load()) {
            void* block = nullptr;
            EXPECT_EQ(e.call(effGetChunk, 0, 0, &block), 4);
            EXPECT_EQ(std::memcmp(block, chunk.data(), 4), 0);
            ++saves;
        }
    });
    while (saves.load() == 0) std::this_thread::yield();
    // Loads go on until many saves have run meanwhile.
    const int first = saves.load();
    // At least 200 loads, and loads continue until 1000 saves have run alongside them, so the two
    // calls overlap many times.
    for (int i = 0; i < 200 || saves.load() - first < 1000; ++i)
        e.call(effSetChunk, 0, 4, const_cast<uint8_t*>(chunk.data()));
    // The saver is stopped and joined before the Effect is destroyed, since it uses e by
    // reference; a still-joinable std::thread would call std::terminate when destroyed.
    done = true;
    saver.join();
}

TEST(Vst2HostMisuse, ChunkInReadOnlyMemoryLoadsUnwritten) {
    const std::vector<uint8_t> chunk = chunkWithExtensionRecords({"vstuid", "vendor"});
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // The 156-byte chunk must fit in the single page that is mapped and protected.
    ASSERT_LE(chunk.size(), page);
    void* memory = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    std::memcpy(memory, chunk.data(), chunk.size());
    // The page is made read-only only after the copy, so any write into the chunk during the load
    // faults and ends the test.
    ASSERT_EQ(mprotect(memory, page, PROT_READ), 0);
    {
        // The inner scope closes the effect before the page is unmapped.
        Effect e(createToolkitPlugin);
        EXPECT_EQ(e.call(effSetChunk, 0, VstIntPtr(chunk.size()), memory), 0);
        // The bytes, including the 0xEE answer room, must be unchanged after the load.
        EXPECT_EQ(std::memcmp(memory, chunk.data(), chunk.size()), 0);
    }
    munmap(memory, page);
}

}  // namespace
