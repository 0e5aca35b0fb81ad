// Where a rewind's edge starts, against a model of a sink without rewinds: from the
// server's answer it mixes nothing until what it had mixed ahead is used up, then a
// step at a time, each as soon as the last is used up. The edge must start past all it
// has mixed when the data arrives, that is after twice the answer's time, the mixing
// and a stall of the client or the server of up to kWriteStall. The steps are those
// measured on the servers (edge_placement_server_test.cpp): PulseAudio's null sink
// mixes up to its configured latency at a time (882 frames at 25 ms, 441 at 10 ms),
// PipeWire a quantum (256 or 512 frames) and tells neither how far ahead it is nor,
// through its PulseAudio service, its real step.
#include "platform/sound/level.h"
#include "platform/sound/pulse/edge_placement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {

using namespace std::chrono_literals;
using platform::sound::edge_hold_frames;
using platform::sound::kMixTime;
using platform::sound::kWriteStall;

constexpr std::int64_t kRate = 44100;

struct Case {
    const char* name;
    std::chrono::microseconds took, sink_ahead, sink_latency;
    std::int64_t step;  // frames the sink mixes at a time
};

// Frames the model sink has mixed beyond the read index told, `after` the answer.
std::int64_t mixed_by(const Case& c, std::chrono::microseconds after)
{
    if (after < c.sink_ahead)
        return 0;
    const std::int64_t step_us = c.step * 1'000'000 / kRate;
    return c.step * ((after - c.sink_ahead).count() / step_us + 1);
}

const Case kCases[] = {
    {"PulseAudio idle, its next step far off", 300us, 8000us, 10000us, 441},
    {"PulseAudio idle, its next step due", 300us, 100us, 10000us, 441},
    {"PulseAudio slow to answer", 8000us, 2500us, 10000us, 441},
    {"PulseAudio at 25 ms, its next step due", 300us, 100us, 24988us, 882},
    {"PulseAudio at 25 ms, half a step ahead", 900us, 10000us, 24988us, 882},
    {"PulseAudio at 25 ms, slow to answer", 8000us, 900us, 24988us, 882},
    {"PipeWire idle (how far it mixed ahead untold)", 300us, 0us, 10000us, 512},
    {"PipeWire slow to answer", 20000us, 0us, 10000us, 512},
    {"PipeWire, its latency untold", 3000us, 0us, 0us, 512},
};

TEST(EdgePlacement, AWriteLateByAStallStillLandsBeforeTheSinkMixesTheEdge)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const std::chrono::microseconds stall : {0us, 5000us, 10000us, std::chrono::microseconds(kWriteStall)}) {
            SCOPED_TRACE(stall.count());
            const auto arrival = 2 * c.took + std::chrono::microseconds(kMixTime) + stall;
            EXPECT_GE(edge_hold_frames({c.took, c.sink_ahead, c.sink_latency}, kRate), mixed_by(c, arrival));
        }
    }
}

// An idle server at the output's latency hears a Stop's fade-out end within 40 ms of its
// answer, which leaves room for the monitor's own delay inside the 50 ms the sound tests
// allow.
TEST(EdgePlacement, AnIdleServerHearsTheEdgeSoon)
{
    for (const Case& c : kCases) {
        if (c.took > 1ms || c.sink_latency > 10000us)
            continue;
        SCOPED_TRACE(c.name);
        EXPECT_LE(edge_hold_frames({c.took, c.sink_ahead, c.sink_latency}, kRate) + platform::sound::Level::kRampFrames,
                  40 * kRate / 1000);
    }
}

} // namespace
