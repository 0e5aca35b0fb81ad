// How much the PulseAudio output buffers: it sets how soon a Stop is heard when the
// server cannot take back what it holds, and how often the server and the program wake.
//
// The defaults are the program's balance; the setter exists for measurements only and
// applies to streams opened after the call. Any thread.
#pragma once

#include "platform/base/types.h"

namespace platform::sound {

// The server mixes the latency asked for (441 frames, 10 ms) ahead of what sounds; the
// stream holds that plus two requests, and the program is asked for a request's worth
// (4410 frames, 100 ms) at a time. A Stop or a level change rewinds what the stream
// holds, so on a sink that cannot rewind it is heard once what the sink mixes until the
// rewritten data arrives has played (edge_placement.h), then the edge; such a sink mixes
// up to its latency at a time, so the latency bounds how late that is (at 25 ms,
// 20 ms steps put a Stop's end past 45 ms on an idle server). The figures
// behind both are in CONTRIBUTING's performance section.
inline constexpr DWORD kPulseAheadFrames = 441;
inline constexpr DWORD kPulseRequestFrames = 4410;

struct PulseBuffering {
    DWORD latency_frames;
    DWORD request_frames;
};
void set_pulse_buffering(PulseBuffering frames);
PulseBuffering pulse_buffering();

} // namespace platform::sound
