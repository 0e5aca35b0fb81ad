/*
 * Keeps the buffering settings in independent relaxed atomics that start at the header's defaults.
 * Setters store the number unchecked and getters read it back; relaxed order suffices because no
 * other data is published through them.
 */
#include "platform/sound/tuning.h"

#include <atomic>

namespace humbird::sound {
namespace {

std::atomic<DWORD> g_period_frames{kDefaultPeriodFrames};
std::atomic<DWORD> g_ahead_frames{kPulseAheadFrames};
std::atomic<DWORD> g_request_frames{kPulseRequestFrames};
std::atomic<bool> g_sdl_only{false};

} // namespace

void set_output_period_frames(DWORD frames) { g_period_frames.store(frames, std::memory_order_relaxed); }
DWORD output_period_frames() { return g_period_frames.load(std::memory_order_relaxed); }

void set_pulse_buffering(PulseBuffering frames)
{
    // The two values are stored one after the other, not as a pair.
    g_ahead_frames.store(frames.ahead_frames, std::memory_order_relaxed);
    g_request_frames.store(frames.request_frames, std::memory_order_relaxed);
}

PulseBuffering pulse_buffering()
{
    return {g_ahead_frames.load(std::memory_order_relaxed), g_request_frames.load(std::memory_order_relaxed)};
}

void set_sdl_output_only(bool only) { g_sdl_only.store(only, std::memory_order_relaxed); }
bool sdl_output_only() { return g_sdl_only.load(std::memory_order_relaxed); }

} // namespace humbird::sound
