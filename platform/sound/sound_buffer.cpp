#include "platform/sound/sound_buffer.h"

#include "platform/sound/output.h"
#include "platform/sound/steady_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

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
    if (!buffer->mirror_ || !buffer->ring_ || !buffer->seams_.allocate() || output->attach(buffer) != DS_OK) {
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
    : owner_(owner), output_(output), format_(format), seams_(format)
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
    const PlayPosition::Pass pass = position_.read();
    const auto at = [this](std::uint64_t offset) { return static_cast<DWORD>(offset % format_.bytes); };
    seams_.region(ring_.get(), begin, bytes, at(std::uint64_t{pass.from} + pass.bytes),
                  at(std::uint64_t{pass.from} + pass.moved(steady_nanoseconds(), format_.frame_bytes)));
    std::memcpy(ring_.get() + begin, pvAudioPtr1, dwAudioBytes1);
    if (pvAudioPtr2 && dwAudioBytes2 != 0)
        std::memcpy(ring_.get() + offset(pvAudioPtr2), pvAudioPtr2, dwAudioBytes2);
    gate_.writer_unlocked();
    return DS_OK;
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

// Adds up to `frames` samples as heard from `from` on (the ring's, blended at its
// seams), at the level, to out; a buffer played once ends at the ring's end. Steady
// stretches are the samples times the gain. Under ring_lock_.
SoundBuffer::Taken SoundBuffer::copy_out(float* out, int frames, DWORD from) noexcept
{
    const bool looping = looping_.load(std::memory_order_relaxed);
    const DWORD step = format_.frame_bytes;
    const std::uint64_t settled = level_.settled_from();
    const float gain = level_.target();
    constexpr int kBlock = 256;
    float heard[kBlock];
    DWORD at = from;
    Taken taken{0, false};
    for (int i = 0; i < frames;) {
        const int count = static_cast<int>(std::min<std::uint64_t>({std::uint64_t{kBlock}, static_cast<std::uint64_t>(frames - i),
                                                                    (format_.bytes - at) / step}));
        seams_.read(ring_.get(), at, static_cast<DWORD>(count), heard);
        for (int k = 0; k < count; ++k) {
            const std::uint64_t n = frame_ + static_cast<std::uint64_t>(i + k);
            out[i + k] += heard[k] * (n >= settled ? gain : level_.at(n));
        }
        i += count;
        at += static_cast<DWORD>(count) * step;
        taken.bytes += static_cast<DWORD>(count) * step;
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
    seams_.played_to(lead.cursor);
    const Taken taken = copy_out(out, frames, from);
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
    // Back to the play cursor at most, as the writer finds it (GetCurrentPosition): never
    // over a frame the writer may already have refilled.
    const DWORD moved = std::max(last.moved(now, step), last.bytes >= step ? step : DWORD{0});
    const DWORD ahead = (last.bytes - moved) / step;
    const DWORD back = std::min({frames, ahead, static_cast<DWORD>(std::min<std::uint64_t>(frame_, 0xFFFFFFFFu))});
    frame_ -= back;
    // The play cursor runs on from where it stands, up to the next take's start. Put at
    // the server's own play point instead it could jump ahead over the ring's end, and
    // a new writer, which starts at offset 0, would leave the stretch between the last
    // writer's end and the ring's end unwritten, heard a lap later as an older tone.
    const DWORD cursor = static_cast<DWORD>((std::uint64_t{last.from} + moved) % format_.bytes);
    const DWORD taken_to = static_cast<DWORD>((std::uint64_t{last.from} + last.bytes) % format_.bytes);
    seams_.rewound(taken_to, static_cast<DWORD>((std::uint64_t{taken_to} + format_.bytes - back * step) % format_.bytes));
    position_.publish({cursor, last.bytes - moved - back * step, last.span, last.period, now});
    edge_from_ = frame_ + hold;
    // The frames rewound are taken again from the cursor on; a seam among them is found
    // there by the next take and blended again.
    return back;
}

} // namespace platform::sound
