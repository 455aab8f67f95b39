// A block that carries more events than the instrument queues in one block,
// played through every interface of the built library: the notes of the block
// still act where the host put them, so the audio is the audio of the same
// score without the flood, and a released note falls silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hosting/HostDriver.h"

namespace {

constexpr int kFrames = 512;
constexpr double kRate = 44100.0;
constexpr int kBlocks = 200;  // 2.3 s: long enough for a released note to die away

MidiEvent midi(int offset, int status, int data1, int data2) {
    MidiEvent e;
    std::memset(&e, 0, sizeof e);
    e.frameOffset = offset;
    e.status = uint8_t(status);
    e.data1 = uint8_t(data1);
    e.data2 = uint8_t(data2);
    return e;
}

// count changes of controllers that leave the piano's sound alone (0-63 and
// 65-100 on every channel), each a new value for its controller, spread over
// the frames before until.
std::vector<MidiEvent> controllerFlood(int count, int until) {
    std::vector<MidiEvent> flood;
    for (int i = 0; i < count; ++i) {
        const int slot = i % 1600, pass = i / 1600;
        const int number = slot / 16 < 64 ? slot / 16 : slot / 16 + 1;
        flood.push_back(midi(i * until / count, 0xB0 | (slot % 16), number, 20 + 40 * pass + slot % 7));
    }
    return flood;
}

using Score = std::vector<std::vector<MidiEvent>>;

struct Case {
    const char* what;
    Score score;                // without the flood
    int floodedBlock;           // the block that also carries the flood
    int floodSize;
    int floodUntil;             // the flood's offsets lie before this frame
    bool endsSilent;
    // Through VST 3 an all-notes-off travels as a controller parameter, and
    // one that brings the value the parameter already has (0, as at the
    // start) sends nothing: there its notes sound on, flood or no flood.
    bool endsWithAllNotesOff = false;
};

std::vector<float> play(const std::string& interfaceName, const Score& score) {
    std::unique_ptr<HostDriver> driver = makeHostDriver(interfaceName);
    const std::string path = interfaceName == "vst3" ? ZELVANE_VST3_BUNDLE_PATH : ZELVANE_PLUGIN_PATH;
    std::string error;
    EXPECT_TRUE(driver && driver->open(path, kRate, kFrames, error)) << interfaceName << ": " << error;
    if (!driver) return {};
    std::vector<float> out, left(kFrames), right(kFrames);
    for (int block = 0; block < kBlocks; ++block) {
        const std::vector<MidiEvent> none;
        const std::vector<MidiEvent>& events = block < int(score.size()) ? score[size_t(block)] : none;
        driver->render(events.data(), int(events.size()), left.data(), right.data(), kFrames);
        for (int k = 0; k < kFrames; ++k) {
            out.push_back(left[size_t(k)]);
            out.push_back(right[size_t(k)]);
        }
    }
    driver->close();
    return out;
}

float peakOf(const std::vector<float>& samples, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t i = from; i < to && i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

class EventFlood : public testing::TestWithParam<const char*> {};

TEST_P(EventFlood, NotesOfAFloodedBlockActWhereTheHostPutThem) {
    const Case cases[] = {
        {"a note-off after 2,400 controller points", {{midi(0, 0x90, 60, 100)}, {midi(500, 0x80, 60, 0)}}, 1, 2400,
         500, true},
        {"a chord after 2,100 controller changes",
         {{}, {midi(450, 0x90, 48, 100), midi(450, 0x90, 55, 90), midi(450, 0x90, 64, 80), midi(451, 0x91, 67, 70)}},
         1, 2100, 400, false},
        {"a note-off after 5,000 controller points", {{midi(0, 0x90, 60, 100)}, {midi(500, 0x80, 60, 0)}}, 1, 5000,
         500, true},
        {"a pedal release and an all-notes-off after 2,300 controller points",
         {{midi(0, 0xB0, 64, 127), midi(0, 0x90, 60, 100), midi(1, 0x80, 60, 0), midi(2, 0x92, 40, 100)},
          {midi(480, 0xB0, 64, 0), midi(490, 0xB2, 123, 0)}},
         1, 2300, 480, true, true},
    };
    const std::string interfaceName = GetParam();
    for (const Case& c : cases) {
        Score flooded = c.score;
        std::vector<MidiEvent>& block = flooded[size_t(c.floodedBlock)];
        std::vector<MidiEvent> flood = controllerFlood(c.floodSize, c.floodUntil);
        block.insert(block.begin(), flood.begin(), flood.end());

        const std::vector<float> expected = play(interfaceName, c.score);
        const std::vector<float> heard = play(interfaceName, flooded);
        ASSERT_EQ(heard.size(), expected.size()) << c.what;
        size_t differing = 0;
        for (size_t i = 0; i < heard.size(); ++i) differing += heard[i] != expected[i];
        EXPECT_EQ(differing, 0u) << c.what;
        if (ZELVANE_EXPECT_SOUND) {
            const size_t floodedFrom = size_t(c.floodedBlock) * kFrames * 2;
            EXPECT_GT(peakOf(heard, 0, heard.size()), 0.01f) << c.what << ": the score is heard";
            if (c.endsSilent && !(c.endsWithAllNotesOff && interfaceName == "vst3"))
                EXPECT_LT(peakOf(heard, heard.size() - kFrames * 2 * 20, heard.size()), 1e-5f) << c.what;
            else
                EXPECT_GT(peakOf(heard, floodedFrom, floodedFrom + kFrames * 4), 0.01f) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, EventFlood, testing::Values("direct", "vst3", "vst2", "au"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
