#include "platform/sound/crossfade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::sound {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kWidest = 165.0 * kPi / 180.0;  // the law's largest angle
constexpr double kMargin = 0.5 * kPi / 180.0;    // kept below the phase measured
constexpr int kParts = 4;                        // stretches the phase is measured over
constexpr DWORD kPoints = 24;                    // samples of each, at most

// The phase difference of `to` against `from` over frames [lo, hi), the tone `from`
// taken as a sine whose quadrature is from[k + h] - from[k - h] = 2 sigma times it: the
// least-squares fit of `to` on the sine and its quadrature. Negative where `to` is not
// that tone (less than 95 % of it explained).
double phase(const float* from, const float* to, DWORD lo, DWORD hi, DWORD h, double sigma, DWORD stride) noexcept
{
    double xx = 0, xq = 0, qq = 0, xy = 0, qy = 0, yy = 0;
    for (DWORD k = lo; k < hi; k += stride) {
        const double x = from[k], q = double{from[k + h]} - from[k - h], y = to[k];
        xx += x * x;
        xq += x * q;
        qq += q * q;
        xy += x * y;
        qy += q * y;
        yy += y * y;
    }
    const double det = xx * qq - xq * xq;
    if (yy == 0.0 || det <= 1e-9 * xx * qq)
        return -1.0;
    const double in_phase = (xy * qq - qy * xq) / det;
    const double quadrature = (qy * xx - xy * xq) / det;
    if (in_phase * xy + quadrature * qy < 0.95 * yy)
        return -1.0;
    return std::abs(std::atan2(2.0 * sigma * quadrature, in_phase));
}

// The angle of the law for `from` (period `cycle` frames) giving way to `to` over
// `frames`: the smallest phase difference measured along the crossfade, less what it
// moved between two measurements; 0 where the two are not one tone.
double angle_for(const float* from, const float* to, DWORD frames, double cycle) noexcept
{
    if (cycle == 0.0)
        return 0.0;
    const DWORD h = std::max<DWORD>(1, static_cast<DWORD>(std::lround(cycle / 4.0)));
    if (frames < 2 * h + 4 * kParts)
        return 0.0;
    // sigma = sin(h w), from cos(h w) = (from[k + h] + from[k - h]) / (2 from[k]).
    double xx = 0, xu = 0;
    for (DWORD k = h; k < frames - h; k += std::max<DWORD>(1, (frames - 2 * h) / (kParts * kPoints))) {
        xx += double{from[k]} * from[k];
        xu += double{from[k]} * (double{from[k + h]} + from[k - h]);
    }
    const double c = xx == 0.0 ? 1.0 : xu / (2.0 * xx);
    const double sigma = std::sqrt(std::max(0.0, 1.0 - c * c));
    if (sigma < 0.2)
        return 0.0;
    const DWORD span = frames - 2 * h;
    double lowest = kPi, moved = 0.0, last = -1.0;
    for (int part = 0; part < kParts; ++part) {
        const DWORD lo = h + span * part / kParts, hi = h + span * (part + 1) / kParts;
        DWORD stride = std::max<DWORD>(1, (hi - lo) / kPoints);
        // Never a stride of a whole or half period: its samples would all share a phase.
        while (stride > 1 && std::abs(std::sin(2.0 * kPi * stride / cycle)) < 0.3)
            --stride;
        const double d = phase(from, to, lo, hi, h, sigma, stride);
        if (d < 0.0)
            return 0.0;
        lowest = std::min(lowest, d);
        if (last >= 0.0)
            moved = std::max(moved, std::abs(d - last));
        last = d;
    }
    const double angle = std::min(lowest, kWidest) - moved - kMargin;
    return angle > 1e-3 ? angle : 0.0;
}

// Where two tones of different frequencies meet in phase: the start, within `frames`, of
// the `length` frames over which `from` and `to` are most alike (least squares, looked
// for over one beat of the two, `beat` frames, then at each frame near the best).
DWORD in_phase(const float* from, const float* to, DWORD frames, DWORD length, DWORD beat) noexcept
{
    const DWORD last = std::min(beat, frames - length);
    const DWORD step = std::max<DWORD>(1, last / 64), stride = std::max<DWORD>(1, length / 32);
    const auto apart = [&](DWORD d) {
        double sum = 0.0;
        for (DWORD k = 0; k < length; k += stride) {
            const double e = double{from[d + k]} - to[d + k];
            sum += e * e;
        }
        return sum;
    };
    DWORD best = 0;
    double least = apart(0);
    for (DWORD d = step; d <= last; d += step)
        if (const double a = apart(d); a < least) {
            least = a;
            best = d;
        }
    const DWORD lo = best > step ? best - step : 0, hi = std::min(last, best + step);
    for (DWORD d = lo; d <= hi; ++d)
        if (const double a = apart(d); a < least) {
            least = a;
            best = d;
        }
    return best;
}

} // namespace

double Crossfade::period(const float* x, DWORD frames) noexcept
{
    int sign = 0, crossings = 0;
    DWORD first = 0, last = 0;
    for (DWORD k = 0; k < frames; ++k) {
        const int s = x[k] > 0.0f ? 1 : x[k] < 0.0f ? -1 : 0;
        if (s == 0)
            continue;
        if (sign != 0 && s != sign) {
            if (crossings++ == 0)
                first = k;
            last = k;
        }
        sign = s;
    }
    return crossings < 2 ? 0.0 : 2.0 * (last - first) / (crossings - 1);
}

bool Crossfade::continue_tone(const float* past, DWORD frames, float* out, DWORD count) noexcept
{
    if (std::all_of(past, past + frames, [](float v) { return v == 0.0f; })) {
        std::fill(out, out + count, 0.0f);
        return true;
    }
    const double cycle = period(past, frames);
    if (cycle == 0.0)
        return false;
    const DWORD h = std::max<DWORD>(1, static_cast<DWORD>(std::lround(cycle / 4.0)));
    const DWORD length = std::min(frames, std::max<DWORD>({static_cast<DWORD>(std::lround(1.5 * cycle)), 4 * h, 32}));
    const float* x = past + frames - length;
    if (length < 2 * h + 8)
        return false;
    // w from cos(h w) = (x[k + h] + x[k - h]) / (2 x[k]).
    double xx = 0, xu = 0;
    for (DWORD k = h; k < length - h; ++k) {
        xx += double{x[k]} * x[k];
        xu += double{x[k]} * (double{x[k + h]} + x[k - h]);
    }
    const double c = xu / (2.0 * xx);
    if (!(std::abs(c) < 1.0))
        return false;
    const double w = std::acos(c) / h;
    // x[k] = a cos(w m) + b sin(w m), m = k - (length - 1): least squares.
    double cc = 0, cs = 0, ss = 0, xc = 0, xs = 0, all = 0;
    const double cos_w = std::cos(w), sin_w = std::sin(w);
    double co = std::cos(w * (1.0 - static_cast<double>(length))), si = std::sin(w * (1.0 - static_cast<double>(length)));
    for (DWORD k = 0; k < length; ++k) {
        cc += co * co;
        cs += co * si;
        ss += si * si;
        xc += x[k] * co;
        xs += x[k] * si;
        all += double{x[k]} * x[k];
        const double next = co * cos_w - si * sin_w;
        si = si * cos_w + co * sin_w;
        co = next;
    }
    const double det = cc * ss - cs * cs;
    if (det <= 0.0)
        return false;
    const double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    if (all - (a * xc + b * xs) > 1e-3 * all)
        return false;
    co = cos_w;
    si = sin_w;
    for (DWORD k = 0; k < count; ++k) {
        out[k] = static_cast<float>(a * co + b * si);
        const double next = co * cos_w - si * sin_w;
        si = si * cos_w + co * sin_w;
        co = next;
    }
    return true;
}

Crossfade Crossfade::choose(const float* from, const float* to, DWORD frames) noexcept
{
    frames = std::min(frames, kLongest);
    const double cycle_from = Crossfade::period(from, frames);
    const double cycle = std::max(cycle_from, period(to, frames));
    const DWORD wanted = cycle == 0.0 ? kShortest
                                      : std::clamp<DWORD>(static_cast<DWORD>(std::lround(1.5 * cycle)), kShortest, kLongest);
    Crossfade fade;
    fade.frames_ = std::min(frames, wanted);
    if (std::equal(from, from + fade.frames_, to)) {
        fade.frames_ = 0;
        return fade;
    }
    fade.angle_ = angle_for(from, to, fade.frames_, cycle_from);
    // Two tones of frequencies so far apart that their phases part by a quarter turn or
    // more over the crossfade: wherever one is opposite to the other while their weights
    // are near equal the level would dip towards nothing, once every beat. The crossfade
    // is made a quarter of a beat long instead, where the two are in phase, on raised
    // cosine weights (their slope is least where the two part most), the sound before
    // it heard alone up to there.
    const double cycle_to = period(to, frames);
    if (fade.angle_ == 0.0 && cycle_from > 0.0 && cycle_to > 0.0) {
        const double beat_rate = std::abs(1.0 / cycle_from - 1.0 / cycle_to);  // per frame
        if (beat_rate * fade.frames_ >= 0.25) {
            const DWORD length = std::clamp<DWORD>(static_cast<DWORD>(0.25 / beat_rate), 2, fade.frames_);
            const DWORD beat = static_cast<DWORD>(std::ceil(1.0 / beat_rate));
            fade.delay_ = in_phase(from, to, frames, length, beat);
            fade.frames_ = fade.delay_ + length;
            fade.raised_ = true;
        }
    }
    return fade;
}

void Crossfade::apply(float* heard, const float* other, DWORD first, DWORD count, bool other_fades_in) const noexcept
{
    if (raised_) {
        const double n = frames_ - delay_;
        for (DWORD i = 0; i < count; ++i) {
            const DWORD at = first + i;
            const double t = at < delay_ ? 0.0 : 0.5 - 0.5 * std::cos(kPi * (at - delay_ + 0.5) / n);
            const double out = other_fades_in ? heard[i] + t * (double{other[i]} - heard[i])
                                              : other[i] + t * (double{heard[i]} - other[i]);
            heard[i] = static_cast<float>(out);
        }
        return;
    }
    const double n = frames_;
    if (angle_ == 0.0) {
        // Linear; written so that two equal samples give that sample exactly.
        for (DWORD i = 0; i < count; ++i) {
            const double t = (first + i + 0.5) / n;
            const double out = other_fades_in ? heard[i] + t * (double{other[i]} - heard[i])
                                              : other[i] + t * (double{heard[i]} - other[i]);
            heard[i] = static_cast<float>(out);
        }
        return;
    }
    // fade_in = sin(p) / sin a and fade_out = sin(a - p) / sin a at p = t a, with
    // (cos p, sin p) turned by a / n each frame.
    const double sin_a = std::sin(angle_), cot_a = std::cos(angle_) / sin_a;
    const double turn = angle_ / n, cos_turn = std::cos(turn), sin_turn = std::sin(turn);
    double c = std::cos((first + 0.5) * turn), s = std::sin((first + 0.5) * turn);
    for (DWORD i = 0; i < count; ++i) {
        const double fade_in = s / sin_a, fade_out = c - cot_a * s;
        const double out = other_fades_in ? heard[i] * fade_out + other[i] * fade_in
                                           : other[i] * fade_out + heard[i] * fade_in;
        heard[i] = static_cast<float>(out);
        const double next_c = c * cos_turn - s * sin_turn;
        s = s * cos_turn + c * sin_turn;
        c = next_c;
    }
}

} // namespace platform::sound
