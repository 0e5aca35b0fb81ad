// A buffer played from its start and its writer, on an output whose passes the test
// makes by hand: the first take never falls inside a pass of the writer, and right after
// it the writer finds the cursor under way. Otherwise a writer that read the cursor at
// the start before the take rewrites the whole ring after it, and a tone whose ring is
// not a whole number of periods jumps in phase where the take ends. The buffers' clock
// stands still but for what a test advances it: the wait ends when the test says.
#include "platform/sound/sound_buffer.h"
#include "tests/sound/manual_output.h"
#include "tests/sound/set_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

using platform::sound::FirstTakeGate;
using platform::sound::SoundBuffer;

constexpr int kTake = 4410;  // frames the output takes at a time

class FirstTake : public humbird::test::ManualBufferTest {
protected:
    // Pinned before the fixture's Play, which starts the wait.
    void SetUp() override
    {
        humbird::test::pin_clock();
        ManualBufferTest::SetUp();
    }
    void TearDown() override
    {
        ManualBufferTest::TearDown();
        humbird::test::release_clock();
    }
    // The writer's pass as the pump makes it, but in two halves: it has read the cursor
    // and locked the region up to it (the whole ring when it stands where the writer
    // left off) ...
    void begin_pass()
    {
        m_play = cursor();
        const DWORD bytes = m_write < m_play ? m_play - m_write : m_play - m_write + kRing;
        ASSERT_EQ(m_buffer->Lock(m_write, bytes, &m_p1, &m_n1, &m_p2, &m_n2, 0), DS_OK);
    }
    // ... and fills it with `value` and unlocks.
    void end_pass(std::int16_t value)
    {
        for (void* piece : {m_p1, m_p2})
            if (piece)
                std::fill_n(static_cast<std::int16_t*>(piece), (piece == m_p1 ? m_n1 : m_n2) / 2, value);
        ASSERT_EQ(m_buffer->Unlock(m_p1, m_n1, m_p2, m_n2), DS_OK);
        m_write = (m_write + m_n1 + m_n2) % kRing;
    }
    DWORD m_write = 0;
    DWORD m_play = 0;  // the cursor the last pass read
    void *m_p1 = nullptr, *m_p2 = nullptr;
    DWORD m_n1 = 0, m_n2 = 0;
};

bool silent(const std::vector<float>& samples)
{
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// The last frame of a take is past the fade-in: it is the ring's sample as written.
float steady(const std::vector<float>& samples) { return samples.back(); }

TEST_F(FirstTake, WaitsForAPassUnderWayAndTakesWhatItWrote)
{
    begin_pass();
    end_pass(1000);
    // The writer's next pass finds the cursor where it left off and locks the whole ring;
    // a take meanwhile waits for its Unlock.
    begin_pass();
    EXPECT_EQ(m_n1, kRing) << "the pass does not cover the whole ring";
    EXPECT_TRUE(silent(take(kTake))) << "taken while the writer's pass was under way";
    end_pass(2000);
    const std::vector<float> first = take(kTake);
    EXPECT_FLOAT_EQ(steady(first), 2000.0f / 32768.0f) << "not what the writer's last pass wrote";

    // Right after the take the cursor is under way, so the next pass rewrites only what
    // lies behind it, and the next take goes on with what was there: so even with no
    // time gone by since the take.
    begin_pass();
    EXPECT_GT(m_play, 0u) << "the writer would rewrite the whole ring";
    EXPECT_LE(m_play, static_cast<DWORD>(kTake) * 2) << "the cursor passed what was taken";
    EXPECT_EQ(m_n1 + m_n2, m_play);
    end_pass(3000);
    EXPECT_FLOAT_EQ(steady(take(kTake)), 2000.0f / 32768.0f) << "the ring ahead of the take changed";
}

// The wait runs from the output's start, at Play: a take a nanosecond short of it still
// waits, one at its end takes what the writer last unlocked; with no write at all, the
// silence the ring holds.
TEST_F(FirstTake, AWriterThatNeverUnlocksHoldsTheTakeOnlyForTheWait)
{
    const std::chrono::nanoseconds wait(FirstTakeGate::kWaitNs);
    begin_pass();
    end_pass(1000);
    begin_pass();  // and never ends
    humbird::test::advance_clock(wait - std::chrono::nanoseconds(1));
    EXPECT_TRUE(silent(take(kTake))) << "taken before the wait was over";
    EXPECT_TRUE(m_buffer->awaiting_writer());
    humbird::test::advance_clock(std::chrono::nanoseconds(1));
    EXPECT_FALSE(m_buffer->awaiting_writer());
    EXPECT_FLOAT_EQ(steady(take(kTake)), 1000.0f / 32768.0f) << "the wait did not end";

    release();
    make();
    humbird::test::advance_clock(wait - std::chrono::nanoseconds(1));
    EXPECT_TRUE(m_buffer->awaiting_writer()) << "a new Play from the start waits anew";
    humbird::test::advance_clock(std::chrono::nanoseconds(1));
    EXPECT_FALSE(m_buffer->awaiting_writer());
    EXPECT_EQ(take(kTake).size(), static_cast<std::size_t>(kTake));
    DWORD play = 0;
    ASSERT_EQ(m_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_GT(play, 0u) << "with no writer the take never came";
}

} // namespace
