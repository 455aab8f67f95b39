/*
 * Implements critical regions as heap-allocated recursive pthread mutexes. Create allocates and
 * initialises a region, enter either tries (immediate time-out) or blocks, exit unlocks, and
 * delete destroys and frees it. A region must be exited as many times as it was entered before it
 * is deleted.
 */
#include "Multiprocessing.h"

#include <pthread.h>

#include <new>

// pthread_mutex_trylock, unlike std::recursive_mutex::try_lock, never fails
// spuriously: a try that fails means another thread really holds the region.
struct OpaqueMPCriticalRegionID {
    pthread_mutex_t mutex;
};

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion)
{
    if (!criticalRegion)
        return kMPInvalidIDErr;
    // nothrow turns an allocation failure into kMPInvalidIDErr instead of an exception.
    auto* region = new (std::nothrow) OpaqueMPCriticalRegionID;
    if (!region)
        return kMPInvalidIDErr;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive so the owning thread can enter again; each enter needs a matching exit.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&region->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    *criticalRegion = region;
    return noErr;
}

OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion)
{
    if (!criticalRegion)
        return kMPInvalidIDErr;
    pthread_mutex_destroy(&criticalRegion->mutex);
    delete criticalRegion;
    return noErr;
}

OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout)
{
    if (!criticalRegion)
        return kMPInvalidIDErr;
    if (timeout == kDurationImmediate)
        return pthread_mutex_trylock(&criticalRegion->mutex) == 0 ? noErr : kMPTimeoutErr;
    return pthread_mutex_lock(&criticalRegion->mutex) == 0 ? noErr : kMPInvalidIDErr;
}

OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion)
{
    if (!criticalRegion)
        return kMPInvalidIDErr;
    return pthread_mutex_unlock(&criticalRegion->mutex) == 0 ? noErr : kMPInvalidIDErr;
}
