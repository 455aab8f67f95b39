/*
 * Defines the globals the fixture resets, the text converters, the Instance and Block helpers, and
 * createToolkitPlugin, through which the plugin under test obtains its toolkit: here a FakeToolkit
 * recording into gLog.
 */
#include "Vst3TestSupport.h"

namespace vst3test {

FakeConfig gConfig;
FakeLog gLog;
// Points at the last fake made, so a test can change its config while the instance runs.
FakeToolkit* gFake = nullptr;
bool gCreateFails = false;

const TUID kClassId = {0x3F,       (char)0x8C, 0x2A,       0x61, (char)0x9D, 0x4E, 0x47,       (char)0xB0,
                       (char)0xA1, (char)0xC5, (char)0xE2, 0x7D, 0x6B,       0x0F, (char)0x94, (char)0xC3};

std::u16string u16(const char* text) {
    std::u16string s;
    while (*text) s.push_back(static_cast<char16_t>(*text++));
    return s;
}

// Keeps the low byte of each character, so only ASCII text survives.
std::string narrow(const char16_t* text) {
    std::string s;
    while (*text) s.push_back(static_cast<char>(*text++));
    return s;
}

// Every interface is queried from the one component object; with initialize false it never sees
// initialize or a component handler.
Instance::Instance(bool initialize) {
    IPluginFactory* factory = GetPluginFactory();
    void* obj = nullptr;
    EXPECT_EQ(factory->createInstance(kClassId, IComponent::iid.toTUID(), &obj), kResultOk);
    factory->release();
    component = static_cast<IComponent*>(obj);
    EXPECT_EQ(component->queryInterface(IAudioProcessor::iid.toTUID(), &obj), kResultOk);
    processor = static_cast<IAudioProcessor*>(obj);
    EXPECT_EQ(component->queryInterface(IEditController::iid.toTUID(), &obj), kResultOk);
    controller = static_cast<IEditController*>(obj);
    EXPECT_EQ(component->queryInterface(IMidiMapping::iid.toTUID(), &obj), kResultOk);
    mapping = static_cast<IMidiMapping*>(obj);
    if (initialize) {
        EXPECT_EQ(component->initialize(&context), kResultOk);
        EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
    }
}

// Terminates controller before component, then releases each reference taken in the constructor.
Instance::~Instance() {
    controller->terminate();
    component->terminate();
    mapping->release();
    controller->release();
    processor->release();
    component->release();
}

// Samples start at -1 so a frame left unwritten stands out; pointers stay valid only while
// channels is not resized.
Block::Block(int frames, int outputChannels) : channels(outputChannels, std::vector<float>(frames, -1.0f)) {
    for (auto& c : channels) pointers.push_back(c.data());
    std::memset(&data, 0, sizeof data);
    std::memset(&outputBus, 0, sizeof outputBus);
    std::memset(&context, 0, sizeof context);
    outputBus.numChannels = outputChannels;
    outputBus.channelBuffers32 = pointers.data();
    data.numSamples = frames;
    data.numOutputs = 1;
    data.outputs = &outputBus;
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;
}

}  // namespace vst3test

using namespace vst3test;

extern "C" PluginInterface* createToolkitPlugin() {
    if (gCreateFails) return nullptr;
    gFake = new FakeToolkit(gLog, gConfig);
    return gFake;
}
