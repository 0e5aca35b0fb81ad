#include "platform/sound/pulse/pulse_tuning.h"

#include <atomic>

namespace humbird::sound {
namespace {

std::atomic<DWORD> g_ahead_frames{kPulseAheadFrames};
std::atomic<DWORD> g_request_frames{kPulseRequestFrames};

} // namespace

void set_pulse_buffering(PulseBuffering frames)
{
    g_ahead_frames.store(frames.ahead_frames, std::memory_order_relaxed);
    g_request_frames.store(frames.request_frames, std::memory_order_relaxed);
}

PulseBuffering pulse_buffering()
{
    return {g_ahead_frames.load(std::memory_order_relaxed), g_request_frames.load(std::memory_order_relaxed)};
}

} // namespace humbird::sound
