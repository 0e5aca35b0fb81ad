// A private PulseAudio server with a null sink for one test process, and a recorder of
// the sink's monitor. Uses tests/support/private-pulse.sh and parec.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace humbird::test {

class PrivatePulse {
public:
    // Makes a fresh runtime folder; nothing runs yet.
    PrivatePulse();
    // Stops the server and removes the folder.
    ~PrivatePulse();
    PrivatePulse(const PrivatePulse&) = delete;
    PrivatePulse& operator=(const PrivatePulse&) = delete;

    // Starts the server and puts its environment into this process (for SDL and for
    // the tools it spawns). True once the server answers.
    bool start();
    bool stop();
    // Ends it abruptly, as a crash would.
    bool kill();
    // The total latency the server reports for the first playback stream, in
    // microseconds (what the stream holds plus the sink's own); negative if none.
    long stream_latency_usec() const;
    // The sink's part of it alone: how far ahead of what sounds the server has already
    // mixed the stream; negative if none.
    long sink_latency_usec() const;

    const std::string& dir() const { return m_dir; }

private:
    bool run(const std::string& command, std::string* out = nullptr) const;
    std::string m_dir;
};

// Records the null sink's monitor, mono signed 16-bit at 44100 Hz, from start() until
// stop(), with low capture latency.
class MonitorRecorder {
public:
    explicit MonitorRecorder(std::string path);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    bool start();
    // Ends the recording and gives its samples.
    std::vector<std::int16_t> stop();

private:
    std::string m_path;
    pid_t m_pid = -1;
};

} // namespace humbird::test
