// The output's period: frames the device asks for at each callback. It sets both how
// soon a volume change is heard and how often the sound server wakes.
//
// The default is the program's balance; the setter exists for measurements only and
// applies to outputs opened after the call. Any thread.
#pragma once

#include "platform/base/types.h"

namespace humbird::sound {

inline constexpr DWORD kOutputRate = 44100;
inline constexpr DWORD kDefaultPeriodFrames = 1024;

void set_output_period_frames(DWORD frames);
DWORD output_period_frames();

} // namespace humbird::sound
