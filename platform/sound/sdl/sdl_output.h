// The SDL output: an SDL audio device in 32-bit float mono at kOutputRate, whose
// callback mixes the buffers it was started for, each at its own level. The device is
// open only while one is started: a stopped output costs nothing, and a start after the
// server went away and came back simply opens anew. SDL cannot rewind what it was
// given: a volume change and a Stop's fade-out are mixed by the next callback, so they
// are heard after what the device still holds (about one period).
//
// States: idle (closed on purpose), open, lost (gone while open, or not to be opened for
// a start). While lost with a buffer started, a thread of the output tries to open it
// again every kRetryInterval, so that the sound comes back with the server even when
// nobody calls restore().
//
// Threads: creation and destruction on one thread; everything else on any thread,
// serialised inside by the control lock, which lost() and restore() never wait for. The
// callback runs on SDL's audio thread and takes only the mixing lock, held elsewhere
// just long enough to change the list of buffers.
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
    // How much longer than four periods a Stop waits for the callbacks that mix its
    // fade-out and drain it.
    static constexpr std::chrono::milliseconds kFadeOutWait{50};
    // Callbacks of silence after the fade-out before the device may close.
    static constexpr std::uint64_t kDrainCallbacks = 2;

    // The system's default output, idle, or null when it cannot be opened; quick and
    // silent. The row "sdl" of the output table.
    static std::unique_ptr<Output> open_default();
    ~SdlOutput() override;
    SdlOutput(const SdlOutput&) = delete;
    SdlOutput& operator=(const SdlOutput&) = delete;

    bool lost() override;
    HRESULT restore() override;
    HRESULT start(SoundBuffer* buffer) override;
    // Nothing to rewind: the next callback mixes at the new level.
    void rewind(SoundBuffer* buffer) override;
    // With a fade-out, waits for a callback to mix it and kDrainCallbacks more to drain
    // it (at most four periods and kFadeOutWait); closes the device once no buffer is
    // started.
    void stop(SoundBuffer* buffer, bool fade_out) override;
    HRESULT attach(SoundBuffer* buffer) override;
    void detach(SoundBuffer* buffer) override;

private:
    struct Entry {
        SoundBuffer* buffer;
        bool started;  // mixed by the callback
    };
    SdlOutput() = default;
    bool open_locked();
    void close_locked();
    bool any_started();
    void set_started(SoundBuffer* buffer, bool started);
    bool gone_locked();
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
    std::atomic<bool> lost_{false};   // what lost() says while the control lock is held elsewhere

    std::mutex mix_;  // the buffer list and the count; the callback holds it for one pass
    std::vector<Entry> buffers_;
    std::uint32_t serial_ = 0;     // counts the device's openings
    std::uint64_t callbacks_ = 0;  // callbacks finished
    std::condition_variable mixed_;  // a callback finished
};

} // namespace platform::sound
