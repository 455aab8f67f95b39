// Events around activation: before setActive(true) the toolkit renders nothing
// and hears nothing, so the notes a host plays meanwhile never sound as one
// chord once it activates.
#include "Vst3TestSupport.h"

namespace vst3test {
namespace {

TEST_F(Vst3Test, NothingPlaysBeforeActivation) {
    Instance instance;
    Block early(64);
    for (int key = 40; key < 80; ++key) {
        early.events.events.push_back(vst3host::EventList::noteOn(key - 40, static_cast<int16>(key), 1.0f));
        early.events.events.push_back(vst3host::EventList::noteOff(key - 39, static_cast<int16>(key)));
    }
    early.changes.add(7, 3, 0.5);
    ASSERT_EQ(instance.processor->process(early.data), kResultOk);
    for (const auto& channel : early.channels) EXPECT_EQ(channel, std::vector<float>(64, 0.0f));
    EXPECT_TRUE(gLog.blocks.empty());
    EXPECT_TRUE(gLog.queue.empty());

    ASSERT_EQ(instance.component->setActive(1), kResultOk);
    Block first(64);
    ASSERT_EQ(instance.processor->process(first.data), kResultOk);
    ASSERT_EQ(gLog.blocks.size(), 1u);
    EXPECT_TRUE(gLog.blocks[0].events.empty());
}

}  // namespace
}  // namespace vst3test
