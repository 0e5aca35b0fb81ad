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

// Every other form of new and delete of the standard library ends in these.
void* operator new(std::size_t size)
{
    if (t_countdown >= 0 && t_countdown-- == 0) {
        t_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
