#include "platform/sound/sdl/sdl_audio_system.h"

#include "platform/sound/stream_identity.h"

#include <SDL.h>
#include <dlfcn.h>

#include <mutex>

namespace platform::sound {
namespace {

std::mutex g_mutex;
int g_users = 0;

// ALSA prints its configuration errors to stderr unless given a handler; SDL loads the
// library itself, so the handler is installed through the same shared library.
extern "C" void ignore_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Kept open for the life of the process so that the handler stays installed.
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler")))
        set(&ignore_alsa_error);
}

} // namespace

bool acquire_sdl_audio()
{
    std::lock_guard lock(g_mutex);
    if (g_users == 0) {
        silence_alsa();
        // SIGINT and SIGTERM must keep ending the process: SDL would turn them into
        // quit events that nobody here reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // Named as on the PulseAudio path; SDL has no hint for the id or the icon.
        const StreamIdentity identity = stream_identity();
        SDL_SetHint(SDL_HINT_APP_NAME, identity.application_name);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, identity.application_name);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, identity.media_name);
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, kMediaRole);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
    }
    ++g_users;
    return true;
}

void release_sdl_audio()
{
    std::lock_guard lock(g_mutex);
    if (g_users > 0 && --g_users == 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace platform::sound
