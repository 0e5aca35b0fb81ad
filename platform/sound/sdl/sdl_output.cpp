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
    if (id == 0) {
        lost_.store(!idle_, std::memory_order_release);
        return false;
    }
    id_ = id;
    {
        // A new opening: what plays starts anew from a fade-in.
        std::lock_guard lock(mix_);
        ++serial_;
    }
    lost_.store(false, std::memory_order_release);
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

// Under the control lock: the device went away while open, or is not open for a start.
bool SdlOutput::gone_locked()
{
    const bool gone = id_ == 0 ? !idle_ : SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED;
    lost_.store(gone, std::memory_order_release);
    return gone;
}

// Never waits: while a start or stop holds the control lock, the last answer stands.
bool SdlOutput::lost()
{
    std::unique_lock lock(control_, std::try_to_lock);
    if (!lock)
        return lost_.load(std::memory_order_acquire);
    return gone_locked();
}

// Never waits either: while a start or stop is under way, nothing is tried.
HRESULT SdlOutput::restore()
{
    std::unique_lock lock(control_, std::try_to_lock);
    if (!lock)
        return lost_.load(std::memory_order_acquire) ? DSERR_BUFFERLOST : DS_OK;
    if (!gone_locked())
        return DS_OK;
    close_locked();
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

void SdlOutput::set_started(SoundBuffer* buffer, bool started)
{
    std::lock_guard lock(mix_);
    for (Entry& entry : buffers_)
        if (entry.buffer == buffer)
            entry.started = started;
}

bool SdlOutput::any_started()
{
    std::lock_guard lock(mix_);
    return std::any_of(buffers_.begin(), buffers_.end(), [](const Entry& entry) { return entry.started; });
}

HRESULT SdlOutput::start(SoundBuffer* buffer)
{
    std::thread finished;
    HRESULT result = DS_OK;
    {
        std::lock_guard lock(control_);
        if (id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED)
            close_locked();
        set_started(buffer, true);
        idle_ = false;
        if (id_ == 0 && !open_locked()) {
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
        while (!ending_ && id_ == 0 && !idle_ && any_started()) {
            wake_.wait_for(lock, kRetryInterval);
            if (!ending_ && id_ == 0 && !idle_ && any_started() && open_locked())
                break;
        }
        retrying_ = false;
    }
    // SDL keeps failure texts per thread, and frees them only for threads of its own.
    SDL_TLSCleanup();
}

void SdlOutput::rewind(SoundBuffer*) {}

void SdlOutput::stop(SoundBuffer* buffer, bool fade_out)
{
    std::lock_guard lock(control_);
    if (fade_out && id_ != 0 && SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING) {
        // No callback is under way while the mixing lock is held: the next one to finish
        // mixes the fade-out, and two more of silence drain it through the device, which
        // drops what it holds when closed. Callbacks that do not come within four periods
        // are not coming.
        const auto period = std::chrono::microseconds(std::int64_t{sdl_period_frames()} * 1'000'000 / kOutputRate);
        std::unique_lock mixing(mix_);
        const std::uint64_t seen = callbacks_;
        mixed_.wait_for(mixing, 4 * period + kFadeOutWait, [&] { return callbacks_ > seen + kDrainCallbacks; });
    }
    set_started(buffer, false);
    if (any_started())
        return;
    close_locked();
    idle_ = true;
    lost_.store(false, std::memory_order_release);
    wake_.notify_all();
}

HRESULT SdlOutput::attach(SoundBuffer* buffer)
{
    std::lock_guard lock(mix_);
    try {
        buffers_.push_back({buffer, false});
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

void SdlOutput::detach(SoundBuffer* buffer)
{
    std::lock_guard lock(mix_);
    buffers_.erase(std::remove_if(buffers_.begin(), buffers_.end(),
                                  [buffer](const Entry& entry) { return entry.buffer == buffer; }),
                   buffers_.end());
}

void SDLCALL SdlOutput::fill(void* self, Uint8* stream, int len)
{
    auto* device = static_cast<SdlOutput*>(self);
    const int frames = len / static_cast<int>(sizeof(float));
    std::memset(stream, 0, static_cast<std::size_t>(len));
    float* out = reinterpret_cast<float*>(stream);
    {
        std::lock_guard lock(device->mix_);
        for (const Entry& entry : device->buffers_)
            if (entry.started)
                entry.buffer->mix(out, frames, static_cast<DWORD>(frames), device->serial_);
        ++device->callbacks_;
    }
    device->mixed_.notify_all();
}

} // namespace platform::sound
