// How much the PulseAudio output buffers: it sets how soon a Stop is heard when the
// server cannot take back what it holds, and how often the server and the program wake.
//
// The defaults are the program's balance; the setter exists for measurements only and
// applies to streams opened after the call. Any thread.
#pragma once

#include "platform/base/types.h"

namespace humbird::sound {

// The server mixes the sink latency asked for ahead of what sounds; the stream holds that
// plus two requests, and the program is asked for a request's worth at a time. A Stop
// or a volume change mixes what the stream holds again, so on a sink that cannot take
// back what it was given it is heard after what the sink has mixed, at worst one block
// of the sink latency plus the edge: 1102 frames (25 ms) ahead keeps that under 50 ms
// with room for a busy machine (40 ms cost the server less, but left no room for the
// edge); requests of 4410 frames (100 ms) wake the program ten times a second and leave
// 100 ms of margin (longer ones saved nothing measurable).
inline constexpr DWORD kPulseAheadFrames = 1102;
inline constexpr DWORD kPulseRequestFrames = 4410;

struct PulseBuffering {
    DWORD ahead_frames;
    DWORD request_frames;
};
void set_pulse_buffering(PulseBuffering frames);
PulseBuffering pulse_buffering();

} // namespace humbird::sound
