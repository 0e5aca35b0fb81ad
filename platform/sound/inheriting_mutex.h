// A mutex a real-time thread may wait on: priority-inheriting, so a holder at ordinary
// priority that a busy machine preempts runs at the highest waiter's priority until it
// unlocks, and the waiter waits for the holder's own work only, never for the threads
// that preempted it.
//
// Threads: any; lock() and unlock() as std::mutex's (BasicLockable, Lockable), never
// allocating. Where the system refuses priority inheritance it is an ordinary mutex.
#pragma once

#include <pthread.h>

namespace platform::sound {

class InheritingMutex {
public:
    InheritingMutex() noexcept
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        if (pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) != 0 ||
            pthread_mutex_init(&mutex_, &attributes) != 0)
            pthread_mutex_init(&mutex_, nullptr);
        pthread_mutexattr_destroy(&attributes);
    }
    ~InheritingMutex() { pthread_mutex_destroy(&mutex_); }
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;

    void lock() noexcept { pthread_mutex_lock(&mutex_); }
    bool try_lock() noexcept { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

} // namespace platform::sound
