/*
 * Implements LockCounter with a thread-local flag and tally. The __wrap_ functions are the
 * linker's --wrap targets: each notes the call, then forwards to the __real_ function. Counting
 * happens only on a thread while a LockCounter lives there.
 */
#include "LockCounter.h"

#include <pthread.h>

namespace
{
// Thread-local, so lock calls made on other threads never add to this thread's tally.
thread_local bool counting = false;
thread_local std::size_t locks = 0;

inline void note()
{
    if (counting)
        ++locks;
}
} // namespace

LockCounter::LockCounter()
{
    // The tally is cleared before counting starts, so count() covers this instance's lifetime
    // only.
    locks = 0;
    counting = true;
}

LockCounter::~LockCounter()
{
    // The tally is kept after counting stops.
    counting = false;
}

std::size_t LockCounter::count() const
{
    return locks;
}

extern "C"
{
    int __real_pthread_mutex_lock(pthread_mutex_t*);
    int __real_pthread_mutex_trylock(pthread_mutex_t*);
    int __real_pthread_mutex_timedlock(pthread_mutex_t*, const struct timespec*);
    int __real_pthread_rwlock_rdlock(pthread_rwlock_t*);
    int __real_pthread_rwlock_wrlock(pthread_rwlock_t*);
    int __real_pthread_spin_lock(pthread_spinlock_t*);

    int __wrap_pthread_mutex_lock(pthread_mutex_t* m)
    {
        // Counted before the call, so a trylock that fails still counts.
        note();
        return __real_pthread_mutex_lock(m);
    }

    int __wrap_pthread_mutex_trylock(pthread_mutex_t* m)
    {
        note();
        return __real_pthread_mutex_trylock(m);
    }

    int __wrap_pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
    {
        note();
        return __real_pthread_mutex_timedlock(m, t);
    }

    int __wrap_pthread_rwlock_rdlock(pthread_rwlock_t* l)
    {
        note();
        return __real_pthread_rwlock_rdlock(l);
    }

    int __wrap_pthread_rwlock_wrlock(pthread_rwlock_t* l)
    {
        note();
        return __real_pthread_rwlock_wrlock(l);
    }

    int __wrap_pthread_spin_lock(pthread_spinlock_t* l)
    {
        note();
        return __real_pthread_spin_lock(l);
    }
}
