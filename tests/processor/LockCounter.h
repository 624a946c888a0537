#pragma once

#include <cstddef>

// Counts the pthread lock calls (mutexes, read-write locks, spin locks) made on the calling
// thread while it lives, by code linked into the test executable. JUCE's CriticalSection and
// std::mutex both end in one of them. Link with the --wrap options in this folder's CMakeLists.
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();
    std::size_t count() const;

    LockCounter(const LockCounter&) = delete;
    LockCounter& operator=(const LockCounter&) = delete;
};
