/*
 * Keeps the process-wide latency and request sizes, in frames, in two atomics that start at the
 * header's defaults.
 */
#include "platform/sound/pulse/pulse_tuning.h"

#include <atomic>

namespace platform::sound {
namespace {

std::atomic<DWORD> g_latency_frames{kPulseAheadFrames};
std::atomic<DWORD> g_request_frames{kPulseRequestFrames};

} // namespace

void set_pulse_buffering(PulseBuffering frames)
{
    // The pair is not stored as one: a pulse_buffering() running meanwhile may return the new
    // latency with the old request size.
    g_latency_frames.store(frames.latency_frames, std::memory_order_relaxed);
    g_request_frames.store(frames.request_frames, std::memory_order_relaxed);
}

PulseBuffering pulse_buffering()
{
    return {g_latency_frames.load(std::memory_order_relaxed), g_request_frames.load(std::memory_order_relaxed)};
}

} // namespace platform::sound
