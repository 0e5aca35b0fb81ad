// The play cursor's pacing on scripted callback times: what the writer, reading it
// every 10 ms, relies on whatever the output's timing.
#include "platform/sound/play_position.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using platform::sound::PlayPosition;

namespace {

constexpr DWORD kFrameBytes = 2;
constexpr DWORD kRing = 88200;
constexpr DWORD kFrames = 4096;
constexpr DWORD kPeriod = kFrames * kFrameBytes;
constexpr std::int64_t kPeriodNs = std::int64_t{kFrames} * 1'000'000'000 / 44100;
constexpr std::int64_t kMs = 1'000'000;

struct Timing {
    const char* name;
    std::vector<std::int64_t> gaps;  // between callbacks, repeated
};

// Plays `callbacks` callbacks spaced as the timing says and reads the cursor every
// 10 ms, as the writer does; gives every reading's distance moved, and checks that the
// cursor never passes what was taken.
struct Readings {
    std::vector<DWORD> steps;
    DWORD most_lag = 0;
};

Readings play(const Timing& timing, int callbacks)
{
    Readings run;
    PlayPosition::Pass pass;
    std::uint64_t taken_total = 0;   // bytes taken so far, unwrapped
    std::uint64_t cursor_total = 0;  // bytes the cursor has moved, unwrapped
    DWORD last_cursor = 0;
    std::int64_t now = 0, next_read = 0;
    for (int i = 0; i < callbacks; ++i) {
        const std::int64_t gap = timing.gaps[static_cast<std::size_t>(i) % timing.gaps.size()];
        for (; next_read < now + gap; next_read += 10 * kMs) {
            const DWORD cursor = static_cast<DWORD>((std::uint64_t{pass.from} + pass.moved(next_read, kFrameBytes)) % kRing);
            const DWORD step = (cursor + kRing - last_cursor) % kRing;
            cursor_total += step;
            EXPECT_LE(cursor_total, taken_total) << timing.name << ": past what was taken";
            if (i > 1)
                run.steps.push_back(step);
            last_cursor = cursor;
        }
        now += gap;
        const PlayPosition::Lead lead = PlayPosition::lead(pass, now, kFrameBytes, kRing, kPeriod);
        EXPECT_EQ((std::uint64_t{lead.cursor} + lead.lag) % kRing, taken_total % kRing)
            << timing.name << ": the next stretch follows the last";
        run.most_lag = std::max(run.most_lag, lead.lag);
        pass = PlayPosition::after(lead, kPeriod, kPeriod, kFrameBytes, now);
        taken_total += kPeriod;
    }
    return run;
}

TEST(PlayPosition, TheCursorKeepsMovingBehindWhatWasTakenWhenCallbacksComeLateEarlyOrInBursts)
{
    const Timing timings[] = {
        {"on time", {kPeriodNs}},
        {"every one 5 ms late, then early", {kPeriodNs + 5 * kMs, kPeriodNs - 5 * kMs}},
        {"one in four almost a period late", {kPeriodNs, kPeriodNs, kPeriodNs, kPeriodNs * 19 / 10, kPeriodNs / 10}},
        {"in pairs", {kPeriodNs * 2, 0}},
        {"a device clock 0.1 % slow", {kPeriodNs * 1001 / 1000}},
        {"a device clock 0.1 % fast", {kPeriodNs * 999 / 1000}},
    };
    for (const Timing& timing : timings) {
        SCOPED_TRACE(timing.name);
        const Readings run = play(timing, 400);
        int still = 0;
        for (DWORD step : run.steps)
            still += step == 0;
        EXPECT_EQ(still, 0) << "readings of an unmoved cursor";
        EXPECT_LE(run.most_lag, kPeriod) << "the cursor trails by at most one period when a callback comes";
    }
}

// Without callbacks (the output stalled) the cursor ends where the taking ended.
TEST(PlayPosition, WithoutCallbacksTheCursorStopsAtTheEndOfWhatWasTaken)
{
    PlayPosition::Pass pass;
    std::int64_t now = 0;
    for (int i = 0; i < 3; ++i, now += kPeriodNs)
        pass = PlayPosition::after(PlayPosition::lead(pass, now, kFrameBytes, kRing, kPeriod), kPeriod, kPeriod,
                                   kFrameBytes, now);
    EXPECT_EQ(pass.moved(now + 10'000 * kMs, kFrameBytes), pass.bytes);
    EXPECT_EQ((pass.from + pass.bytes) % kRing, 3 * kPeriod % kRing);
}

} // namespace
