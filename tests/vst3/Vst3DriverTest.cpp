// The VST 3 path gives the same audio as the toolkit object driven directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/hosting/HostDriver.h"

namespace {

// Starts from a zeroed event so that fields not set here stay 0. The casts keep only the low byte
// of each value.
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
// Each of the seven score blocks is kFrames long, so each render yields 7 × 256 × 2 = 3584
// interleaved samples.
constexpr int kFrames = 256;
constexpr double kRate = 44100.0;

// Left and right are interleaved sample by sample. If no driver is found, the result is empty,
// which the comparison test catches with its emptiness check.
std::vector<float> render(const char* interfaceName, const char* path) {
    std::unique_ptr<HostDriver> driver = makeHostDriver(interfaceName);
    EXPECT_NE(driver, nullptr) << interfaceName;
    if (!driver) return {};
    std::string error;
    EXPECT_TRUE(driver->open(path, kRate, kFrames, error)) << error;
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
    std::vector<float> direct = render("direct", ZELVANE_PLUGIN_PATH);
    std::vector<float> vst3 = render("vst3", ZELVANE_VST3_BUNDLE_PATH);
    ASSERT_EQ(direct.size(), vst3.size());
    ASSERT_FALSE(direct.empty());
    size_t differing = 0;
    // Samples are compared with exact float equality, so any rounding difference between the two
    // paths counts.
    for (size_t i = 0; i < direct.size(); ++i) differing += direct[i] != vst3[i];
    EXPECT_EQ(differing, 0u);
    float peak = 0.0f;
    for (float v : vst3) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 1e-3f);  // the score is heard, so the comparison means something
}

TEST(Vst3Driver, RefusesWhatIsNotABundle) {
    std::unique_ptr<HostDriver> driver = makeHostDriver("vst3");
    std::string error;
    // A path that is not a bundle must fail and fill in the error text. close is still called
    // after the failed open.
    EXPECT_FALSE(driver->open("/nonexistent/Nothing.vst3", kRate, kFrames, error));
    EXPECT_FALSE(error.empty());
    driver->close();
}

}  // namespace
