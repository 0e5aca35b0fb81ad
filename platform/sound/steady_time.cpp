/*
 * Reads the monotonic clock in nanoseconds; only the difference between two readings means
 * anything.
 */
#include "platform/sound/steady_time.h"

#include <chrono>

namespace platform::sound {

std::int64_t steady_nanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace platform::sound
