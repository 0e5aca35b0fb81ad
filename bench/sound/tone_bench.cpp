// Plays a 1000 Hz tone through the sound service the way the program does: one second
// of 16-bit mono ring, volume -2000, a pump that refills what was played every 10 ms.
//
//   tone_bench [options] --seconds S     play S seconds, print nothing
//   tone_bench [options] --respond N     N rounds of a volume step and a Stop, timed at
//                                        the sink's monitor; prints one line: the
//                                        output's name, then figures in milliseconds
//                                        (min/median/max), timed from the call and as
//                                        heard in the recording
//
// Options (default: the service's own choice of output and buffering):
//   --sdl                 SDL's output even where a PulseAudio server answers
//   --output NAME         the output of that name (outputs.h)
//   --period FRAMES       SDL's frames per callback
//   --latency FRAMES      the latency PipeWire's native stream asks for
//   --pulse AHEAD:REQUEST PulseAudio's frames mixed ahead and frames per request
#include "platform/sound/outputs.h"
#include "platform/sound/pipewire/pipewire_tuning.h"
#include "platform/sound/pulse/pulse_tuning.h"
#include "platform/sound/sdl/sdl_tuning.h"
#include "platform/sound/sound_service.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/response.h"
#include "tests/sound/sine_pump.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

void summarise(const char* name, std::vector<double> v)
{
    if (v.empty()) {
        std::printf(" %s_ms=none", name);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf(" %s_ms=%.1f/%.1f/%.1f", name, v.front(), v[v.size() / 2], v.back());
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 0;
    int rounds = 0;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (!std::strcmp(argv[i], "--sdl")) {
            platform::sound::set_output_choice("sdl");
        } else if (value && !std::strcmp(argv[i], "--output")) {
            platform::sound::set_output_choice(argv[++i]);
        } else if (value && !std::strcmp(argv[i], "--period")) {
            platform::sound::set_sdl_period_frames(static_cast<DWORD>(std::atoi(argv[++i])));
        } else if (value && !std::strcmp(argv[i], "--latency")) {
            platform::sound::set_pipewire_latency_frames(static_cast<DWORD>(std::atoi(argv[++i])));
        } else if (value && !std::strcmp(argv[i], "--pulse")) {
            const char* text = argv[++i];
            const char* colon = std::strchr(text, ':');
            if (!colon)
                return 2;
            platform::sound::set_pulse_buffering(
                {static_cast<DWORD>(std::atoi(text)), static_cast<DWORD>(std::atoi(colon + 1))});
        } else if (value && !std::strcmp(argv[i], "--seconds")) {
            seconds = std::atof(argv[++i]);
        } else if (value && !std::strcmp(argv[i], "--respond")) {
            rounds = std::atoi(argv[++i]);
        }
    }
    if (seconds <= 0 && rounds <= 0) {
        std::fprintf(stderr, "usage: tone_bench [--sdl | --output NAME] [--period FRAMES] [--latency FRAMES] "
                             "[--pulse AHEAD:REQUEST] "
                             "--seconds S | --respond N\n");
        return 2;
    }

    IDirectSound8* device = nullptr;
    if (DirectSoundCreate8(nullptr, &device, nullptr) != DS_OK)
        return 1;
    IDirectSoundBuffer* buffer = humbird::test::make_program_buffer(device);
    if (!buffer)
        return 1;
    IDirectSoundBuffer8* buffer8 = nullptr;
    buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer8));

    int status = 0;
    if (rounds <= 0) {
        buffer8->SetVolume(-2000);
        buffer8->Play(0, 0, DSBPLAY_LOOPING);
        humbird::test::SinePump pump(buffer8, humbird::test::kRingBytes, 1000.0, 16000.0);
        pump.start();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        buffer8->Stop();
        pump.stop();
    } else {
        const humbird::test::Response response = humbird::test::measure_response(buffer8, rounds);
        const char* output = platform::sound::current_output_name();
        std::printf("%s", output ? output : "none");
        summarise("volume", response.volume_ms);
        summarise("stop", response.stop_ms);
        summarise("volume_heard", response.volume_heard_ms);
        summarise("stop_heard", response.stop_heard_ms);
        std::printf("\n");
        status = static_cast<int>(response.volume_ms.size()) == rounds &&
                         static_cast<int>(response.stop_ms.size()) == rounds
                     ? 0
                     : 3;
    }
    buffer8->Release();
    buffer->Release();
    device->Release();
    return status;
}
