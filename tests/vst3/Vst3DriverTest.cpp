// The VST 3 path gives the same audio as the toolkit object driven directly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tools/hosting/HostDriver.h"

std::unique_ptr<HostDriver> makeVst3Driver();

namespace {

MidiEvent midi(int offset, int status, int data1, int data2) {
    MidiEvent e{};
    e.frameOffset = offset;
    e.status = static_cast<uint8_t>(status);
    e.data1 = static_cast<uint8_t>(data1);
    e.data2 = static_cast<uint8_t>(data2);
    return e;
}

// Per block, events in frame order; controllers never share a frame with notes.
const std::vector<std::vector<MidiEvent>> kScore = {
    {midi(0, 0x90, 60, 100), midi(37, 0x90, 64, 80), midi(200, 0x90, 67, 127)},
    {midi(10, 0xB0, 64, 127), midi(90, 0x80, 60, 0)},
    {midi(5, 0x90, 72, 1), midi(128, 0x80, 64, 64), midi(129, 0xE0, 0, 80)},
    {},
    {midi(0, 0xB0, 64, 0), midi(1, 0x80, 67, 0), midi(255, 0x80, 72, 0)},
    {},
    {},
};
constexpr int kFrames = 256;
constexpr double kRate = 44100.0;

std::vector<float> renderDirect(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(library, nullptr) << dlerror();
    if (!library) return {};
    auto create = reinterpret_cast<PluginInterface* (*)()>(dlsym(library, "createToolkitPlugin"));
    PluginInterface* plugin = create();
    plugin->setBlockSize(kFrames);
    plugin->setRate(static_cast<float>(kRate));
    plugin->activate();
    std::vector<float> out;
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    int64_t position = 0;
    for (const auto& events : kScore) {
        for (const MidiEvent& e : events) plugin->sendMidiEvents(&e, 1);
        plugin->process(position, nullptr, outputs, 1, kFrames);
        position += kFrames;
        for (int i = 0; i < kFrames; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    plugin->destroy();
    dlclose(library);
    return out;
}

std::vector<float> renderVst3(const char* bundle) {
    std::unique_ptr<HostDriver> driver = makeVst3Driver();
    std::string error;
    EXPECT_TRUE(driver->open(bundle, kRate, kFrames, error)) << error;
    std::vector<float> out;
    std::vector<float> left(kFrames), right(kFrames);
    for (const auto& events : kScore) {
        driver->render(events.data(), static_cast<int>(events.size()), left.data(), right.data(), kFrames);
        for (int i = 0; i < kFrames; ++i) {
            out.push_back(left[i]);
            out.push_back(right[i]);
        }
    }
    driver->close();
    return out;
}

TEST(Vst3Driver, SameAudioAsTheDirectPath) {
    std::vector<float> direct = renderDirect(ZELVANE_PLUGIN_PATH);
    std::vector<float> vst3 = renderVst3(ZELVANE_VST3_BUNDLE_PATH);
    ASSERT_EQ(direct.size(), vst3.size());
    ASSERT_FALSE(direct.empty());
    size_t differing = 0;
    for (size_t i = 0; i < direct.size(); ++i) differing += direct[i] != vst3[i];
    EXPECT_EQ(differing, 0u);
    for (float v : vst3) ASSERT_FALSE(std::isnan(v));
}

TEST(Vst3Driver, RefusesWhatIsNotABundle) {
    std::unique_ptr<HostDriver> driver = makeVst3Driver();
    std::string error;
    EXPECT_FALSE(driver->open("/nonexistent/Nothing.vst3", kRate, kFrames, error));
    EXPECT_FALSE(error.empty());
    driver->close();
}

}  // namespace
