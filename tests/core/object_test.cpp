#include "TestInstrument.h"
#include "PluginInstrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct PluginDeleter {
    void operator()(PluginInterface* p) const { p->destroy(); }
};
using PluginPtr = std::unique_ptr<PluginInterface, PluginDeleter>;

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte
// offset of its entry in the virtual table.
template <class F>
long slotOf(F member)
{
    long bits;
    static_assert(sizeof(F) >= sizeof bits);
    memcpy(&bits, &member, sizeof bits);
    return (bits - 1) / long(sizeof(void*));
}

TEST(ObjectModel, OperationsSitInTheirSlots)
{
    const std::pair<long, long> slots[] = {
        {slotOf(&PluginInterface::destroy), 2},
        {slotOf(&PluginInterface::setUserPointer), 3},
        {slotOf(&PluginInterface::extension), 5},
        {slotOf(&PluginInterface::setCallback), 6},
        {slotOf(&PluginInterface::invokeCallback), 9},
        {slotOf(&PluginInterface::isSynth), 10},
        {slotOf(&PluginInterface::getOutputs), 15},
        {slotOf(&PluginInterface::setRate), 16},
        {slotOf(&PluginInterface::setOffline), 20},
        {slotOf(&PluginInterface::getRate), 21},
        {slotOf(&PluginInterface::reset), 25},
        {slotOf(&PluginInterface::activate), 26},
        {slotOf(&PluginInterface::deactivate), 28},
        {slotOf(&PluginInterface::sendMidiEvents), 29},
        {slotOf(&PluginInterface::process), 31},
        {slotOf(&PluginInterface::saveState), 32},
        {slotOf(&PluginInterface::loadState), 35},
        {slotOf(&PluginInterface::getTail), 37},
        {slotOf(&PluginInterface::getParameterCount), 38},
        {slotOf(&PluginInterface::setParameter), 42},
        {slotOf(&PluginInterface::getParamFromEdit), 46},
        {slotOf(&PluginInterface::canSetChannelConfig), 47},
        {slotOf(&PluginInterface::getChannelConfig), 49},
        {slotOf(&PluginInterface::getProperty), 50},
        {slotOf(&PluginInterface::hasExtensions), 51},
        {slotOf(&PluginInterfaceExt::getParamIndexFromVariable), 52},
        {slotOf(&PluginInterfaceExt::getParamIndexFromId), 54},
        {slotOf(&AudioPluginBase::init), 55},
        {slotOf(&AudioPluginBase::cleanup), 56},
        {slotOf(&AudioPluginBase::getSamplePosition), 57},
        {slotOf(&AudioPluginBase::syncParameters), 58},
        {slotOf(&AudioPluginBase::writeExtensionRecords), 59},
        {slotOf(&AudioPluginBase::writeExtensionRecord), 60},
        {slotOf(&AudioPluginBase::writeStateChunk), 61},
        {slotOf(&AudioPluginBase::readStateChunk), 62},
        {slotOf(&AudioPluginBase::writeState), 63},
        {slotOf(&AudioPluginBase::readState), 64},
        {slotOf(&AudioPluginBase::bypass), 65},
        {slotOf(&AudioPluginBase::addParameter), 66},
        {slotOf(&AudioPluginBase::bindParameter), 68},
        {slotOf(&AudioPluginBase::bindParameterNormalized), 70},
        {slotOf(&AudioPluginBase::getPropertyList), 71},
    };
    for (auto [actual, expected] : slots)
        EXPECT_EQ(actual, expected);
}

TEST(ObjectModel, FreshInstrumentAnswers)
{
    PluginPtr plugin(createToolkitPlugin());
    ASSERT_TRUE(plugin);
    auto* ext = static_cast<PluginInterfaceExt*>(plugin.get());
    int in = -9, out = -9, buses = -9;
    plugin->getChannelConfig(&in, &out, &buses);
    EXPECT_STREQ(plugin->getName(), "Zelvane E-Piano Module");
    EXPECT_TRUE(plugin->isSynth());
    EXPECT_EQ(plugin->getMidiInputs(), 1);
    EXPECT_TRUE(plugin->wantsMidi());
    EXPECT_EQ(plugin->getInputs(), 0);
    EXPECT_EQ(plugin->getOutputs(), 2);
    EXPECT_EQ(plugin->getLatency(), 0);
    EXPECT_EQ(plugin->getTail(), 0);
    EXPECT_EQ(plugin->getRate(), 44100.0f);
    EXPECT_EQ(plugin->getBlockSize(), 512);
    EXPECT_EQ(plugin->getTempo(), 120.0);
    EXPECT_FALSE(plugin->isActive());
    EXPECT_EQ(plugin->getParameterCount(), 0);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(buses, 1);
    EXPECT_EQ(plugin->getUserPointer(), nullptr);
    EXPECT_EQ(static_cast<AudioPluginBase*>(ext)->getSamplePosition(), 0);
    EXPECT_TRUE(plugin->hasExtensions());
    EXPECT_EQ(plugin->getParameterName(0), nullptr);
    EXPECT_EQ(plugin->getParameter(0), 0.0f);
    EXPECT_EQ(plugin->getParamFromEdit(0, "1"), -1.0f);
    EXPECT_EQ(ext->getParamIndexFromId("anything"), -1);
    plugin->getChannelConfig(nullptr, nullptr, nullptr);  // null pointers are skipped
}

TEST(ObjectModel, OnlyTheCurrentChannelConfigurationIsAccepted)
{
    PluginPtr plugin(createToolkitPlugin());
    const struct {
        int in, out, buses;
        bool accepted;
    } cases[] = {{0, 3, 1, true}, {0, 4, 1, false}, {3, 3, 1, false}, {0, 3, 2, false}};
    for (auto c : cases) {
        EXPECT_EQ(plugin->canSetChannelConfig(c.in, c.out, c.buses), c.accepted);
        plugin->setChannelConfig(c.in, c.out, c.buses);
        int in, out, buses;
        plugin->getChannelConfig(&in, &out, &buses);
        EXPECT_EQ(in, 0);
        EXPECT_EQ(out, 3);
        EXPECT_EQ(buses, 1);
        EXPECT_EQ(plugin->getOutputs(), 2);
    }
}

struct PropertyCase {
    std::vector<const char*> lines;
    bool synth;
    int inputs;
    int latency;
};

TEST(ObjectModel, PropertiesParseAsTheCoreReadsThem)
{
    const PropertyCase cases[] = {
        {{"synth: yes"}, true, 0, 0},
        {{"synth: no"}, false, 2, 0},
        {{"synth^1"}, true, 0, 0},
        {{"synth \t:\ttrue"}, true, 0, 0},
        {{"inputs:   4"}, false, 4, 0},
        {{"inputsX: 4"}, false, 2, 0},
        {{"latency: soon"}, false, 2, 0},
        {{"latency:64", "latency:32"}, false, 2, 64},
        {{"latency: 99999999999"}, false, 2, 0},
        {{"inputs: 4294967300"}, false, 2, 0},
    };
    for (const auto& c : cases) {
        testConfig() = {};
        for (const char* line : c.lines)
            testConfig().properties += std::string(line) + '\0';
        TestPlugin plugin;
        EXPECT_EQ(plugin.isSynth(), c.synth) << c.lines[0];
        EXPECT_EQ(plugin.getInputs(), c.inputs) << c.lines[0];
        EXPECT_EQ(plugin.getLatency(), c.latency) << c.lines[0];
    }
    testConfig() = {};
}

TEST(ObjectModel, ValueIsThePropertyTextNotACopy)
{
    testConfig() = {propertyLines({"name: Box", "vendor^Somebody"})};
    TestPlugin plugin;
    EXPECT_STREQ(plugin.getName(), "Box");
    EXPECT_STREQ(plugin.getProperty("vendor"), "Somebody");
    EXPECT_EQ(plugin.getProperty("vend"), nullptr);
    testConfig() = {};
}

TEST(ObjectModel, ChannelConfigurationIsDerivedFromOutputs)
{
    const struct {
        const char* outputs;
        int mask, buses;
    } cases[] = {{"outputs: 3", 0x4, 3}, {"outputs: 6", 0x3, 3}, {"outputs: 0", 0, 0}, {"outputs: 1", 0x4, 1}};
    for (auto c : cases) {
        testConfig() = {propertyLines({c.outputs})};
        TestPlugin plugin;
        int in, out, buses;
        plugin.getChannelConfig(&in, &out, &buses);
        EXPECT_EQ(in, 0x3) << c.outputs;  // not a synth: two inputs
        EXPECT_EQ(out, c.mask) << c.outputs;
        EXPECT_EQ(buses, c.buses) << c.outputs;
        EXPECT_STREQ(plugin.getName(), "Audio Plugin");
    }
    testConfig() = {};
}

TEST(ObjectModel, DestroyWhileActiveDeactivatesAndSaysGoodbyeOnce)
{
    CallbackRecorder recorder;
    PluginInterface* plugin = createToolkitPlugin();
    plugin->setCallback(CALLBACK_DESTROYED, CallbackRecorder::record, &recorder);
    plugin->activate();
    plugin->destroy();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].name, "Zelvane E-Piano Module");
    EXPECT_EQ(recorder.calls[0].flags, 0);
    EXPECT_TRUE(recorder.calls[0].payload.empty());
}

TEST(ObjectModel, BuffersComeFromTheObjectsAllocator)
{
    PluginPtr plugin(createToolkitPlugin());
    void* buffer = plugin->allocateBuffer(16);
    ASSERT_NE(buffer, nullptr);
    memset(buffer, 0xAB, 16);
    plugin->freeBuffer(buffer);
    plugin->freeBuffer(nullptr);
}

}  // namespace
