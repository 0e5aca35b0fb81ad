#include "platform/sound/sound_buffer.h"

#include "platform/sound/output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace humbird::sound {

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
    if (!buffer->mirror_ || !buffer->ring_ || output->attach(buffer) != DS_OK) {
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
        output_->stop(this, playing_);  // the last buffer to stop leaves the output idle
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
    // Read before the pass: a resumed buffer publishes its first pass before it clears
    // the mark, so a mark seen here belongs to this pass or an older one.
    const std::int64_t stopped = stopped_at_.load(std::memory_order_acquire);
    const PlayPosition::Pass pass = position_.read();
    const DWORD play = static_cast<DWORD>(
        (std::uint64_t{pass.from} + pass.moved(stopped != 0 ? stopped : steady_nanoseconds(), format_.frame_bytes)) %
        format_.bytes);
    if (pdwCurrentPlayCursor)
        *pdwCurrentPlayCursor = play;
    // Everything from the end of the last stretch taken is still to be taken; a stopped
    // buffer takes nothing, and goes on from its play cursor.
    if (pdwCurrentWriteCursor)
        *pdwCurrentWriteCursor =
            stopped != 0 ? play : static_cast<DWORD>((std::uint64_t{pass.from} + pass.bytes) % format_.bytes);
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
    if (output_->lost())
        return DSERR_BUFFERLOST;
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
    std::lock_guard lock(ring_lock_);
    std::memcpy(ring_.get() + offset(pvAudioPtr1), pvAudioPtr1, dwAudioBytes1);
    if (pvAudioPtr2 && dwAudioBytes2 != 0)
        std::memcpy(ring_.get() + offset(pvAudioPtr2), pvAudioPtr2, dwAudioBytes2);
    first_write_by_.store(0, std::memory_order_release);
    return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags)
{
    if (dwReserved1 != 0 || dwPriority != 0 || (dwFlags & ~DSBPLAY_LOOPING) != 0)
        return DSERR_INVALIDPARAM;
    looping_.store((dwFlags & DSBPLAY_LOOPING) != 0, std::memory_order_relaxed);
    // From its very start: at 0 with nothing taken (a Stop that took back what the
    // output dropped leaves the cursor where the sound stopped, not here).
    const PlayPosition::Pass last = position_.read();
    if (!playing_.load(std::memory_order_acquire) && last.bytes == 0 && last.from == 0)
        first_write_by_.store(steady_nanoseconds() + kFirstWriteWaitNs, std::memory_order_release);
    return output_->play(this, playing_);
}

HRESULT SoundBuffer::Stop()
{
    output_->stop(this, playing_);
    // The cursor stays where the sound stopped; what was taken beyond it plays again
    // after the next Play. A second Stop keeps the first one's mark.
    std::int64_t none = 0;
    stopped_at_.compare_exchange_strong(none, steady_nanoseconds(), std::memory_order_acq_rel);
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
    if (output_->applies_volume())
        output_->set_volume(this, gain);
    else
        gain_.store(gain, std::memory_order_relaxed);
    return DS_OK;
}

HRESULT SoundBuffer::Restore() { return output_->restore(); }

namespace {

// One sample of the ring as float, 1 = full scale.
float sample_8(const BYTE* at) noexcept { return (static_cast<float>(at[0]) - 128.0f) * (1.0f / 128.0f); }
float sample_16(const BYTE* at) noexcept
{
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
    return static_cast<float>(value) * (1.0f / 32768.0f);
}

} // namespace

// A buffer played from its very start takes nothing until its writer's first Unlock or
// the end of the wait; true while it waits.
bool SoundBuffer::first_write_awaited(std::int64_t now) noexcept
{
    const std::int64_t wait = first_write_by_.load(std::memory_order_acquire);
    if (wait == 0)
        return false;
    if (now < wait)
        return true;
    first_write_by_.store(0, std::memory_order_relaxed);
    return false;
}

// Where this pass starts: after a Stop, from the cursor with no slack yet; otherwise
// where the last pass ended, the cursor a period behind at most.
PlayPosition::Lead SoundBuffer::resume_position(std::int64_t now, std::int64_t stopped, DWORD period) const noexcept
{
    const PlayPosition::Pass last = position_.read();
    if (stopped != 0)
        return {PlayPosition::lead(last, stopped, format_.frame_bytes, format_.bytes, 0).cursor, 0};
    return PlayPosition::lead(last, now, format_.frame_bytes, format_.bytes, period);
}

// Adds up to `frames` ring samples from `from` on, times the gain, to out; a buffer
// played once ends at the ring's end.
SoundBuffer::Taken SoundBuffer::copy_out(float* out, int frames, DWORD from) noexcept
{
    const bool looping = looping_.load(std::memory_order_relaxed);
    const float gain = gain_.load(std::memory_order_relaxed);
    const DWORD step = format_.frame_bytes;
    float (*const sample)(const BYTE*) noexcept = format_.bits == 8 ? &sample_8 : &sample_16;
    const BYTE* ring = ring_.get();
    DWORD at = from;
    Taken taken{0, false};
    std::lock_guard lock(ring_lock_);
    for (int i = 0; i < frames; ++i) {
        out[i] += sample(ring + at) * gain;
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
    return taken;
}

// Publishes the stretch taken; a buffer played once that reached its end stops there,
// its cursor back at the start. The Stop's mark the pass resumed from is cleared once
// the pass is out, and only if no newer Stop has marked it since.
void SoundBuffer::publish_pass(const PlayPosition::Lead& lead, const Taken& taken, DWORD period, std::int64_t now,
                               std::int64_t stopped) noexcept
{
    std::int64_t mark = stopped;
    if (taken.ended) {
        playing_.store(false, std::memory_order_release);
        position_.publish({0, 0, 0, 1, now});
    } else {
        position_.publish(PlayPosition::after(lead, taken.bytes, period, format_.frame_bytes, now));
    }
    if (mark != 0)
        stopped_at_.compare_exchange_strong(mark, 0, std::memory_order_acq_rel);
}

void SoundBuffer::mix(float* out, int frames) noexcept
{
    if (!playing_.load(std::memory_order_acquire))
        return;
    const std::int64_t now = steady_nanoseconds();
    if (first_write_awaited(now))
        return;
    const DWORD period = static_cast<DWORD>(frames) * format_.frame_bytes;
    const std::int64_t stopped = stopped_at_.load(std::memory_order_acquire);
    const PlayPosition::Lead lead = resume_position(now, stopped, period);
    const DWORD from = static_cast<DWORD>((std::uint64_t{lead.cursor} + lead.lag) % format_.bytes);
    publish_pass(lead, copy_out(out, frames, from), period, now, stopped);
}

bool SoundBuffer::awaiting_writer() const noexcept
{
    const std::int64_t by = first_write_by_.load(std::memory_order_acquire);
    return by != 0 && steady_nanoseconds() < by;
}

void SoundBuffer::take_back(DWORD frames) noexcept
{
    const PlayPosition::Pass last = position_.read();
    const DWORD back = static_cast<DWORD>(std::uint64_t{frames} * format_.frame_bytes % format_.bytes);
    const DWORD end =
        static_cast<DWORD>((std::uint64_t{last.from} + last.bytes + format_.bytes - back) % format_.bytes);
    position_.publish({end, 0, 0, 1, steady_nanoseconds()});
}

} // namespace humbird::sound
