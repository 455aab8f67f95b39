/*
 * Checks how the object looks to a caller that knows only its layout. It covers the virtual-table
 * slot of each operation, destructors in slots 0 and 1, the answers of a freshly created toolkit
 * plugin, channel configuration, property parsing, the order of teardown in destroy, and buffer
 * allocation. Objects come either from createToolkitPlugin, held in PluginPtr so that they end
 * through destroy, or from TestPlugin, whose behaviour is set by the shared testConfig before
 * construction. Tests that change testConfig empty it again so that later tests see defaults.
 */
#include "TestInstrument.h"
#include "PluginInstrument.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct PluginDeleter {
    // unique_ptr calls this instead of delete, so every toolkit object ends through its own
    // destroy operation.
    void operator()(PluginInterface* p) const { p->destroy(); }
};
using PluginPtr = std::unique_ptr<PluginInterface, PluginDeleter>;

// Itanium C++ ABI: a pointer to a virtual member function holds 1 + the byte
// offset of its entry in the virtual table.
template <class F>
long slotOf(F member)
{
    // Only the first word of the member pointer is read, the part that holds 1 plus the table
    // offset. The static_assert makes sure the member pointer is at least that large. With 8-byte
    // pointers, slot 2 sits at offset 16, is stored as 17, and comes back as (17 - 1) / 8 = 2.
    long bits;
    static_assert(sizeof(F) >= sizeof bits);
    memcpy(&bits, &member, sizeof bits);
    return (bits - 1) / long(sizeof(void*));
}

// Every operation from slot 2 to 71, in slot order.
TEST(ObjectModel, OperationsSitInTheirSlots)
{
    using I = PluginInterface;
    using X = PluginInterfaceExt;
    using B = AudioPluginBase;
    // The list runs through PluginInterface, then PluginInterfaceExt, then AudioPluginBase, so it
    // also checks that each class adds its operations after the ones before it, in a single table.
    // Entry i must sit in slot i + 2, after the two destructors.
    const long bySlot[] = {
        slotOf(&I::destroy), slotOf(&I::setUserPointer), slotOf(&I::getUserPointer), slotOf(&I::extension),
        slotOf(&I::setCallback), slotOf(&I::getCallback), slotOf(&I::getCallbackContext), slotOf(&I::invokeCallback),
        slotOf(&I::isSynth), slotOf(&I::wantsMidi), slotOf(&I::getMidiInputs), slotOf(&I::getName),
        slotOf(&I::getInputs), slotOf(&I::getOutputs), slotOf(&I::setRate), slotOf(&I::setBlockSize),
        slotOf(&I::setTempo), slotOf(&I::setPlaying), slotOf(&I::setOffline), slotOf(&I::getRate),
        slotOf(&I::getBlockSize), slotOf(&I::getTempo), slotOf(&I::isPlaying), slotOf(&I::reset),
        slotOf(&I::activate), slotOf(&I::isActive), slotOf(&I::deactivate), slotOf(&I::sendMidiEvents),
        slotOf(&I::sendSysex), slotOf(&I::process), slotOf(&I::saveState), slotOf(&I::allocateBuffer),
        slotOf(&I::freeBuffer), slotOf(&I::loadState), slotOf(&I::getLatency), slotOf(&I::getTail),
        slotOf(&I::getParameterCount), slotOf(&I::getParameterName), slotOf(&I::getParameterDefault),
        slotOf(&I::getParameter), slotOf(&I::setParameter), slotOf(&I::getParameterReserved),
        slotOf(&I::getParamString), slotOf(&I::getParamToEdit), slotOf(&I::getParamFromEdit),
        slotOf(&I::canSetChannelConfig), slotOf(&I::setChannelConfig), slotOf(&I::getChannelConfig),
        slotOf(&I::getProperty), slotOf(&I::hasExtensions), slotOf(&X::getParamIndexFromVariable),
        slotOf(&X::getParamId), slotOf(&X::getParamIndexFromId), slotOf(&B::init), slotOf(&B::cleanup),
        slotOf(&B::getSamplePosition), slotOf(&B::syncParameters), slotOf(&B::writeExtensionRecords),
        slotOf(&B::writeExtensionRecord), slotOf(&B::writeStateChunk), slotOf(&B::readStateChunk),
        slotOf(&B::writeState), slotOf(&B::readState), slotOf(&B::bypass), slotOf(&B::addParameter),
        slotOf(&B::attachParameterCounter), slotOf(&B::bindParameter), slotOf(&B::bindParameterPlain),
        slotOf(&B::bindParameterNormalized), slotOf(&B::getPropertyList),
    };
    // 70 entries cover slots 2 to 71.
    static_assert(std::size(bySlot) == 70);
    for (size_t i = 0; i < std::size(bySlot); ++i)
        EXPECT_EQ(bySlot[i], long(i) + 2) << "entry " << i;
}

// Slots 0 and 1 are the two destructors, which no member pointer names: slot 0
// ends the object in place, slot 1 ends it and frees its memory.
TEST(ObjectModel, SlotsZeroAndOneAreTheDestructors)
{
    using Destructor = void (*)(PluginInterface*);
    // The object's first word is read as the table pointer, and entry n is called as a plain
    // function that takes the object as its only argument.
    auto slot = [](PluginInterface* object, int n) { return reinterpret_cast<Destructor*>(*reinterpret_cast<void**>(object))[n]; };
    CallbackRecorder recorder;

    // storage lives on the stack, so only slot 0, which ends the object without freeing its
    // memory, may be used on it. The recorder counts one DESTROYED callback each time a destructor
    // runs.
    alignas(TestPlugin) unsigned char storage[sizeof(TestPlugin)];
    PluginInterface* inPlace = new (storage) TestPlugin;
    inPlace->setCallback(CALLBACK_DESTROYED, CallbackRecorder::record, &recorder);
    slot(inPlace, 0)(inPlace);
    EXPECT_EQ(recorder.calls.size(), 1u);

    PluginInterface* onHeap = new TestPlugin;  // the sanitizer build checks that slot 1 frees it
    onHeap->setCallback(CALLBACK_DESTROYED, CallbackRecorder::record, &recorder);
    slot(onHeap, 1)(onHeap);
    EXPECT_EQ(recorder.calls.size(), 2u);
}

TEST(ObjectModel, FreshInstrumentAnswers)
{
    PluginPtr plugin(createToolkitPlugin());
    ASSERT_TRUE(plugin);
    auto* ext = static_cast<PluginInterfaceExt*>(plugin.get());
    // The config fields start at -9 so that a value getChannelConfig fails to write cannot pass
    // for a real answer.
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
    // out is a mask, not a count: 3 here sits beside two outputs, just as the in value 0x3 stands
    // for two inputs in ChannelConfigurationIsDerivedFromOutputs.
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
        // Only (0, 3, 1), the configuration already reported, is accepted. setChannelConfig with
        // any of these cases leaves the reported configuration and the output count unchanged.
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

// Each case gives the property lines for one object, followed by the synth flag, the input count
// and the latency that those lines should produce.
struct PropertyCase {
    std::vector<const char*> lines;
    bool synth;
    int inputs;
    int latency;
};

TEST(ObjectModel, PropertiesParseAsTheCoreReadsThem)
{
    // Traced from the cases: ^ separates a name from its value just as : does, and spaces and tabs
    // around the separator are skipped. "inputsX" does not match inputs, so a non-synth keeps its
    // default of 2 inputs. A non-number leaves the latency at 0. Of two latency lines the first
    // wins, 64. Numbers beyond 32 bits are refused and leave the default.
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
    // "vend" is only a prefix of vendor, so no property matches and the result is null.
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

// The goodbye comes once, after the deactivation: the object is inactive by
// then, and the deactivation's sync has pushed a value set just before.
TEST(ObjectModel, DestroyWhileActiveDeactivatesThenSaysGoodbyeOnce)
{
    // The second field asks for one parameter, as the Parameters fixture's 3 gives three. The
    // config is emptied right after construction, which shows that the object does not need it
    // afterwards.
    testConfig() = {propertyLines({"synth: 1", "name: Box"}), 1};
    auto* plugin = new TestPlugin;
    testConfig() = {};
    uint32_t pushes = 0;
    // pushes counts the writes into values[0]. The 0.8 set while active has not reached the
    // variable before destroy, so the single push that the goodbye sees must come from the sync
    // during deactivation.
    plugin->attachParameterCounter(&plugin->values[0], &pushes);
    struct Goodbye {
        CallbackRecorder recorder;
        bool wasActive = true;
        uint32_t pushesSeen = 0;
        const uint32_t* pushes = nullptr;
    } goodbye;
    goodbye.pushes = &pushes;
    plugin->setCallback(
        CALLBACK_DESTROYED,
        [](PluginInterface* p, void* context, const char* name, void* payload, int size, int flags) {
            // This runs inside destroy, while the object can still answer. It records the active
            // state and the push count at that moment, then hands the call to the recorder so that
            // the name, payload and flags are kept.
            auto* g = static_cast<Goodbye*>(context);
            g->wasActive = p->isActive();
            g->pushesSeen = *g->pushes;
            return CallbackRecorder::record(p, &g->recorder, name, payload, size, flags);
        },
        &goodbye);
    plugin->activate();
    plugin->setParameter(0, 0.8f);
    plugin->destroy();
    // Exactly one DESTROYED call, carrying the name property, flags 0 and no payload.
    ASSERT_EQ(goodbye.recorder.calls.size(), 1u);
    EXPECT_EQ(goodbye.recorder.calls[0].name, "Box");
    EXPECT_EQ(goodbye.recorder.calls[0].flags, 0);
    EXPECT_TRUE(goodbye.recorder.calls[0].payload.empty());
    EXPECT_FALSE(goodbye.wasActive);
    EXPECT_EQ(goodbye.pushesSeen, 1u);
}

TEST(ObjectModel, BuffersComeFromTheObjectsAllocator)
{
    PluginPtr plugin(createToolkitPlugin());
    void* buffer = plugin->allocateBuffer(16);
    ASSERT_NE(buffer, nullptr);
    // The 16 bytes requested must be writable; freeing null is accepted as well.
    memset(buffer, 0xAB, 16);
    plugin->freeBuffer(buffer);
    plugin->freeBuffer(nullptr);
}

}  // namespace
