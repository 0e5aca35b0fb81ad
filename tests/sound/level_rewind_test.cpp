// A level changed many times while the output holds far more than the gaps between the
// changes (a slider key held, or pressed in quick succession, on an output that rewinds
// what it holds at each change): every frame taken again after a rewind plays at the
// gain it played at before, so the level only ever glides. On an output whose takes the
// test makes by hand, the clock pinned, so that the cursor stands exactly where the test
// puts it.
#include "platform/sound/level.h"
#include "platform/sound/sound_buffer.h"
#include "tests/sound/manual_output.h"
#include "tests/sound/set_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

using platform::sound::Level;

class LevelRewinds : public humbird::test::ManualBufferTest {
protected:
    // The ring all one value, so that what is heard is that value times the gain.
    void fill(std::int16_t value)
    {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(m_buffer->Lock(0, kRing, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::fill_n(static_cast<std::int16_t*>(p1), n1 / 2, value);
        ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // `frames` taken while the output holds `held` frames unplayed; with `period`, then
    // as long played.
    void take(int frames, DWORD held, bool period = true)
    {
        std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
        m_buffer->mix(out.data(), frames, held);
        m_heard.insert(m_heard.end(), out.begin(), out.end());
        if (period)
            humbird::test::advance_clock(std::chrono::nanoseconds(std::llround(frames * 1e9 / kFrames)));
    }

    std::vector<double> m_heard;  // the gain of every frame the output keeps
};

// Each change rewinds all the output holds (125 ms) and starts its glide 30 ms on; the
// changes (20 steps of 1 dB down) come 10 to 40 ms apart, so a rewind goes back behind
// several glides not yet played. Nothing heard changes faster than a glide across the
// whole range does.
TEST_F(LevelRewinds, FramesTakenAgainKeepTheGainOfEveryGlideBehindThem)
{
    humbird::test::PinnedClock clock;
    constexpr DWORD held = 5512, hold = 1323;
    constexpr std::int16_t value = 16384;
    for (const int apart : {441, 882, 1323, 1764}) {
        SCOPED_TRACE(testing::Message() << apart << " frames between changes");
        release();
        make();
        m_heard.clear();
        fill(value);
        for (int k = 0; k < 40; ++k)
            take(441, held);
        for (int change = 1; change <= 20; ++change) {
            ASSERT_EQ(m_buffer->SetVolume(-100 * change), DS_OK);
            const DWORD back = m_buffer->rewind(held, hold);
            m_heard.resize(m_heard.size() - back);
            take(static_cast<int>(back), held, false);  // mixed again at once
            for (int taken = 0; taken < apart; taken += 441)
                take(441, held);
        }
        for (int k = 0; k < 40; ++k)
            take(441, held);
        // A glide from anywhere between 0 dB and -20 dB to another: its steepest slope is
        // pi / 2 of its mean one.
        const double steepest = std::numbers::pi / 2.0 / Level::kRampFrames * (1.0 - std::pow(10.0, -20.0 / 20.0));
        double worst = 0.0;
        std::size_t worst_at = 0;
        for (std::size_t i = 40 * 441; i < m_heard.size(); ++i)  // after the fade-in
            if (std::abs(m_heard[i] - m_heard[i - 1]) > worst) {
                worst = std::abs(m_heard[i] - m_heard[i - 1]);
                worst_at = i;
            }
        EXPECT_LE(worst, steepest * value / 32768.0 * 1.01) << "at frame " << worst_at;
    }
}

} // namespace
