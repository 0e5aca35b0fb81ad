// How much the PipeWire output asks the graph to buffer: it sets how soon a volume
// change and a Stop are heard, and how often the graph and the program wake.
//
// The default is the program's balance; the setter exists for measurements only and
// applies to streams made after the call. Any thread.
#pragma once

#include "platform/base/types.h"

namespace platform::sound {

// The latency the stream asks for (node.latency), in frames at kOutputRate: 512 frames,
// 11.6 ms. The graph asks for this much per cycle (or less, when another client wants
// less), and a change is mixed into the next cycle. The graph and the stream's data
// thread wake once a cycle, and a wakeup, not the mixing, is most of what a cycle
// costs; 1024 frames halves that but lets a Stop be heard up to a cycle later. Why this
// figure: CONTRIBUTING's performance section.
inline constexpr DWORD kPipeWireDefaultLatencyFrames = 512;

void set_pipewire_latency_frames(DWORD frames);
DWORD pipewire_latency_frames();

} // namespace platform::sound
