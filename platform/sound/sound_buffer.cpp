#include "platform/sound/sound_buffer.h"

#include "platform/sound/output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>

namespace platform::sound {

HRESULT SoundBuffer::create(IUnknown* owner, Output* output, const RingFormat& format, SoundBuffer** out)
{
    *out = nullptr;
    auto* buffer = new (std::nothrow) SoundBuffer(owner, output, format);
    if (!buffer)
        return DSERR_OUTOFMEMORY;
    // 8-bit samples are unsigned: their silence is 0x80.
    const BYTE silence = format.bits == 8 ? 0x80 : 0x00;
    buffer->mirror_.reset(new (std::nothrow) BYTE[format.bytes]);
    buffer->ring_.reset(new (std::nothrow) BYTE[format.bytes]);
    buffer->seam_fresh_.reset(new (std::nothrow) BYTE[std::size_t{kSeamFrames} * format.frame_bytes]);
    buffer->behind_.reset(new (std::nothrow) BYTE[std::size_t{kSeamFrames} * format.frame_bytes]);
    if (!buffer->mirror_ || !buffer->ring_ || !buffer->seam_fresh_ || !buffer->behind_ ||
        output->attach(buffer) != DS_OK) {
        delete buffer;
        return DSERR_OUTOFMEMORY;
    }
    buffer->attached_ = true;
    std::memset(buffer->mirror_.get(), silence, format.bytes);
    std::memset(buffer->ring_.get(), silence, format.bytes);
    *out = buffer;
    return DS_OK;
}

SoundBuffer::SoundBuffer(IUnknown* owner, Output* output, const RingFormat& format)
    : owner_(owner), output_(output), format_(format)
{
    owner_->AddRef();
}

SoundBuffer::~SoundBuffer()
{
    if (attached_) {
        Stop();  // the sound fades out; the last to stop leaves the output idle
        output_->detach(this);
    }
    owner_->Release();
}

HRESULT SoundBuffer::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8) {
        AddRef();
        *ppvObject = static_cast<IDirectSoundBuffer8*>(this);
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG SoundBuffer::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG SoundBuffer::Release()
{
    const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

namespace {

std::int64_t steady_nanoseconds() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

HRESULT SoundBuffer::GetCurrentPosition(DWORD* pdwCurrentPlayCursor, DWORD* pdwCurrentWriteCursor)
{
    writer_looks();
    const PlayPosition::Pass pass = position_.read();
    // A cursor with anything taken ahead of it is under way: a writer never finds it
    // still at the start of the take, where it would rewrite the whole ring.
    const DWORD moved = std::max(pass.moved(steady_nanoseconds(), format_.frame_bytes),
                                 pass.bytes >= format_.frame_bytes ? format_.frame_bytes : DWORD{0});
    const DWORD play = static_cast<DWORD>((std::uint64_t{pass.from} + moved) % format_.bytes);
    if (pdwCurrentPlayCursor)
        *pdwCurrentPlayCursor = play;
    // Everything from the end of the last stretch taken is still to be taken; a stopped
    // buffer has taken nothing beyond its cursor.
    if (pdwCurrentWriteCursor)
        *pdwCurrentWriteCursor = static_cast<DWORD>((std::uint64_t{pass.from} + pass.bytes) % format_.bytes);
    return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, DWORD* pdwAudioBytes1,
                          LPVOID* ppvAudioPtr2, DWORD* pdwAudioBytes2, DWORD dwFlags)
{
    if (ppvAudioPtr1)
        *ppvAudioPtr1 = nullptr;
    if (pdwAudioBytes1)
        *pdwAudioBytes1 = 0;
    if (ppvAudioPtr2)
        *ppvAudioPtr2 = nullptr;
    if (pdwAudioBytes2)
        *pdwAudioBytes2 = 0;
    if (!ppvAudioPtr1 || !pdwAudioBytes1 || dwFlags != 0 || dwOffset >= format_.bytes || dwBytes == 0 ||
        dwBytes > format_.bytes)
        return DSERR_INVALIDPARAM;
    const DWORD first = std::min(dwBytes, format_.bytes - dwOffset);
    const DWORD second = dwBytes - first;
    // A region that wraps needs somewhere to put its second piece.
    if (second != 0 && (!ppvAudioPtr2 || !pdwAudioBytes2))
        return DSERR_INVALIDPARAM;
    // Lost: it plays, and its output cannot reach the server.
    if (state_.load(std::memory_order_acquire) == State::lost)
        return DSERR_BUFFERLOST;
    writer_looks();
    *ppvAudioPtr1 = mirror_.get() + dwOffset;
    *pdwAudioBytes1 = first;
    if (second != 0) {
        *ppvAudioPtr2 = mirror_.get();
        *pdwAudioBytes2 = second;
    }
    return DS_OK;
}

bool SoundBuffer::holds(const void* piece, DWORD bytes) const
{
    const auto begin = reinterpret_cast<std::uintptr_t>(mirror_.get());
    const auto at = reinterpret_cast<std::uintptr_t>(piece);
    return at >= begin && at - begin <= format_.bytes && bytes <= format_.bytes - (at - begin);
}

HRESULT SoundBuffer::Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2)
{
    if (!pvAudioPtr1 || !holds(pvAudioPtr1, dwAudioBytes1))
        return DSERR_INVALIDPARAM;
    if (pvAudioPtr2 ? !holds(pvAudioPtr2, dwAudioBytes2) : dwAudioBytes2 != 0)
        return DSERR_INVALIDPARAM;
    const auto offset = [this](const void* piece) {
        return static_cast<std::size_t>(static_cast<const BYTE*>(piece) - mirror_.get());
    };
    const auto begin = static_cast<DWORD>(offset(pvAudioPtr1));
    const DWORD bytes = dwAudioBytes1 + (pvAudioPtr2 ? dwAudioBytes2 : 0);
    std::lock_guard lock(ring_lock_);
    // A region over a crossfade still to be taken makes it the writer's again.
    const auto within = [this](DWORD from, DWORD length, DWORD at) { return forward(from, at) < length; };
    if (seam_left_ != 0 && (within(begin, bytes, seam_at_) || within(seam_at_, seam_bytes_, begin)))
        seam_left_ = 0;
    // A region that does not continue the last one written meets the ring's old sound.
    const bool seam = written_to_ != kNoWrite && begin != written_to_;
    if (seam) {
        const DWORD next = next_take();
        undo_unfinished();
        cross_back(begin, bytes, next);
        cross_seam(begin, bytes, next);
    } else if (seam_fading_ != 0) {
        go_on_fading(begin, bytes);
    }
    keep_behind(begin, bytes, !seam && written_to_ != kNoWrite);
    std::memcpy(ring_.get() + begin, pvAudioPtr1, dwAudioBytes1);
    if (pvAudioPtr2 && dwAudioBytes2 != 0)
        std::memcpy(ring_.get() + offset(pvAudioPtr2), pvAudioPtr2, dwAudioBytes2);
    gate_.writer_unlocked();
    written_to_ = static_cast<DWORD>((std::uint64_t{begin} + bytes) % format_.bytes);
    return DS_OK;
}

// Where the output takes next, a ring offset.
DWORD SoundBuffer::next_take() const noexcept
{
    const PlayPosition::Pass pass = position_.read();
    return static_cast<DWORD>((std::uint64_t{pass.from} + pass.bytes) % format_.bytes);
}

// Bytes from ring offset `from` on to `to`, wrapping at the ring's end.
DWORD SoundBuffer::forward(DWORD from, DWORD to) const noexcept
{
    return static_cast<DWORD>((std::uint64_t{to} + format_.bytes - from) % format_.bytes);
}

// One frame at `into` becomes `from` * (1 - weight) + `to` * weight.
void SoundBuffer::blend(BYTE* into, const BYTE* from, const BYTE* to, double weight) const noexcept
{
    if (format_.bits == 8) {
        for (DWORD b = 0; b < format_.frame_bytes; ++b)
            into[b] = static_cast<BYTE>(std::lround((from[b] - 128.0) * (1.0 - weight) + (to[b] - 128.0) * weight) + 128);
        return;
    }
    const auto value = [](const BYTE* p) {
        return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8))));
    };
    for (DWORD b = 0; b < format_.frame_bytes; b += 2) {
        const auto mixed = static_cast<std::uint16_t>(
            static_cast<std::int16_t>(std::lround(value(from + b) * (1.0 - weight) + value(to + b) * weight)));
        into[b] = static_cast<BYTE>(mixed & 0xFF);
        into[b + 1] = static_cast<BYTE>(mixed >> 8);
    }
}

namespace {

// The weight of the sound faded to at frame k of a crossfade `frames` long: a raised
// cosine, whose complement is the other sound's, so the two always add up to one.
double crossfade_weight(DWORD k, DWORD frames) noexcept
{
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (static_cast<double>(k) + 0.5) / frames);
}

} // namespace

void SoundBuffer::read_ring(BYTE* to, DWORD at, DWORD bytes) const noexcept
{
    const DWORD first = std::min(bytes, format_.bytes - at);
    std::memcpy(to, ring_.get() + at, first);
    std::memcpy(to + first, ring_.get(), bytes - first);
}

void SoundBuffer::write_ring(DWORD at, const BYTE* from, DWORD bytes) noexcept
{
    const DWORD first = std::min(bytes, format_.bytes - at);
    std::memcpy(ring_.get() + at, from, first);
    std::memcpy(ring_.get(), from + first, bytes - first);
}

// The last writer's region ended at written_to_ and the new one begins elsewhere; after
// that end the ring still holds an older sound (the writer never reached it, or only its
// own first crossfade was there). Where that end would be heard, before the new region
// or inside its crossfade (which fades from what the ring holds), the writer's last
// frames not yet taken crossfade back into what the ring held before it there: the same
// sound that goes on after the end. Under ring_lock_, before keep_behind().
void SoundBuffer::cross_back(DWORD begin, DWORD bytes, DWORD next) noexcept
{
    const DWORD step = format_.frame_bytes;
    const DWORD end = written_to_;
    const DWORD to_end = forward(next, end);
    // A region holding where the output takes next crossfades from there instead.
    if (forward(begin, next) < bytes || end % step != 0 || format_.bytes % step != 0)
        return;
    if (std::uint64_t{to_end} >= std::uint64_t{forward(next, begin)} + kSeamFrames * step)
        return;
    const DWORD frames = std::min({kSeamFrames, behind_bytes_ / step, to_end / step});
    const DWORD from = static_cast<DWORD>((std::uint64_t{end} + format_.bytes - frames * step) % format_.bytes);
    const BYTE* before = behind_.get() + behind_bytes_ - frames * step;
    for (DWORD k = 0; k < frames; ++k) {
        BYTE* at = ring_.get() + (std::uint64_t{from} + std::uint64_t{k} * step) % format_.bytes;
        blend(at, at, before + std::size_t{k} * step, crossfade_weight(k, frames));
    }
}

// behind_ follows the writer: what the ring held over the last kSeamFrames it is about
// to write, before it writes there. Under ring_lock_, before the region is copied.
void SoundBuffer::keep_behind(DWORD begin, DWORD bytes, bool continues) noexcept
{
    const DWORD capacity = kSeamFrames * format_.frame_bytes;
    const DWORD fresh = std::min(bytes, capacity);
    DWORD kept = continues ? std::min(behind_bytes_, capacity - fresh) : 0;
    std::memmove(behind_.get(), behind_.get() + behind_bytes_ - kept, kept);
    read_ring(behind_.get() + kept, static_cast<DWORD>((std::uint64_t{begin} + bytes - fresh) % format_.bytes), fresh);
    behind_bytes_ = kept + fresh;
}

// The first kSeamFrames of a region written at `begin` (its pieces in the mirror) become
// a crossfade from what the ring holds there, the old sound's continuation, to the new
// samples: in phase the level stays exactly as it was, never above. A region shorter
// than the crossfade leaves the rest to the region that continues it (a new player's
// first region is as long as the cursor has come since offset 0). A region that holds
// where the output takes next (`next`: its start already taken, or held unplayed)
// crossfades from there, since the old sound plays on up to there, over as much of the
// crossfade as the region holds. Under ring_lock_, before the region is copied.
void SoundBuffer::cross_seam(DWORD begin, DWORD bytes, DWORD next) noexcept
{
    const DWORD step = format_.frame_bytes;
    seam_fading_ = 0;
    DWORD skip = forward(begin, next);
    if (skip >= bytes)
        skip = 0;
    // Only whole frames are crossfaded.
    if ((begin + skip) % step != 0 || format_.bytes % step != 0)
        return;
    const DWORD frames = std::min(kSeamFrames, (bytes - skip) / step);
    seam_at_ = static_cast<DWORD>((std::uint64_t{begin} + skip) % format_.bytes);
    fade_in_new(seam_at_, 0, frames, skip == 0 ? kSeamFrames : frames);
    if (skip == 0 && frames < kSeamFrames)
        seam_fading_ = frames;
    // Heard from the region's middle: its start is heard from the new samples next lap,
    // and so must the crossfade be.
    seam_bytes_ = frames * step;
    seam_left_ = skip != 0 ? seam_bytes_ : 0;
}

// A crossfade its writer left unfinished (restarted again before continuing it) would
// leave a step where it stopped: the ring gets back what it held there, from behind_,
// whose last frames the crossfade's region is. Under ring_lock_, before keep_behind().
void SoundBuffer::undo_unfinished() noexcept
{
    if (seam_fading_ == 0)
        return;
    const DWORD bytes = std::min(seam_fading_ * format_.frame_bytes, behind_bytes_);
    write_ring(seam_at_, behind_.get() + behind_bytes_ - bytes, bytes);
    seam_fading_ = 0;
}

// A region that continues a crossfade left unfinished takes it on to its end.
void SoundBuffer::go_on_fading(DWORD begin, DWORD bytes) noexcept
{
    const DWORD frames = std::min(kSeamFrames - seam_fading_, bytes / format_.frame_bytes);
    fade_in_new(begin, seam_fading_, frames, kSeamFrames);
    seam_fading_ = seam_fading_ + frames < kSeamFrames ? seam_fading_ + frames : 0;
}

// Frames [first, first + frames) of a crossfade `length` frames long, the first of them
// at ring offset `at`: the mirror's new samples blended with what the ring holds there.
// The new samples are kept in seam_fresh_.
void SoundBuffer::fade_in_new(DWORD at, DWORD first, DWORD frames, DWORD length) noexcept
{
    const DWORD step = format_.frame_bytes;
    for (DWORD k = 0; k < frames; ++k) {
        const std::size_t here = (std::uint64_t{at} + std::uint64_t{k} * step) % format_.bytes;
        std::memcpy(seam_fresh_.get() + std::size_t{first + k} * step, mirror_.get() + here, step);
        blend(mirror_.get() + here, ring_.get() + here, mirror_.get() + here, crossfade_weight(first + k, length));
    }
}

// The output took `bytes` more from where the crossfade starts: once it has taken it
// all, the new samples go back in its place. Under ring_lock_.
void SoundBuffer::seam_taken(DWORD bytes) noexcept
{
    if (seam_left_ == 0)
        return;
    if (bytes < seam_left_) {
        seam_left_ -= bytes;
        return;
    }
    seam_left_ = 0;
    write_ring(seam_at_, seam_fresh_.get(), seam_bytes_);
}

// One transition of the table in the header, with its effect. Under ring_lock_.
void SoundBuffer::on(Event event) noexcept
{
    const Transition next = transition(state_.load(std::memory_order_relaxed), event);
    if (next.effect == Effect::fade_in)
        fade_in_.store(true, std::memory_order_relaxed);
    else if (next.effect == Effect::halt)
        halt();
    state_.store(next.to, std::memory_order_release);
}

void SoundBuffer::output_lost() noexcept
{
    std::lock_guard lock(ring_lock_);
    on(Event::lost);
}

void SoundBuffer::output_restored() noexcept
{
    std::lock_guard lock(ring_lock_);
    on(Event::restored);
}

void SoundBuffer::output_cut() noexcept
{
    std::lock_guard lock(ring_lock_);
    on(Event::cut);
}

bool SoundBuffer::wants_output() const noexcept
{
    const State state = state_.load(std::memory_order_acquire);
    return state == State::playing || state == State::lost;
}

bool SoundBuffer::fading_out() const noexcept
{
    return state_.load(std::memory_order_acquire) == State::fading_out;
}

// A Play while the output is away counts as playing: Lock reports the lost buffer, the
// writer's Restore loop carries on, and the output starts it by itself once the server
// is back, so the sound that returns is the writer's latest. A sound still fading out
// glides back instead of fading in.
HRESULT SoundBuffer::Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags)
{
    if (dwReserved1 != 0 || dwPriority != 0 || (dwFlags & ~DSBPLAY_LOOPING) != 0)
        return DSERR_INVALIDPARAM;
    looping_.store((dwFlags & DSBPLAY_LOOPING) != 0, std::memory_order_relaxed);
    {
        std::lock_guard lock(ring_lock_);
        // From its very start: at 0 with nothing taken.
        const PlayPosition::Pass last = position_.read();
        if (state_.load(std::memory_order_relaxed) == State::stopped && last.bytes == 0 && last.from == 0)
            gate_.arm();
        on(Event::play);
    }
    output_->start(this);
    std::lock_guard lock(ring_lock_);
    gate_.output_started(steady_nanoseconds());
    return DS_OK;
}

// The cursor stays where the sound ended; what was taken beyond it plays again after the
// next Play. A buffer whose output takes its fade-out later (a pulled output's next
// cycle) is fading out when this returns.
HRESULT SoundBuffer::Stop()
{
    bool fading = false;
    {
        std::lock_guard lock(ring_lock_);
        on(Event::stop);
        fading = state_.load(std::memory_order_relaxed) == State::fading_out;
    }
    // No output takes the fade-out (no stream, no answer): the sound stops at once.
    if (!output_->stop(this, fading) && fading)
        output_cut();
    return DS_OK;
}

HRESULT SoundBuffer::SetVolume(LONG lVolume)
{
    if (!format_.volume)
        return DSERR_CONTROLUNAVAIL;
    if (lVolume < DSBVOLUME_MIN || lVolume > DSBVOLUME_MAX)
        return DSERR_INVALIDPARAM;
    // Exactly 1 at 0: full level plays the samples as written.
    const float gain = lVolume == 0 ? 1.0f : static_cast<float>(std::pow(10.0, lVolume / 2000.0));
    const float was = gain_.exchange(gain, std::memory_order_relaxed);
    if (was != gain && sounding())
        output_->rewind(this);
    return DS_OK;
}

// Only a lost buffer has anything to restore; the output tries at most once per
// kRetryInterval, and its restored event ends the loss.
HRESULT SoundBuffer::Restore()
{
    if (state_.load(std::memory_order_acquire) != State::lost)
        return DS_OK;
    output_->restore();
    return state_.load(std::memory_order_acquire) == State::lost ? DSERR_BUFFERLOST : DS_OK;
}

namespace {

// One sample of the ring as float, 1 = full scale.
float sample_8(const BYTE* at) noexcept { return (static_cast<float>(at[0]) - 128.0f) * (1.0f / 128.0f); }
float sample_16(const BYTE* at) noexcept
{
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

} // namespace

void SoundBuffer::freeze_at(DWORD cursor, std::int64_t now) noexcept
{
    position_.publish({cursor, 0, 0, 1, now});
    edge_from_ = frame_;
}

// The cursor stops at what was heard. Under ring_lock_, as the effect of a transition to
// stopped.
void SoundBuffer::halt() noexcept
{
    const std::int64_t now = steady_nanoseconds();
    const PlayPosition::Pass last = position_.read();
    freeze_at(static_cast<DWORD>((std::uint64_t{last.from} + last.moved(now, format_.frame_bytes)) % format_.bytes), now);
}

// The writer looks at the cursor or locks: while the first take waits, it waits for this
// pass's Unlock. Once something was taken, the writer's calls take no lock.
void SoundBuffer::writer_looks() noexcept
{
    if (!gate_.armed())
        return;
    std::lock_guard lock(ring_lock_);
    gate_.writer_looks();
}

// A start of sound fades in from silence; otherwise a level that differs from the one
// asked for (silence once fading out) is reached by a glide, from the next frame an edge
// may use.
void SoundBuffer::place_edge(State state) noexcept
{
    const float wanted = state == State::fading_out ? 0.0f : gain_.load(std::memory_order_relaxed);
    const std::uint64_t at = std::max(frame_, edge_from_);
    if (fade_in_.exchange(false, std::memory_order_relaxed))
        level_.fade_in_to(at, wanted);
    else if (wanted != level_.target())
        level_.ramp_to(at, wanted);
}

// Adds up to `frames` ring samples from `from` on, at the level, to out; a buffer
// played once ends at the ring's end. Steady stretches are the samples times the gain.
// Under ring_lock_.
SoundBuffer::Taken SoundBuffer::copy_out(float* out, int frames, DWORD from) noexcept
{
    const bool looping = looping_.load(std::memory_order_relaxed);
    const DWORD step = format_.frame_bytes;
    float (*const sample)(const BYTE*) noexcept = format_.bits == 8 ? &sample_8 : &sample_16;
    const BYTE* ring = ring_.get();
    const std::uint64_t settled = level_.settled_from();
    const float gain = level_.target();
    DWORD at = from;
    Taken taken{0, false};
    for (int i = 0; i < frames; ++i) {
        const std::uint64_t n = frame_ + static_cast<std::uint64_t>(i);
        out[i] += sample(ring + at) * (n >= settled ? gain : level_.at(n));
        at += step;
        taken.bytes += step;
        if (at >= format_.bytes) {
            at = 0;
            if (!looping) {
                taken.ended = true;
                break;
            }
        }
    }
    frame_ += taken.bytes / step;
    return taken;
}

// Publishes the stretch taken. A buffer played once that reached its end stops there,
// its cursor back at the start; one whose fade-out is over stops where it ended.
void SoundBuffer::publish_take(const PlayPosition::Lead& lead, const Taken& taken, DWORD slack,
                               std::int64_t now) noexcept
{
    if (taken.ended) {
        freeze_at(0, now);
        on(Event::ended);
    } else if (state_.load(std::memory_order_relaxed) == State::fading_out && frame_ >= level_.settled_from()) {
        freeze_at(static_cast<DWORD>((std::uint64_t{lead.cursor} + lead.lag + taken.bytes) % format_.bytes), now);
        on(Event::faded);
    } else {
        position_.publish(PlayPosition::after(lead, taken.bytes, slack, format_.frame_bytes, now));
    }
}

void SoundBuffer::mix(float* out, int frames, DWORD slack) noexcept
{
    if (!sounding())
        return;
    const std::int64_t now = steady_nanoseconds();
    // The state, the wait, the take and its publication are one step for Play, Stop and
    // the writer's passes.
    std::lock_guard lock(ring_lock_);
    const State state = state_.load(std::memory_order_relaxed);
    if (state == State::stopped || state == State::lost || (state == State::playing && gate_.waits(now)))
        return;
    place_edge(state);
    // A buffer fading out takes its fade-out and no more.
    if (state == State::fading_out)
        frames = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frames),
                                                          level_.settled_from() - std::min(frame_, level_.settled_from())));
    const DWORD step = format_.frame_bytes;
    const PlayPosition::Lead lead =
        PlayPosition::lead(position_.read(), now, step, format_.bytes, slack * step);
    const DWORD from = static_cast<DWORD>((std::uint64_t{lead.cursor} + lead.lag) % format_.bytes);
    const Taken taken = copy_out(out, frames, from);
    seam_taken(taken.bytes);
    publish_take(lead, taken, slack * step, now);
    gate_.opened();
}

bool SoundBuffer::awaiting_writer() const noexcept { return gate_.waits(steady_nanoseconds()); }

DWORD SoundBuffer::rewind(DWORD frames, DWORD hold) noexcept
{
    std::lock_guard lock(ring_lock_);
    const std::int64_t now = steady_nanoseconds();
    const PlayPosition::Pass last = position_.read();
    const DWORD step = format_.frame_bytes;
    // Back to the play cursor at most.
    const DWORD moved = last.moved(now, step);
    const DWORD ahead = (last.bytes - moved) / step;
    const DWORD back = std::min({frames, ahead, static_cast<DWORD>(std::min<std::uint64_t>(frame_, 0xFFFFFFFFu))});
    frame_ -= back;
    // The play cursor runs on from where it stands, up to the next take's start. Put at
    // the server's own play point instead it could jump ahead over the ring's end, and
    // a new writer, which starts at offset 0, would leave the stretch between the last
    // writer's end and the ring's end unwritten, heard a lap later as an older tone.
    const DWORD cursor = static_cast<DWORD>((std::uint64_t{last.from} + moved) % format_.bytes);
    position_.publish({cursor, last.bytes - moved - back * step, last.span, last.period, now});
    edge_from_ = frame_ + hold;
    // A crossfade still being taken is taken again as far as the rewind reaches.
    if (seam_left_ != 0)
        seam_left_ = std::min(seam_bytes_, seam_left_ + back * step);
    return back;
}

} // namespace platform::sound
