// Large blocks of memory that the kernel may back with huge pages: the first touch of each
// 2 MiB then costs one page fault instead of 512, several times cheaper on these machines.
#pragma once

#include <cstddef>
#include <memory>

// The size from which a block is aligned and advised for huge pages.
inline constexpr std::size_t HugePageSize = 2u << 20;

struct TFreeLargeBuffer {
    void operator()(void* p) const;
};
using TLargeBuffer = std::unique_ptr<char, TFreeLargeBuffer>;

// Size bytes of uninitialised memory, aligned and advised for huge pages when Size is at least
// HugePageSize; null when it cannot be allocated. Freed with std::free.
TLargeBuffer NewLargeBuffer(std::size_t Size);
