// How much the SDL output buffers: it sets how soon a volume change and a Stop are heard
// and how often the program wakes.
//
// The default is the program's balance; the setter exists for measurements only and
// applies to devices opened after the call. Any thread.
#pragma once

#include "platform/base/types.h"

namespace platform::sound {

// Frames the device asks for at each callback (93 ms); a change is heard from the next
// callback on, so within about one period plus what the device holds. Why this figure:
// CONTRIBUTING's performance section.
inline constexpr DWORD kSdlDefaultPeriodFrames = 4096;

void set_sdl_period_frames(DWORD frames);
DWORD sdl_period_frames();

} // namespace platform::sound
