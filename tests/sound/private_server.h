// A private sound server with a null sink for one test process, and a recorder of the
// sink's monitor. Uses tests/support/private-sound.sh, watchdog.sh and parec. The server is PulseAudio
// or PipeWire with WirePlumber and its PulseAudio service, as HUMBIRD_SOUND_SERVER says
// ("pulse", the default, or "pipewire"); the sink is "nullsink", mono float at 44100 Hz.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace humbird::test {

class PrivateServer {
public:
    // Makes a fresh runtime folder below $TMPDIR (or /tmp) and its watchdog
    // (tests/support/watchdog.sh); no server runs yet. Without either, start() fails.
    PrivateServer();
    // Has the watchdog stop the server, end what ran in the folder and remove it.
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // "pulse" or "pipewire".
    static std::string kind();

    // Starts the server and puts its environment into this process (for SDL and for
    // the tools it spawns). True once the server answers.
    bool start();
    bool stop();
    // Ends it abruptly, as a crash would.
    bool kill();
    // Stops its processes and lets them go on: while frozen, its sockets take
    // connections and nothing answers.
    bool freeze();
    bool thaw();
    // The total latency the server reports for the first playback stream, in
    // microseconds (what the stream holds plus the sink's own); negative if none.
    long stream_latency_usec() const;
    // The sink's part of it alone: how far ahead of what sounds the server has already
    // mixed the stream; negative if none.
    long sink_latency_usec() const;

    // `pactl list sink-inputs` and `pactl list clients`, as the C locale prints them.
    std::string sink_inputs() const;
    std::string clients() const;
    // PipeWire only: `pw-dump`, every object of the graph with its properties, as JSON.
    std::string objects() const;

    const std::string& dir() const { return dir_; }

private:
    bool run(const std::string& command, std::string* out = nullptr) const;
    bool script(const char* command) const;
    std::string dir_;
    pid_t watchdog_ = -1;
};

// Records the null sink's monitor, mono at 44100 Hz, from start() until stop(), with low
// capture latency: signed 16-bit, or float (what a float stream sent, unrounded).
class MonitorRecorder {
public:
    explicit MonitorRecorder(std::string path, bool as_float = false);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    bool start();
    // Ends the recording and gives its samples.
    std::vector<std::int16_t> stop();
    std::vector<float> stop_float();

private:
    std::vector<char> stop_bytes();
    std::string path_;
    bool as_float_;
    pid_t pid_ = -1;
};

} // namespace humbird::test
