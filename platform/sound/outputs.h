// The outputs the device can play on, as one table asked in order: PipeWire's native
// protocol first (where a PipeWire daemon with an audio sink answers), PulseAudio's
// next (PulseAudio; also PipeWire's PulseAudio service, chosen by name), SDL2 after
// (ALSA, JACK, and the dummy driver of the tests). A new backend is a folder beside
// pipewire/, pulse/ and sdl/ and one row here.
//
// Threads: any thread; choose_output and the reads below may run concurrently.
#pragma once

#include "platform/sound/output.h"

#include <memory>

namespace platform::sound {

struct OutputEntry {
    const char* name;                   // "pipewire", "pulse", "sdl"
    std::unique_ptr<Output> (*open)();  // the default output of this kind, or null
};

// Asks the table in order (or only the entry set_output_choice named) and gives the first
// output that opens; null when none opens. Quick and silent either way.
std::unique_ptr<Output> open_output();

// Picks one output by its name for devices made from now on ("sdl" plays on SDL's
// output even where a PulseAudio server answers); null or "" for the table in order. A
// name the table does not hold makes DirectSoundCreate8 fail with DSERR_NODRIVER. For
// measurements and tests: the program itself never picks.
void set_output_choice(const char* name);

// The name of the output that the device made last plays on, as the table names it;
// null before any device was made or when the last attempt found none.
const char* current_output_name();

} // namespace platform::sound
