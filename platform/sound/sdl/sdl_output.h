// The SDL output: an SDL audio device in 32-bit float mono at kOutputRate, whose
// callback mixes every attached buffer that plays or fades out, each at its own level.
// The device is open only while a buffer wants it: a stopped output costs nothing, and
// a start after the server went away and came back simply opens anew. SDL cannot rewind
// what it was given: a volume change and a Stop's fade-out are mixed by the next
// callback, so they are heard after what the device still holds (about one period).
//
// The output's own thread closes the device: after the last Stop, once the callback has
// mixed the fade-out and kDrainCallbacks more of silence have carried it through the
// device (closing drops what the device holds), or at once when the device went away
// (SDL calls back with silence then: the callback reports the buffers lost). While a
// buffer is lost, that thread opens the device again every kRetryInterval, so that the
// sound comes back with the server with no call from anyone.
//
// Threads: creation and destruction on one thread; everything else on any thread. start
// and the output's thread open and close the device under the control lock; stop,
// restore, attach and detach never take it, so none of them waits for an open or a
// close (an open may hang while a server accepts and never answers). The callback runs
// on SDL's audio thread and takes only the mixing lock, held elsewhere just long enough
// to read or change the list of buffers.
#pragma once

#include "platform/base/types.h"
#include "platform/sound/output.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::sound {

class SdlOutput final : public Output {
public:
    // How much longer than four periods a fade-out may wait for the callback that mixes
    // it before it is cut.
    static constexpr std::chrono::milliseconds kFadeOutWait{50};
    // Callbacks of silence after the fade-out before the device may close.
    static constexpr std::uint64_t kDrainCallbacks = 2;

    // The system's default output, idle, or null when it cannot be opened (or its thread
    // not made); quick and silent. The row "sdl" of the output table.
    static std::unique_ptr<Output> open_default();
    // Lets a fade-out under way drain (at most four periods and kFadeOutWait), then
    // closes the device and ends the output's thread.
    ~SdlOutput() override;
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    // Nothing to do at once: the output's thread tries every kRetryInterval by itself.
    void restore() override;
    // Opens the device unless it is open; when it cannot, the buffer is lost and the
    // output's thread tries again.
    HRESULT start(SoundBuffer* buffer) override;
    // Nothing to rewind: the next callback mixes at the new level.
    void rewind(SoundBuffer* buffer) override;
    // Returns at once, without waiting for a callback: the next one mixes the fade-out
    // (true while the device plays), and the output's thread drains and closes.
    bool stop(SoundBuffer* buffer, bool fade_out) override;
    HRESULT attach(SoundBuffer* buffer) override;
    // Waits for the buffer's fade-out, if it is still to be mixed, up to its deadline.
    void detach(SoundBuffer* buffer) override;

private:
    using Clock = std::chrono::steady_clock;
    SdlOutput() = default;
    bool open_locked();
    void close_locked();
    void run();
    Clock::duration fade_out_deadline() const;
    static void SDLCALL fill(void* self, Uint8* stream, int len);

    std::mutex control_;  // the device: open, close, the next attempt, the end
    SDL_AudioDeviceID id_ = 0;
    Clock::time_point next_attempt_{};
    bool ending_ = false;
    std::condition_variable wake_;  // the output's thread: a stop, a loss, a callback while stopping, the end
    std::thread thread_;            // runs run()

    std::mutex mix_;  // the buffer list and what follows; the callback holds it for one pass
    std::vector<SoundBuffer*> buffers_;
    std::uint64_t callbacks_ = 0;        // callbacks finished
    bool stopping_ = false;              // a Stop's fade-out, drain and close are under way
    std::uint64_t stopped_at_ = 0;       // callbacks_ at the last Stop
    Clock::time_point cut_at_{};         // a fade-out not mixed by then is cut
    std::condition_variable mixed_;      // a callback finished
    // id_ while the device is open and running, for the callback and stop(); set and
    // cleared under the control lock.
    std::atomic<SDL_AudioDeviceID> running_{0};
};

} // namespace platform::sound
