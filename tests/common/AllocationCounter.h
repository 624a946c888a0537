#pragma once

#include <cstddef>

// Counts heap allocations made on the calling thread between start() and stop():
// every global operator new and every malloc/calloc/realloc/posix_memalign/aligned_alloc
// issued by code linked into the test executable (JUCE is linked statically).
// Other threads are not counted, so a message thread may allocate freely meanwhile.
class AllocationCounter
{
public:
    AllocationCounter();  // starts counting on this thread
    ~AllocationCounter(); // stops counting
    std::size_t count() const;

    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;
};
