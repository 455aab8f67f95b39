// Critical regions of the multiprocessing services, as the toolkit uses them:
// create, enter with a time-out (forever, or immediate for a try), exit, delete.
// A region is recursive for the thread that owns it.
#pragma once

#include <cstdint>

typedef int32_t OSStatus;
typedef int32_t Duration;
typedef struct OpaqueMPCriticalRegionID* MPCriticalRegionID;

enum : OSStatus {
    noErr = 0,
    kMPTimeoutErr = -29296,
    kMPInvalidIDErr = -29297,
};

constexpr Duration kDurationImmediate = 0;
constexpr Duration kDurationForever = 0x7FFFFFFF;

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion);
OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion);
// Only kDurationImmediate and kDurationForever are supported: any other
// time-out waits without limit.
OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout);
OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion);
