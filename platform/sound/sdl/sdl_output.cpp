#include "platform/sound/sdl/sdl_output.h"

#include "platform/sound/sdl/sdl_audio_system.h"
#include "platform/sound/sdl/sdl_tuning.h"
#include "platform/sound/sound_buffer.h"
#include "platform/sound/sound_service.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

namespace humbird::sound {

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
        device->idle_ = true;
    }
    if (!opened)
        return nullptr;  // the destructor releases the audio subsystem
    return device;
}

SdlOutput::~SdlOutput()
{
    {
        std::lock_guard lock(control_);
        ending_ = true;
        wake_.notify_all();
    }
    if (retry_.joinable())
        retry_.join();
    {
        std::lock_guard lock(control_);
        close_locked();
    }
    release_sdl_audio();
}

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
        // Back after a loss, what plays starts anew from silence.
        std::lock_guard lock(mix_);
        for (SoundBuffer* buffer : buffers_)
            if (buffer->playing())
                buffer->begin_sound();
    }
    SDL_PauseAudioDevice(id_, 0);
    return true;
}

void SdlOutput::close_locked()
{
    if (id_ != 0) {
        SDL_CloseAudioDevice(id_);  // returns once the callback has finished
        id_ = 0;
    }
}

bool SdlOutput::lost()
{
    std::lock_guard lock(control_);
    if (id_ == 0)
        return !idle_;
    return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
}

HRESULT SdlOutput::restore()
{
    std::lock_guard lock(control_);
    if (id_ == 0 && idle_)
        return DS_OK;
    if (id_ != 0) {
        if (SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_STOPPED)
            return DS_OK;
        close_locked();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now < next_attempt_)
        return DSERR_BUFFERLOST;
    next_attempt_ = now + kRetryInterval;
    if (open_locked())
        return DS_OK;
    // SDL keeps the failure's text per thread; the pump's thread ends with its player,
    // and SDL frees that text only for threads of its own.
    SDL_TLSCleanup();
    return DSERR_BUFFERLOST;
}

HRESULT SdlOutput::play(SoundBuffer* buffer)
{
    std::thread finished;
    HRESULT result = DS_OK;
    {
        std::lock_guard lock(control_);
        if (id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED)
            close_locked();
        // Opened before the buffer counts as playing: a new output's first requests,
        // which come at once, get silence, so the play cursor is still at its start
        // when the writer's first refill follows, and the whole ring is fresh.
        const bool open = id_ != 0 || open_locked();
        buffer->mark_playing();
        if (!open) {
            idle_ = false;
            result = DSERR_BUFFERLOST;
            if (!retrying_ && !ending_) {
                finished = std::move(retry_);  // a thread that had ended, if any
                // Without a thread the output comes back only through restore().
                try {
                    retry_ = std::thread(&SdlOutput::retry_until_open, this);
                    retrying_ = true;
                } catch (const std::system_error&) {
                }
            }
        } else {
            idle_ = false;
        }
    }
    if (finished.joinable())
        finished.join();
    return result;
}

void SdlOutput::retry_until_open()
{
    {
        std::unique_lock lock(control_);
        while (!ending_ && id_ == 0 && !idle_ && any_playing()) {
            wake_.wait_for(lock, kRetryInterval);
            if (!ending_ && id_ == 0 && !idle_ && any_playing() && open_locked())
                break;
        }
        retrying_ = false;
    }
    // SDL keeps failure texts per thread, and frees them only for threads of its own.
    SDL_TLSCleanup();
}

void SdlOutput::stop(SoundBuffer* buffer)
{
    std::lock_guard lock(control_);
    if (buffer->mark_ending()) {
        // The next callback mixes the fall to silence; one that does not come within two
        // periods is not coming.
        const bool running = id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING;
        const auto period = std::chrono::microseconds(std::int64_t{sdl_period_frames()} * 1'000'000 / kOutputRate);
        const auto deadline = std::chrono::steady_clock::now() + 2 * period + kFallWait;
        while (running && buffer->playing() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard mixing(mix_);
        if (buffer->playing())
            buffer->halt();
    }
    if (any_playing())
        return;
    close_locked();
    idle_ = true;
    wake_.notify_all();
}

void SdlOutput::level_changed(SoundBuffer*) {}

bool SdlOutput::any_playing()
{
    std::lock_guard lock(mix_);
    for (SoundBuffer* buffer : buffers_)
        if (buffer->playing())
            return true;
    return false;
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
    std::lock_guard lock(mix_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

void SDLCALL SdlOutput::fill(void* self, Uint8* stream, int len)
{
    auto* device = static_cast<SdlOutput*>(self);
    const int frames = len / static_cast<int>(sizeof(float));
    std::memset(stream, 0, static_cast<std::size_t>(len));
    float* out = reinterpret_cast<float*>(stream);
    std::lock_guard lock(device->mix_);
    for (SoundBuffer* buffer : device->buffers_)
        buffer->mix(out, frames, static_cast<DWORD>(frames));
}

} // namespace humbird::sound
