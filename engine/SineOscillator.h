// The sine oscillator: fixed-amplitude sine samples from one phase that the whole
// process shares, so that successive calls continue one waveform.
#pragma once

#include "platform/base/types.h"

#include <bit>
#include <cstdint>

// A fill routine: writes the first dwBytes / 2 samples (signed 16-bit, mono) at
// pSamples for a tone of fFrequency Hz. An odd last byte is left untouched.
typedef void (*FillProc)(std::int16_t* pSamples, DWORD dwBytes, float fFrequency);

const double SINE_SAMPLE_RATE = 44100.0;
const float SINE_AMPLITUDE = 16384.0f;
// 2 pi rounded to single precision; the increment and the wrap both use this value.
constexpr float SINE_TWO_PI = std::bit_cast<float>(0x40C90FDBu);

// The oscillator phase in radians: 0 when the process starts, never reset, and from 0
// up to (not including) SINE_TWO_PI after every sample. Only GenerateSine touches it,
// on the one pump thread that exists at a time, so it needs no lock.
extern float g_fSinePhase;

// The fill routine of every tone. Frequencies from 10 to 20000 Hz; up to 44100 samples
// a call. Writes straight into the memory given and allocates nothing.
void GenerateSine(std::int16_t* pSamples, DWORD dwBytes, float fFrequency);
