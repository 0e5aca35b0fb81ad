// The clock the sound buffers read (platform/sound/steady_time.h), set by hand in a
// test program that links set_clock.cpp: the steady clock until pinned; pinned, it
// stands still but for what the test advances it, so that a wait of the buffer ends
// when the test says, never by how long the machine took. Any thread.
#pragma once

#include <chrono>

namespace humbird::test {

// Stands still from now on.
void pin_clock();
// Moves a pinned clock on.
void advance_clock(std::chrono::nanoseconds by);
// Runs on with the steady clock from where it stands (never back).
void release_clock();

// The clock pinned for a scope.
struct PinnedClock {
    PinnedClock() { pin_clock(); }
    ~PinnedClock() { release_clock(); }
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;
};

} // namespace humbird::test
