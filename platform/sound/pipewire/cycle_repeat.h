// A late cycle's samples kept whole. When the stream's data thread is late for a graph
// cycle, the graph plays that cycle without it, and the stream may be called twice at
// the graph's one position; of those two buffers the graph then plays one, either one,
// and drops the other. The second call therefore repeats the first's samples: what the
// graph keeps is the same whichever it is, and no frame is lost (a fade-out among them
// ends as mixed, a cycle late, instead of being cut). A quick call at a new position is
// mixed anew: the graph plays both of those.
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
    // when the last call was at the same position for as many frames, `out` then
    // holding its samples again; false otherwise, and the caller mixes and calls mixed().
    bool repeat(float* out, std::size_t frames, std::uint64_t ticks) noexcept;
    // What the caller mixed for the call repeat() turned down.
    void mixed(const float* out, std::size_t frames, std::uint64_t ticks) noexcept;
    // A new stream: nothing of the old one's is repeated. Any thread.
    void reset() noexcept { reset_.store(true, std::memory_order_release); }

private:
    std::array<float, kMaxFrames> last_{};
    std::size_t frames_ = 0;  // 0: nothing kept
    std::uint64_t ticks_ = 0;
    std::atomic<bool> reset_{false};
};

} // namespace platform::sound
