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

    // The gain at output frame n.
    float at(std::uint64_t n) const noexcept { return n >= now_.start ? along(now_, n) : along(before_, n); }
    // The level the latest edge leads to.
    float target() const noexcept { return now_.to; }
    // The first frame from which the gain stays at target().
    std::uint64_t settled_from() const noexcept { return now_.start + kRampFrames; }

    // From frame n on, a ramp from the gain at n to `to`. An edge placed before the
    // latest one (its frames were rewound) replaces that one.
    void ramp_to(std::uint64_t n, float to) noexcept
    {
        const float from = at(n);
        if (n >= now_.start)
            before_ = now_;
        now_ = {n, from, to};
    }
    // From frame n on, a fade-in from silence to `to`: a start of sound.
    void fade_in_to(std::uint64_t n, float to) noexcept
    {
        before_ = {n, 0.0f, 0.0f};
        now_ = {n, 0.0f, to};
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

    Ramp now_;     // the latest edge; silence before any
    Ramp before_;  // the one before it, for frames rewound behind the latest
};

} // namespace platform::sound
