// A secondary buffer: a ring in its own format, mixed into an output, and the owner of
// its play state. Play, Stop, the output's events (lost, restored, cut) and the buffer's
// own takes (its fade-out taken, a buffer played once at its end) move it, through one
// transition function, under the ring lock:
//
//   event \ state   stopped      playing      fading_out   lost
//   play            playing +in  playing      playing      lost
//   stop            stopped      fading_out   fading_out   stopped halt
//   lost            stopped      lost         stopped halt lost
//   restored        stopped      playing +in  stopped halt playing +in
//   faded           stopped      playing      stopped      lost
//   ended           stopped      stopped      stopped      lost
//   cut             stopped      playing      stopped halt lost
//
//   +in: the next take starts the sound from a fade-in. halt: the cursor stops at what
//   was heard. faded and ended stop the cursor where the take ended (at 0 for ended).
//   playing: the output takes the ring; fading_out: it takes only the fade-out; lost:
//   the output cannot reach its server, Lock reports DSERR_BUFFERLOST, and nothing is
//   taken until the output reports a new stream (restored).
//
// Threads: the writer (the pump) calls GetCurrentPosition, Lock, Unlock and Restore
// while another thread calls Play, Stop, SetVolume, AddRef and Release, and the output's
// thread calls mix() and reports its events; an output that rewinds (PulseAudio's) also
// calls mix() on the caller's thread of Stop and SetVolume, serialised with its own. The ring the output reads is guarded by a
// lock held only to copy one Unlock's pieces, for one mix or for one transition: Lock
// hands out pieces of a private mirror, so the writer never touches bytes a mix may be
// reading. The lock inherits its waiters' priority (inheriting_mutex.h): a writer
// preempted while it copies keeps a real-time take waiting for that copy only. Until the
// first take after a Play from the start, the writer's look at the cursor and its Lock
// take that lock for a moment too (first_take_gate.h). The buffer never calls its
// output with the ring lock held; an output may report its events with its own locks
// held.
//
// Level: the buffer applies its volume itself (gain 10^(v/2000), in float), with the
// edges of level.h: a fade-in at every start of sound, a fade-out at every end, a glide
// at a change of volume. The ring holds exactly what the writer wrote; where a region
// does not continue the last one written, the buffer's seams (seams.h) crossfade what
// would have been heard into it while the output takes it.
#pragma once

#include "platform/sound/buffer_format.h"
#include "platform/sound/first_take_gate.h"
#include "platform/sound/inheriting_mutex.h"
#include "platform/sound/level.h"
#include "platform/sound/play_position.h"
#include "platform/sound/seams.h"
#include "platform/sound/sound_service.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace platform::sound {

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

    // Frames of a seam's crossfade: 10 ms (longer for tones below 150 Hz).
    static constexpr DWORD kSeamFrames = Crossfade::kShortest;

    // The output's part; mix() and rewind() are serialised by the output and allocate
    // nothing.

    // Adds `frames` samples, from where the last take ended on, at the buffer's level, to
    // out, and publishes the stretch it took; the play cursor trails its end by up to
    // `slack` frames (what the output may still hold unplayed). Takes nothing unless
    // playing or fading out; a buffer fading out takes only its fade-out, then stops
    // with its cursor where the sound ended. Waits at most for one Unlock's copy.
    void mix(float* out, int frames, DWORD slack) noexcept;
    // The output's events, each one transition of the table above; any thread, at any
    // time, as often as the output likes (a repeated event changes nothing). lost: the
    // output cannot reach its server for this buffer. restored: a new stream of the
    // output's takes the buffer from its next mix on (reported before that mix).
    // cut: a fade-out the output accepted (stop() gave true) will not be taken.
    void output_lost() noexcept;
    void output_restored() noexcept;
    void output_cut() noexcept;
    // True while the buffer is to be heard: playing, or lost and waiting for its output
    // to come back (fading out is neither). Read by an output deciding what to keep open.
    bool wants_output() const noexcept;
    // True while a fade-out is still to be taken.
    bool fading_out() const noexcept;
    // True while the first take after a Play from the start still waits for the writer
    // (first_take_gate.h): mix() takes nothing meanwhile, and an output that can wait
    // should ask again shortly instead of sending silence.
    bool awaiting_writer() const noexcept;
    // The last `frames` taken were dropped unheard (the output rewound them): the write
    // cursor moves back over them, never behind the play cursor (the writer may have
    // refilled what lies behind it), and the next take takes them again; the play cursor
    // runs on as before, never ahead. The next edge starts no sooner than `hold` frames
    // after the point rewound to, so that what the output may already have played of
    // them is played as before. Gives the frames rewound.
    DWORD rewind(DWORD frames, DWORD hold) noexcept;

    enum class State { stopped, playing, fading_out, lost };
    enum class Event { play, stop, lost, restored, faded, ended, cut };
    enum class Effect { none, fade_in, halt };
    struct Transition {
        State to;
        Effect effect;
    };
    // The table at the top of this header.
    static constexpr Transition transition(State from, Event event) noexcept;

private:

    SoundBuffer(IUnknown* owner, Output* output, const RingFormat& format);
    ~SoundBuffer();
    bool holds(const void* piece, DWORD bytes) const;
    bool sounding() const noexcept { return state_.load(std::memory_order_acquire) != State::stopped; }
    void on(Event event) noexcept;
    void writer_looks() noexcept;
    void halt() noexcept;
    // The parts of one mix().
    void place_edge(State state) noexcept;
    struct Taken {
        DWORD bytes;
        bool ended;  // a buffer played once reached its end
    };
    Taken copy_out(float* out, int frames, DWORD from) noexcept;
    void publish_take(const PlayPosition::Lead& lead, const Taken& taken, DWORD slack, std::int64_t now) noexcept;
    void freeze_at(DWORD cursor, std::int64_t now) noexcept;

    std::atomic<ULONG> refs_{1};
    IUnknown* const owner_;
    Output* const output_;
    const RingFormat format_;

    std::unique_ptr<BYTE[]> mirror_;  // the writer's copy, handed out by Lock
    InheritingMutex ring_lock_;  // a preempted holder runs at the real-time taker's priority
    std::unique_ptr<BYTE[]> ring_;  // what plays; guarded by ring_lock_

    PlayPosition position_;  // published by mix()
    FirstTakeGate gate_;     // changed under ring_lock_
    Seams seams_;            // changed under ring_lock_
    std::atomic<float> gain_{1.0f};       // the level asked for
    std::atomic<bool> fade_in_{false};    // the next take starts the sound
    std::atomic<State> state_{State::stopped};  // changed only by on(), under ring_lock_
    std::atomic<bool> looping_{false};

    // The output's own, serialised with mix().
    Level level_;
    std::uint64_t frame_ = 0;       // output frames taken so far
    std::uint64_t edge_from_ = 0;   // no edge starts before this frame
    bool attached_ = false;  // set once by create()
};

constexpr SoundBuffer::Transition SoundBuffer::transition(State from, Event event) noexcept
{
    using S = State;
    using E = Effect;
    constexpr Transition kTable[7][4] = {
        //             stopped                playing                  fading_out             lost
        /* play     */ {{S::playing, E::fade_in}, {S::playing, E::none},    {S::playing, E::none},  {S::lost, E::none}},
        /* stop     */ {{S::stopped, E::none},    {S::fading_out, E::none}, {S::fading_out, E::none}, {S::stopped, E::halt}},
        /* lost     */ {{S::stopped, E::none},    {S::lost, E::none},       {S::stopped, E::halt},  {S::lost, E::none}},
        /* restored */ {{S::stopped, E::none},    {S::playing, E::fade_in}, {S::stopped, E::halt},  {S::playing, E::fade_in}},
        /* faded    */ {{S::stopped, E::none},    {S::playing, E::none},    {S::stopped, E::none},  {S::lost, E::none}},
        /* ended    */ {{S::stopped, E::none},    {S::stopped, E::none},    {S::stopped, E::none},  {S::lost, E::none}},
        /* cut      */ {{S::stopped, E::none},    {S::playing, E::none},    {S::stopped, E::halt},  {S::lost, E::none}},
    };
    return kTable[static_cast<int>(event)][static_cast<int>(from)];
}

} // namespace platform::sound
