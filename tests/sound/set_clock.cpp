// Linked into a test program, this definition of the buffers' clock takes the place of
// the library's (platform/sound/steady_time.cpp).
#include "tests/sound/set_clock.h"

#include "platform/sound/steady_time.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<bool> pinned{false};
std::atomic<std::int64_t> pinned_at{0};  // the time while pinned
std::atomic<std::int64_t> offset{0};     // added to the steady clock while not

std::int64_t steady_now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::int64_t platform::sound::steady_nanoseconds() noexcept
{
    return pinned.load(std::memory_order_acquire) ? pinned_at.load(std::memory_order_acquire)
                                                  : steady_now() + offset.load(std::memory_order_acquire);
}

namespace humbird::test {

void pin_clock()
{
    pinned_at.store(platform::sound::steady_nanoseconds(), std::memory_order_release);
    pinned.store(true, std::memory_order_release);
}

void advance_clock(std::chrono::nanoseconds by) { pinned_at.fetch_add(by.count(), std::memory_order_acq_rel); }

void release_clock()
{
    offset.store(pinned_at.load(std::memory_order_acquire) - steady_now(), std::memory_order_release);
    pinned.store(false, std::memory_order_release);
}

} // namespace humbird::test
