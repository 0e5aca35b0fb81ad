/*
 * Keeps the period size in one process-wide atomic, shared by setter and getter.
 */
#include "platform/sound/sdl/sdl_tuning.h"

#include <atomic>

namespace platform::sound {
namespace {

std::atomic<DWORD> g_period_frames{kSdlDefaultPeriodFrames};

} // namespace

// Relaxed order suffices: the number stands alone and publishes no other data.
void set_sdl_period_frames(DWORD frames) { g_period_frames.store(frames, std::memory_order_relaxed); }
DWORD sdl_period_frames() { return g_period_frames.load(std::memory_order_relaxed); }

} // namespace platform::sound
