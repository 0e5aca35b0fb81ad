// The gate before a buffer's first take after a Play from its very start: the output
// takes nothing until the writer's first Unlock, nor while a pass of the writer is
// under way (it read the cursor and has not unlocked), up to a deadline. A pass that
// finds the cursor at its write position rewrites the whole ring, which must not change
// under a take; once anything is taken the gate stays open and costs nothing.
//
// Threads: the changes (arm, output_started, writer_looks, writer_unlocked, opened) are
// made under the buffer's ring lock; armed() and waits() are also read without it, by
// the writer deciding whether to take that lock and by an output deciding whether to
// ask again.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace platform::sound {

class FirstTakeGate {
public:
    // How long a take waits for the writer at most.
    static constexpr std::int64_t kWaitNs = 50'000'000;

    // A Play from the very start: the gate closes, with no deadline while the output
    // starts (a device may take long to open, and the writer begins only after it).
    void arm() noexcept
    {
        written_.store(false, std::memory_order_relaxed);
        pass_open_.store(false, std::memory_order_relaxed);
        by_.store(std::numeric_limits<std::int64_t>::max(), std::memory_order_release);
    }
    // The output has started at steady-clock time `now`: the wait runs from here.
    void output_started(std::int64_t now) noexcept
    {
        if (by_.load(std::memory_order_relaxed) == std::numeric_limits<std::int64_t>::max())
            by_.store(now + kWaitNs, std::memory_order_release);
    }
    // Whether the writer's calls need the ring lock at all: only while the gate is armed.
    bool armed() const noexcept { return by_.load(std::memory_order_acquire) != 0; }
    // The writer read the cursor or locked: a pass is under way.
    void writer_looks() noexcept
    {
        if (by_.load(std::memory_order_relaxed) != 0)
            pass_open_.store(true, std::memory_order_relaxed);
    }
    // The writer's pass ended with its Unlock.
    void writer_unlocked() noexcept
    {
        written_.store(true, std::memory_order_release);
        pass_open_.store(false, std::memory_order_release);
    }
    // True while a take at `now` must wait.
    bool waits(std::int64_t now) const noexcept
    {
        const std::int64_t by = by_.load(std::memory_order_acquire);
        return by != 0 && now < by &&
               (!written_.load(std::memory_order_acquire) || pass_open_.load(std::memory_order_acquire));
    }
    // Something was taken: the gate stays open until the next arm().
    void opened() noexcept
    {
        if (by_.load(std::memory_order_relaxed) != 0)
            by_.store(0, std::memory_order_release);
    }

private:
    std::atomic<std::int64_t> by_{0};     // the deadline; 0 while open
    std::atomic<bool> written_{false};    // the writer unlocked since arm()
    std::atomic<bool> pass_open_{false};  // the writer read the cursor and has not unlocked
};

} // namespace platform::sound
