// Memory that cannot be had: while a FailingAllocations lives, every operator new of at least
// Bytes throws std::bad_alloc, a failure that is no framework Exception.
#pragma once

#include <cstddef>

class FailingAllocations {
public:
    explicit FailingAllocations(std::size_t Bytes);
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};
