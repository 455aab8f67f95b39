/*
 * Replaces every global operator new and delete form with wrappers over malloc, aligned_alloc and
 * free that keep a running byte count shared by all threads. Each allocation adds the block's
 * malloc_usable_size to bytesInUse and raises bytesPeak if the new total is higher. Each delete
 * subtracts the usable size of the same pointer before freeing, so the two amounts always match.
 * Throwing forms turn a null result into std::bad_alloc, nothrow forms return null, and the
 * allocation functions only read the counters or reset the peak.
 */
#include "AllocationMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::ptrdiff_t> bytesInUse{0}, bytesPeak{0};

void* counted(void* p) {
    if (!p) return nullptr;
    // Counts the usable size rather than the requested size, because that is the only size release
    // can recover from the bare pointer.
    const std::ptrdiff_t now = bytesInUse += std::ptrdiff_t(malloc_usable_size(p));
    // On a failed exchange compare_exchange_weak reloads seen, so a larger peak stored by another
    // thread ends the loop: peak 100, now 150 stores 150, but if 200 was stored first the loop
    // stops.
    for (std::ptrdiff_t seen = bytesPeak; now > seen && !bytesPeak.compare_exchange_weak(seen, now);) {}
    return p;
}

void release(void* p) noexcept {
    if (!p) return;
    bytesInUse -= std::ptrdiff_t(malloc_usable_size(p));
    std::free(p);
}

void* allocate(std::size_t size, std::size_t alignment = 0) {
    // A zero-byte request still needs a distinct non-null pointer, so it is counted as one byte.
    if (size == 0) size = 1;
    // The default alignment of 0 lands here, as does any alignment malloc already meets.
    if (alignment <= alignof(std::max_align_t)) return counted(std::malloc(size));
    // aligned_alloc takes a multiple of the alignment: 100 bytes at alignment 64 becomes (100 +
    // 63) / 64 * 64 = 128.
    return counted(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = allocate(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace allocation {

std::ptrdiff_t inUse() { return bytesInUse; }
std::ptrdiff_t peak() { return bytesPeak; }
// The peak starts again from current use, not from zero.
void resetPeak() { bytesPeak = bytesInUse.load(); }

}  // namespace allocation

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, std::size_t(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocate(size, std::size_t(a));
}

// Size and alignment arguments are ignored, since free releases both malloc and aligned_alloc
// blocks.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
