// Where a writer's region does not continue the last one written (a new player starting
// at offset 0), the buffer crossfades from what the ring held there to the new samples:
// no step larger than a clean sine's, never louder than either tone, and outside the
// crossfade every sample is exactly the ring's. On an output whose takes the test makes
// by hand, so that the play cursor stands exactly where the test needs it.
#include "platform/sound/sound_buffer.h"
#include "tests/sound/manual_output.h"
#include "platform/sound/crossfade.h"
#include "tests/sound/set_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace {

using platform::sound::SoundBuffer;

constexpr int kTake = 4410;          // frames the output takes at a time
constexpr double kAmplitude = 16384.0;
constexpr DWORD kFrames = humbird::test::ManualBufferTest::kFrames;

// A sine as the oscillator writes it: `frequency` Hz from `phase` at frame 0.
struct Tone {
    double frequency;
    double phase;
    std::int16_t at(std::int64_t frame) const
    {
        return static_cast<std::int16_t>(
            std::lround(kAmplitude * std::sin(phase + 2.0 * std::numbers::pi * frequency * frame / kFrames)));
    }
};

class Seam : public humbird::test::ManualBufferTest {
protected:
    // The writer fills `frames` from ring frame `from` on (wrapping) with `tone`, its
    // frame 0 at ring frame 0 of the lap `lap`.
    void write(DWORD from, DWORD frames, const Tone& tone, std::int64_t lap)
    {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(m_buffer->Lock(from * 2, frames * 2, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD i = 0; i < frames; ++i)
            (i < n1 / 2 ? static_cast<std::int16_t*>(p1)[i] : static_cast<std::int16_t*>(p2)[i - n1 / 2]) =
                tone.at(lap * kFrames + from + i);
        ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    // A pump's pass: from `write_at` up to the cursor, the sine at `hz` from `phase` on,
    // as the oscillator writes it; both move on past what was written.
    void refill(DWORD& write_at, double hz, double& phase)
    {
        const DWORD play = cursor() / 2;
        const DWORD frames = play > write_at ? play - write_at : play + kFrames - write_at;
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(m_buffer->Lock(write_at * 2, frames * 2, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (DWORD i = 0; i < frames; ++i) {
            (i < n1 / 2 ? static_cast<std::int16_t*>(p1)[i] : static_cast<std::int16_t*>(p2)[i - n1 / 2]) =
                static_cast<std::int16_t>(kAmplitude * std::sin(phase));
            phase = std::fmod(phase + 2.0 * std::numbers::pi * hz / kFrames, 2.0 * std::numbers::pi);
        }
        ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
        write_at = (write_at + frames) % kFrames;
    }
    // A restart heard where the cursor comes round, on a buffer made anew: `old_tone`
    // over the whole ring, taken into its second lap, then `new_tone` from offset 0,
    // taken up to 20000 frames past the seam at kFrames.
    void restart_heard_a_lap_on(const Tone& old_tone, const Tone& new_tone)
    {
        release();
        m_heard.clear();
        make();
        write(1000, kFrames, old_tone, 0);
        take_until(20000 + kTake);
        write(0, 20000, new_tone, 1);
        take_until(kFrames + 20000);
    }
    // Takes until `frames` were taken in all, in takes of kTake; the samples as 16-bit
    // values (the buffer plays at full level).
    void take_until(std::size_t frames)
    {
        while (m_heard.size() < frames)
            for (float s : take(kTake))
                m_heard.push_back(s * 32768.0);
    }
    // The worst sample-to-sample step within [from, to) of what was taken, against the
    // largest a clean sine of kAmplitude at `frequency` makes.
    double worst_step(std::size_t from, std::size_t to, double frequency) const
    {
        double worst = 0.0;
        for (std::size_t i = from + 1; i < to; ++i)
            worst = std::max(worst, std::abs(m_heard[i] - m_heard[i - 1]));
        return worst / (2.0 * kAmplitude * std::sin(std::numbers::pi * frequency / kFrames));
    }

    std::vector<double> m_heard;  // everything taken, from ring frame 0 of the first lap
};

struct SeamCase {
    const char* name;
    Tone old_tone;
    Tone new_tone;
};

// A new tone written from offset 0 behind the cursor, heard when the cursor comes round:
// the old tone plays exactly up to the seam, then a crossfade of kSeamFrames with no step
// beyond a clean sine's at the higher frequency and never above the tones' amplitude,
// then exactly the new samples, also in the region the writer continues.
TEST_F(Seam, ARestartAtOffsetZeroIsCrossfadedFromTheOldTone)
{
    const SeamCase cases[] = {
        {"same tone, in phase", {1000.0, 0.0}, {1000.0, 0.0}},
        {"same frequency, a quarter period on", {1000.0, 0.0}, {1000.0, std::numbers::pi / 2}},
        {"same frequency, opposite phase", {1000.0, 0.0}, {1000.0, std::numbers::pi}},
        {"a higher frequency", {1000.0, 0.0}, {1500.0, 1.0}},
        {"a lower frequency", {1500.0, 0.5}, {440.5, 0.0}},
    };
    for (const SeamCase& c : cases) {
        SCOPED_TRACE(c.name);
        release();
        m_heard.clear();
        make();
        constexpr DWORD written = 20000;  // the new player's first region: [0, written)
        // The old player's whole lap from frame 1000 on: its last region ends there.
        write(1000, kFrames, c.old_tone, 0);
        take_until(written + kTake);  // the cursor is past the new region
        write(0, written, c.new_tone, 1);
        write(written, kTake, c.new_tone, 1);  // the writer's next pass continues it, behind the cursor too
        take_until(kFrames + written + 3 * kTake);

        const std::size_t seam = kFrames;  // ring frame 0, second lap
        const std::size_t fade = SoundBuffer::kSeamFrames;
        for (std::size_t i = 1000; i < seam; ++i)
            ASSERT_EQ(m_heard[i], c.old_tone.at(static_cast<std::int64_t>(i))) << "before the seam, frame " << i;
        for (std::size_t i = seam + fade; i < seam + written + kTake; ++i)
            ASSERT_EQ(m_heard[i], c.new_tone.at(static_cast<std::int64_t>(i))) << "after the crossfade, frame " << i;
        const double higher = std::max(c.old_tone.frequency, c.new_tone.frequency);
        EXPECT_LT(worst_step(seam - 100, seam + fade + 100, higher), 1.5);
        for (std::size_t i = seam; i < seam + fade; ++i)
            ASSERT_LE(std::abs(m_heard[i]), kAmplitude + 1.0) << "louder than the tones at crossfade frame " << i - seam;
        if (c.old_tone.frequency == c.new_tone.frequency && c.old_tone.phase == c.new_tone.phase) {
            for (std::size_t i = seam; i < seam + fade; ++i)
                ASSERT_EQ(m_heard[i], c.old_tone.at(static_cast<std::int64_t>(i))) << "the same tone changed";
        }
    }
}

// A seam inside what the output has already taken (the cursor near the ring's end, its
// last take reaching past offset 0): what was taken plays on as it was, the crossfade
// starts where the output takes next, and the next lap hears the new samples alone.
TEST_F(Seam, ASeamInsideWhatTheOutputHoldsIsCrossfadedWhereItTakesNext)
{
    const Tone old_tone{1000.0, 0.0};
    const Tone new_tone{1000.0, std::numbers::pi / 2};  // at its peak where the old one crosses zero
    write(1000, kFrames, old_tone, 0);
    take_until(kFrames + 2000);  // the last take ends 2000 frames into the second lap
    const std::size_t next = m_heard.size();
    write(0, 20000, new_tone, 1);
    take_until(next + 2 * kTake);

    for (std::size_t i = kFrames; i < next; ++i)
        ASSERT_EQ(m_heard[i], old_tone.at(static_cast<std::int64_t>(i))) << "what was taken, frame " << i;
    EXPECT_LT(worst_step(next - 100, next + SoundBuffer::kSeamFrames + 100, 1000.0), 1.5);
    for (std::size_t i = next + SoundBuffer::kSeamFrames; i < m_heard.size(); ++i)
        ASSERT_EQ(m_heard[i], new_tone.at(static_cast<std::int64_t>(i))) << "after the crossfade, frame " << i;

    // A lap later the region plays from its start: the new samples only, the crossfade
    // heard once.
    take_until(2 * kFrames + 20000);
    for (std::size_t f = 0; f < 20000; ++f)
        ASSERT_EQ(m_heard[2 * kFrames + f], new_tone.at(static_cast<std::int64_t>(kFrames + f)))
            << "the next lap, frame " << f;
}

// The cursor passes the ring's end between the old player's last pass and the new
// player's first, so the old player never wrote the ring's last frames in its lap: they
// still hold the tone before it. Heard a lap later after the old player's samples, that
// stretch would be a jump with no crossfade; the old player's last frames crossfade back
// to what the ring held before it instead, so the stale stretch follows on smoothly and
// the new tone's crossfade at offset 0 starts from it. The new player's first region is
// as long as the cursor has come since offset 0, which may be shorter than a crossfade:
// the crossfade then goes on into the region the writer continues it with.
TEST_F(Seam, AStretchTheOldPlayerNeverReachedIsCrossfadedBackInto)
{
    // The tone the ring held, at its peak 4 frames after offset 0; the old player's,
    // restarted at offset 0 a quarter period on; the new player's, opposite to the first:
    // a crossfade of 8 frames there would step more than twice as far as a clean sine.
    const double peak = std::numbers::pi / 2 - 2.0 * std::numbers::pi * 1000.0 * 4 / kFrames;
    const Tone before{1000.0, peak};
    const Tone old_tone{1000.0, peak + std::numbers::pi / 2};
    const Tone new_tone{1000.0, peak + std::numbers::pi};
    constexpr DWORD half = kFrames / 2;
    constexpr DWORD reached = kFrames - 200;             // where the old player stopped
    for (const DWORD first : {DWORD{1590}, DWORD{8}}) {  // the new player's first region
        SCOPED_TRACE(first);
        release();
        m_heard.clear();
        make();
        write(1000, kFrames, before, 0);
        take_until(half + kTake);                        // the cursor at half the ring
        write(0, half, old_tone, 1);                     // the old player's first region, then its passes
        take_until(reached + kTake);
        write(half, reached - half, old_tone, 1);
        take_until(kFrames + 6000);                      // past the ring's end
        const std::size_t next = m_heard.size();
        write(0, first, new_tone, 2);                    // the new player, behind the cursor
        write(first, 1000, new_tone, 2);                 // and its next pass
        take_until(2 * kFrames + 3 * kTake);

        const std::size_t old_end = kFrames + reached;
        const std::size_t fade = SoundBuffer::kSeamFrames;
        for (std::size_t i = next; i < old_end - fade; ++i)
            ASSERT_EQ(m_heard[i], old_tone.at(static_cast<std::int64_t>(i))) << "the old player's samples, frame " << i;
        for (std::size_t i = old_end; i < 2 * kFrames; ++i)
            ASSERT_EQ(m_heard[i], before.at(static_cast<std::int64_t>(i - kFrames))) << "the stretch it never reached, frame " << i;
        EXPECT_LT(worst_step(old_end - fade - 100, 2 * kFrames + fade + 100, 1000.0), 1.5);
        for (std::size_t i = old_end - fade; i < 2 * kFrames + fade; ++i)
            ASSERT_LE(std::abs(m_heard[i]), kAmplitude + 1.0) << "louder than the tones at frame " << i;
        for (std::size_t i = 2 * kFrames + fade; i < 2 * kFrames + first + 1000; ++i)
            ASSERT_EQ(m_heard[i], new_tone.at(static_cast<std::int64_t>(i))) << "the new samples, frame " << i;
    }
}

// A player restarted again right after its first, short region (two restarts a moment
// apart) leaves a crossfade unfinished: the ring's old tone goes on after it, a step
// wherever the unfinished crossfade had got to. The next restart crossfades from what the
// ring holds, so the ring gets back what it held there first: the new tone's crossfade
// starts from the old tone alone.
TEST_F(Seam, ACrossfadeLeftUnfinishedIsUndoneByTheNextRestart)
{
    // The tone the ring held, at its peak where the unfinished crossfade stops; the
    // restarted player's, opposite to it; the next player's, a quarter period on.
    constexpr DWORD first = 125;
    const double peak = std::numbers::pi / 2 - 2.0 * std::numbers::pi * 1000.0 * (first - 1) / kFrames;
    const Tone before{1000.0, peak};
    const Tone short_lived{1000.0, peak + std::numbers::pi};
    const Tone next_tone{1000.0, peak + std::numbers::pi / 2};
    write(1000, kFrames, before, 0);
    take_until(kFrames + kTake + first);          // the cursor just past offset 0
    write(0, first, short_lived, 1);               // a player's first region, and no more
    write(0, first + 20, next_tone, 1);            // the next player's, a moment later
    write(first + 20, 1000, next_tone, 1);
    take_until(2 * kFrames + 2 * kTake);

    const std::size_t seam = 2 * kFrames;
    const std::size_t fade = SoundBuffer::kSeamFrames;
    EXPECT_LT(worst_step(seam - 100, seam + fade + 100, 1000.0), 1.5);
    for (std::size_t i = seam - 1000; i < seam; ++i)
        ASSERT_EQ(m_heard[i], before.at(static_cast<std::int64_t>(i - kFrames))) << "before the seam, frame " << i;
    for (std::size_t i = seam + fade; i < seam + first + 1020; ++i)
        ASSERT_EQ(m_heard[i], next_tone.at(static_cast<std::int64_t>(i - kFrames))) << "the new samples, frame " << i;
}

// The old player's last pass ran over the ring's end and stopped a few frames into the
// next lap, inside what was its own first crossfade: after that end the ring still holds
// the crossfade's blend of the tone before it. The new player's crossfade starts from
// what the ring holds, so the old player's last frames crossfade back into what they
// replaced: the old sound goes on past its end without a step.
TEST_F(Seam, AnOldPlayerEndingInsideTheNewCrossfadeIsCrossfadedBackInto)
{
    // The tone before the old player, at its peak where the old player's last pass ends;
    // the old player's, opposite to it; the new player's, a quarter period on.
    constexpr DWORD end = 100;
    const double peak = std::numbers::pi / 2 - 2.0 * std::numbers::pi * 1000.0 * end / kFrames;
    const Tone before{1000.0, peak};
    const Tone old_tone{1000.0, peak + std::numbers::pi};
    const Tone new_tone{1000.0, peak + std::numbers::pi / 2};
    constexpr DWORD half = kFrames / 2;
    write(1000, kFrames, before, 0);
    take_until(half + kTake);                     // the cursor at half the ring
    write(0, half, old_tone, 1);                  // the old player's first region
    take_until(kFrames + kTake + end);            // the cursor just past offset 0
    write(half, kFrames - half + end, old_tone, 1);  // its last pass, over the ring's end
    write(0, end + 50, new_tone, 2);              // the new player
    write(end + 50, 1000, new_tone, 2);
    take_until(2 * kFrames + 2 * kTake);

    const std::size_t seam = 2 * kFrames;
    const std::size_t fade = SoundBuffer::kSeamFrames;
    EXPECT_LT(worst_step(seam - fade - 100, seam + fade + 100, 1000.0), 1.5);
    for (std::size_t i = seam - 5000; i < seam - fade; ++i)
        ASSERT_EQ(m_heard[i], old_tone.at(static_cast<std::int64_t>(i))) << "the old player's samples, frame " << i;
    for (std::size_t i = seam - fade; i < seam + fade; ++i)
        ASSERT_LE(std::abs(m_heard[i]), kAmplitude + 1.0) << "louder than the tones at frame " << i;
    for (std::size_t i = seam + fade; i < seam + end + 1050; ++i)
        ASSERT_EQ(m_heard[i], new_tone.at(static_cast<std::int64_t>(i))) << "the new samples, frame " << i;
}

// The level through a seam between two of one tone at a phase difference: held within a
// few percent up to 165 degrees, above half to 170, never above the tones. Where the two
// cancel (opposite phase) the level dips, but nothing steps.
TEST_F(Seam, TheLevelHoldsThroughASeamOfOneToneAtAnyPhaseButNearlyOpposite)
{
    const struct {
        double degrees;
        double lowest;  // the level at least, against the tones'
    } cases[] = {{30, 0.97}, {90, 0.97}, {120, 0.97}, {150, 0.95}, {165, 0.9}, {170, 0.5}, {180, 0.0}};
    const double w = 2.0 * std::numbers::pi * 1000.0 / kFrames;
    constexpr int h = 11;  // a quarter period of 1000 Hz, nearly
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        const Tone old_tone{1000.0, 0.3};
        const Tone new_tone{1000.0, 0.3 + c.degrees * std::numbers::pi / 180.0};
        restart_heard_a_lap_on(old_tone, new_tone);
        const std::size_t seam = kFrames, fade = SoundBuffer::kSeamFrames;
        double lowest = 1e9;
        for (std::size_t i = seam - 50; i < seam + fade + 50; ++i) {
            const double x = m_heard[i], q = (m_heard[i + h] - m_heard[i - h]) / (2.0 * std::sin(h * w));
            lowest = std::min(lowest, std::sqrt(x * x + q * q) / kAmplitude);
            ASSERT_LE(std::abs(m_heard[i]), kAmplitude + 1.0) << "louder than the tones at crossfade frame " << i - seam;
        }
        EXPECT_GE(lowest, c.lowest);
        EXPECT_LT(worst_step(seam - 100, seam + fade + 100, 1000.0), 1.5);
    }
}

// The level through a seam between two tones of different frequencies (a held Up at a
// step of 100 or 1000 Hz): where their phases part by a quarter turn or more over a
// crossfade, equal weights at opposite phase would cancel them, once every beat. The
// tone's envelope (the largest sample within one and a half periods of the higher tone)
// stays above half the tones' level, nothing steps further than a clean sine at the
// higher frequency, nothing is louder than the tones, and after the crossfade the new
// samples play exactly.
TEST_F(Seam, TheLevelHoldsThroughASeamBetweenTwoFrequencies)
{
    const struct {
        double old_hz, new_hz;
    } tones[] = {{1000, 1100}, {1000, 1250}, {440, 550}, {5000, 5300}, {9000, 11000}, {13000, 14000}, {1100, 1000}};
    for (const auto& t : tones) {
        for (const double degrees : {0.0, 90.0, 180.0, 270.0}) {
            SCOPED_TRACE(testing::Message() << t.old_hz << " Hz to " << t.new_hz << " Hz, " << degrees << " degrees");
            const Tone old_tone{t.old_hz, 0.4};
            const Tone new_tone{t.new_hz, 0.4 + degrees * std::numbers::pi / 180.0};
            restart_heard_a_lap_on(old_tone, new_tone);
            const std::size_t seam = kFrames, after = platform::sound::Crossfade::kLongest;
            const double higher = std::max(t.old_hz, t.new_hz);
            const auto window = static_cast<std::size_t>(std::ceil(1.5 * kFrames / higher));
            double lowest = 1e9;
            for (std::size_t i = seam - 200; i < seam + after; ++i) {
                double peak = 0.0;
                for (std::size_t k = i; k < i + window; ++k)
                    peak = std::max(peak, std::abs(m_heard[k]));
                lowest = std::min(lowest, peak / kAmplitude);
                ASSERT_LE(std::abs(m_heard[i]), kAmplitude + 1.0) << "louder than the tones at frame " << i - seam;
            }
            EXPECT_GE(lowest, 0.5);
            EXPECT_LT(worst_step(seam - 100, seam + after, higher), 1.5);
            for (std::size_t i = seam + after; i < seam + 20000; ++i)
                ASSERT_EQ(m_heard[i], new_tone.at(static_cast<std::int64_t>(i))) << "after the crossfade, frame " << i;
        }
    }
}

// Low tones restarted at 0 dB: the crossfade lasts one and a half of the lower tone's
// periods (10 ms from 150 Hz up), so that no step is more than twice a clean sine's at
// 10 to 50 Hz, 1.5 times from 100 Hz; after it the new samples play exactly.
TEST_F(Seam, LowTonesAreCrossfadedOverTheirPeriodWithoutAStep)
{
    const struct {
        double old_hz, new_hz, limit;
    } tones[] = {{10, 10, 2.0}, {20, 20, 2.0}, {50, 50, 2.0}, {100, 100, 1.5}, {150, 150, 1.5},
                 {10, 20, 2.0}, {20, 10, 2.0}, {50, 60, 2.0}, {10, 1000, 2.0}};
    for (const auto& t : tones) {
        for (const double degrees : {0.0, 60.0, 120.0, 150.0, 170.0, 180.0}) {
            SCOPED_TRACE(testing::Message() << t.old_hz << " Hz to " << t.new_hz << " Hz, " << degrees << " degrees");
            const Tone old_tone{t.old_hz, 1.0};
            const Tone new_tone{t.new_hz, 1.0 + degrees * std::numbers::pi / 180.0};
            restart_heard_a_lap_on(old_tone, new_tone);
            const std::size_t seam = kFrames;
            EXPECT_LT(worst_step(seam - 100, seam + 20000, std::max(t.old_hz, t.new_hz)), t.limit);
            for (std::size_t i = seam; i < seam + 20000; ++i)
                ASSERT_LE(std::abs(m_heard[i]), kAmplitude + 1.0) << "louder than the tones at frame " << i - seam;
            for (std::size_t i = seam + platform::sound::Crossfade::kLongest; i < seam + 20000; ++i)
                ASSERT_EQ(m_heard[i], new_tone.at(static_cast<std::int64_t>(i))) << "after the crossfade, frame " << i;
        }
    }
}

// A pump starved after its player's first lap (its passes stopped at `end`): the cursor
// passes that end with no restart while it lay ahead, and the ring after it, an older
// tone, is heard up to the ring's end. A restart then comes while the cursor is past the
// end: its region is heard from offset 0 a lap on, after that older tone, so its
// crossfade starts from that tone going on, not from what the starved player had
// written at offset 0.
TEST_F(Seam, ARestartAfterTheCursorPassedAStarvedWritersEndStartsFromTheToneHeardBeforeIt)
{
    const Tone older{1000.0, 0.0};
    const Tone starved{1000.0, std::numbers::pi / 2};
    const Tone next_player{1000.0, std::numbers::pi};
    constexpr DWORD first = 13230, end = 22050;
    humbird::test::PinnedClock clock;  // the cursor stands where the last take began
    write(1000, kFrames, older, 0);
    take_until(first + kTake);
    write(0, first, starved, 1);                // a restart behind the cursor
    take_until(end + kTake);
    write(first, end - first, starved, 1);      // its passes, up to where they stopped
    take_until(kFrames + 37485);                // past its end in the next lap, no restart
    write(0, 30000, next_player, 2);
    write(30000, 1000, next_player, 2);
    take_until(2 * kFrames + 31000);

    const std::size_t seam = 2 * kFrames;
    for (std::size_t i = kFrames + end + kTake; i < seam; ++i)
        ASSERT_EQ(m_heard[i], older.at(static_cast<std::int64_t>(i))) << "the older tone after the end, frame " << i;
    EXPECT_LT(worst_step(seam - 100, seam + platform::sound::Crossfade::kLongest, 1000.0), 1.5);
    for (std::size_t i = seam + platform::sound::Crossfade::kLongest; i < seam + 31000; ++i)
        ASSERT_EQ(m_heard[i], next_player.at(static_cast<std::int64_t>(i))) << "the new samples, frame " << i;
}

// A rewind in the middle of a seam (a level change drops what the output holds): the
// frames taken again are blended again, exactly as they were heard the first time, and
// the crossfade goes on from there.
TEST_F(Seam, FramesOfASeamTakenAgainAfterARewindAreBlendedAgain)
{
    const Tone old_tone{1000.0, 0.0};
    const Tone new_tone{1000.0, 2.5};
    write(1000, kFrames, old_tone, 0);
    take_until(20000 + kTake);
    write(0, 20000, new_tone, 1);
    take_until(kFrames);
    for (const float s : take(300))  // into the crossfade
        m_heard.push_back(s * 32768.0);
    const std::vector<double> first(m_heard.end() - 200, m_heard.end());
    ASSERT_EQ(m_buffer->rewind(200, 0), DWORD{200});
    m_heard.resize(m_heard.size() - 200);
    for (const float s : take(4000))
        m_heard.push_back(s * 32768.0);
    for (std::size_t i = 0; i < first.size(); ++i)
        ASSERT_EQ(m_heard[kFrames + 100 + i], first[i]) << "taken again, frame " << i;
    EXPECT_LT(worst_step(kFrames - 100, kFrames + 4000, 1000.0), 1.5);
    for (std::size_t i = kFrames + SoundBuffer::kSeamFrames; i < m_heard.size(); ++i)
        ASSERT_EQ(m_heard[i], new_tone.at(static_cast<std::int64_t>(i))) << "after the crossfade, frame " << i;
}

// The pump as the program runs it: a pass every 10 ms refills up to the cursor, and a
// held key restarts the tone 25 times a second (a new player writes from offset 0 on,
// the oscillator's phase running on from the last), for three laps of the ring: at one
// frequency (the slider) and a step of 1 Hz or 100 Hz a restart (Up held). Nothing heard
// steps further than a clean sine at the higher frequency, or is louder than the tone.
TEST_F(Seam, RestartsTwentyFiveTimesASecondNeverStep)
{
    for (const double step_hz : {0.0, 1.0, 100.0}) {
        SCOPED_TRACE(step_hz);
        release();
        m_heard.clear();
        make();
        double hz = 1000.0, phase = 0.0, highest = hz;
        DWORD write_at = 0;
        const auto pass = [&] { refill(write_at, hz, phase); };
        for (int n = 0; n < 410; ++n) {  // then a lap of the last player's passes
            if (n > 0 && n < 300 && n % 4 == 0) {  // a restart: a new player from offset 0
                write_at = 0;
                hz += step_hz;
                highest = hz;
            }
            pass();
            for (const float s : take(441))
                m_heard.push_back(s * 32768.0);
        }
        for (std::size_t i = 0; i < m_heard.size(); ++i)
            ASSERT_LE(std::abs(m_heard[i]), kAmplitude + 1.0) << "louder than the tone at frame " << i;
        EXPECT_LT(worst_step(kFrames, m_heard.size(), highest), 1.5);
    }
}

// What the writer was told is played (the cursor) it may refill at once: a rewind right
// after never takes such a frame again, or the output would play the refilled sample a
// lap early between two of the old ones.
TEST_F(Seam, ARewindNeverTakesAgainAFrameTheWriterWasFreeToRefill)
{
    write(1000, kFrames, Tone{1000.0, 0.0}, 0);
    for (int n = 0; n < 20; ++n) {
        take_until(m_heard.size() + kTake);
        const DWORD play = cursor() / 2;
        m_heard.resize(m_heard.size() - m_buffer->rewind(kTake, 0));
        ASSERT_GE(m_heard.size() % kFrames, play) << "taken again from behind the cursor, pass " << n;
    }
}

// The pump and the output on their own clocks, as on a server: the output takes a
// quantum at a time, the pump refills up to the cursor every 10 ms or so, a held key
// restarts the tone 25 times a second (each new player from offset 0, the oscillator's
// phase running on), and now and then the output rewinds what it holds (a level
// change). Nothing heard steps further than a clean sine at the highest frequency in
// play, over many laps and each step size.
TEST_F(Seam, HeldKeysWithTakesAndPassesOnTheirOwnClocksNeverStep)
{
    humbird::test::PinnedClock clock;
    const auto ns = [](double frames) { return std::chrono::nanoseconds(std::llround(frames * 1e9 / kFrames)); };
    struct Run {
        int quantum;
        double step_hz;
        bool rewinds;
        unsigned seed;
    };
    // Each step size on quanta of 441, 512 and 1024 frames, with and without rewinds; a
    // step of 0.1 Hz gives tones of no whole number of cycles a lap, and more runs.
    std::vector<Run> runs;
    unsigned seed = 1;
    for (const double step_hz : {0.1, 1.0, 10.0, 100.0, 1000.0})
        for (int k = 0; k < (step_hz < 1.0 ? 24 : 6); ++k)
            runs.push_back(Run{k % 3 == 0 ? 441 : k % 3 == 1 ? 512 : 1024, step_hz, k % 2 == 1, seed++});
    // One where the older sound a writer's end crossfades into holds a still older
    // writer's end.
    runs.push_back(Run{441, 10.0, false, 133});
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message() << "quantum " << run.quantum << ", step " << run.step_hz
                                          << " Hz, rewinds " << run.rewinds << ", seed " << run.seed);
        release();
        m_heard.clear();
        make();
        std::mt19937 random(run.seed);
        const auto between = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        double hz = 1000.0, phase = 0.0, highest = hz;
        DWORD write_at = 0;
        const auto pass = [&] { refill(write_at, hz, phase); };
        // Times in frames of the clock.
        double now = 0.0, next_take = 0.0, next_pass = 0.0, next_restart = 2.0 * kFrames, next_rewind = 1.5 * kFrames;
        const double end = 6.0 * kFrames, restarts_end = 5.0 * kFrames;
        pass();
        while (now < end) {
            const double next = std::min({next_take, next_pass, next_restart, next_rewind});
            humbird::test::advance_clock(ns(next - now));
            now = next;
            if (now == next_take) {
                for (const float s : take(run.quantum))
                    m_heard.push_back(s * 32768.0);
                next_take += run.quantum;
            } else if (now == next_pass) {
                pass();
                next_pass += between(300.0, 700.0);
            } else if (now == next_restart) {
                write_at = 0;
                hz = std::min(20000.0, hz + run.step_hz);
                highest = hz;
                pass();
                next_restart = now < restarts_end ? now + between(1500.0, 2000.0) : end + 1.0;
            } else {
                if (run.rewinds)
                    m_heard.resize(m_heard.size() - m_buffer->rewind(static_cast<DWORD>(run.quantum), 0));
                next_rewind += between(0.2, 0.6) * kFrames;
            }
        }
        double worst = 0.0;
        std::size_t worst_at = 0;
        for (std::size_t i = kFrames + 1; i < m_heard.size(); ++i) {
            const double step = std::abs(m_heard[i] - m_heard[i - 1]);
            if (step > worst) {
                worst = step;
                worst_at = i;
            }
        }
        const double clean = 2.0 * kAmplitude * std::sin(std::numbers::pi * std::min(highest, 11025.0) / kFrames);
        EXPECT_LT(worst / clean, 1.5) << "at frame " << worst_at;
    }
}

// The scene above as a function of its seed: the quantum, the step size and whether
// the output rewinds follow from the seed, and so do the pump's and the restarts' times.
// Gives the worst step heard after the first lap, against a clean sine's at the highest
// frequency in play, and where it was.
struct HeldKeysRun {
    double worst;
    std::size_t at;
};

// The worst step of what was taken after the first lap, against a clean sine's at
// `frequency`, and where it was.
HeldKeysRun worst_after_first_lap(const std::vector<double>& heard, double frequency)
{
    HeldKeysRun worst{0.0, 0};
    for (std::size_t i = kFrames + 1; i < heard.size(); ++i) {
        const double step = std::abs(heard[i] - heard[i - 1]);
        if (step > worst.worst)
            worst = {step, i};
    }
    worst.worst /= 2.0 * kAmplitude * std::sin(std::numbers::pi * frequency / kFrames);
    return worst;
}

class HeldKeys : public Seam {
protected:
    HeldKeysRun run(unsigned seed)
    {
        static constexpr int kQuanta[] = {441, 512, 1024};
        static constexpr double kSteps[] = {0.1, 1.0, 10.0, 100.0, 1000.0};
        const int quantum = kQuanta[seed % 3];
        const double step_hz = kSteps[(seed / 3) % 5];
        const bool rewinds = (seed / 15) % 2 == 1;
        humbird::test::PinnedClock clock;
        const auto ns = [](double frames) { return std::chrono::nanoseconds(std::llround(frames * 1e9 / kFrames)); };
        release();
        m_heard.clear();
        make();
        std::mt19937 random(seed);
        const auto between = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        double hz = 1000.0, phase = 0.0, highest = hz;
        DWORD write_at = 0;
        double now = 0.0, next_take = 0.0, next_pass = 0.0, next_restart = 2.0 * kFrames, next_rewind = 1.5 * kFrames;
        const double end = 6.0 * kFrames, restarts_end = 5.0 * kFrames;
        refill(write_at, hz, phase);
        while (now < end) {
            const double next = std::min({next_take, next_pass, next_restart, next_rewind});
            humbird::test::advance_clock(ns(next - now));
            now = next;
            if (now == next_take) {
                for (const float s : take(quantum))
                    m_heard.push_back(s * 32768.0);
                next_take += quantum;
            } else if (now == next_pass) {
                refill(write_at, hz, phase);
                next_pass += between(300.0, 700.0);
            } else if (now == next_restart) {
                write_at = 0;
                hz = std::min(20000.0, hz + step_hz);
                highest = hz;
                refill(write_at, hz, phase);
                next_restart = now < restarts_end ? now + between(1500.0, 2000.0) : end + 1.0;
            } else {
                if (rewinds)
                    m_heard.resize(m_heard.size() - m_buffer->rewind(static_cast<DWORD>(quantum), 0));
                next_rewind += between(0.2, 0.6) * kFrames;
            }
        }
        return worst_after_first_lap(m_heard, std::min(highest, 11025.0));
    }
};

// Seeds of that scene that once stepped. HUMBIRD_SEAM_SEEDS=N runs seeds 1..N as well
// (a wide sweep, minutes long); it prints how many stepped and the worst.
TEST_F(HeldKeys, SeedsThatOnceSteppedNeverStep)
{
    std::vector<unsigned> seeds = {20, 247, 491, 497, 713, 743, 770, 796, 909, 1079, 1160, 1495, 1990, 2467, 8615};
    if (const char* wide = std::getenv("HUMBIRD_SEAM_SEEDS"))
        for (unsigned s = 1, n = static_cast<unsigned>(std::strtoul(wide, nullptr, 10)); s <= n; ++s)
            seeds.push_back(s);
    int stepped = 0;
    double worst = 0.0;
    unsigned worst_seed = 0;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const HeldKeysRun r = run(seed);
        if (r.worst >= 1.5) {
            ++stepped;
            ADD_FAILURE() << "a step of " << r.worst << " at frame " << r.at;
        }
        if (r.worst > worst) {
            worst = r.worst;
            worst_seed = seed;
        }
    }
    std::printf("%zu seeds, %d stepped, the worst %.3f (seed %u)\n", seeds.size(), stepped, worst, worst_seed);
}

// A take that starts a seam's crossfade is rewound (a level change), and the writer
// restarts at offset 0 again before the output takes it anew: the seam is still not
// heard, so it keeps what it recorded first, the old tone's continuation, and nothing
// steps where the output comes to it.
TEST_F(Seam, ARestartAfterARewindOverASeamsStartKeepsWhatItRecordedFirst)
{
    const Tone old_tone{1000.0, 0.0};
    const Tone first_player{1000.0, std::numbers::pi};        // opposite to the old tone at offset 0
    const Tone next_player{1000.0, std::numbers::pi / 2};
    humbird::test::PinnedClock clock;  // the cursor stands where the last take began
    write(1000, kFrames, old_tone, 0);
    take_until(20000 + kTake);
    write(0, 20000, first_player, 1);
    for (const float s : take(static_cast<int>(kFrames - 300 - m_heard.size())))
        m_heard.push_back(s * 32768.0);
    for (const float s : take(1024))  // over offset 0: the crossfade starts
        m_heard.push_back(s * 32768.0);
    ASSERT_EQ(m_buffer->rewind(1024, 0), DWORD{1024});
    m_heard.resize(m_heard.size() - 1024);
    write(0, 20000, next_player, 1);
    while (m_heard.size() < kFrames + 3000)
        for (const float s : take(1024))
            m_heard.push_back(s * 32768.0);

    const std::size_t seam = kFrames, fade = SoundBuffer::kSeamFrames;
    EXPECT_LT(worst_step(seam - 1000, seam + 2500, 1000.0), 1.5);
    for (std::size_t i = seam + fade; i < seam + 2500; ++i)
        ASSERT_EQ(m_heard[i], next_player.at(static_cast<std::int64_t>(i))) << "after the crossfade, frame " << i;
}

// Held slider keys at a low tone: 20 restarts 1500-2000 frames apart at one frequency
// (each a new player from offset 0, the oscillator's phase running on), no rewinds,
// takes of 441, 512 or 1024 frames and pump passes 300-700 frames apart on their own
// clocks. Gives the worst step heard after the first lap, against a clean sine's at that
// frequency, and where it was.
class LowTones : public Seam {
protected:
    HeldKeysRun run(double tone_hz, unsigned seed)
    {
        humbird::test::PinnedClock clock;
        const auto ns = [](double frames) { return std::chrono::nanoseconds(std::llround(frames * 1e9 / kFrames)); };
        release();
        m_heard.clear();
        make();
        std::mt19937 random(seed);
        const auto between = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
        const int quantum = seed % 3 == 0 ? 441 : seed % 3 == 1 ? 512 : 1024;
        double phase = 0.0;
        DWORD write_at = 0;
        double now = 0.0, next_take = 0.0, next_pass = 0.0, next_restart = 2.0 * kFrames + between(0, kFrames);
        int restarts = 0;
        const double end = 5.0 * kFrames;
        refill(write_at, tone_hz, phase);
        while (now < end) {
            const double next = std::min({next_take, next_pass, next_restart});
            humbird::test::advance_clock(ns(next - now));
            now = next;
            if (now == next_take) {
                for (const float s : take(quantum))
                    m_heard.push_back(s * 32768.0);
                next_take += quantum;
            } else if (now == next_pass) {
                refill(write_at, tone_hz, phase);
                next_pass += between(300.0, 700.0);
            } else {
                write_at = 0;
                refill(write_at, tone_hz, phase);
                next_restart = ++restarts < 20 ? now + between(1500.0, 2000.0) : end + 1.0;
            }
        }
        return worst_after_first_lap(m_heard, tone_hz);
    }
};

// Seeds of that scene that once stepped, and a few that never did, at 10 and 20 Hz: no
// step beyond twice a clean sine's.
TEST_F(LowTones, RestartsOnTheirOwnClocksStayWithinTwice)
{
    struct Case {
        double hz;
        unsigned seed;
    };
    const Case cases[] = {{10.0, 179}, {10.0, 819}, {10.0, 1}, {10.0, 2}, {10.0, 3}, {20.0, 105}, {20.0, 1}, {20.0, 179}};
    for (const Case& c : cases) {
        const HeldKeysRun r = run(c.hz, c.seed);
        EXPECT_LT(r.worst, 2.0) << c.hz << " Hz, seed " << c.seed << ": at frame " << r.at << " (ring "
                                << r.at % kFrames << ")";
    }
}

// A pump starved while the cursor came round: the writer's end is heard, then a long
// stretch of the ring it never wrote (here noise), then the next player's region. A
// stretch longer than a seam's record holds before its crossfade is not carried on with
// the writer's tone: the ring is heard there as it stands, and the next region is
// crossfaded in from it. Five seams not yet heard, far ahead, hold the first slots, so
// that a record overrun would run past the records' memory as well as into theirs.
TEST_F(Seam, AStaleStretchLongerThanASeamsRecordIsHeardAsTheRingHoldsIt)
{
    const Tone tone{1000.0, 0.0};
    humbird::test::PinnedClock clock;  // the cursor stands where the last take began
    // The first player's lap: the tone up to 20000, then noise, no one tone to go on with.
    std::vector<std::int16_t> lap(kFrames);
    std::mt19937 random(7);
    for (DWORD i = 0; i < kFrames; ++i)
        lap[i] = i < 20000 ? tone.at(i) : static_cast<std::int16_t>(std::uniform_int_distribution<int>(-3000, 3000)(random));
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(m_buffer->Lock(0, kRing, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::copy(lap.begin(), lap.end(), static_cast<std::int16_t*>(p1));
    ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
    take_until(1);
    for (const DWORD at : {19000u, 18000u, 17000u, 16000u, 15000u})
        write(at, 10, tone, 0);        // restarts far ahead of the cursor, not heard yet
    write(1000, 7000, tone, 0);        // the last player: its end at 8000 is heard first
    constexpr DWORD next_at = 35000;   // the next player, after 27000 frames of the stale ring
    write(next_at, 4000, Tone{1000.0, 1.0}, 0);
    take_until(next_at + 4000);

    for (std::size_t i = 8000; i < 15000; ++i)
        ASSERT_EQ(m_heard[i], tone.at(static_cast<std::int64_t>(i))) << "the first player's samples, frame " << i;
    for (std::size_t i = 20000; i < next_at; ++i)
        ASSERT_EQ(m_heard[i], lap[i]) << "the stale stretch, frame " << i;
    for (std::size_t i = next_at + SoundBuffer::kSeamFrames; i < next_at + 4000; ++i)
        ASSERT_EQ(m_heard[i], (Tone{1000.0, 1.0}.at(static_cast<std::int64_t>(i)))) << "the next player's samples, frame " << i;
}

} // namespace
