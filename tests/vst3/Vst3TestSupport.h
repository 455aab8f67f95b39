// Shared set-up of the VST 3 tests: the fake toolkit behind createToolkitPlugin
// and one instance reached only through its interface pointers.
#pragma once

#include <gtest/gtest.h>

#include "FakeToolkit.h"
#include "tools/vst3host/Vst3HostObjects.h"
#include "vst3/Vst3Api.h"

extern "C" Steinberg::IPluginFactory* GetPluginFactory();

namespace vst3test {

using namespace Steinberg;
using namespace Steinberg::Vst;

// What the next createToolkitPlugin builds, and what it records.
extern FakeConfig gConfig;
extern FakeLog gLog;
extern FakeToolkit* gFake;
extern bool gCreateFails;

extern const TUID kClassId;

std::u16string u16(const char* text);
std::string narrow(const char16_t* text);

struct Instance {
    explicit Instance(bool initialize = true);
    ~Instance();

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IMidiMapping* mapping = nullptr;
    vst3host::HostContext context;
    vst3host::ComponentHandler handler;
};

// A fixture that resets the fake's configuration and log before each test.
class Vst3Test : public ::testing::Test {
protected:
    void SetUp() override {
        gConfig = FakeConfig();
        gLog = FakeLog();
        gFake = nullptr;
        gCreateFails = false;
    }
};

// One block through process with the given queues and events.
struct Block {
    explicit Block(int frames = 64, int outputChannels = 2);
    ProcessData data;
    AudioBusBuffers outputBus;
    std::vector<std::vector<float>> channels;
    std::vector<float*> pointers;
    vst3host::ParameterChanges changes;
    vst3host::EventList events;
    ProcessContext context;
};

}  // namespace vst3test
