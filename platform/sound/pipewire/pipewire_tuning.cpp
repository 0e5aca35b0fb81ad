/*
 * Holds the latency in one process-wide atomic; relaxed order is enough because the value stands
 * alone and publishes no other data.
 */
#include "platform/sound/pipewire/pipewire_tuning.h"

#include <atomic>

namespace platform::sound {
namespace {

std::atomic<DWORD> g_latency_frames{kPipeWireDefaultLatencyFrames};

} // namespace

void set_pipewire_latency_frames(DWORD frames) { g_latency_frames.store(frames, std::memory_order_relaxed); }
DWORD pipewire_latency_frames() { return g_latency_frames.load(std::memory_order_relaxed); }

} // namespace platform::sound
