#include "platform/sound/seams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>

namespace platform::sound {

Seams::Seams(const RingFormat& format) noexcept
    : format_(format), lap_(format.frame_bytes == 0 ? 1 : std::max<DWORD>(1, format.bytes / format.frame_bytes)),
      longest_(std::min(Crossfade::kLongest, lap_ / 4)), most_lead_(std::min(kLead, lap_ / 4))
{
}

bool Seams::allocate() noexcept
{
    records_.reset(new (std::nothrow) float[std::size_t{kSlots} * kRecord]);
    scratch_.reset(new (std::nothrow) float[kRecord]);
    choice_.reset(new (std::nothrow) float[Crossfade::kLongest]);
    under_.reset(new (std::nothrow) BYTE[format_.bytes]);
    if (!records_ || !scratch_ || !choice_ || !under_)
        return false;
    for (int i = 0; i < kSlots; ++i)
        seams_[i].record = records_.get() + std::size_t{kRecord} * i;
    std::memset(under_.get(), format_.bits == 8 ? 0x80 : 0x00, format_.bytes);
    return true;
}

// One sample per frame (the first channel's), 1 = full scale, of `frames` frames of
// `from` (a ring or under_) from frame `at` on, wrapping.
void Seams::samples(const BYTE* from, DWORD at, DWORD frames, float* out) const noexcept
{
    const DWORD step = format_.frame_bytes;
    for (DWORD k = 0; k < frames; ++k, at = at + 1 == lap_ ? 0 : at + 1) {
        const BYTE* p = from + std::size_t{at} * step;
        out[k] = format_.bits == 8
                     ? (static_cast<float>(p[0]) - 128.0f) * (1.0f / 128.0f)
                     : static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)))) *
                           (1.0f / 32768.0f);
    }
}

bool Seams::wrote(DWORD frame) const noexcept { return wrote_ >= lap_ || forward(origin_, frame) < wrote_; }

void Seams::region(const BYTE* ring, DWORD begin, DWORD bytes, DWORD next, DWORD cursor) noexcept
{
    const DWORD step = format_.frame_bytes;
    const bool whole = begin % step == 0 && bytes % step == 0 && next % step == 0 && cursor % step == 0;
    if (whole) {
        const DWORD at = begin / step, frames = bytes / step;
        const bool continues = written_to_ == at;
        // Where the region is first heard.
        const DWORD heard_at = forward(at, next / step) < frames ? next / step : at;
        // A region that holds where the output takes next changes what it takes next, even
        // one that continues the writer's (a whole lap written over). Its record is made
        // before the seams the region overwrites go.
        if (written_to_ != kNone && (!continues || heard_at != at))
            restart(ring, at, frames, next / step, cursor / step);
        overwritten(at, frames, heard_at);
        wrote_ = continues ? std::min(lap_, wrote_ + frames) : frames;
        if (!continues) {
            older_end_ = written_to_;
            origin_ = at;
        }
        written_to_ = (at + frames) % lap_;
    } else {
        written_to_ = older_end_ = kNone;
    }
    const DWORD first = std::min(bytes, format_.bytes - begin);
    std::memcpy(under_.get() + begin, ring + begin, first);
    std::memcpy(under_.get(), ring, bytes - first);
}

// A region over a seam not yet heard makes the ring continuous where that seam's sound
// changed (its start, or the end of a writer): the seam goes, but for one where the
// region is first heard.
void Seams::overwritten(DWORD begin, DWORD frames, DWORD heard_at) noexcept
{
    for (Seam& seam : seams_) {
        const DWORD point = (seam.first + (seam.end ? seam.span : seam.lead)) % lap_;
        const DWORD inside = forward(begin, point);
        if (seam.live && !seam.started && point != heard_at && inside > 0 && inside < frames)
            seam.live = false;
    }
}

void Seams::restart(const BYTE* ring, DWORD begin, DWORD frames, DWORD next, DWORD cursor) noexcept
{
    const DWORD end = written_to_;
    const bool holds = forward(begin, next) < frames;
    // A seam not yet heard where this region is first heard stays as it is.
    bool kept = false;
    for (const Seam& seam : seams_)
        kept = kept || (seam.live && !seam.end && !seam.started && (seam.first + seam.lead) % lap_ == (holds ? next : begin));
    if (holds && !kept) {
        // Heard from where the output takes next: the old sound plays on up to there, and
        // all the output holds (back to the cursor, before the region too) is heard as it
        // was, should it take it again: the crossfades that give way to this one were in
        // it.
        const DWORD lead = std::min(forward(cursor, next), most_lead_);
        const DWORD first = (next + lap_ - lead) % lap_, length = lead + longest_;
        // As the output would take it, on a copy of the seams: one whose start lies ahead
        // is heard from there, crossfaded as it would be.
        Seam as_taken[kSlots];
        std::copy(std::begin(seams_), std::end(seams_), as_taken);
        for (DWORD done = 0; done < length;) {
            const DWORD at = (first + done) % lap_, piece = std::min(length - done, lap_ - at);
            heard(ring, at * format_.frame_bytes, piece, scratch_.get() + done, as_taken);
            done += piece;
        }
        for (Seam& seam : seams_)
            if (seam.live && seam.started &&
                (forward(first, seam.first) < length || forward(seam.first, first) < seam.lead + seam.span))
                seam.live = false;
        Seam& seam = add(false, first, lead, longest_);
        std::copy(scratch_.get(), scratch_.get() + length, seam.record);
        return;
    }
    // Heard a lap on, from its start. The writer's end is heard first where it lies
    // between here and there: after it comes the sound the writer overwrote, which the
    // record then goes on with where the writer had overwritten it.
    const bool end_heard = !holds && end != begin && forward(next, end) < forward(next, begin);
    if (end_heard) {
        // Heard before the region: what the writer overwrote up to its end, then the ring's
        // older sound after it. The record goes on with the tone that sound ends with.
        // Where it is not one tone, or steps (an older writer's end lies in it), the
        // writer's own tone goes on instead; failing that, the record is what the writer
        // overwrote there.
        float* const before = scratch_.get();
        for (DWORD k = 0; k < longest_; ++k) {
            const DWORD at = (begin + lap_ - longest_ + k) % lap_;
            const bool stale = forward(end, at) < forward(end, begin);  // after the writer's end
            samples(!stale && wrote(at) ? under_.get() : ring, at, 1, before + k);
        }
        float* const going_on = choice_.get();
        const bool tone = Crossfade::continue_tone(before, longest_, going_on, longest_);
        if (!kept && (!tone || stale_steps(ring, end, begin)) && carry_on(ring, end, begin))
            return;
        Seam* seam = nullptr;
        for (Seam& s : seams_)
            if (s.live && !s.end && !s.started && s.lead == 0 && s.first == begin)
                seam = &s;
        seam = seam ? seam : &add(false, begin, 0, longest_);
        if (tone) {
            std::copy(going_on, going_on + longest_, seam->record);
        } else {
            samples(ring, begin, longest_, seam->record);
            for (DWORD k = 0; k < longest_; ++k)
                if (wrote((begin + k) % lap_))
                    samples(under_.get(), (begin + k) % lap_, 1, seam->record + k);
        }
    } else {
        // The cursor passed the last writer's end by more than a crossfade, with no
        // restart while it lay ahead (its pump starved; passes come every 10 ms): the
        // ring's older sound after that end is heard up to the region, so the record goes
        // on with the tone that sound ends with, where it is one.
        const bool stale_before = forward(end, cursor) > longest_ && forward(end, next) < forward(end, begin) &&
                                  !wrote((begin + lap_ - 1) % lap_);
        float* const going_on = choice_.get();
        bool tone = false;
        if (stale_before) {
            samples(ring, (begin + lap_ - longest_) % lap_, longest_, scratch_.get());
            tone = Crossfade::continue_tone(scratch_.get(), longest_, going_on, longest_);
        }
        Seam* seam = nullptr;
        if (kept) {
            for (Seam& s : seams_)
                if (s.live && !s.end && !s.started && (s.first + s.lead) % lap_ == begin)
                    seam = &s;
        } else {
            seam = &add(false, begin, 0, longest_);
            samples(ring, begin, longest_, seam->record);
            // The last writer's end inside the record: past it the ring holds what that
            // writer wrote a lap before, which it would have overwritten before it was
            // heard (a tone of no whole number of cycles a lap steps there). The record
            // goes on with the tone the writer ends with.
            const DWORD inside = forward(begin, end);
            if (inside > 0 && inside < longest_ && wrote_ >= longest_) {
                samples(ring, (end + lap_ - longest_) % lap_, longest_, scratch_.get());
                Crossfade::continue_tone(scratch_.get(), longest_, seam->record + inside, longest_ - inside);
            }
        }
        if (seam && tone)
            std::copy(going_on, going_on + longest_, seam->record + seam->lead);
    }
    if (end_heard) {
        const DWORD span = std::min({longest_, wrote_, forward(next, end)});
        Seam& seam = add(true, (end + lap_ - span) % lap_, 0, span);
        samples(under_.get(), seam.first, span, seam.record);
    }
}

// The older sound the writer's end crossfades into (what it overwrote over the
// crossfade's longest stretch before its end), then the ring up to `begin`: true where an
// older writer's end lies in it. The end of the writer before it is known; one further
// back shows where the sound steps further than one and a half times the largest step of
// a clean sine of its peak and period.
bool Seams::stale_steps(const BYTE* ring, DWORD end, DWORD begin) noexcept
{
    const DWORD stale = forward(end, begin), length = longest_ + stale;
    if (stale == 0 || length > kRecord)
        return false;
    // Its phase may jump there by less than a step shows, yet a fit over it is off, and so
    // is a crossfade into it.
    const DWORD into = forward((end + lap_ - longest_) % lap_, older_end_);
    if (older_end_ != kNone && wrote_ < lap_ && into > 0 && into < longest_ && wrote(older_end_))
        return true;
    float* const older = scratch_.get();
    for (DWORD k = 0; k < length; ++k) {
        const DWORD at = (end + lap_ - longest_ + k) % lap_;
        samples(k < longest_ && wrote(at) ? under_.get() : ring, at, 1, older + k);
    }
    const double cycle = Crossfade::period(older, length);
    if (cycle < 2.0)
        return false;
    float peak = 0.0f;
    for (DWORD k = 0; k < length; ++k)
        peak = std::max(peak, std::abs(older[k]));
    // Two of the ring's sample values more, for its rounding.
    const double limit = 1.5 * 2.0 * peak * std::sin(std::numbers::pi / cycle) + (format_.bits == 8 ? 2.0 / 128.0 : 2.0 / 32768.0);
    for (DWORD k = 1; k < length; ++k)
        if (std::abs(older[k] - older[k - 1]) > limit)
            return true;
    return false;
}

// Instead of that older sound, the writer's tone goes on from its end up to the region
// (the seam's lead) and into the crossfade there. False, and nothing recorded, where the
// writer's end is not one steady tone.
bool Seams::carry_on(const BYTE* ring, DWORD end, DWORD begin) noexcept
{
    const DWORD stale = forward(end, begin);
    // The record holds at most most_lead_ frames before the crossfade's stretch.
    if (wrote_ < longest_ || stale > most_lead_)
        return false;
    samples(ring, (end + lap_ - longest_) % lap_, longest_, scratch_.get());
    Seam& seam = add(false, end, stale, longest_);
    if (Crossfade::continue_tone(scratch_.get(), longest_, seam.record, stale + longest_))
        return true;
    seam.live = false;
    return false;
}

// A free slot, else one taken through, else one not yet heard; one being taken only when
// every slot is.
Seams::Seam& Seams::add(bool end, DWORD first, DWORD lead, DWORD span) noexcept
{
    const auto rank = [](const Seam& seam) { return !seam.live ? 0 : seam.through ? 1 : !seam.started ? 2 : 3; };
    Seam* slot = &seams_[0];
    for (Seam& seam : seams_)
        if (rank(seam) < rank(*slot))
            slot = &seam;
    float* const record = slot->record;
    *slot = Seam{true, end, false, false, first, lead, span, Crossfade{}, record};
    return *slot;
}

void Seams::read(const BYTE* ring, DWORD at, DWORD frames, float* heard_out) noexcept
{
    heard(ring, at, frames, heard_out, seams_);
}

// What is heard from ring offset `at` on (not past the ring's end) with `seams`: the
// buffer's own, or a copy while a record is made. A seam's start met for the first time
// chooses its crossfade.
void Seams::heard(const BYTE* ring, DWORD at, DWORD frames, float* out, Seam (&seams)[kSlots]) noexcept
{
    const DWORD from = at / format_.frame_bytes;
    samples(ring, from, frames, out);
    for (Seam& seam : seams) {
        if (!seam.live)
            continue;
        // Where the seam's stretch meets these frames: out[j] is its frame `pos`.
        const DWORD cover = seam.lead + seam.span;
        DWORD j = 0, pos = forward(seam.first, from);
        if (pos >= cover) {
            j = forward(from, seam.first);
            pos = 0;
            if (j >= frames)
                continue;
        }
        DWORD count = std::min(frames - j, cover - pos);
        if (pos < seam.lead) {
            const DWORD held = std::min(count, seam.lead - pos);
            std::copy(seam.record + pos, seam.record + pos + held, out + j);
            j += held;
            pos += held;
            count -= held;
        }
        if (count == 0)
            continue;
        const DWORD q = pos - seam.lead;  // frame of the crossfade's stretch
        if (!seam.started) {
            // Met from inside: that stretch is heard from its start a lap on.
            if (q != 0)
                continue;
            start(seam, ring);
            count = std::min(count, seam.span);
        }
        const DWORD fade = seam.fade.frames(), skip = seam.end ? seam.span - fade : 0;
        const DWORD lo = std::max(q, skip), hi = std::min(q + count, skip + fade);
        if (lo < hi) {
            float* const blended = out + j + (lo - q);
            seam.fade.apply(blended, seam.record + seam.lead + lo, lo - skip, hi - lo, seam.end);
            // On the ring's own grid of values, as a sample the writer wrote would be.
            const float scale = format_.bits == 8 ? 128.0f : 32768.0f;
            for (DWORD k = 0; k < hi - lo; ++k)
                blended[k] = std::clamp(std::nearbyint(blended[k] * scale), -scale, scale - 1.0f) / scale;
        }
        if (q + count >= seam.span)
            seam.through = true;
    }
}

// The output takes the seam's start: its crossfade is chosen from the record and the
// ring as they stand. A crossfade from the record ends the seam; one into it (a writer's
// end) takes the last frames of its stretch.
void Seams::start(Seam& seam, const BYTE* ring) noexcept
{
    float* const now = choice_.get();
    samples(ring, (seam.first + seam.lead) % lap_, seam.span, now);
    const float* const recorded = seam.record + seam.lead;
    if (seam.end) {
        const DWORD fade = Crossfade::choose(now, recorded, seam.span).frames();
        const DWORD skip = seam.span - fade;
        seam.fade = Crossfade::choose(now + skip, recorded + skip, fade);
    } else {
        seam.fade = Crossfade::choose(recorded, now, seam.span);
        seam.span = seam.fade.frames();
    }
    seam.started = true;
}

void Seams::rewound(DWORD from, DWORD to) noexcept
{
    const DWORD back = forward(to / format_.frame_bytes, from / format_.frame_bytes);
    for (Seam& seam : seams_) {
        const DWORD start = (seam.first + seam.lead) % lap_;
        if (seam.live && seam.started && forward(to / format_.frame_bytes, start) < back) {
            seam.started = seam.through = false;
            if (!seam.end)
                seam.span = longest_;
        }
    }
}

void Seams::played_to(DWORD cursor) noexcept
{
    const DWORD at = cursor / format_.frame_bytes;
    for (Seam& seam : seams_) {
        const DWORD past = forward(seam.first, at), cover = seam.lead + seam.span;
        if (seam.live && seam.through && past >= cover && past - cover < lap_ / 2)
            seam.live = false;
    }
}

} // namespace platform::sound
