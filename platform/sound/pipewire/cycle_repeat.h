// A late cycle's samples kept whole. When the stream's data thread is late for a graph
// cycle, the graph plays that cycle without it, and the stream may be called twice at
// the graph's one position. Where the first of the two came after its cycle's end, the
// graph plays one of the two buffers, either one, and drops the other: the second call
// then repeats the first's samples, so that what the graph keeps is the same whichever
// it is, and no frame is lost (a fade-out among them ends as mixed, a cycle late,
// instead of being cut). Where the first came within its cycle, the graph mostly took
// it and plays both (at 512 frames a cycle under load, 4 of 6 such pairs traced; the
// other 2 it dropped the first of, as it drops a plain stream's): the second is mixed
// anew, as is a quick call at a new position (the graph plays both of those too, or
// drops the first, late one).
//
// Data thread only, but reset() (any thread); allocates nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform::sound {

class CycleRepeat {
public:
    // Longer calls are always mixed anew (and never repeated).
    static constexpr std::size_t kMaxFrames = 8192;

    // A call asking for `frames` at the graph's position `ticks` (0: not known). True
    // when the last call was at the same position for as many frames and came after
    // its cycle's end, `out` then holding its samples again; false otherwise, and the
    // caller mixes and calls mixed().
    bool repeat(float* out, std::size_t frames, std::uint64_t ticks) noexcept;
    // What the caller mixed for the call repeat() turned down; `late`: the call came
    // after the end of the cycle at `ticks` (that cycle's start plus `frames`).
    void mixed(const float* out, std::size_t frames, std::uint64_t ticks, bool late) noexcept;
    // A new stream: nothing of the old one's is repeated. Any thread.
    void reset() noexcept { reset_.store(true, std::memory_order_release); }

private:
    std::array<float, kMaxFrames> last_{};
    std::size_t frames_ = 0;  // 0: nothing kept
    std::uint64_t ticks_ = 0;
    bool late_ = false;
    std::atomic<bool> reset_{false};
};

} // namespace platform::sound
