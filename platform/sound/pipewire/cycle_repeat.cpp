/*
 * Keeps the last mixed call's samples and hands them out again when a late call's position is
 * asked for twice.
 */
#include "platform/sound/pipewire/cycle_repeat.h"

#include <algorithm>

namespace platform::sound {
bool CycleRepeat::repeat(float* out, std::size_t frames, std::uint64_t ticks) noexcept
{
    // reset() only raises a flag; the count is cleared here, on the data thread, so frames_ needs
    // no lock.
    if (reset_.exchange(false, std::memory_order_acquire))
        frames_ = 0;
    if (frames_ == 0 || !late_ || frames != frames_ || ticks == 0 || ticks != ticks_)
        return false;
    // A third call at the same position repeats the same samples again.
    std::copy_n(last_.begin(), frames, out);
    return true;
}

void CycleRepeat::mixed(const float* out, std::size_t frames, std::uint64_t ticks, bool late) noexcept
{
    if (frames > kMaxFrames) {
        // Forgets the older samples too, so a later call cannot repeat them.
        frames_ = 0;
        return;
    }
    std::copy_n(out, frames, last_.begin());
    frames_ = frames;
    ticks_ = ticks;
    late_ = late;
}

} // namespace platform::sound
