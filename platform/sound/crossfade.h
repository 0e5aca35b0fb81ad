// The crossfade where one sound gives way to another (a seam): its length and its
// weights, chosen once from the two stretches that meet there.
//
// Length: 10 ms, or one and a half periods of the lower of the two tones where that is
// longer (a low tone changes little in 10 ms, and a faster fade steps further than the
// tone itself does).
// Weights: a correlation-dependent (generalised equal-power) law. Where the two are the
// same tone at a phase difference d, the weights are those of spherical interpolation,
// fade_out(t) = sin((1 - t) a) / sin a and fade_in(t) = sin(t a) / sin a with a = d: the
// level holds exactly and the phase turns evenly from the one to the other. At d = 0 that
// is the linear fade, at 90 degrees the sine-cosine equal-power fade. a is capped at 165
// degrees, so two tones nearer opposite phase dip where the weights meet. Two sounds that
// are not one tone (another frequency, a changing one) take a below the smallest phase
// difference seen across the crossfade, down to the linear fade: never louder than the
// louder of the two. Two tones whose phases part by a quarter turn or more over that
// length (frequencies a beat of under 40 ms apart) would dip towards nothing where one is
// opposite the other at equal weights: they are crossfaded over a quarter of their beat
// instead, where they are in phase, on raised cosine weights, the first heard alone up
// to there; frames() counts that wait too.
//
// Plain data; choose() allocates nothing. Samples are floats, one per frame.
#pragma once

#include "platform/base/types.h"

namespace platform::sound {

class Crossfade {
public:
    static constexpr DWORD kShortest = 441;   // 10 ms
    static constexpr DWORD kLongest = 6615;   // one and a half periods of 10 Hz

    // The crossfade from `from` to `to`, `frames` samples of each from where the seam
    // begins (at most kLongest; the crossfade is no longer). Two stretches alike over the
    // whole crossfade need none: frames() is 0.
    static Crossfade choose(const float* from, const float* to, DWORD frames) noexcept;

    // The period of x in frames, from its zero crossings; 0 with fewer than two (silence,
    // or a tone too low to tell over `frames`).
    static double period(const float* x, DWORD frames) noexcept;
    // The tone that `past` (its last `frames` samples) ends with, continued for `count`
    // samples into out: a sine fitted to its last period and a half (32 samples at least).
    // False where past is not one steady tone.
    static bool continue_tone(const float* past, DWORD frames, float* out, DWORD count) noexcept;

    DWORD frames() const noexcept { return frames_; }
    // The angle of the law in radians: 0 for the linear fade.
    double angle() const noexcept { return angle_; }
    // Frames [first, first + count) of the crossfade: heard[i] (the sound faded in)
    // becomes other[i] * fade_out + heard[i] * fade_in at frame first + i, or, with
    // `other_fades_in`, heard[i] * fade_out + other[i] * fade_in.
    void apply(float* heard, const float* other, DWORD first, DWORD count, bool other_fades_in) const noexcept;

private:
    DWORD frames_ = 0;
    double angle_ = 0.0;
    DWORD delay_ = 0;      // frames of the sound faded out alone before the weights move
    bool raised_ = false;  // raised cosine weights from delay_ on
};

} // namespace platform::sound
