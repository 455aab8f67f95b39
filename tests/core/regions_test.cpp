#include "Multiprocessing.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

OSStatus tryFromAnotherThread(MPCriticalRegionID region)
{
    OSStatus status = noErr;
    std::thread other([&] {
        status = MPEnterCriticalRegion(region, kDurationImmediate);
        if (status == noErr)
            MPExitCriticalRegion(region);
    });
    other.join();
    return status;
}

// The owner may enter again (a callback raised under a lock can call back into
// the object); other threads' tries fail until the owner has left every entry.
TEST(CriticalRegions, RecursiveForTheOwnerExclusiveForOthers)
{
    MPCriticalRegionID region = nullptr;
    ASSERT_EQ(MPCreateCriticalRegion(&region), noErr);
    EXPECT_EQ(tryFromAnotherThread(region), noErr);

    EXPECT_EQ(MPEnterCriticalRegion(region, kDurationForever), noErr);
    EXPECT_EQ(MPEnterCriticalRegion(region, kDurationImmediate), noErr);
    EXPECT_EQ(tryFromAnotherThread(region), kMPTimeoutErr);
    EXPECT_EQ(MPExitCriticalRegion(region), noErr);
    EXPECT_EQ(tryFromAnotherThread(region), kMPTimeoutErr);
    EXPECT_EQ(MPExitCriticalRegion(region), noErr);
    EXPECT_EQ(tryFromAnotherThread(region), noErr);

    EXPECT_EQ(MPDeleteCriticalRegion(region), noErr);
    EXPECT_EQ(MPCreateCriticalRegion(nullptr), kMPInvalidIDErr);
    EXPECT_EQ(MPEnterCriticalRegion(nullptr, kDurationForever), kMPInvalidIDErr);
}

}  // namespace
