// Where a buffer's playback stands: published by the output's callback (the one writer;
// an output may publish from another thread while it keeps its callback from running)
// and read by any thread without a lock (a sequence counter over atomic fields).
//
// The callback takes a whole period at a time, and what it took sounds over the time
// that follows. The play cursor runs on steadily behind what was taken, never past
// it, so the writer may refill everything behind the cursor without touching what
// the callback has yet to take. It trails by a slack the output names (what it may
// still hold unplayed, at least a period), and slows down when the slack runs short, so
// a callback that comes late by up to a period does not make it stand still: a writer
// that found it unmoved would rewrite the whole ring. An output may rewind what it held,
// but never behind the cursor.
#pragma once

#include "platform/base/types.h"
#include "platform/sound/output.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace platform::sound {

class PlayPosition {
public:
    struct Pass {
        DWORD from = 0;          // ring offset of the play cursor at `at`
        DWORD bytes = 0;         // from there to the end of what was taken; may run past the ring's end
        DWORD span = 0;          // bytes the cursor covers in `period` nanoseconds
        std::int64_t period = 1;
        std::int64_t at = 0;     // when it was taken, steady-clock nanoseconds

        // How far the cursor has moved from `from` at `now`: whole frames, at most `bytes`.
        DWORD moved(std::int64_t now, DWORD frame_bytes) const noexcept
        {
            // Past a minute the cursor has long reached its end; the bound keeps the
            // product below 2^63.
            const std::int64_t elapsed = std::clamp<std::int64_t>(now - at, 0, 60'000'000'000);
            const std::int64_t frames = elapsed * (span / frame_bytes) / period;
            return static_cast<DWORD>(std::min<std::int64_t>(frames * frame_bytes, bytes));
        }
    };

    // Where a callback at `now` finds the cursor, and how far behind the end of what was
    // taken it is; a cursor trailing by more than `slack` is brought up to it.
    struct Lead {
        DWORD cursor = 0;  // ring offset
        DWORD lag = 0;     // bytes from the cursor to where the next stretch starts
    };
    static Lead lead(const Pass& last, std::int64_t now, DWORD frame_bytes, DWORD ring_bytes, DWORD slack) noexcept
    {
        const DWORD moved = last.moved(now, frame_bytes);
        DWORD lag = last.bytes - moved;
        DWORD skip = 0;
        if (lag > slack) {
            skip = lag - slack;
            lag = slack;
        }
        return {static_cast<DWORD>((std::uint64_t{last.from} + moved + skip) % ring_bytes), lag};
    }

    // The pass after a callback at `now` took `taken` bytes from where `lead` says. The
    // cursor's speed is set to end the coming period `slack` behind the new end, at no
    // less than half speed and no more than full: slack lost to a late callback is won
    // back over the next ones.
    static Pass after(const Lead& lead, DWORD taken, DWORD slack, DWORD frame_bytes, std::int64_t now) noexcept
    {
        const DWORD frames = taken / frame_bytes;
        const DWORD ahead = lead.lag + taken;
        const DWORD wanted = ahead > slack ? ahead - slack : 0;
        const DWORD span = std::clamp(wanted, frames / 2 * frame_bytes, taken);
        const std::int64_t period = std::max<std::int64_t>(1, std::int64_t{frames} * 1'000'000'000 / kOutputRate);
        return {lead.cursor, ahead, span, period, now};
    }

    // One writer at a time. The odd count marks a change under way; the release stores keep
    // it ahead of the fields, the last one keeps the fields ahead of the even count.
    void publish(const Pass& pass) noexcept
    {
        const std::uint32_t seq = seq_.load(std::memory_order_relaxed);
        seq_.store(seq + 1, std::memory_order_relaxed);
        from_.store(pass.from, std::memory_order_release);
        bytes_.store(pass.bytes, std::memory_order_release);
        span_.store(pass.span, std::memory_order_release);
        period_.store(pass.period, std::memory_order_release);
        at_.store(pass.at, std::memory_order_release);
        seq_.store(seq + 2, std::memory_order_release);
    }

    // Any thread; retries while a change is under way (a few instructions long).
    Pass read() const noexcept
    {
        for (;;) {
            const std::uint32_t before = seq_.load(std::memory_order_acquire);
            Pass pass{from_.load(std::memory_order_acquire), bytes_.load(std::memory_order_acquire),
                      span_.load(std::memory_order_acquire), period_.load(std::memory_order_acquire),
                      at_.load(std::memory_order_acquire)};
            if ((before & 1) == 0 && seq_.load(std::memory_order_relaxed) == before)
                return pass;
        }
    }

private:
    std::atomic<std::uint32_t> seq_{0};
    std::atomic<DWORD> from_{0};
    std::atomic<DWORD> bytes_{0};
    std::atomic<DWORD> span_{0};
    std::atomic<std::int64_t> period_{1};
    std::atomic<std::int64_t> at_{0};
};

} // namespace platform::sound
