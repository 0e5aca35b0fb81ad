// A late cycle's samples kept whole. When the stream's data thread is late for a graph
// cycle, the graph plays that cycle without it, and the stream's next call comes at
// once; of the two buffers the graph then plays one, either one, and drops the other.
// The second call therefore repeats the first's samples: what the graph keeps is the
// same whichever it is, and no frame is lost (a fade-out among them ends as mixed, a
// cycle late, instead of being cut).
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

    // A call asking for `frames` at `rate`, made at `now` (monotonic nanoseconds) for the
    // graph's cycle at position `ticks` that began at `cycle_start` (0 for either: not
    // known). True when it is the second of one cycle, `out` then holding the last
    // call's samples again; false otherwise, and the caller mixes and calls mixed().
    // A second call is one at the same position as the last, or one within a quarter
    // cycle of a last call made after its own cycle had ended.
    bool repeat(float* out, std::size_t frames, std::uint64_t ticks, std::int64_t cycle_start, std::int64_t now,
                std::uint32_t rate) noexcept;
    // What the caller mixed for the call repeat() turned down.
    void mixed(const float* out, std::size_t frames, std::uint64_t ticks, std::int64_t cycle_start, std::int64_t now,
               std::uint32_t rate) noexcept;
    // A new stream: nothing of the old one's is repeated. Any thread.
    void reset() noexcept { reset_.store(true, std::memory_order_release); }

private:
    std::array<float, kMaxFrames> last_{};
    std::size_t frames_ = 0;  // 0: nothing kept
    std::uint64_t ticks_ = 0;
    std::int64_t at_ = 0;
    bool late_ = false;  // the last call came after its cycle had ended
    std::atomic<bool> reset_{false};
};

} // namespace platform::sound
