#include "platform/sound/pipewire/cycle_repeat.h"

#include <algorithm>

namespace platform::sound {

bool CycleRepeat::repeat(float* out, std::size_t frames, std::uint64_t ticks, std::int64_t now,
                         std::uint32_t rate) noexcept
{
    if (frames_ == 0 || frames != frames_ || rate == 0)
        return false;
    const std::int64_t quarter = static_cast<std::int64_t>(frames_) * 250'000'000 / rate;
    if ((ticks == 0 || ticks != ticks_) && now - at_ >= quarter)
        return false;
    std::copy_n(last_.begin(), frames, out);
    // A third call as quick repeats the same samples again.
    at_ = now;
    return true;
}

void CycleRepeat::mixed(const float* out, std::size_t frames, std::uint64_t ticks, std::int64_t now) noexcept
{
    if (frames > kMaxFrames) {
        frames_ = 0;
        return;
    }
    std::copy_n(out, frames, last_.begin());
    frames_ = frames;
    ticks_ = ticks;
    at_ = now;
}

} // namespace platform::sound
