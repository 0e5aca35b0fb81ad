// Where a buffer's playback stands: published by the output's callback (the one writer)
// and read by any thread without a lock (a sequence counter over atomic fields).
//
// The callback takes a whole period at a time, and what it took sounds over the time
// that follows; so the play cursor sits as far into the last stretch taken as time has
// passed since, and never beyond it: the writer may refill everything behind the play
// cursor without touching what the callback has yet to take.
#pragma once

#include "platform/base/types.h"

#include <atomic>
#include <cstdint>

namespace humbird::sound {

class PlayPosition {
public:
    struct Pass {
        DWORD from = 0;        // ring offset the stretch started at
        DWORD bytes = 0;       // its length; from + bytes may run past the ring's end
        std::int64_t at = 0;   // when it was taken, steady-clock nanoseconds
    };

    // Callback only. The odd count marks a change under way; the release stores keep
    // it ahead of the fields, the last one keeps the fields ahead of the even count.
    void publish(const Pass& pass) noexcept
    {
        const std::uint32_t seq = m_seq.load(std::memory_order_relaxed);
        m_seq.store(seq + 1, std::memory_order_relaxed);
        m_from.store(pass.from, std::memory_order_release);
        m_bytes.store(pass.bytes, std::memory_order_release);
        m_at.store(pass.at, std::memory_order_release);
        m_seq.store(seq + 2, std::memory_order_release);
    }

    // Any thread; retries while a change is under way (a few instructions long).
    Pass read() const noexcept
    {
        for (;;) {
            const std::uint32_t before = m_seq.load(std::memory_order_acquire);
            Pass pass{m_from.load(std::memory_order_acquire), m_bytes.load(std::memory_order_acquire),
                      m_at.load(std::memory_order_acquire)};
            if ((before & 1) == 0 && m_seq.load(std::memory_order_relaxed) == before)
                return pass;
        }
    }

private:
    std::atomic<std::uint32_t> m_seq{0};
    std::atomic<DWORD> m_from{0};
    std::atomic<DWORD> m_bytes{0};
    std::atomic<std::int64_t> m_at{0};
};

} // namespace humbird::sound
