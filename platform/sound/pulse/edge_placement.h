// Where a rewind's edge (a Stop's fade-out, a volume change's glide) starts: past what
// the sink is estimated to have mixed of the stream when the rewritten data arrives,
// from the answer's time, what the sink tells of itself and allowances measured on both
// servers (a stall longer than kWriteStall still loses the edge). A sink
// without rewinds plays what it has mixed as it was mixed, so an edge placed short of
// that is lost: the old level plays on up to where the new data lands (after a Stop,
// a dead stop). Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform::sound {

struct RewindAnswer {
    std::chrono::microseconds took;          // from the question to the answer
    std::chrono::microseconds sink_ahead;    // what the sink had mixed ahead then; 0 if untold
    std::chrono::microseconds sink_latency;  // the sink's configured latency; 0 if untold
};

// The data arrives within twice the answer's time (a busy machine is slow both to
// answer and to take the data), kMixTime to mix it and kWriteStall more: a thread of
// the client or the server at ordinary priority waiting for a core, which the answer's
// time does not show. A write 25 ms late lost every fade-out placed by the answer's
// time alone; more than 15 ms would put a Stop's end past 50 ms on an idle server.
inline constexpr std::chrono::milliseconds kMixTime{2};
inline constexpr std::chrono::milliseconds kWriteStall{15};
// Past the arrival: one step of the sink's mixing ahead. A sink without rewinds mixes
// up to its configured latency at a time (PulseAudio's null sink, measured: 882 frames
// at 25 ms, 441 at 10 ms); where the latency is untold, kSinkStepFrames, above
// PipeWire's quantum of 256 or 512 frames beside the arrival counted whole.
inline constexpr std::int64_t kSinkStepFrames = 441;

// Frames from the read index told to the edge's start, at `rate` frames per second:
// what the sink mixes from the answer until the data arrives (less what it had already
// mixed ahead), and one step more.
std::int64_t edge_hold_frames(RewindAnswer answer, std::int64_t rate);

} // namespace platform::sound
