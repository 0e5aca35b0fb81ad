// The output interface: what a buffer needs of the output it plays on. Each backend
// lives in a folder of its own (pulse/, sdl/) and is one row of the table in outputs.h;
// the device object opens one when it is made and owns it, and its buffers attach to it
// for their lives. Every output takes float mono samples at kOutputRate.
//
// An output only moves samples: the buffer owns its play state (sound_buffer.h: its
// table of states and events) and tells the output to start, rewind and stop; the
// output calls SoundBuffer::mix() for what its server asks, reports with every take how
// much it may hold unplayed, and reports to the buffer, as events, that it lost its
// server for it (output_lost), that a new stream takes it (output_restored, before that
// stream's first mix) and that a fade-out it accepted will not be taken (output_cut).
// It keeps no play state of its own: what to keep open it reads from
// SoundBuffer::wants_output().
//
// Threads: creation and destruction on one thread; everything else on any thread,
// serialised inside each output. The output's own threads call SoundBuffer::mix() and
// the events, never holding anything a caller here waits on for longer than one mix;
// rewind() and stop() may call mix() on their caller's thread (a rewind's new data).
// restore() never waits for a start, a stop or an open under way.
#pragma once

#include "platform/base/types.h"

#include <atomic>
#include <chrono>

namespace platform::sound {

class SoundBuffer;

inline constexpr DWORD kOutputRate = 44100;

class Output {
public:
    virtual ~Output() = default;

    // Pause between two attempts to reach a lost output.
    static constexpr std::chrono::milliseconds kRetryInterval{250};

    // The buffer is lost: one more attempt to reach the server, at most once per
    // kRetryInterval (the output also tries by itself that often, with no call). Never
    // blocks on a start, a stop or an open under way; success is the buffers' restored
    // event, now or later.
    virtual void restore() = 0;
    // Takes the buffer's samples (SoundBuffer::mix) from now on, opening a stream for
    // it. DSERR_BUFFERLOST when the server is away, reported as the buffer's lost event
    // too: the output keeps trying by itself until it is back or stop() is called.
    virtual HRESULT start(SoundBuffer* buffer) = 0;
    // What the output holds unplayed of the buffer is mixed again where the output can
    // (a rewind), so that a change of the buffer's level is heard within what the
    // server has already mixed. Returns once that is written.
    virtual void rewind(SoundBuffer* buffer) = 0;
    // Takes nothing more of the buffer beyond its fade-out. With `fade_out` (the buffer
    // is fading out), what the buffer mixes next (its fade-out, about 5 ms) first
    // replaces what the output holds unplayed, where it can rewind, or follows it, and
    // then plays out (a drain). True when the fade-out was taken or will be by a later
    // mix (a pulled output's next cycle; if that does not come in time, the output
    // reports output_cut); false when it will not be (no stream, no answer), and the
    // buffer stops at once. Never waits for a drain or a close.
    virtual bool stop(SoundBuffer* buffer, bool fade_out) = 0;

    // The buffer may be mixed from the next pass on, until detached; detach returns
    // once no pass uses it any more, after its fade-out was taken or cut. attach is the
    // only call here that allocates: DSERR_OUTOFMEMORY when it cannot, and the buffer is
    // not attached.
    virtual HRESULT attach(SoundBuffer* buffer) = 0;
    virtual void detach(SoundBuffer* buffer) = 0;
};

} // namespace platform::sound
