// A secondary buffer: a ring in its own format, mixed into an output by its callback.
//
// Threads: the writer (the pump) calls GetCurrentPosition, Lock, Unlock and Restore while
// another thread calls Play, Stop, SetVolume, AddRef and Release, and the output's
// callback calls mix(). Play state and volume are atomics, the position a lock-free
// record the callback publishes (play_position.h). The ring the
// callback reads is guarded by a lock held only to copy at most one ring's worth:
// Lock hands out pieces of a private mirror, and Unlock copies them into the ring, so
// the writer never touches bytes the callback may be reading.
#pragma once

#include "platform/sound/buffer_format.h"
#include "platform/sound/play_position.h"
#include "platform/sound/sound_service.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace humbird::sound {

class Output;

class SoundBuffer final : public IDirectSoundBuffer8 {
public:
    // A silent, stopped buffer at cursor 0 holding one reference, attached to output, in
    // *out; it keeps a reference on owner (the device object) for its life.
    // DSERR_OUTOFMEMORY and null when memory runs out.
    static HRESULT create(IUnknown* owner, Output* output, const RingFormat& format, SoundBuffer** out);

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetCurrentPosition(DWORD* pdwCurrentPlayCursor, DWORD* pdwCurrentWriteCursor) override;
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, DWORD* pdwAudioBytes1,
                 LPVOID* ppvAudioPtr2, DWORD* pdwAudioBytes2, DWORD dwFlags) override;
    HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) override;
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT Stop() override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT Restore() override;

    // How long a buffer played from its start waits for its writer.
    static constexpr std::int64_t kFirstWriteWaitNs = 50'000'000;

    // The callback's part: adds `frames` samples, from where the last pass ended on,
    // times the volume's gain, to out, and publishes the stretch it took. Allocates
    // nothing, waits at most for one Unlock's copy.
    void mix(float* out, int frames) noexcept;
    // True while a buffer played from its start still waits for its writer's first
    // Unlock: mix() takes nothing meanwhile, and an output that can wait should ask
    // again shortly instead of sending silence.
    bool awaiting_writer() const noexcept;
    // The output's part, serialised with mix(): the last `frames` the passes took were
    // dropped unheard, so the cursors move back over them and the next pass takes them
    // again (wrapping as often as the ring is shorter).
    void take_back(DWORD frames) noexcept;
    bool playing() const noexcept { return playing_.load(std::memory_order_acquire); }

private:
    SoundBuffer(IUnknown* owner, Output* output, const RingFormat& format);
    ~SoundBuffer();
    bool holds(const void* piece, DWORD bytes) const;
    // The parts of one mix().
    bool first_write_awaited(std::int64_t now) noexcept;
    PlayPosition::Lead resume_position(std::int64_t now, std::int64_t stopped, DWORD period) const noexcept;
    struct Taken {
        DWORD bytes;
        bool ended;  // a buffer played once reached its end
    };
    Taken copy_out(float* out, int frames, DWORD from) noexcept;
    void publish_pass(const PlayPosition::Lead& lead, const Taken& taken, DWORD period, std::int64_t now,
                      std::int64_t stopped) noexcept;

    std::atomic<ULONG> refs_{1};
    IUnknown* const owner_;
    Output* const output_;
    const RingFormat format_;

    std::unique_ptr<BYTE[]> mirror_;  // the writer's copy, handed out by Lock
    std::mutex ring_lock_;
    std::unique_ptr<BYTE[]> ring_;  // what plays; guarded by ring_lock_

    PlayPosition position_;  // published by the callback
    // When Stop froze the cursor, steady-clock nanoseconds; 0 while playing or never played.
    std::atomic<std::int64_t> stopped_at_{0};
    // A buffer played from its very start waits, until this steady-clock time at most,
    // for the writer's first Unlock, so that the output does not take its opening
    // silence while the writer is still on its way; 0 when not waiting.
    std::atomic<std::int64_t> first_write_by_{0};
    std::atomic<float> gain_{1.0f};
    std::atomic<bool> playing_{false};
    std::atomic<bool> looping_{false};
    bool attached_ = false;  // set once by create()
};

} // namespace humbird::sound
