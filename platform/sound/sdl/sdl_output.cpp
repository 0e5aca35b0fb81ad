#include "platform/sound/sdl/sdl_output.h"

#include "platform/sound/sdl/sdl_audio_system.h"
#include "platform/sound/sdl/sdl_tuning.h"
#include "platform/sound/sound_buffer.h"
#include "platform/sound/sound_service.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace platform::sound {

std::unique_ptr<Output> SdlOutput::open_default()
{
    if (!acquire_sdl_audio())
        return nullptr;
    std::unique_ptr<SdlOutput> device(new (std::nothrow) SdlOutput);
    if (!device) {
        release_sdl_audio();
        return nullptr;
    }
    // Opened once to learn that there is an output, then idle until something plays.
    bool opened = false;
    {
        std::lock_guard lock(device->control_);
        opened = device->open_locked();
        device->close_locked();
    }
    if (!opened)
        return nullptr;  // the destructor releases the audio subsystem
    try {
        device->thread_ = std::thread(&SdlOutput::run, device.get());
    } catch (const std::system_error&) {
        return nullptr;
    }
    return device;
}

SdlOutput::~SdlOutput()
{
    {
        std::lock_guard lock(control_);
        ending_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(control_);
    close_locked();
    release_sdl_audio();
}

// Opened, the device takes every buffer that wants it from a fade-in (their restored
// event), before its first callback.
bool SdlOutput::open_locked()
{
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(std::clamp<DWORD>(sdl_period_frames(), 64, 32768));
    want.callback = &SdlOutput::fill;
    want.userdata = this;
    SDL_AudioSpec got{};
    // No changes allowed: SDL converts when the hardware differs, the callback always
    // sees float mono at kOutputRate.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (id == 0)
        return false;
    id_ = id;
    {
        std::lock_guard lock(mix_);
        for (SoundBuffer* buffer : buffers_)
            if (buffer->wants_output())
                buffer->output_restored();
    }
    running_.store(id_, std::memory_order_release);
    SDL_PauseAudioDevice(id_, 0);
    return true;
}

void SdlOutput::close_locked()
{
    if (id_ != 0) {
        running_.store(0, std::memory_order_release);
        SDL_CloseAudioDevice(id_);  // returns once the callback has finished
        id_ = 0;
    }
}

SdlOutput::Clock::duration SdlOutput::fade_out_deadline() const
{
    // Callbacks that do not come within four periods are not coming.
    const auto period = std::chrono::microseconds(std::int64_t{sdl_period_frames()} * 1'000'000 / kOutputRate);
    return 4 * period + kFadeOutWait;
}

// The output's thread: closes a device gone away, retries while a buffer is lost, and
// after a Stop waits for the fade-out's callback and the drain, then closes the device
// if nothing wants it. A notification it misses costs at most one callback or one
// kRetryInterval: the callback wakes it at every pass while a Stop is under way.
void SdlOutput::run()
{
    std::unique_lock lock(control_);
    for (;;) {
        const auto now = Clock::now();
        if (id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED) {
            {
                std::lock_guard mixing(mix_);
                for (SoundBuffer* buffer : buffers_)
                    buffer->output_lost();
            }
            close_locked();
            next_attempt_ = now + kRetryInterval;
        }
        bool wanted = false;
        bool stopping = false;
        bool stopped = false;
        Clock::time_point cut_at;
        {
            std::lock_guard mixing(mix_);
            for (SoundBuffer* buffer : buffers_)
                wanted = wanted || buffer->wants_output();
            if (stopping_ && (id_ == 0 || now >= cut_at_ || callbacks_ > stopped_at_ + kDrainCallbacks)) {
                // A fade-out not mixed by now will not be.
                for (SoundBuffer* buffer : buffers_)
                    buffer->output_cut();
                stopping_ = false;
                stopped = true;
            }
            stopping = stopping_;
            cut_at = cut_at_;
        }
        if (stopped && !wanted)
            close_locked();
        if (ending_ && !stopping)
            break;
        if (!ending_ && id_ == 0 && wanted && now >= next_attempt_) {
            next_attempt_ = now + kRetryInterval;
            open_locked();
            continue;
        }
        if (stopping)
            wake_.wait_until(lock, cut_at);
        else if (id_ == 0 && wanted)
            wake_.wait_until(lock, next_attempt_);
        else if (id_ != 0)
            wake_.wait_for(lock, kRetryInterval);  // watches the device
        else
            wake_.wait(lock);
    }
    close_locked();
    lock.unlock();
    // SDL keeps failure texts per thread, and frees them only for threads of its own.
    SDL_TLSCleanup();
}

void SdlOutput::restore() {}

HRESULT SdlOutput::start(SoundBuffer* buffer)
{
    std::lock_guard lock(control_);
    // Gone while open, and not yet closed by the output's thread.
    if (id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED)
        close_locked();
    if (id_ != 0 || open_locked())
        return DS_OK;
    buffer->output_lost();
    next_attempt_ = Clock::now() + kRetryInterval;
    wake_.notify_all();
    return DSERR_BUFFERLOST;
}

void SdlOutput::rewind(SoundBuffer*) {}

bool SdlOutput::stop(SoundBuffer*, bool fade_out)
{
    const SDL_AudioDeviceID id = running_.load(std::memory_order_acquire);
    const bool taken = fade_out && id != 0 && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_PLAYING;
    {
        // No callback is under way while the mixing lock is held: the next one to run
        // mixes the fade-out, and kDrainCallbacks more of silence drain it.
        std::lock_guard mixing(mix_);
        stopping_ = true;
        stopped_at_ = callbacks_;
        cut_at_ = Clock::now() + fade_out_deadline();
    }
    wake_.notify_all();
    return taken;
}

HRESULT SdlOutput::attach(SoundBuffer* buffer)
{
    std::lock_guard lock(mix_);
    try {
        buffers_.push_back(buffer);
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

void SdlOutput::detach(SoundBuffer* buffer)
{
    std::unique_lock lock(mix_);
    // A Release while playing: its fade-out is heard before the buffer goes.
    mixed_.wait_until(lock, cut_at_, [buffer] { return !buffer->fading_out(); });
    buffer->output_cut();
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void SDLCALL SdlOutput::fill(void* self, Uint8* stream, int len)
{
    auto* device = static_cast<SdlOutput*>(self);
    const int frames = len / static_cast<int>(sizeof(float));
    std::memset(stream, 0, static_cast<std::size_t>(len));
    float* out = reinterpret_cast<float*>(stream);
    bool wake = false;
    {
        std::lock_guard lock(device->mix_);
        // Gone while open, SDL calls on with silence: the buffers are lost, and the
        // output's thread closes the device.
        const SDL_AudioDeviceID id = device->running_.load(std::memory_order_acquire);
        const bool gone = id != 0 && SDL_GetAudioDeviceStatus(id) == SDL_AUDIO_STOPPED;
        for (SoundBuffer* buffer : device->buffers_) {
            if (gone)
                buffer->output_lost();
            else
                buffer->mix(out, frames, static_cast<DWORD>(frames));
        }
        ++device->callbacks_;
        wake = gone || device->stopping_;
    }
    device->mixed_.notify_all();
    if (wake)
        device->wake_.notify_all();
}

} // namespace platform::sound
