/*
 * Renders the same demo MIDI file twice with the external render tool, once through the audio unit
 * and once directly, at 44100 Hz in 256-frame blocks. It then reads both WAV files back with
 * libsndfile and requires them to be equal sample for sample.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<float> readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // A file that cannot be opened yields an empty vector, and the caller's emptiness and size
    // checks turn that into a failure.
    if (!file) return {};
    std::vector<float> samples(size_t(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

std::vector<float> render(const std::string& interfaceName) {
    const std::string out = std::string(ZELVANE_TEST_DIR) + "/demo-" + interfaceName + ".wav";
    const std::string command = std::string(ZELVANE_RENDER_TOOL) + " --interface " + interfaceName +
                                " --rate 44100 --block 256 " + ZELVANE_DEMO_MIDI + " " + out + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readWav(out);
}

TEST(RenderTool, PlaysTheDemoThroughTheAudioUnitAsDirectly) {
    const std::vector<float> au = render("au");
    const std::vector<float> direct = render("direct");
    ASSERT_FALSE(direct.empty());
    ASSERT_EQ(au.size(), direct.size());
    for (size_t i = 0; i < au.size(); ++i) ASSERT_EQ(au[i], direct[i]) << "sample " << i;
}

}  // namespace
