// The allocator behind sq_malloc/sq_realloc/sq_free. Hosts that hand memory
// to scripts allocate through it, so that whoever releases a block frees it
// the same way. A request for 0 bytes still returns a distinct block.
#include "squirrel.h"

#include <cstdlib>

void *sq_malloc(SQUnsignedInteger size)
{
    return std::malloc(size == 0 ? 1 : size);
}

void *sq_realloc(void *block, SQUnsignedInteger, SQUnsignedInteger size)
{
    return std::realloc(block, size == 0 ? 1 : size);
}

void sq_free(void *block, SQUnsignedInteger)
{
    std::free(block);
}
