// The output interface: what a buffer needs of the output it plays on. Each backend
// lives in a folder of its own (pulse/, sdl/) and is one row of the table in outputs.h;
// the device object opens one when it is made and owns it, and its buffers attach to it
// for their lives. Every output takes float mono samples at kOutputRate.
//
// Threads: creation and destruction on one thread; everything else on any thread,
// serialised inside each output. The output's own thread calls SoundBuffer::mix() of
// the attached buffers that play, never holding anything a caller here waits on for
// longer than one mix.
#pragma once

#include "platform/base/types.h"

#include <atomic>
#include <chrono>

namespace humbird::sound {

class SoundBuffer;

inline constexpr DWORD kOutputRate = 44100;

class Output {
public:
    virtual ~Output() = default;

    // Pause between two attempts to reach a lost output.
    static constexpr std::chrono::milliseconds kRetryInterval{250};

    // True once the output has gone away while a buffer wanted to play, until it is
    // back; false while nothing plays. Never blocks: the pump asks at every Lock.
    virtual bool lost() = 0;
    // DS_OK when the output is usable or idle; otherwise tries again at most once per
    // kRetryInterval and returns DSERR_BUFFERLOST at once in between.
    virtual HRESULT restore() = 0;
    // Marks the buffer playing (SoundBuffer::mark_playing) and makes it sound.
    // DSERR_BUFFERLOST when the output is gone: the buffer is marked all the same and the
    // output retried until it plays again or nothing wants to play.
    virtual HRESULT play(SoundBuffer* buffer) = 0;
    // Marks the buffer ending and ends its sound: what the output still holds unplayed
    // of it is replaced, where the output can, by its fall to silence (about 5 ms), so
    // the sound ends within what the server has already mixed; otherwise the buffer
    // halts. Always succeeds, lost or not; returns once the buffer has stopped and no
    // mix of it is under way.
    virtual void stop(SoundBuffer* buffer) = 0;
    // The buffer's volume changed while it plays: what the output holds unplayed of it
    // is mixed again, where the output can, so that the change is heard within what the
    // server has already mixed.
    virtual void level_changed(SoundBuffer* buffer) = 0;

    // The buffer may be mixed from the next pass on, until detached; detach returns
    // once no pass uses it any more. attach is the only call here that allocates:
    // DSERR_OUTOFMEMORY when it cannot, and the buffer is not attached.
    virtual HRESULT attach(SoundBuffer* buffer) = 0;
    virtual void detach(SoundBuffer* buffer) = 0;
};

} // namespace humbird::sound
