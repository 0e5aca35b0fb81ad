// The SDL output: an SDL audio device in 32-bit float mono at kOutputRate, whose
// callback mixes the attached buffers, each at its own level. The device is open only
// while a buffer plays: a stopped output costs nothing, and a Play after the server
// went away and came back simply opens anew. SDL cannot take back what it was given: a
// volume change and a Stop's fall to silence are mixed by the next callback, so they are
// heard after what the device still holds (about one period).
//
// States: idle (closed on purpose), open, lost (gone while playing, or not to be
// opened for a Play). While lost with a buffer wanting to play, a thread of the output
// tries to open it again every kRetryInterval, so that the sound comes back with the
// server even when nobody calls restore().
//
// Threads: creation and destruction on one thread; everything else on any thread,
// serialised inside by the control lock (the callback never takes it). The callback
// runs on SDL's audio thread and takes only the mixing lock, held elsewhere just long
// enough to change the buffer list or read the play flags.
#pragma once

#include "platform/base/types.h"
#include "platform/sound/output.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace humbird::sound {

class SdlOutput final : public Output {
public:
    static constexpr std::chrono::milliseconds kFallWait{50};

    // The system's default output, idle, or null when it cannot be opened; quick and
    // silent. The row "sdl" of the output table.
    static std::unique_ptr<Output> open_default();
    ~SdlOutput() override;
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // True once the device has gone away (server ended, device unplugged) while open,
    // or could not be reopened by restore(); false while idle.
    bool lost() override;
    // DS_OK when the output is open or idle; otherwise closes what is left of it and,
    // at most once per kRetryInterval, tries to open the default output again. Cheap to
    // call in a loop: between attempts it returns DSERR_BUFFERLOST at once.
    HRESULT restore() override;
    // Marks the buffer playing and opens the output if closed. DSERR_BUFFERLOST when it
    // is gone or cannot be opened: the buffer is marked all the same and the output
    // retried until it opens or nothing wants to play.
    HRESULT play(SoundBuffer* buffer) override;
    // Waits for the next callback to mix the buffer's fall to silence (at most two
    // periods and kFallWait), then closes the output when no attached buffer plays any
    // more. Always succeeds, lost or not; returns once the callback has finished.
    void stop(SoundBuffer* buffer) override;
    // Nothing to do: the next callback mixes at the new level.
    void level_changed(SoundBuffer* buffer) override;

    // The buffer is mixed by every callback from the next one on, until detached;
    // detach returns once no callback uses the buffer any more.
    HRESULT attach(SoundBuffer* buffer) override;
    void detach(SoundBuffer* buffer) override;

private:
    SdlOutput() = default;
    bool open_locked();
    void close_locked();
    bool any_playing();
    void retry_until_open();
    static void SDLCALL fill(void* self, Uint8* stream, int len);

    std::mutex control_;  // the device id: open, close, status
    SDL_AudioDeviceID id_ = 0;
    bool idle_ = false;  // closed on purpose
    std::chrono::steady_clock::time_point next_attempt_{};
    std::thread retry_;               // runs retry_until_open while retrying_
    bool retrying_ = false;
    bool ending_ = false;             // destruction under way
    std::condition_variable wake_;    // ends the retry thread's pause

    std::mutex mix_;  // the buffer list; the callback holds it for one pass
    std::vector<SoundBuffer*> buffers_;
};

} // namespace humbird::sound
