// The PipeWire output's late cycles, on a graph the test models by hand: a process call
// at the graph's position of the last, where the last came after its cycle's end (the
// data thread was late and the stream catches up), repeats the last's samples, so that
// whichever of the two buffers the graph keeps, no frame is lost, and a Stop's fade-out
// mixed into one of them ends whole; where the graph plays both (the first came within
// its cycle, or the two are at two positions), nothing is heard twice.
#include "platform/sound/pipewire/cycle_repeat.h"
#include "platform/sound/sound_buffer.h"
#include "tests/sound/manual_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using platform::sound::CycleRepeat;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kCycle = 128;  // the graph's cycle beside a 5 ms recorder

struct Call {
    const char* what;
    std::int64_t ticks_step;  // the graph's position since the last call
    std::size_t frames;
    bool late;  // made after its cycle's end
    bool repeated;
};

// Which calls repeat the last: the first of a stream never; one at the position of a
// last made after its cycle's end, for as many frames, does, again and again; one at a
// new position never, however soon, nor one after a last made within its cycle.
TEST(CycleRepeat, ASecondCallAtOnePositionRepeatsTheLast)
{
    const Call calls[] = {
        {"the first call", 0, kCycle, true, false},
        {"the next cycle", 128, kCycle, true, false},
        {"the same position", 0, kCycle, true, true},
        {"a third at the same position", 0, kCycle, true, true},
        {"the next cycle after it", 128, kCycle, true, false},
        {"two cycles on", 256, kCycle, true, false},
        {"the same position, another length", 0, 2 * kCycle, true, false},
        {"the same position, beyond the longest kept", 0, CycleRepeat::kMaxFrames + 1, true, false},
        {"the same position after a call too long to keep", 0, CycleRepeat::kMaxFrames + 1, true, false},
        {"a cycle after a call too long to keep", 128, kCycle, false, false},
        {"the same position after a call within its cycle", 0, kCycle, true, false},
        {"the same position as that late one", 0, kCycle, true, true},
        {"a cycle on, within it", 128, kCycle, false, false},
        {"the same position again, within it", 0, kCycle, false, false},
        {"a third there, after one within its cycle", 0, kCycle, true, false},
        {"a fourth there, after a late one", 0, kCycle, true, true},
    };
    CycleRepeat repeat;
    std::uint64_t ticks = 1000;
    float serial = 0.0f;
    std::vector<float> last;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        ticks += static_cast<std::uint64_t>(call.ticks_step);
        std::vector<float> out(call.frames, -1.0f);
        const bool repeated = repeat.repeat(out.data(), out.size(), ticks);
        EXPECT_EQ(repeated, call.repeated);
        if (repeated) {
            EXPECT_EQ(out, last) << "not the last call's samples";
            continue;
        }
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == -1.0f; }))
            << "a call mixed anew was written to";
        serial += 1.0f;
        std::fill(out.begin(), out.end(), serial);
        repeat.mixed(out.data(), out.size(), ticks, call.late);
        last = out;
    }
}

// Position 0 is not known (the stream's time was not to be had): nothing is repeated
// then. A new stream repeats nothing of the old one's.
TEST(CycleRepeat, NoPositionAndANewStream)
{
    CycleRepeat repeat;
    std::vector<float> out(kCycle, 0.5f);
    repeat.mixed(out.data(), out.size(), 0, true);
    EXPECT_FALSE(repeat.repeat(out.data(), out.size(), 0)) << "an unknown position matched";
    repeat.mixed(out.data(), out.size(), 500, true);
    repeat.reset();
    EXPECT_FALSE(repeat.repeat(out.data(), out.size(), 500)) << "repeated across a new stream";
}

struct FadingOutput final : platform::sound::Output {
    void restore() override {}
    HRESULT start(platform::sound::SoundBuffer*) override { return DS_OK; }
    void rewind(platform::sound::SoundBuffer*) override {}
    bool stop(platform::sound::SoundBuffer*, bool fade_out) override { return fade_out; }
    HRESULT attach(platform::sound::SoundBuffer*) override { return DS_OK; }
    void detach(platform::sound::SoundBuffer*) override {}
};

enum class Kept { first, second, both };
struct Where {
    const char* what;
    int calls_before;  // on time, from the Play, before the late one
    int stop_after;    // on-time calls before the Stop
};
// How the graph takes the two calls after a missed cycle, as a probe of a plain native
// stream and a trace of the output under load heard it: both at the graph's one
// position, the first after its cycle's end, of which it keeps either and drops the
// other; both at one position, the first within its cycle, both of which it plays; or
// the late one still at its own cycle's position and the next at the next, both of
// which it plays.
struct Catch {
    const char* what;
    bool position_on;  // the late call finds the graph's position at the next cycle
    bool first_late;   // the first of the two comes after its cycle's end
    Kept kept;
};
// Where the late call falls, and how the graph takes it.
using Late = std::tuple<Where, Catch>;
void PrintTo(const Where& where, std::ostream* os) { *os << where.what; }
void PrintTo(const Catch& taken, std::ostream* os) { *os << taken.what; }

// The graph of the model: each call is given a buffer; a late one misses its cycle
// (the graph plays silence there) and is followed at once by the next. What it played,
// the buffers' frames, in order.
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
    std::vector<float> call(std::uint64_t ticks, bool late = false)
    {
        std::vector<float> out(kCycle, 0.0f);
        if (m_repeat.repeat(out.data(), out.size(), ticks))
            return out;
        m_buffer->mix(out.data(), static_cast<int>(out.size()), static_cast<DWORD>(out.size()));
        m_repeat.mixed(out.data(), out.size(), ticks, late);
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
    const auto& [late, taken] = GetParam();
    std::uint64_t ticks = 0;
    int made = 0;
    auto on_time = [&] {
        if (made++ == late.stop_after) {
            ASSERT_EQ(m_buffer->Stop(), DS_OK);
        }
        ticks += kCycle;
        const std::vector<float> out = call(ticks);
        m_heard.insert(m_heard.end(), out.begin(), out.end());
    };
    for (int c = 0; c < late.calls_before; ++c)
        on_time();
    // Late by a cycle: heard as silence; then two calls at once.
    m_heard.insert(m_heard.end(), kCycle, 0.0f);
    ticks += 2 * kCycle;
    const std::vector<float> first = call(taken.position_on ? ticks : ticks - kCycle, taken.first_late);
    const std::vector<float> second = call(ticks, false);
    if (taken.kept != Kept::second)
        m_heard.insert(m_heard.end(), first.begin(), first.end());
    if (taken.kept != Kept::first)
        m_heard.insert(m_heard.end(), second.begin(), second.end());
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
                       ::testing::Values(Catch{"OnePositionFirstKept", true, true, Kept::first},
                                         Catch{"OnePositionSecondKept", true, true, Kept::second},
                                         Catch{"OnePositionFirstWithinItsCycleBothPlayed", true, false, Kept::both},
                                         Catch{"TwoPositionsBothPlayed", false, true, Kept::both})),
    [](const ::testing::TestParamInfo<Late>& info) {
        return std::string(std::get<0>(info.param).what) + std::get<1>(info.param).what;
    });

} // namespace
