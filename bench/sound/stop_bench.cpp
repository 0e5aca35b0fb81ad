// Many Stops in a few minutes: on a private server (HUMBIRD_SOUND_SERVER, as the sound
// tests), the program's buffer on the output named (default: the table's first that
// opens, as the program's), kept filled by a pump as the program does, cycles of Play
// at -20 dB, some tone, Stop, some silence;
// the sink's monitor is recorded throughout. Each Stop is judged as the end-to-end edge
// check judges one: the peak of the last millisecond of its sound over the tone's
// amplitude, 0.5 or more being a click (its fade-out lost).
//
//   stop_bench [--cycles N] [--tone MS] [--silence MS] [--output NAME] [--each]
//
// Prints the clicks, the worst, the distribution of the last millisecond and how long
// after the Stop the sound ended (in the recording's own time), how long each Stop call
// kept its caller (the window's thread in the program), the Stops per minute,
// and the scheduling of the server's threads seen mid-run (a run under
// tests/soak/stop_load.py --load puts them at ordinary priority). --each prints every
// Stop. Exit status 1 when a Stop clicked, 3 when the cycles could not be told apart in
// the recording.
#include "platform/base/identity.h"
#include "platform/sound/outputs.h"
#include "platform/sound/sound_service.h"
#include "tests/sound/private_server.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/response.h"
#include "tests/sound/sine_pump.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kAmplitude = 16384.0;  // the oscillator's
constexpr double kGain = 0.1;           // -20 dB
constexpr double kClick = 0.5;
constexpr std::size_t kRate = 44100;
constexpr std::size_t kEdge = kRate / 1000;   // the last millisecond
constexpr std::size_t kGap = kRate / 10;      // exact silence that parts two cycles

struct Sound {
    std::size_t onset, last;  // first and last non-zero sample
};

// The sounds of the recording: runs of samples parted by at least kGap of exact silence.
std::vector<Sound> sounds_in(const std::vector<std::int16_t>& s)
{
    std::vector<Sound> found;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == 0)
            ++i;
        if (i == s.size())
            break;
        Sound sound{i, i};
        std::size_t zeros = 0;
        for (; i < s.size() && zeros < kGap; ++i) {
            if (s[i] != 0) {
                sound.last = i;
                zeros = 0;
            } else {
                ++zeros;
            }
        }
        found.push_back(sound);
    }
    return found;
}

// Server threads whose policy is not SCHED_OTHER or whose nice is not 0, of all of them.
std::pair<int, int> unordinary_threads(const std::string& dir)
{
    int odd = 0, all = 0;
    for (const char* file : {"/pulse/pid", "/pipewire.pid", "/wireplumber.pid", "/pipewire-pulse.pid"}) {
        std::ifstream in(dir + file);
        std::string pid;
        if (!(in >> pid))
            continue;
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(line.substr(close + 2));
            std::vector<std::string> f;
            for (std::string x; fields >> x;)
                f.push_back(x);
            // After the name: state is field 3, nice 19, policy 41 (man 5 proc).
            if (f.size() < 39)
                continue;
            ++all;
            if (f[19 - 3] != "0" || f[41 - 3] != "0")
                ++odd;
        }
    }
    return {odd, all};
}

void spread(const char* name, std::vector<double> v, const char* unit)
{
    std::sort(v.begin(), v.end());
    if (!v.empty())
        std::printf("%s min/median/max %.3f/%.3f/%.3f%s\n", name, v.front(), v[v.size() / 2], v.back(), unit);
}

} // namespace

int main(int argc, char** argv)
{
    int cycles = 300;
    int tone_ms = 300, silence_ms = 200;
    const char* output = nullptr;
    bool each = false;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (value && !std::strcmp(argv[i], "--cycles"))
            cycles = std::atoi(argv[++i]);
        else if (value && !std::strcmp(argv[i], "--tone"))
            tone_ms = std::atoi(argv[++i]);
        else if (value && !std::strcmp(argv[i], "--silence"))
            silence_ms = std::atoi(argv[++i]);
        else if (value && !std::strcmp(argv[i], "--output"))
            output = argv[++i];
        else if (!std::strcmp(argv[i], "--each"))
            each = true;
        else {
            std::fprintf(stderr, "usage: stop_bench [--cycles N] [--tone MS] [--silence MS] [--output NAME] [--each]\n");
            return 2;
        }
    }
    if (cycles <= 0 || tone_ms <= 0 || silence_ms * kRate / 1000 <= kGap) {
        std::fprintf(stderr, "stop_bench: cycles and tone above 0, silence above %zu ms\n", kGap * 1000 / kRate);
        return 2;
    }

    platform::set_program_identity({"Humbird", "org.humbird.Humbird", "org.humbird.Humbird"});
    humbird::test::PrivateServer server;
    if (!server.start()) {
        std::fprintf(stderr, "stop_bench: no private %s server in %s\n", server.kind().c_str(), server.dir().c_str());
        return 1;
    }
    platform::sound::set_output_choice(output);
    IDirectSound8* device = nullptr;
    if (DirectSoundCreate8(nullptr, &device, nullptr) != DS_OK || !platform::sound::current_output_name() ||
        (output && std::strcmp(platform::sound::current_output_name(), output) != 0)) {
        std::fprintf(stderr, "stop_bench: output %s not open\n", output ? output : "of the table");
        return 1;
    }
    output = platform::sound::current_output_name();
    IDirectSoundBuffer* buffer = humbird::test::make_program_buffer(device);
    if (!buffer)
        return 1;
    buffer->SetVolume(-2000);

    humbird::test::TimedMonitor monitor;
    if (!monitor.start())
        return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    humbird::test::SinePump pump(buffer, humbird::test::kRingBytes, 1000.0, kAmplitude);
    pump.start();
    std::vector<Clock::time_point> stops;
    std::vector<double> held_ms;
    std::pair<int, int> odd{0, 0};
    const auto began = Clock::now();
    for (int c = 0; c < cycles; ++c) {
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        std::this_thread::sleep_for(std::chrono::milliseconds(tone_ms));
        if (c == cycles / 2)
            odd = unordinary_threads(server.dir());
        stops.push_back(Clock::now());
        buffer->Stop();
        held_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - stops.back()).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(silence_ms));
    }
    const double minutes = std::chrono::duration<double>(Clock::now() - began).count() / 60.0;
    pump.stop();
    monitor.stop();
    buffer->Release();
    device->Release();

    const auto& s = monitor.samples();
    const std::vector<Sound> sounds = sounds_in(s);
    std::printf("%s on %s: %d cycles of %d ms tone and %d ms silence, %.0f Stops per minute; server threads "
                "not at SCHED_OTHER nice 0 mid-run: %d of %d\n",
                output, server.kind().c_str(), cycles, tone_ms, silence_ms, cycles / minutes, odd.first, odd.second);
    if (sounds.size() != stops.size()) {
        std::printf("%zu sounds in the recording for %zu Stops: the cycles cannot be told apart\n", sounds.size(),
                    stops.size());
        return 3;
    }
    std::vector<double> ratios, ended_ms;
    int clicks = 0;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const Sound& sound = sounds[i];
        const std::size_t from = std::max(sound.onset, sound.last + 1 - std::min(sound.last + 1, kEdge));
        int peak = 0;
        for (std::size_t k = from; k <= sound.last; ++k)
            peak = std::max(peak, std::abs(static_cast<int>(s[k])));
        const double ratio = peak / (kAmplitude * kGain);
        const std::size_t at_stop = monitor.samples_by(stops[i]);
        const double after =
            (static_cast<double>(sound.last) - static_cast<double>(at_stop)) * 1000.0 / static_cast<double>(kRate);
        ratios.push_back(ratio);
        ended_ms.push_back(after);
        clicks += ratio >= kClick;
        if (each || ratio >= kClick)
            std::printf("Stop %zu: last millisecond %.3f of the amplitude, sound ended %.1f ms after the Stop%s\n",
                        i + 1, ratio, after, ratio >= kClick ? " (a click)" : "");
    }
    std::printf("%d of %zu Stops with a last millisecond at or above %.1f of the amplitude\n", clicks, ratios.size(),
                kClick);
    spread("last millisecond", ratios, " of the amplitude");
    spread("sound ended after the Stop", ended_ms, " ms");
    spread("Stop call returned after", held_ms, " ms");
    return clicks ? 1 : 0;
}
