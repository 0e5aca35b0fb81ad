// How much each output buffers: it sets how soon a volume change and a Stop are heard
// and how often the sound server and the program wake.
//
// The defaults are the program's balance; the setters exist for measurements only and
// apply to outputs and streams opened after the call. Any thread.
#pragma once

#include "platform/base/types.h"

namespace humbird::sound {

inline constexpr DWORD kOutputRate = 44100;

// SDL: frames the device asks for at each callback. 4096 frames (93 ms): the shortest
// period that kept the tone free of gaps with every core busy; a volume change is heard
// within about 0.1 s, a Stop within about 60 ms (closing the output drops what the
// server holds).
inline constexpr DWORD kDefaultPeriodFrames = 4096;

void set_output_period_frames(DWORD frames);
DWORD output_period_frames();

// PulseAudio: the server applies the volume as it mixes and drops what it holds on
// Stop, so both are heard within what it mixes ahead (the sink latency asked for). The
// stream holds that plus two requests; the program is asked for a request's worth at a
// time. 1764 frames (40 ms) ahead keeps a volume change and a Stop under 50 ms even on
// a device that cannot take back what it was given, and costs the server a quarter
// less than 30 ms; requests of 4410 frames (100 ms) wake the program ten times a
// second and leave 100 ms of margin (longer ones saved nothing measurable).
inline constexpr DWORD kPulseAheadFrames = 1764;
inline constexpr DWORD kPulseRequestFrames = 4410;

struct PulseBuffering {
    DWORD ahead_frames;
    DWORD request_frames;
};
void set_pulse_buffering(PulseBuffering frames);
PulseBuffering pulse_buffering();

// SDL's output even where a PulseAudio server answers, for comparisons.
void set_sdl_output_only(bool only);
bool sdl_output_only();

} // namespace humbird::sound
