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

using humbird::sound::RingFormat;
using humbird::sound::SoundBuffer;
using humbird::test::ManualOutput;
using humbird::test::Owner;

constexpr DWORD kFrames = 44100;  // one second of 16-bit mono
constexpr DWORD kRing = 2 * kFrames;

// The ring's sample at frame f: its own index, so that a take tells where it began.
std::int16_t marker(DWORD frame) { return static_cast<std::int16_t>(frame % 30000); }

class Cursor : public ::testing::Test {
protected:
    void SetUp() override { make(); }
    void TearDown() override { m_buffer->Release(); }
    void make()
    {
        ASSERT_EQ(SoundBuffer::create(&m_owner, &m_output, RingFormat{kRing, 2, 16, true}, &m_buffer), DS_OK);
        ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(m_buffer->Lock(0, kRing, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD f = 0; f < kFrames; ++f)
            static_cast<std::int16_t*>(p1)[f] = marker(f);
        ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    std::vector<float> take(int frames)
    {
        std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
        m_buffer->mix(out.data(), frames, static_cast<DWORD>(frames), 1);
        return out;
    }
    DWORD cursor()
    {
        DWORD play = 0xFFFFFFFF;
        EXPECT_EQ(m_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }

    Owner m_owner;
    ManualOutput m_output;
    SoundBuffer* m_buffer = nullptr;
};

// However soon the writer looks after the first take, even a take of two frames, the
// cursor has left the start where the writer began: it locks what lies behind the
// cursor, never the whole ring again. Twenty fresh buffers, each read at once.
TEST_F(Cursor, RightAfterTheFirstTakeTheCursorIsUnderWay)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            m_buffer->Release();
            make();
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

} // namespace
