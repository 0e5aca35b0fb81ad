#include "platform/sound/pipewire/cycle_repeat.h"

#include <algorithm>

namespace platform::sound {
namespace {

std::int64_t nanoseconds(std::size_t frames, std::uint32_t rate)
{
    return static_cast<std::int64_t>(frames) * 1'000'000'000 / rate;
}

} // namespace

bool CycleRepeat::repeat(float* out, std::size_t frames, std::uint64_t ticks, std::int64_t, std::int64_t now,
                         std::uint32_t rate) noexcept
{
    if (reset_.exchange(false, std::memory_order_acquire))
        frames_ = 0;
    if (frames_ == 0 || frames != frames_ || rate == 0)
        return false;
    const bool same_cycle = ticks != 0 && ticks == ticks_;
    const bool at_once = late_ && now - at_ < nanoseconds(frames_, rate) / 4;
    if (!same_cycle && !at_once)
        return false;
    std::copy_n(last_.begin(), frames, out);
    // A third call as quick repeats the same samples again.
    at_ = now;
    return true;
}

void CycleRepeat::mixed(const float* out, std::size_t frames, std::uint64_t ticks, std::int64_t cycle_start,
                        std::int64_t now, std::uint32_t rate) noexcept
{
    if (frames > kMaxFrames || rate == 0) {
        frames_ = 0;
        return;
    }
    std::copy_n(out, frames, last_.begin());
    frames_ = frames;
    ticks_ = ticks;
    at_ = now;
    late_ = cycle_start != 0 && now - cycle_start > nanoseconds(frames, rate);
}

} // namespace platform::sound
