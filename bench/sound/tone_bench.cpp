// Plays a 1000 Hz tone through the sound service the way the program does: one second
// of 16-bit mono ring, volume -2000, a pump that refills what was played every 10 ms.
//
//   tone_bench [--period FRAMES] --seconds S     play S seconds, print nothing
//   tone_bench [--period FRAMES] --respond N     N rounds of a volume step and a Stop,
//                                                timed at the sink's monitor; prints
//                                                one line of figures in milliseconds
//
// --period sets the output's frames per callback (default: the service's own choice).
#include "platform/sound/sound_service.h"
#include "platform/sound/tuning.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/sine_pump.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads the null sink's monitor through parec's standard output and notes when each
// chunk arrived, so that a sample's time can be told within a few milliseconds.
class TimedMonitor {
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = {"parec", "--raw", "--latency-msec=5", "-d", "nullsink.monitor", "--rate=44100",
                              "--channels=1", "--format=s16le", nullptr};
        const int failed = posix_spawnp(&m_pid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed) {
            close(fds[0]);
            return false;
        }
        m_fd = fds[0];
        m_samples.reserve(44100 * 120);
        m_reader = std::thread([this] { read_all(); });
        return true;
    }
    void stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGINT);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
    }
    // Time at which sample i reached us, from the arrival of its chunk.
    Clock::time_point time_of(std::size_t i) const
    {
        auto chunk = std::lower_bound(m_chunks.begin(), m_chunks.end(), i + 1,
                                      [](const Chunk& c, std::size_t end) { return c.end < end; });
        if (chunk == m_chunks.end())
            return Clock::time_point::max();
        const double behind = double(chunk->end - 1 - i) / 44100.0;
        return chunk->arrived - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(behind));
    }
    const std::vector<std::int16_t>& samples() const { return m_samples; }

private:
    struct Chunk {
        std::size_t end;
        Clock::time_point arrived;
    };
    void read_all()
    {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t got = read(m_fd, chunk, sizeof chunk);
            if (got <= 0)
                break;
            const auto now = Clock::now();
            bytes.insert(bytes.end(), chunk, chunk + got);
            const std::size_t whole = bytes.size() / 2;
            for (std::size_t i = 0; i < whole; ++i)
                m_samples.push_back(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(whole * 2));
            m_chunks.push_back({m_samples.size(), now});
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    std::vector<std::int16_t> m_samples;
    std::vector<Chunk> m_chunks;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// First sample at or after `from` that satisfies `hit`, or npos.
template <class Hit>
std::size_t first(const TimedMonitor& monitor, Clock::time_point from, Hit hit)
{
    const auto& s = monitor.samples();
    std::size_t i = 0;
    while (i < s.size() && monitor.time_of(i) < from)
        ++i;
    for (; i < s.size(); ++i)
        if (hit(s, i))
            return i;
    return std::string::npos;
}

struct Figures {
    std::vector<double> volume, stop;
};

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
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--period"))
            humbird::sound::set_output_period_frames(static_cast<DWORD>(std::atoi(argv[i + 1])));
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--respond"))
            rounds = std::atoi(argv[i + 1]);
    }
    if (seconds <= 0 && rounds <= 0) {
        std::fprintf(stderr, "usage: tone_bench [--period FRAMES] --seconds S | --respond N\n");
        return 2;
    }

    IDirectSound8* device = nullptr;
    if (DirectSoundCreate8(nullptr, &device, nullptr) != DS_OK)
        return 1;
    device->SetCooperativeLevel(humbird::test::some_window(), DSSCL_NORMAL);
    humbird::test::BufferRequest request;
    IDirectSoundBuffer* buffer = nullptr;
    if (device->CreateSoundBuffer(&request.desc, &buffer, nullptr) != DS_OK)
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
        TimedMonitor monitor;
        if (!monitor.start())
            return 1;
        std::this_thread::sleep_for(500ms);
        humbird::test::SinePump pump(buffer8, humbird::test::kRingBytes, 1000.0, 16000.0);
        pump.start();
        std::vector<std::pair<Clock::time_point, Clock::time_point>> marks;  // volume step, Stop
        for (int r = 0; r < rounds; ++r) {
            buffer8->SetVolume(-2000);
            buffer8->Play(0, 0, DSBPLAY_LOOPING);
            std::this_thread::sleep_for(1000ms);  // past the stream's start
            const auto step = Clock::now();
            buffer8->SetVolume(0);
            std::this_thread::sleep_for(500ms);
            const auto stop = Clock::now();
            buffer8->Stop();
            std::this_thread::sleep_for(500ms);
            marks.emplace_back(step, stop);
        }
        pump.stop();
        std::this_thread::sleep_for(200ms);
        monitor.stop();
        Figures figures;
        for (const auto& [step, stop] : marks) {
            // The volume step: the first sample louder than the -20 dB tone can be.
            const std::size_t loud = first(monitor, step - 20ms, [](const auto& s, std::size_t i) {
                return std::abs(s[i]) > 5000;
            });
            // Stop: the start of 100 ms of silence (a stream running dry under load
            // leaves shorter gaps). Searches start 20 ms early, for the recorder's jitter.
            const std::size_t quiet = first(monitor, stop - 20ms, [](const auto& s, std::size_t i) {
                if (i + 4410 > s.size())
                    return false;
                return std::all_of(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(i + 4410),
                                   [](std::int16_t x) { return x == 0; });
            });
            if (loud != std::string::npos)
                figures.volume.push_back(ms(monitor.time_of(loud) - step));
            if (quiet != std::string::npos)
                figures.stop.push_back(ms(monitor.time_of(quiet) - stop));
        }
        std::printf("period=%u", humbird::sound::output_period_frames());
        summarise("volume", figures.volume);
        summarise("stop", figures.stop);
        std::printf("\n");
        status = figures.volume.size() == marks.size() && figures.stop.size() == marks.size() ? 0 : 3;
    }
    buffer8->Release();
    buffer->Release();
    device->Release();
    return status;
}
