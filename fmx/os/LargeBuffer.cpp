/*
 * Both kinds of block come from the C heap, so one std::free releases either.
 */
#include "fmx/os/LargeBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <sys/mman.h>

void TFreeLargeBuffer::operator()(void* p) const { std::free(p); }

TLargeBuffer NewLargeBuffer(std::size_t Size)
{
    if (Size < HugePageSize) return TLargeBuffer(static_cast<char*>(std::malloc(std::max<std::size_t>(Size, 1))));
    // The size must be a multiple of the alignment: 3 MiB becomes 4 MiB.
    const std::size_t rounded = (Size + HugePageSize - 1) / HugePageSize * HugePageSize;
    void* p = std::aligned_alloc(HugePageSize, rounded);
    if (p) ::madvise(p, rounded, MADV_HUGEPAGE);
    return TLargeBuffer(static_cast<char*>(p));
}
