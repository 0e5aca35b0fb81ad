// The oscillator's samples to the bit: known sequences, byte counts, the wrap, and the
// one phase carried across calls and frequencies.
#include "engine/SineOscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks GenerateSine against exact samples and exact phases. The generator carries its phase in
// the global g_fSinePhase, and each whole sample moves it on by one increment, so a test that
// depends on the starting phase sets it first; only the start-of-process test takes it as found.
// Expected phases are built with the same single-precision steps, which is why most comparisons
// can demand equality.
std::vector<std::int16_t> Generate(float fFrequency, std::size_t nSamples)
{
    std::vector<std::int16_t> samples(nSamples);
    GenerateSine(samples.data(), static_cast<DWORD>(nSamples * 2), fFrequency);
    return samples;
}

// Worked out in double and narrowed to float once. Another order of rounding could differ in the
// last bit and fail the exact comparisons.
float Increment(float fFrequency)
{
    return static_cast<float>(static_cast<double>(fFrequency) * static_cast<double>(SINE_TWO_PI) / 44100.0);
}

// Kept first: ctest runs each test in a fresh process, where nothing has moved the phase.
TEST(SineOscillator, TheProcessStartsAtPhaseZero)
{
    // Read before Generate is called, since even one sample moves the phase.
    EXPECT_EQ(g_fSinePhase, 0.0f);
    EXPECT_EQ(Generate(440.0f, 1)[0], 0);
}

TEST(SineOscillator, TwoPiIsTheSinglePrecisionValue)
{
    EXPECT_EQ(static_cast<double>(SINE_TWO_PI), 6.2831854820251465);
}

TEST(SineOscillator, KnownSequencesFromPhaseZero)
{
    struct Case {
        float frequency;
        double increment;  // 0: not checked
        std::vector<std::int16_t> samples;
    };
    // The amplitude is 16384 and fractions are dropped, not rounded: at 1000 Hz the third sample
    // is sin(0.28495) * 16384, about 4605.7, and appears as 4605.
    const Case cases[] = {
        {1000.0f, 0.14247585833072662, {0, 2326, 4605, 6791, 8839, 10709, 12361, 13762}},
        {20000.0f, 0.0, {0, 4717, -9035, 12588, -15074, 16284, -16114, 14579}},
        {10.0f, 0.0014247585786506534, {0, 23, 46, 70, 93}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        if (c.increment != 0.0) {
            // From phase zero, one sample leaves exactly one increment in the global.
            g_fSinePhase = 0.0f;
            Generate(c.frequency, 1);
            EXPECT_EQ(static_cast<double>(g_fSinePhase), c.increment);
        }
        // The increment check has moved the phase, so it is set back before the sequence.
        g_fSinePhase = 0.0f;
        EXPECT_EQ(Generate(c.frequency, c.samples.size()), c.samples);
    }
}

TEST(SineOscillator, At20000HzTheFourthPhaseComesFromAWrap)
{
    // Each step is about 2.8495: two make 5.699, still below two pi; the third makes 8.5486, which
    // wraps to 2.2654.
    g_fSinePhase = 0.0f;
    Generate(20000.0f, 2);
    EXPECT_GT(g_fSinePhase, 5.0f);  // two increments, no wrap yet
    Generate(20000.0f, 1);
    EXPECT_NEAR(g_fSinePhase, 2.265f, 0.001f);
}

TEST(SineOscillator, ByteCountsWriteWholeSamplesOnly)
{
    struct Case {
        DWORD bytes;
        int written;  // samples
    };
    // Five bytes hold two samples; the odd fifth byte must stay untouched.
    const Case cases[] = {{0, 0}, {1, 0}, {5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const float fStart = 1.0f;
        g_fSinePhase = fStart;
        std::int16_t area[4];
        // The fill pattern makes any byte written past the whole samples show up.
        std::memset(area, 0xAB, sizeof area);
        GenerateSine(area, c.bytes, 1000.0f);

        const BYTE* bytes = reinterpret_cast<const BYTE*>(area);
        for (std::size_t i = static_cast<std::size_t>(c.written) * 2; i < sizeof area; ++i)
            EXPECT_EQ(bytes[i], 0xAB) << "byte " << i;
        // Added up step by step, because one multiplication could round differently. With no
        // samples written, the phase must not move at all.
        float fExpected = fStart;
        for (int i = 0; i < c.written; ++i) {
            EXPECT_NE(area[i], static_cast<std::int16_t>(0xABAB));
            fExpected = fExpected + Increment(1000.0f);
        }
        EXPECT_EQ(g_fSinePhase, fExpected);
    }
}

TEST(SineOscillator, APhaseLandingOnTwoPiWrapsToZero)
{
    const float fIncrement = Increment(1000.0f);
    // The subtraction is rounded, so adding the increment back may miss two pi. The loops move to
    // neighbouring floats, down and then up, until the sum is exact.
    float fPhase = SINE_TWO_PI - fIncrement;
    while (fPhase + fIncrement > SINE_TWO_PI)
        fPhase = std::nextafter(fPhase, 0.0f);
    while (fPhase + fIncrement < SINE_TWO_PI)
        fPhase = std::nextafter(fPhase, SINE_TWO_PI);
    ASSERT_EQ(fPhase + fIncrement, SINE_TWO_PI);

    g_fSinePhase = fPhase;
    Generate(1000.0f, 1);
    // Reaching two pi exactly already wraps; without that the phase would stay at two pi here.
    EXPECT_EQ(g_fSinePhase, 0.0f);
    EXPECT_EQ(Generate(1000.0f, 1)[0], 0);  // the next sample starts from phase 0
}

TEST(SineOscillator, OneCallEqualsTwoCallsSplitAtAnEvenOffset)
{
    const float frequencies[] = {10.0f, 1000.0f, 4567.8f, 20000.0f};
    // In bytes, and even so that no sample is cut: 882 is 441 samples, and 88198 leaves a single
    // sample for the second call.
    const DWORD splits[] = {2, 882, 88198};
    for (float f : frequencies)
        for (DWORD split : splits) {
            SCOPED_TRACE(testing::Message() << f << " Hz split at " << split);
            std::vector<std::int16_t> whole(44100), parts(44100);
            g_fSinePhase = 0.5f;
            GenerateSine(whole.data(), 88200, f);
            const float fAfterWhole = g_fSinePhase;

            g_fSinePhase = 0.5f;
            GenerateSine(parts.data(), split, f);
            // The pointer counts samples and the length counts bytes, hence split / 2 beside 88200
            // - split.
            GenerateSine(parts.data() + split / 2, 88200 - split, f);
            EXPECT_EQ(parts, whole);
            EXPECT_EQ(g_fSinePhase, fAfterWhole);
        }
}

TEST(SineOscillator, PhaseCarriesAcrossCallsAndAcrossAChangeOfFrequency)
{
    g_fSinePhase = 0.0f;
    EXPECT_EQ(Generate(1000.0f, 4), (std::vector<std::int16_t>{0, 2326, 4605, 6791}));
    // These are the fifth and sixth values of the known 1000 Hz sequence, so the second call goes
    // on where the first ended.
    EXPECT_EQ(Generate(1000.0f, 2), (std::vector<std::int16_t>{8839, 10709}));

    // Back to the phase after four samples, then on at 10 Hz: the first sample is the
    // one that phase gives, whatever the new frequency.
    g_fSinePhase = 0.0f;
    Generate(1000.0f, 4);
    const float fCarried = g_fSinePhase;
    EXPECT_EQ(Generate(10.0f, 1)[0], 8839);
    // The new frequency affects only the step taken after the sample.
    EXPECT_EQ(g_fSinePhase, fCarried + Increment(10.0f));
}

TEST(SineOscillator, NoSampleExceedsTheAmplitude)
{
    const float frequencies[] = {10.0f, 997.0f, 1000.0f, 11025.0f, 20000.0f};
    for (float f : frequencies) {
        SCOPED_TRACE(f);
        g_fSinePhase = 0.0f;
        int peak = 0;
        for (std::int16_t s : Generate(f, 44100))
            peak = std::max(peak, std::abs(static_cast<int>(s)));
        EXPECT_LE(peak, 16384);
        // The lower bound keeps silence or a much weaker tone from passing.
        EXPECT_GE(peak, 16000);
    }
}

}  // namespace
