/*
 * Every replaced form of new ends in the plain one, which counts the calling thread's countdown
 * down before it asks malloc, so an array or nothrow request counts once.
 */
#include "tests/sound/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

thread_local int t_countdown = -1;
thread_local bool t_failed = false;

} // namespace

namespace humbird::test {

void fail_allocation(int n)
{
    t_countdown = n;
    t_failed = false;
}

bool allocation_failed() { return t_failed; }

} // namespace humbird::test

// The plain and nothrow forms, the latter replaced too because sanitizers' runtimes
// would take them otherwise.
void* operator new(std::size_t size)
{
    // With 2 set, two allocations pass, the third throws and leaves -1, so later ones succeed; at
    // -1 the first test stops the decrement.
    if (t_countdown >= 0 && t_countdown-- == 0) {
        t_failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would pass for exhausted memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
// Pairs with the malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
