// Processing set-ups at sample rates the instrument does not serve are
// refused whole: the toolkit hears nothing, and activation keeps using the
// last set-up that was accepted.
#include <cmath>
#include <limits>

#include "Vst3TestSupport.h"

namespace vst3test {
namespace {

TEST_F(Vst3Test, SetupsAtUnservedRatesAreRefusedAndChangeNothing) {
    Instance instance;
    ProcessSetup served{kRealtime, kSample32, 256, 48000.0};
    ASSERT_EQ(instance.processor->setupProcessing(served), kResultOk);
    const double refused[] = {std::nan(""),  std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1e300, 0.0, -44100.0, 1.0, 7999.0,
                              768000.5, 1e7};
    for (double rate : refused) {
        gLog.calls.clear();
        ProcessSetup setup{kOffline, kSample32, 1024, rate};
        EXPECT_EQ(instance.processor->setupProcessing(setup), kResultFalse) << rate;
        EXPECT_TRUE(gLog.calls.empty()) << rate;
        EXPECT_EQ(gLog.offline, 0) << rate;
    }
    ASSERT_EQ(instance.component->setActive(1), kResultOk);
    EXPECT_EQ(gLog.rate, 48000.0f);
    EXPECT_EQ(gLog.blockSize, 256);

    for (double edge : {8000.0, 768000.0}) {
        ProcessSetup setup{kRealtime, kSample32, 256, edge};
        EXPECT_EQ(instance.processor->setupProcessing(setup), kResultOk) << edge;
        EXPECT_EQ(gLog.rate, float(edge));
    }
}

}  // namespace
}  // namespace vst3test
