// SDL's audio subsystem, shared by every open output device of the process.
//
// Threads: any thread; calls are serialised inside.
#pragma once

namespace platform::sound {

// Initialises SDL audio on first use (the client and stream named as in
// stream_identity.h, the sound library's own error printing silenced). True when audio
// is available; each true result must be matched by one release_sdl_audio().
bool acquire_sdl_audio();
void release_sdl_audio();

} // namespace platform::sound
