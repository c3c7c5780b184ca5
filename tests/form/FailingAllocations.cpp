#include "FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> failFrom{0};   // 0: nothing fails
} // namespace

FailingAllocations::FailingAllocations(std::size_t Bytes) { failFrom = Bytes; }
FailingAllocations::~FailingAllocations() { failFrom = 0; }

// This test program's operator new and delete, so that the allocations above can fail.
void* operator new(std::size_t n)
{
    const std::size_t from = failFrom;
    if (from != 0 && n >= from) throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// The array forms too: a sanitizer's runtime brings its own, which would not fail.
void* operator new[](std::size_t n) { return ::operator new(n); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
