// The gain a buffer plays at, output frame by output frame: steady between edges, and a
// ramp of kRampFrames (5 ms) at each edge, where the sound starts (from silence), ends
// (to silence) or changes level. A ramp follows a raised cosine: its slope is zero at
// both ends, so an edge adds no step and no kink to the tone, and what it spreads
// beside the tone's frequency falls off far faster than a straight ramp's would; 5 ms
// is short beside a Stop's 50 ms and long enough (about 200 Hz wide) to be no click.
//
// Outside the ramps the gain is exactly the level asked for, so samples times it are
// exactly the ring's samples times the buffer's gain (at full level, the samples as
// written).
//
// Threads: used only by the output's mixing, serialised with it.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>

namespace platform::sound {

class Level {
public:
    static constexpr int kRampFrames = 220;
    // Edges kept for frames taken again after a rewind: more than an output may hold
    // (125 ms on PulseAudio) has room for at a key's repeat, or quick presses.
    static constexpr int kKept = 32;

    // The gain at output frame n.
    float at(std::uint64_t n) const noexcept
    {
        for (int i = count_ - 1; i >= 0; --i)
            if (ramps_[i].start <= n)
                return along(ramps_[i], n);
        return ramps_[0].from;
    }
    // The level the latest edge leads to.
    float target() const noexcept { return ramps_[count_ - 1].to; }
    // The first frame from which the gain stays at target().
    std::uint64_t settled_from() const noexcept { return ramps_[count_ - 1].start + kRampFrames; }

    // From frame n on, a ramp from the gain at n to `to`. Edges placed at n or after
    // (their frames were rewound) are replaced; those before it stay, so that frames
    // taken again before n play at the gain they played at.
    void ramp_to(std::uint64_t n, float to) noexcept
    {
        const float from = at(n);
        while (count_ > 1 && ramps_[count_ - 1].start >= n)
            --count_;
        if (count_ == 1 && ramps_[0].start >= n) {
            ramps_[0] = {n, from, to};
            return;
        }
        if (count_ == kKept) {
            for (int i = 1; i < kKept; ++i)
                ramps_[i - 1] = ramps_[i];
            --count_;
        }
        ramps_[count_++] = {n, from, to};
    }
    // From frame n on, a fade-in from silence to `to`: a start of sound.
    void fade_in_to(std::uint64_t n, float to) noexcept
    {
        ramps_[0] = {n, 0.0f, to};
        count_ = 1;
    }

private:
    struct Ramp {
        std::uint64_t start = 0;
        float from = 0.0f;
        float to = 0.0f;
    };
    static float along(const Ramp& ramp, std::uint64_t n) noexcept
    {
        if (n < ramp.start)
            return ramp.from;
        if (n >= ramp.start + kRampFrames)
            return ramp.to;
        const double phase = std::numbers::pi * (static_cast<double>(n - ramp.start) + 0.5) / kRampFrames;
        const float share = static_cast<float>(0.5 - 0.5 * std::cos(phase));
        return ramp.from + (ramp.to - ramp.from) * share;
    }

    // The edges in order of their start, the latest last; silence before any. Before
    // the first kept, its starting gain.
    Ramp ramps_[kKept];
    int count_ = 1;
};

} // namespace platform::sound
