// Linking AllocationMeter.cpp replaces the program's operator new and delete
// (every form, so that no memory changes hands between allocators) with ones
// that keep count of the bytes in use, the plug-in library's included.
#pragma once

#include <cstddef>

namespace allocation {

// Bytes in use now, and the most in use since the last resetPeak.
std::ptrdiff_t inUse();
std::ptrdiff_t peak();
void resetPeak();

}  // namespace allocation
