/*
 * Counts heap allocations per thread: a thread-local flag switched on by the AllocationCounter
 * constructor and off by its destructor decides whether note() increments a thread-local tally.
 * The C allocation functions are reached through linker wrappers that call note() and then forward
 * to the real function. Global operator new is replaced so that it also counts and then allocates
 * through the real malloc or posix_memalign. Frees are never counted, so the tally holds only
 * allocations made while a counter lives on that thread.
 */
#include "AllocationCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Both are thread_local, so each thread has its own flag and tally and allocations on other
// threads never reach this count.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

inline void note()
{
    if (counting)
        ++allocations;
}
} // namespace

AllocationCounter::AllocationCounter()
{
    // The tally is zeroed before counting starts, so count() covers only this counter's lifetime.
    // A second counter made on the same thread restarts the tally at zero, and either one's
    // destructor stops counting for both.
    allocations = 0;
    counting = true;
}

AllocationCounter::~AllocationCounter() { counting = false; }

std::size_t AllocationCounter::count() const { return allocations; }

extern "C"
{
void* __real_malloc(std::size_t);
void* __real_calloc(std::size_t, std::size_t);
void* __real_realloc(void*, std::size_t);
int __real_posix_memalign(void**, std::size_t, std::size_t);
void* __real_aligned_alloc(std::size_t, std::size_t);

// Each __wrap_ function is what the linker's --wrap option sends calls to the named C function to:
// it notes the call and forwards to the __real_ symbol unchanged.
void* __wrap_malloc(std::size_t n)
{
    note();
    return __real_malloc(n);
}

void* __wrap_calloc(std::size_t n, std::size_t size)
{
    note();
    return __real_calloc(n, size);
}

void* __wrap_realloc(void* p, std::size_t n)
{
    note();
    return __real_realloc(p, n);
}

int __wrap_posix_memalign(void** p, std::size_t alignment, std::size_t n)
{
    note();
    return __real_posix_memalign(p, alignment, n);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t n)
{
    note();
    return __real_aligned_alloc(alignment, n);
}
}

// operator new goes through libstdc++ (a shared library, out of reach of --wrap),
// so it is replaced here and counted itself.
void* operator new(std::size_t n)
{
    note();
    // A zero-byte request is raised to one byte so that a non-null pointer comes back, and a null
    // from malloc becomes std::bad_alloc, as throwing new must.
    if (void* p = __real_malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

// The array forms delegate to the single forms, so each allocation is noted exactly once.
void* operator new[](std::size_t n) { return operator new(n); }

void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    note();
    return __real_malloc(n == 0 ? 1 : n);
}

void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }

// Every delete form releases through std::free, which is not wrapped, so releases leave the tally
// alone.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

void* operator new(std::size_t n, std::align_val_t a)
{
    note();
    void* p = nullptr;
    // posix_memalign rejects an alignment smaller than sizeof(void*), so smaller requested
    // alignments are raised to it. It returns 0 on success.
    const auto alignment = std::max(static_cast<std::size_t>(a), sizeof(void*));
    if (__real_posix_memalign(&p, alignment, n == 0 ? 1 : n) == 0)
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
