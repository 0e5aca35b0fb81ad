/*
 * Runs a private sound server of either kind through a helper script, with a separate watchdog
 * process in charge of cleaning up. The constructor makes the folder and the watchdog, start()
 * puts the server's variables into this process's environment, and the pactl, pw-dump and parec
 * children find the server through them, so queries and recordings come after start(). The
 * destructor only signals the watchdog and waits for it to end. The recorder has parec write raw
 * samples to a file, which is read after parec exits.
 */
#include "tests/sound/private_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace humbird::test {

namespace {

// True once PID has ended: gone, or a zombie its new parent has not reaped yet.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state letter follows the command name, which is in parentheses and may itself contain
    // ')', so the last one is sought: "123 (bash) Z 1" matches ") Z".
    const auto close = line.rfind(')');
    return close == std::string::npos || line.compare(close, 3, ") Z") == 0;
}

} // namespace

std::string PrivateServer::kind()
{
    // Read afresh on each call, so the variable must stay the same from construction on, or later
    // commands would address the other kind of server. Values other than "pipewire" mean pulse.
    const char* server = std::getenv("HUMBIRD_SOUND_SERVER");
    return server && std::string(server) == "pipewire" ? "pipewire" : "pulse";
}

bool PrivateServer::script(const char* command) const
{
    return run(std::string(HUMBIRD_PRIVATE_SOUND) + " " + kind() + " " + command + " '" + dir_ + "'");
}

PrivateServer::PrivateServer()
{
    // Below $TMPDIR where it is set, so that a run can find the servers it started.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/humbird-sound-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (!made)
        return;
    // The watchdog stops the server and removes the folder when this process ends,
    // however it ends, or when the destructor asks it to.
    std::string pid;
    // setsid -f forks the watchdog into a session of its own, so it outlives the shell that popen
    // starts. run() reads until the pipe closes, so the watchdog must print its pid and let go of
    // its standard output for this call to return.
    if (run("setsid -f bash " HUMBIRD_WATCHDOG " " + std::to_string(getpid()) + " '" + made + "' " + kind() +
                " '" + made + "' </dev/null",
            &pid) &&
        std::atoi(pid.c_str()) > 0) {
        // Set only together with watchdog_, so a non-empty dir_ means that a watchdog looks after
        // the folder. Otherwise dir_ stays empty and start() refuses.
        dir_ = made;
        watchdog_ = std::atoi(pid.c_str());
    } else {
        rmdir(made);
    }
}

PrivateServer::~PrivateServer()
{
    if (watchdog_ <= 0)
        return;
    ::kill(watchdog_, SIGTERM);
    // The watchdog is not a child of this process, so waitpid cannot wait for it; its state is
    // polled instead, for at least 3000 * 20 ms = 60 s before giving up.
    for (int i = 0; i < 3000 && !ended(watchdog_); ++i)
        usleep(20000);
}

bool PrivateServer::run(const std::string& command, std::string* out) const
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char chunk[512];
    std::size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        if (out)
            out->append(chunk, got);
    // pclose gives the shell's wait status, so only a command that exits with 0 counts as success.
    return pclose(pipe) == 0;
}

bool PrivateServer::start()
{
    if (dir_.empty())
        return false;
    std::string exports;
    if (!run(std::string(HUMBIRD_PRIVATE_SOUND) + " " + kind() + " start '" + dir_ + "'", &exports))
        return false;
    // Lines of the form: export NAME=VALUE (values are plain paths here).
    std::istringstream lines(exports);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string prefix = "export ";
        const auto equals = line.find('=');
        if (line.rfind(prefix, 0) != 0 || equals == std::string::npos)
            continue;
        const std::string name = line.substr(prefix.size(), equals - prefix.size());
        // Replaces a value this process inherited, and stays set after stop().
        setenv(name.c_str(), line.substr(equals + 1).c_str(), 1);
    }
    return true;
}

bool PrivateServer::stop() { return script("stop"); }

bool PrivateServer::kill() { return script("kill"); }

bool PrivateServer::freeze() { return script("freeze"); }

bool PrivateServer::thaw() { return script("thaw"); }

std::string PrivateServer::sink_inputs() const
{
    std::string listing;
    // The result is ignored: if pactl fails, the caller gets whatever was printed, possibly an
    // empty string.
    run("LC_ALL=C pactl list sink-inputs 2>/dev/null", &listing);
    return listing;
}

std::string PrivateServer::objects() const
{
    std::string listing;
    run("pw-dump 2>/dev/null", &listing);
    return listing;
}

std::string PrivateServer::clients() const
{
    std::string listing;
    run("LC_ALL=C pactl list clients 2>/dev/null", &listing);
    return listing;
}

namespace {

// A field of the first stream in `pactl list sink-inputs`, in microseconds; -1 if none.
long sink_input_field(const std::string& listing, const std::string& key)
{
    const auto at = listing.find(key);
    return at == std::string::npos ? -1 : std::atol(listing.c_str() + at + key.size());
}

} // namespace

long PrivateServer::stream_latency_usec() const
{
    std::string listing;
    if (!run("LC_ALL=C pactl list sink-inputs 2>/dev/null", &listing))
        return -1;
    const long buffer = sink_input_field(listing, "Buffer Latency: ");
    const long sink = sink_input_field(listing, "Sink Latency: ");
    // One missing field makes the whole figure -1 rather than a partial sum; 20000 and 1500 give
    // 21500.
    return buffer < 0 || sink < 0 ? -1 : buffer + sink;
}

long PrivateServer::sink_latency_usec() const
{
    std::string listing;
    if (!run("LC_ALL=C pactl list sink-inputs 2>/dev/null", &listing))
        return -1;
    return sink_input_field(listing, "Sink Latency: ");
}

MonitorRecorder::MonitorRecorder(std::string path, bool as_float) : path_(std::move(path)), as_float_(as_float) {}

MonitorRecorder::~MonitorRecorder()
{
    if (pid_ > 0)
        stop();
}

bool MonitorRecorder::start()
{
    std::vector<std::string> args{"parec", "--raw", "--latency-msec=20", "-d", "nullsink.monitor", "--rate=44100",
                                  "--channels=1", as_float_ ? "--format=float32le" : "--format=s16le", path_};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "parec", nullptr, nullptr, argv.data(), environ) != 0) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::vector<char> MonitorRecorder::stop_bytes()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGINT);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Forgetting the pid keeps a later stop, or the destructor, from signalling a process that
        // has since been given the same number.
        pid_ = -1;
    }
    std::ifstream in(path_, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::int16_t> MonitorRecorder::stop()
{
    // The bytes are taken as 16-bit whatever as_float_ says, so this suits only a recorder made
    // without it; stop_float() is its counterpart.
    const std::vector<char> bytes = stop_bytes();
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

std::vector<float> MonitorRecorder::stop_float()
{
    const std::vector<char> bytes = stop_bytes();
    // Rounds down, so an incomplete last sample is dropped: 10 bytes give 2 floats.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

} // namespace humbird::test
