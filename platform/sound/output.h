// The output interface: what a buffer needs of the output it plays on. Each backend
// lives in a folder of its own (pulse/, sdl/) and is one row of the table in outputs.h;
// the device object opens one when it is made and owns it, and its buffers attach to it
// for their lives. Every output takes float mono samples at kOutputRate.
//
// An output only moves samples: the buffer owns its play state (playing, fading out,
// lost, restored) and tells the output to start, rewind and stop; the output calls
// SoundBuffer::mix() for what its server asks and reports, with every take, how much
// it may hold unplayed and which of its streams takes it.
//
// Threads: creation and destruction on one thread; everything else on any thread,
// serialised inside each output. The output's own thread calls SoundBuffer::mix() of
// the buffers it was started for, never holding anything a caller here waits on for
// longer than one mix.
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

    // True while a buffer the output was started for cannot reach its server, until it
    // is back. Never blocks: the pump asks at every Lock.
    virtual bool lost() = 0;
    // DS_OK when the output is usable or idle; otherwise tries again at most once per
    // kRetryInterval and returns DSERR_BUFFERLOST at once in between. Never blocks on
    // a start or stop under way.
    virtual HRESULT restore() = 0;
    // Takes the buffer's samples (SoundBuffer::mix) from now on, opening a stream for
    // it. DSERR_BUFFERLOST when the server is away: the output keeps trying by itself
    // until it is back or stop() is called.
    virtual HRESULT start(SoundBuffer* buffer) = 0;
    // What the output holds unplayed of the buffer is mixed again where the output can
    // (a rewind), so that a change of the buffer's level is heard within what the
    // server has already mixed. Returns once that is written.
    virtual void rewind(SoundBuffer* buffer) = 0;
    // Takes nothing more of the buffer. With `fade_out`, what the buffer mixes next (its
    // fade-out, about 5 ms) first replaces what the output holds unplayed, where it can
    // rewind, or follows it, and then plays out (a drain). Returns once no mix of the
    // buffer is under way; the buffer checks that its fade-out was taken.
    virtual void stop(SoundBuffer* buffer, bool fade_out) = 0;

    // The buffer may be mixed from the next pass on, until detached; detach returns
    // once no pass uses it any more. attach is the only call here that allocates:
    // DSERR_OUTOFMEMORY when it cannot, and the buffer is not attached.
    virtual HRESULT attach(SoundBuffer* buffer) = 0;
    virtual void detach(SoundBuffer* buffer) = 0;
};

} // namespace platform::sound
