// The program with its PipeWire output asking for another latency, named at build
// time, so that bench/peers/peers.py can measure it beside the program as built.
#include "platform/sound/pipewire/pipewire_tuning.h"

namespace {

const bool g_chosen = (platform::sound::set_pipewire_latency_frames(HUMBIRD_PIPEWIRE_LATENCY), true);

} // namespace
