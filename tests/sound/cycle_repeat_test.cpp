// The PipeWire output's late cycles, on a graph the test models by hand: a process call
// that comes right after another (the data thread was late and the stream catches up)
// repeats the other's samples, so that whichever of the two buffers the graph keeps, no
// frame is lost, and a Stop's fade-out mixed into one of them ends whole.
#include "platform/sound/pipewire/cycle_repeat.h"
#include "platform/sound/sound_buffer.h"
#include "tests/sound/manual_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace {

using platform::sound::CycleRepeat;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kCycle = 128;  // the graph's cycle beside a 5 ms recorder
constexpr std::int64_t kCycleNs = std::int64_t{kCycle} * 1'000'000'000 / kRate;  // 2.9 ms

struct Call {
    const char* what;
    std::int64_t after_us;    // since the last call
    std::int64_t ticks_step;  // the graph's position since the last call
    std::int64_t late_us;     // since the start of the cycle it is made for
    std::size_t frames;
    bool repeated;
};

// Which calls repeat the last: the first of a stream never; one at the last's position
// does, and one at once after a last that came past its cycle's end; the jitter of
// cycles on time does not, nor a quick call after one within its cycle.
TEST(CycleRepeat, ASecondCallOfACycleRepeatsTheLast)
{
    constexpr std::int64_t quarter_us = kCycleNs / 4000;
    const Call calls[] = {
        {"the first call", 0, 0, 100, kCycle, false},
        {"on time", 2902, 128, 120, kCycle, false},
        {"at once after one on time", 300, 128, 50, kCycle, false},
        {"late by a cycle, the position on", 5980, 256, 300, kCycle, false},
        {"the same position at once", 130, 0, 430, kCycle, true},
        {"on time after it", 2900, 128, 100, kCycle, false},
        {"late past its cycle's end", 6130, 128, 3100, kCycle, false},
        {"at once after it", 40, 128, 50, kCycle, true},
        {"a third at once", 60, 128, 50, kCycle, true},
        {"on time", 2800, 128, 100, kCycle, false},
        {"late within its cycle", 5000, 128, 2600, kCycle, false},
        {"at once after it", 300, 128, 100, kCycle, false},
        {"late past its cycle's end", 6000, 128, 3000, kCycle, false},
        {"a cycle after it", 2900, 128, 100, kCycle, false},
        {"the same position later", 2900, 0, 3000, kCycle, true},
        {"at once, another length", 50, 128, 100, 2 * kCycle, false},
        {"at once, beyond the longest kept", 50, 0, 100, CycleRepeat::kMaxFrames + 1, false},
        {"at once after a call too long to keep", 50, 0, 100, CycleRepeat::kMaxFrames + 1, false},
        {"late past its cycle's end", 5800, 256, 3000, kCycle, false},
        {"just within a quarter cycle", quarter_us - 1, 128, 100, kCycle, true},
        {"late past its cycle's end", 5800, 128, 3000, kCycle, false},
        {"just past a quarter cycle", quarter_us + 1, 128, 100, kCycle, false},
    };
    CycleRepeat repeat;
    std::int64_t now = 1'000'000'000;
    std::uint64_t ticks = 1000;
    float serial = 0.0f;
    std::vector<float> last;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        now += call.after_us * 1000;
        ticks += static_cast<std::uint64_t>(call.ticks_step);
        const std::int64_t cycle_start = now - call.late_us * 1000;
        std::vector<float> out(call.frames, -1.0f);
        const bool repeated = repeat.repeat(out.data(), out.size(), ticks, cycle_start, now, kRate);
        EXPECT_EQ(repeated, call.repeated);
        if (repeated) {
            EXPECT_EQ(out, last) << "not the last call's samples";
            continue;
        }
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -1.0f; }))
            << "a call mixed anew was written to";
        serial += 1.0f;
        std::fill(out.begin(), out.end(), serial);
        repeat.mixed(out.data(), out.size(), ticks, cycle_start, now, kRate);
        last = out;
    }
}

// Position and cycle start 0 are not known (the stream's time was not to be had):
// nothing is repeated then. A new stream repeats nothing of the old one's.
TEST(CycleRepeat, NoPositionAndANewStream)
{
    CycleRepeat repeat;
    std::vector<float> out(kCycle, 0.5f);
    repeat.mixed(out.data(), out.size(), 0, 0, 10 * kCycleNs, kRate);
    EXPECT_FALSE(repeat.repeat(out.data(), out.size(), 0, 0, 10 * kCycleNs + 50'000, kRate))
        << "an unknown position or cycle matched";
    repeat.mixed(out.data(), out.size(), 500, 10 * kCycleNs, 12 * kCycleNs, kRate);
    repeat.reset();
    EXPECT_FALSE(repeat.repeat(out.data(), out.size(), 500, 10 * kCycleNs, 12 * kCycleNs + 1000, kRate))
        << "repeated across a new stream";
}

struct FadingOutput final : platform::sound::Output {
    void restore() override {}
    HRESULT start(platform::sound::SoundBuffer*) override { return DS_OK; }
    void rewind(platform::sound::SoundBuffer*) override {}
    bool stop(platform::sound::SoundBuffer*, bool fade_out) override { return fade_out; }
    HRESULT attach(platform::sound::SoundBuffer*) override { return DS_OK; }
    void detach(platform::sound::SoundBuffer*) override {}
};

enum class Kept { first, second };
struct Where {
    const char* what;
    int calls_before;  // on time, from the Play, before the late one
    int stop_after;    // on-time calls before the Stop
};
// Where the late call falls; which of the two buffers the graph keeps; whether the late
// call finds the graph's position already at the next cycle, or still at its own.
using Late = std::tuple<Where, Kept, bool>;

// The graph of the model: each call is given a buffer; a late one misses its cycle
// (the graph plays silence there) and is followed at once by the next, of which the
// graph keeps one and drops the other. What it played, the buffers' frames, in order.
class LateCycle : public ::testing::TestWithParam<Late> {
protected:
    static constexpr double kAmplitude = 0.5;  // the ring's tone, at full level

    void SetUp() override
    {
        ASSERT_EQ(platform::sound::SoundBuffer::create(&m_owner, &m_output,
                                                       platform::sound::RingFormat{2 * kRate, 2, 16, true}, &m_buffer),
                  DS_OK);
        ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(m_buffer->Lock(0, 2 * kRate, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD f = 0; f < kRate; ++f)
            static_cast<std::int16_t*>(p1)[f] = static_cast<std::int16_t>(
                std::lround(kAmplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * f / kRate)));
        ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    void TearDown() override
    {
        if (m_buffer)
            m_buffer->Release();
    }
    // One process call as the output makes it.
    std::vector<float> call(std::int64_t at, std::uint64_t ticks, std::int64_t cycle_start)
    {
        std::vector<float> out(kCycle, 0.0f);
        if (m_repeat.repeat(out.data(), out.size(), ticks, cycle_start, at, kRate))
            return out;
        m_buffer->mix(out.data(), static_cast<int>(out.size()), static_cast<DWORD>(out.size()));
        m_repeat.mixed(out.data(), out.size(), ticks, cycle_start, at, kRate);
        m_mixed.insert(m_mixed.end(), out.begin(), out.end());
        return out;
    }

    humbird::test::Owner m_owner;
    FadingOutput m_output;
    platform::sound::SoundBuffer* m_buffer = nullptr;
    CycleRepeat m_repeat;
    std::vector<float> m_heard, m_mixed;
};

TEST_P(LateCycle, WhicheverBufferIsKeptNoFrameIsLost)
{
    const auto& [late, kept_one, position_on] = GetParam();
    std::int64_t at = 0;
    std::uint64_t ticks = 0;
    int made = 0;
    auto on_time = [&] {
        if (made++ == late.stop_after) {
            ASSERT_EQ(m_buffer->Stop(), DS_OK);
        }
        at += kCycleNs;
        ticks += kCycle;
        const std::vector<float> out = call(at + 100'000, ticks, at);
        m_heard.insert(m_heard.end(), out.begin(), out.end());
    };
    for (int c = 0; c < late.calls_before; ++c)
        on_time();
    // Late by a cycle: heard as silence; then two calls at once, the first finding the
    // position at the next cycle already, or at its own cycle, long over.
    m_heard.insert(m_heard.end(), kCycle, 0.0f);
    const std::int64_t missed = at + kCycleNs;
    at += 2 * kCycleNs;
    ticks += 2 * kCycle;
    const std::vector<float> first =
        position_on ? call(at + 300'000, ticks, at) : call(at + 200'000, ticks - kCycle, missed);
    const std::vector<float> second = call(at + 400'000, ticks, at);
    const std::vector<float>& kept = kept_one == Kept::first ? first : second;
    m_heard.insert(m_heard.end(), kept.begin(), kept.end());
    for (int c = 0; c < 6; ++c)
        on_time();

    // What was heard, less the late cycle's silence, is all that was mixed, in order.
    std::vector<float> heard = m_heard;
    heard.erase(heard.begin() + static_cast<std::ptrdiff_t>(late.calls_before * kCycle),
                heard.begin() + static_cast<std::ptrdiff_t>((late.calls_before + 1) * kCycle));
    const auto differ = std::mismatch(heard.begin(), heard.end(), m_mixed.begin(), m_mixed.end());
    EXPECT_TRUE(differ.first == heard.end() && differ.second == m_mixed.end())
        << "frames mixed were not heard, from frame " << (differ.second - m_mixed.begin()) << " of "
        << m_mixed.size() << " mixed (" << heard.size() << " heard)";

    // The Stop ends in its fade-out: the last millisecond of sound well below the tone.
    const auto last = std::find_if(m_heard.rbegin(), m_heard.rend(), [](float v) { return v != 0.0f; });
    ASSERT_NE(last, m_heard.rend()) << "no sound";
    const auto end = m_heard.size() - static_cast<std::size_t>(last - m_heard.rbegin());
    double peak = 0.0;
    for (std::size_t i = end - std::min<std::size_t>(end, kRate / 1000); i < end; ++i)
        peak = std::max(peak, std::abs(static_cast<double>(m_heard[i])));
    EXPECT_LT(peak / kAmplitude, 0.5) << "the sound was cut, not faded out";
}

// The fade-out (220 frames) spans two cycles of 128: the late cycle is its second half,
// or comes in the tone before the Stop, or after the fade-out's end.
INSTANTIATE_TEST_SUITE_P(
    Cases, LateCycle,
    ::testing::Combine(::testing::Values(Where{"TheFadeOutsSecondHalf", 9, 8}, Where{"TheTone", 5, 7},
                                         Where{"AfterTheFadeOut", 10, 6}),
                       ::testing::Values(Kept::first, Kept::second), ::testing::Bool()),
    [](const ::testing::TestParamInfo<Late>& info) {
        return std::string(std::get<0>(info.param).what) +
               (std::get<1>(info.param) == Kept::first ? "FirstKept" : "SecondKept") +
               (std::get<2>(info.param) ? "PositionOn" : "PositionBehind");
    });

} // namespace
