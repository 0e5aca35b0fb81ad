// The arithmetic is fixed to the bit: this library is built without fast-math and
// without floating-point contraction, so every compiler gives the same samples.
#include "engine/SineOscillator.h"

#include <cmath>

float g_fSinePhase = 0.0f;

void GenerateSine(std::int16_t* pSamples, DWORD dwBytes, float fFrequency)
{
    const DWORD dwSamples = dwBytes >> 1;
    if (dwSamples == 0)
        return;

    // Worked out in double precision, rounded to single precision once.
    const float fIncrement =
        static_cast<float>(static_cast<double>(fFrequency) * static_cast<double>(SINE_TWO_PI) / SINE_SAMPLE_RATE);

    for (DWORD i = 0; i < dwSamples; ++i) {
        const float fSine = static_cast<float>(std::sin(static_cast<double>(g_fSinePhase)));
        // The product is exact; the conversion truncates toward zero.
        pSamples[i] = static_cast<std::int16_t>(fSine * SINE_AMPLITUDE);
        g_fSinePhase = g_fSinePhase + fIncrement;
        // An increment below 2.85 rad means one subtraction always brings the phase back.
        if (g_fSinePhase >= SINE_TWO_PI)
            g_fSinePhase = g_fSinePhase - SINE_TWO_PI;
    }
}
