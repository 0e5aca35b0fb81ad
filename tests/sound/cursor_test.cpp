// The play cursor as the writer and a Play after Stop find it, on an output whose takes
// the test makes by hand. Right after a take the cursor is under way, so a writer that
// reads it never rewrites the whole ring; a Stop leaves it at what was heard, so what
// the output took and had not yet played is played after the next Play.
#include "platform/sound/sound_buffer.h"
#include "tests/sound/manual_output.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The ring's sample at frame f: its own index, so that a take tells where it began.
std::int16_t marker(DWORD frame) { return static_cast<std::int16_t>(frame % 30000); }

// A buffer whose whole ring holds the markers, played from its start.
class Cursor : public humbird::test::ManualBufferTest {
protected:
    void SetUp() override
    {
        ManualBufferTest::SetUp();
        fill();
    }
    void fill()
    {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(m_buffer->Lock(0, kRing, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD f = 0; f < kFrames; ++f)
            static_cast<std::int16_t*>(p1)[f] = marker(f);
        ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
};

// However soon the writer looks after the first take, even a take of two frames, the
// cursor has left the start where the writer began: it locks what lies behind the
// cursor, never the whole ring again. Twenty fresh buffers, each read at once.
TEST_F(Cursor, RightAfterTheFirstTakeTheCursorIsUnderWay)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            release();
            make();
            fill();
        }
        take(2);
        const DWORD play = cursor();
        EXPECT_GT(play, 0u) << "the writer's next pass would rewrite the whole ring";
        EXPECT_LE(play, 4u) << "past what was taken";
    }
}

// Stopped right after a take of half a second, the buffer keeps its cursor where the
// sound stood, well short of the take's end; the next Play takes from there, so the
// samples that were taken and not heard are heard after it.
TEST_F(Cursor, StopLeavesTheCursorAtWhatWasHeard)
{
    constexpr int kTake = kFrames / 2;
    take(kTake);
    ASSERT_EQ(m_buffer->Stop(), DS_OK);
    const DWORD stopped = cursor();
    EXPECT_LT(stopped, static_cast<DWORD>(kTake) * 2) << "frozen at the end of what was taken, not at what was heard";
    EXPECT_EQ(cursor(), stopped) << "a stopped cursor moves";

    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const std::vector<float> again = take(1000);
    // Past its fade-in, the take is the ring from where the cursor stood.
    for (DWORD k = 300; k < 1000; ++k)
        ASSERT_EQ(again[k] * 32768.0f, static_cast<float>(marker(stopped / 2 + k))) << "sample " << k;
}

// A rewind moves back only where the next take begins: the play cursor runs on from
// where it stood. Put at the point rewound to, it would jump ahead (here by about half
// a second), and a new writer starting at offset 0 after a jump over the ring's end
// would leave what lies before the ring's end unwritten for a lap.
TEST_F(Cursor, ARewindLeavesThePlayCursorWhereItRuns)
{
    constexpr int kTake = kFrames / 2;
    take(kTake);
    const DWORD before = cursor();
    constexpr DWORD kBack = 1000;
    ASSERT_EQ(m_buffer->rewind(kBack, 0), kBack);
    const DWORD after = cursor();
    EXPECT_GE(after, before) << "the cursor went back";
    EXPECT_LT(after - before, 2 * kFrames / 10) << "the cursor jumped ahead to the point rewound to";
    // The next take starts at the point rewound to.
    const std::vector<float> again = take(100);
    for (DWORD k = 0; k < 100; ++k)
        ASSERT_EQ(again[k] * 32768.0f, static_cast<float>(marker(kTake - kBack + k))) << "sample " << k;
}

} // namespace
