// How soon a volume step and a Stop are heard at the null sink's monitor: the tone
// played as the program does (a 1000 Hz sine kept up by a pump), rounds of Play at
// -20 dB, a step to full level, Stop; each timed from the call to the first sample
// that shows it, as the monitor's reader received it (so including the reader's own
// delay of a few milliseconds). Uses parec; the server's environment must be set.
#pragma once

#include "platform/sound/sound_service.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/sine_pump.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace humbird::test {

// Reads the null sink's monitor through parec's standard output and notes when each
// chunk arrived, so that a sample's time can be told within a few milliseconds.
class TimedMonitor {
    using Clock = std::chrono::steady_clock;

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
    // When sample i had reached us at the latest: the arrival of its chunk. The server
    // may have mixed it earlier by up to what it mixes ahead, so times measured with it
    // are upper bounds.
    Clock::time_point time_of(std::size_t i) const
    {
        auto chunk = std::lower_bound(m_chunks.begin(), m_chunks.end(), i + 1,
                                      [](const Chunk& c, std::size_t end) { return c.end < end; });
        return chunk == m_chunks.end() ? Clock::time_point::max() : chunk->arrived;
    }
    // How many samples had reached us by `t`: where the recording stood then.
    std::size_t samples_by(Clock::time_point t) const
    {
        auto chunk = std::upper_bound(m_chunks.begin(), m_chunks.end(), t,
                                      [](Clock::time_point at, const Chunk& c) { return at < c.arrived; });
        return chunk == m_chunks.begin() ? 0 : std::prev(chunk)->end;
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

struct Response {
    // Timed: from the call to the arrival of the sample that shows it.
    std::vector<double> volume_ms;  // from SetVolume(0) to the first sample above -20 dB's peak
    std::vector<double> stop_ms;    // from Stop to the start of 100 ms of silence
    // In the recording's own time: from the sample the recording had reached at the
    // call to the sample that shows it.
    std::vector<double> volume_heard_ms;
    std::vector<double> stop_heard_ms;
    int rounds = 0;
};

// `rounds` rounds of 2 s on `buffer` (the program's buffer, stopped); a round whose
// change was never seen has no figure.
inline Response measure_response(IDirectSoundBuffer8* buffer, int rounds)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    Response response;
    TimedMonitor monitor;
    if (!monitor.start())
        return response;
    std::this_thread::sleep_for(500ms);
    SinePump pump(buffer, kRingBytes, 1000.0, 16000.0);
    pump.start();
    std::vector<std::pair<Clock::time_point, Clock::time_point>> marks;  // volume step, Stop
    for (int r = 0; r < rounds; ++r) {
        buffer->SetVolume(-2000);
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        std::this_thread::sleep_for(1000ms);  // past the stream's start
        const auto step = Clock::now();
        buffer->SetVolume(0);
        std::this_thread::sleep_for(500ms);
        const auto stop = Clock::now();
        buffer->Stop();
        std::this_thread::sleep_for(500ms);
        marks.emplace_back(step, stop);
    }
    pump.stop();
    std::this_thread::sleep_for(200ms);
    monitor.stop();
    const auto& s = monitor.samples();
    // First sample received at or after `from` that satisfies `hit`, or npos.
    const auto first = [&](Clock::time_point from, auto hit) {
        std::size_t i = 0;
        while (i < s.size() && monitor.time_of(i) < from)
            ++i;
        for (; i < s.size(); ++i)
            if (hit(i))
                return i;
        return std::string::npos;
    };
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (const auto& [step, stop] : marks) {
        // The volume step: the first sample louder than the -20 dB tone can be.
        const std::size_t loud = first(step, [&](std::size_t i) { return std::abs(s[i]) > 5000; });
        // Stop: the start of 100 ms of silence (a stream running dry under load leaves
        // shorter gaps).
        const std::size_t quiet = first(stop, [&](std::size_t i) {
            return i + 4410 <= s.size() && std::all_of(s.begin() + static_cast<long>(i),
                                                       s.begin() + static_cast<long>(i + 4410),
                                                       [](std::int16_t x) { return x == 0; });
        });
        const auto heard = [&](std::size_t at, Clock::time_point call) {
            const std::size_t by = monitor.samples_by(call);
            return at > by ? double(at - by) * 1000.0 / 44100.0 : 0.0;
        };
        if (loud != std::string::npos) {
            response.volume_ms.push_back(ms(monitor.time_of(loud) - step));
            response.volume_heard_ms.push_back(heard(loud, step));
        }
        if (quiet != std::string::npos) {
            response.stop_ms.push_back(ms(monitor.time_of(quiet) - stop));
            response.stop_heard_ms.push_back(heard(quiet, stop));
        }
    }
    response.rounds = rounds;
    return response;
}

} // namespace humbird::test
