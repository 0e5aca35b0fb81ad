// A secondary buffer: a ring in its own format, mixed into an output by its callback.
//
// Threads: the writer (the pump) calls GetCurrentPosition, Lock, Unlock and Restore while
// another thread calls Play, Stop, SetVolume, AddRef and Release, and the output's
// callback calls mix(). Play state, volume and the start-of-sound mark are atomics, the
// position a lock-free record the callback publishes (play_position.h). The ring the
// callback reads is guarded by a lock held only to copy at most one ring's worth or for
// one pass of the callback: Lock hands out pieces of a private mirror, and Unlock
// copies them into the ring, so the writer never touches bytes the callback may be
// reading. Until the first take after a Play from the start, the writer's look at the
// cursor and its Lock also take that lock for a moment (awaiting_writer).
//
// Level: the buffer applies its volume itself (gain 10^(v/2000), in float) to what it
// mixes, with the edges of level.h: every start of sound rises from silence, every end
// falls to it, a change of volume glides. The output says where sound starts (Play, or
// the output back after a loss) and asks for the end (Stop, Release), and may take back
// what it had taken and not yet played, so that an edge replaces it.
#pragma once

#include "platform/sound/buffer_format.h"
#include "platform/sound/level.h"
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

    // How long a buffer played from its start waits for its writer before its first take.
    static constexpr std::int64_t kFirstWriteWaitNs = 50'000'000;

    // The outputs' part. Everything from mix() to halt() is serialised by the output
    // (its callback's lock) and allocates nothing.

    // Adds `frames` samples, from where the last pass ended on, at the buffer's level, to
    // out, and publishes the stretch it took; the play cursor trails its end by up to
    // `slack` frames (what the output may still hold unplayed). A buffer that is ending
    // takes only its fall to silence and then stops, its cursor where the sound ended.
    // Waits at most for one Unlock's copy.
    void mix(float* out, int frames, DWORD slack) noexcept;
    // True while a buffer played from its start still waits for its writer before its
    // first take: for the writer's first Unlock, or for the end of a pass the writer
    // began by reading the cursor (a pass that found the cursor at the write position
    // rewrites the whole ring, which must not change under a take). mix() takes nothing
    // meanwhile, and an output that can wait should ask again shortly instead of
    // sending silence.
    bool awaiting_writer() const noexcept;
    // The last `frames` the passes took were dropped unheard: the cursors move back over
    // them, never behind the play cursor (the writer may have refilled what lies behind
    // it), and the next pass takes them again. The next edge starts no sooner than
    // `hold` frames after the point taken back to, so that what the output may already
    // have played of them is played as before. Gives the frames taken back.
    DWORD take_back(DWORD frames, DWORD hold) noexcept;
    // The sound starts anew at the next pass (the output came back): it rises from
    // silence.
    void begin_sound() noexcept;
    // The output had no way to mix the fall: the buffer stops at once, its cursor where
    // it stands.
    void halt() noexcept;
    // Where the state changes: the output calls these under its own serialisation.
    // mark_playing also marks a start of sound when the buffer was stopped; mark_ending
    // is true when there was sound to end.
    void mark_playing() noexcept;
    bool mark_ending() noexcept;

    // Playing or still ending.
    bool playing() const noexcept { return state_.load(std::memory_order_acquire) != State::stopped; }
    bool ending() const noexcept { return state_.load(std::memory_order_acquire) == State::ending; }

private:
    enum class State { stopped, playing, ending };

    SoundBuffer(IUnknown* owner, Output* output, const RingFormat& format);
    ~SoundBuffer();
    bool holds(const void* piece, DWORD bytes) const;
    // The parts of one mix().
    bool opening_awaited(std::int64_t now) const noexcept;
    void open_pass() noexcept;
    void place_edge(State state) noexcept;
    struct Taken {
        DWORD bytes;
        bool ended;  // a buffer played once reached its end
    };
    Taken copy_out(float* out, int frames, DWORD from) noexcept;
    void publish_pass(const PlayPosition::Lead& lead, const Taken& taken, DWORD slack, std::int64_t now) noexcept;
    void freeze_at(DWORD cursor, std::int64_t now) noexcept;

    std::atomic<ULONG> refs_{1};
    IUnknown* const owner_;
    Output* const output_;
    const RingFormat format_;

    std::unique_ptr<BYTE[]> mirror_;  // the writer's copy, handed out by Lock
    std::mutex ring_lock_;
    std::unique_ptr<BYTE[]> ring_;  // what plays; guarded by ring_lock_

    PlayPosition position_;  // published by the callback
    // A buffer played from its very start waits, until this steady-clock time at most,
    // for its writer before the first take (awaiting_writer), so that the output does not
    // take its opening silence while the writer is still on its way, nor take while a
    // pass of the writer is under way; 0 once something was taken, or when not played
    // from its start. The two flags are changed under ring_lock_.
    std::atomic<std::int64_t> opening_by_{0};
    std::atomic<bool> written_{false};    // the writer unlocked since that Play
    std::atomic<bool> pass_open_{false};  // the writer read the cursor and has not unlocked
    std::atomic<float> gain_{1.0f};      // the level asked for
    std::atomic<bool> rise_{false};      // the next pass starts the sound
    std::atomic<State> state_{State::stopped};
    std::atomic<bool> looping_{false};

    // The callback's own, serialised with mix().
    Level level_;
    std::uint64_t frame_ = 0;       // output frames taken so far
    std::uint64_t edge_from_ = 0;   // no edge starts before this frame
    bool attached_ = false;  // set once by create()
};

} // namespace humbird::sound
