// The output's period: frames the device asks for at each callback. It sets both how
// soon a volume change is heard and how often the sound server wakes.
//
// The default is the program's balance; the setter exists for measurements only and
// applies to outputs opened after the call. Any thread.
#pragma once

#include "platform/base/types.h"

namespace humbird::sound {

inline constexpr DWORD kOutputRate = 44100;
// 4096 frames (93 ms): the shortest period that kept the tone free of gaps with every
// core busy; a volume change is heard within about 0.1 s, a Stop within about 60 ms
// (closing the output drops what the server holds).
inline constexpr DWORD kDefaultPeriodFrames = 4096;

void set_output_period_frames(DWORD frames);
DWORD output_period_frames();

} // namespace humbird::sound
