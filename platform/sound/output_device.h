// One opened output: an SDL audio device in 32-bit float mono at kOutputRate, whose
// callback mixes the attached buffers.
//
// Threads: open and destruction on one thread; lost() and restore() on any thread,
// serialised inside (restore is meant for the pump, lost for pump and user interface);
// attach and detach on any thread. The callback runs on SDL's audio thread and takes
// only the mixing lock, held elsewhere just long enough to change the buffer list.
#pragma once

#include "platform/base/types.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace humbird::sound {

class SoundBuffer;

class OutputDevice {
public:
    // The system's default output, or null when there is none; quick and silent.
    static std::unique_ptr<OutputDevice> open_default();
    ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // Frames the device takes at each callback (what the device granted).
    DWORD period_frames() const { return period_frames_.load(std::memory_order_relaxed); }

    // True once the device has gone away (server ended, device unplugged) and not yet
    // been reopened.
    bool lost();
    // DS_OK when the output plays; otherwise closes what is left of it and, at most
    // once per kRetryInterval, tries to open the default output again. Cheap to call in
    // a loop: between attempts it returns DSERR_BUFFERLOST at once.
    HRESULT restore();

    static constexpr std::chrono::milliseconds kRetryInterval{250};

    // The buffer is mixed by every callback from the next one on, until detached;
    // detach returns once no callback uses the buffer any more.
    void attach(SoundBuffer* buffer);
    void detach(SoundBuffer* buffer);

private:
    OutputDevice() = default;
    bool open_locked();
    void close_locked();
    static void SDLCALL fill(void* self, Uint8* stream, int len);

    std::mutex control_;  // the device id: open, close, status
    SDL_AudioDeviceID id_ = 0;
    std::chrono::steady_clock::time_point next_attempt_{};
    std::atomic<DWORD> period_frames_{0};

    std::mutex mix_;  // the buffer list; the callback holds it for one pass
    std::vector<SoundBuffer*> buffers_;
};

} // namespace humbird::sound
