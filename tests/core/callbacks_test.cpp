/*
 * Tests how the plug-in frame stores and dispatches host callbacks, and how it screens extension
 * calls. Callbacks set at ids 1, 10001 and 10015 are kept, while 16, 9999 and -1 are ignored, and
 * empty or out-of-range slots answer 0. Extension calls with a non-empty buffer but neither
 * EXT_READ nor EXT_WRITE get a warning on stderr and receive a null buffer. The toolkit instrument
 * writes its id and vendor only into buffers large enough to hold them.
 */
#include "TestInstrument.h"
#include "PluginInstrument.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The two callbacks return different values so invokeCallback shows which one answered.
int answerOne(PluginInterface*, void*, const char*, void*, int, int)
{
    return 1;
}

int answerTwo(PluginInterface*, void*, const char*, void*, int, int)
{
    return 2;
}

TEST(Callbacks, TwoBanksOfSixteenAndNothingElse)
{
    TestPlugin plugin;
    int contextOne = 0, contextTwo = 0;
    plugin.setCallback(1, answerOne, &contextOne);
    plugin.setCallback(10001, answerTwo, &contextTwo);
    // Ids outside the two banks, including a negative one, must not be stored.
    plugin.setCallback(16, answerOne, nullptr);
    plugin.setCallback(9999, answerOne, nullptr);
    plugin.setCallback(-1, answerOne, nullptr);
    plugin.setCallback(10015, answerTwo, nullptr);

    EXPECT_EQ(plugin.getCallback(1), answerOne);
    EXPECT_EQ(plugin.getCallbackContext(1), &contextOne);
    EXPECT_EQ(plugin.getCallback(10001), answerTwo);
    EXPECT_EQ(plugin.getCallbackContext(10001), &contextTwo);
    EXPECT_EQ(plugin.getCallback(16), nullptr);
    EXPECT_EQ(plugin.getCallback(9999), nullptr);
    // 10015 is the last slot of the upper bank; answerTwo's 2 comes back through invokeCallback.
    EXPECT_EQ(plugin.invokeCallback(10015, nullptr, nullptr, 0, 0), 2);
    EXPECT_EQ(plugin.invokeCallback(16, nullptr, nullptr, 0, 0), 0);
    // An empty slot answers 0, the same as an out-of-range id.
    EXPECT_EQ(plugin.invokeCallback(3, nullptr, nullptr, 0, 0), 0);

    // Setting nullptr clears the slot, so it answers 0 again.
    plugin.setCallback(1, nullptr, nullptr);
    EXPECT_EQ(plugin.invokeCallback(1, nullptr, nullptr, 0, 0), 0);
}

TEST(Extensions, ABufferWithoutReadOrWriteFlagsIsWarnedAboutAndWithheld)
{
    TestPlugin plugin;
    // Starts non-null so the first case can show that a null buffer was passed on.
    void* seenBuffer = reinterpret_cast<void*>(1);
    plugin.onExtension = [&](const char*, void* buffer, int, int) {
        seenBuffer = buffer;
        return 0;
    };
    char buffer[4];
    const struct {
        const char* name;
        void* buffer;
        int size;
        int flags;
        const char* warning;
        bool bufferPassed;
    } cases[] = {
        {"meter", buffer, 4, 0, "Warning: extension 'meter' called with a non-empty buffer and no EXT_READ/WRITE flag hints.\n", false},
        {nullptr, nullptr, 4, 0, "Warning: extension '<null>' called with a non-empty buffer and no EXT_READ/WRITE flag hints.\n", false},
        {"meter", nullptr, 0, 0, "", false},
        {"meter", buffer, 4, EXT_READ, "", true},
        {"meter", buffer, 4, EXT_WRITE, "", true},
    };
    for (auto c : cases) {
        testing::internal::CaptureStderr();
        // The frame returns whatever onExtension returns, which is 0 here.
        EXPECT_EQ(plugin.extension(c.name, c.buffer, c.size, c.flags), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_EQ(seenBuffer != nullptr, c.bufferPassed);
    }
}

TEST(Extensions, InstrumentAnswersItsIdAndVendorIntoBigEnoughBuffers)
{
    PluginInterface* plugin = createToolkitPlugin();
    uint32_t id = 0;
    EXPECT_EQ(plugin->extension("vstuid", &id, 4, EXT_WRITE), 1);
    EXPECT_EQ(memcmp(&id, "ZQ7K", 4), 0);
    char vendor[64] = {};
    EXPECT_EQ(plugin->extension("vendor", vendor, sizeof vendor, EXT_WRITE), 1);
    EXPECT_STREQ(vendor, "Zelvane");

    // Too small or absent buffers get nothing written and no answer.
    char small[4] = {'x', 'x', 'x', 'x'};
    // "Zelvane" needs eight bytes with its terminator, so a four-byte buffer is refused and left
    // untouched.
    EXPECT_EQ(plugin->extension("vendor", small, 4, EXT_WRITE), 0);
    EXPECT_EQ(memcmp(small, "xxxx", 4), 0);
    uint16_t half = 0xBEEF;
    EXPECT_EQ(plugin->extension("vstuid", &half, 2, EXT_WRITE), 0);
    EXPECT_EQ(half, 0xBEEF);
    EXPECT_EQ(plugin->extension("vstuid", nullptr, 4, EXT_WRITE), 0);
    EXPECT_EQ(plugin->extension("vendor", nullptr, 0, EXT_WRITE), 0);
    for (const char* name : {"hasCustomGui", "meter", "custom", "graph", "keyboard", "registerSquirrel"})
        EXPECT_EQ(plugin->extension(name, nullptr, 0, EXT_READ), 0);
    // The object comes from createToolkitPlugin and is released through destroy.
    plugin->destroy();
}

}  // namespace
