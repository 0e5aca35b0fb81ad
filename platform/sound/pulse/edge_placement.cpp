/*
 * Works out the hold in microseconds and converts to frames last, rounding down.
 */
#include "platform/sound/pulse/edge_placement.h"

#include <algorithm>

namespace platform::sound {

std::int64_t edge_hold_frames(RewindAnswer answer, std::int64_t rate)
{
    const std::chrono::microseconds arrival = 2 * answer.took + kMixTime + kWriteStall;
    const std::chrono::microseconds mixed = std::max(arrival - answer.sink_ahead, std::chrono::microseconds{0});
    const std::int64_t step = std::max(kSinkStepFrames, answer.sink_latency.count() * rate / 1'000'000);
    // At 44100 with took 1 ms and the sink untold, 19 ms gives 837 frames, plus 441: 1278.
    return mixed.count() * rate / 1'000'000 + step;
}

} // namespace platform::sound
