// A late cycle's samples kept whole. When the stream's data thread is late for a graph
// cycle, the graph plays that cycle without it, and the stream then calls the process
// callback twice in quick succession, of whose two buffers the graph plays one, either
// one, and drops the other. The second call therefore repeats the first's samples: what
// the graph keeps is the same whichever it is, and no frame is lost (a fade-out among
// them ends as mixed, heard a cycle late, instead of being cut).
//
// Data thread only; allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::sound {

class CycleRepeat {
public:
    // Longer calls are always mixed anew (and never repeated).
    static constexpr std::size_t kMaxFrames = 8192;

    // For a call at `now` (monotonic nanoseconds) at the graph's position `ticks`, asking
    // for `frames` at `rate`: true when it is the second of one cycle, `out` then holding
    // the last call's samples again; false otherwise, and the caller mixes and calls
    // mixed(). A second call is one at the same position (not 0) as the last, or one
    // that starts within a quarter of the last call's length after it.
    bool repeat(float* out, std::size_t frames, std::uint64_t ticks, std::int64_t now, std::uint32_t rate) noexcept;
    // What the caller mixed for the call repeat() turned down.
    void mixed(const float* out, std::size_t frames, std::uint64_t ticks, std::int64_t now) noexcept;
    // A new stream: nothing to repeat.
    void reset() noexcept { frames_ = 0; }

private:
    std::array<float, kMaxFrames> last_{};
    std::size_t frames_ = 0;  // 0: nothing kept
    std::uint64_t ticks_ = 0;
    std::int64_t at_ = 0;
};

} // namespace platform::sound
