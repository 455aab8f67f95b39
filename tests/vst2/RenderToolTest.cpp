// The render tool plays the demo piece through the VST 2.4 entry; the audio
// equals the toolkit's direct path sample for sample.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the render tool once for each interface on the demo MIDI file at 48000 Hz with 512-sample
// blocks. It then reads the WAV file the tool wrote back through libsndfile as interleaved floats.
// The test compares the two renders sample for sample.
std::vector<float> renderDemo(const std::string& interfaceName) {
    // Each interface writes its own file in the test directory, so the two renders never overwrite
    // each other.
    const std::string out = std::string(ZELVANE_TEST_DIR) + "/vst2-demo-" + interfaceName + ".wav";
    const std::string command = std::string(ZELVANE_RENDER_TOOL) + " --interface " + interfaceName +
                                " --rate 48000 --block 512 " + ZELVANE_DEMO_MIDI + " " + out + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    SF_INFO info{};
    SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
    // A missing or unreadable file yields an empty vector, which the test catches through the
    // direct render.
    if (!file) return {};
    // Frames times channels, because sf_readf_float fills whole interleaved frames.
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

TEST(Vst2RenderTool, PlaysTheDemoAsTheDirectPathDoes) {
    const std::vector<float> vst2 = renderDemo("vst2");
    const std::vector<float> direct = renderDemo("direct");
    // Without this check, two failed renders would compare equal as empty vectors.
    ASSERT_FALSE(direct.empty());
    ASSERT_EQ(vst2.size(), direct.size());
    // The comparison is exact float equality, with no tolerance.
    for (size_t i = 0; i < vst2.size(); ++i) ASSERT_EQ(vst2[i], direct[i]) << "sample " << i;
}

}  // namespace
