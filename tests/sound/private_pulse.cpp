/*
 * Runs a private sound server through a helper script and records what it plays. Starting it
 * copies the variables the script prints into this process's environment, from which pactl and
 * parec inherit them, so latency queries and recordings belong after a successful start. Latencies
 * are picked out of pactl's text, and samples are read back from a file once parec has ended.
 */
#include "tests/sound/private_pulse.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace humbird::test {

PrivatePulse::PrivatePulse()
{
    // mkdtemp fills in the X's in place, so this must be a writable array. If it fails, m_dir
    // stays empty, and start() and the destructor then do nothing.
    char pattern[] = "/tmp/humbird-pulse-XXXXXX";
    if (const char* made = mkdtemp(pattern))
        m_dir = made;
}

PrivatePulse::~PrivatePulse()
{
    if (m_dir.empty())
        return;
    stop();
    run("rm -rf '" + m_dir + "'");
}

bool PrivatePulse::run(const std::string& command, std::string* out) const
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    char chunk[512];
    std::size_t got;
    // Reads to the end even when the caller wants no output, so the command cannot block on a full
    // pipe while pclose waits for it.
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        if (out)
            out->append(chunk, got);
    return pclose(pipe) == 0;
}

bool PrivatePulse::start()
{
    if (m_dir.empty())
        return false;
    std::string exports;
    if (!run(std::string(HUMBIRD_PRIVATE_PULSE) + " start '" + m_dir + "'", &exports))
        return false;
    // Lines of the form: export NAME=VALUE (values are plain paths here).
    std::istringstream lines(exports);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string prefix = "export ";
        // The first '=' splits the line, so a value may hold more of them: "export A=/x=y" sets A
        // to "/x=y".
        const auto equals = line.find('=');
        if (line.rfind(prefix, 0) != 0 || equals == std::string::npos)
            continue;
        const std::string name = line.substr(prefix.size(), equals - prefix.size());
        setenv(name.c_str(), line.substr(equals + 1).c_str(), 1);
    }
    return true;
}

bool PrivatePulse::stop() { return run(std::string(HUMBIRD_PRIVATE_PULSE) + " stop '" + m_dir + "'"); }

bool PrivatePulse::kill() { return run(std::string(HUMBIRD_PRIVATE_PULSE) + " kill '" + m_dir + "'"); }

namespace {

// A field of the first stream in `pactl list sink-inputs`, in microseconds; -1 if none.
long sink_input_field(const std::string& listing, const std::string& key)
{
    const auto at = listing.find(key);
    return at == std::string::npos ? -1 : std::atol(listing.c_str() + at + key.size());
}

} // namespace

long PrivatePulse::stream_latency_usec() const
{
    std::string listing;
    // The C locale keeps the labels untranslated, as the keys below need.
    if (!run("LC_ALL=C pactl list sink-inputs 2>/dev/null", &listing))
        return -1;
    const long buffer = sink_input_field(listing, "Buffer Latency: ");
    const long sink = sink_input_field(listing, "Sink Latency: ");
    return buffer < 0 || sink < 0 ? -1 : buffer + sink;
}

long PrivatePulse::sink_latency_usec() const
{
    std::string listing;
    if (!run("LC_ALL=C pactl list sink-inputs 2>/dev/null", &listing))
        return -1;
    return sink_input_field(listing, "Sink Latency: ");
}

MonitorRecorder::MonitorRecorder(std::string path) : m_path(std::move(path)) {}

MonitorRecorder::~MonitorRecorder()
{
    if (m_pid > 0)
        stop();
}

bool MonitorRecorder::start()
{
    std::vector<std::string> args{"parec", "--raw", "--latency-msec=20", "-d", "nullsink.monitor", "--rate=44100",
                                  "--channels=1", "--format=s16le", m_path};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, "parec", nullptr, nullptr, argv.data(), environ) != 0) {
        // The pid is unspecified after a failed spawn; -1 keeps stop() from signalling it.
        m_pid = -1;
        return false;
    }
    return true;
}

std::vector<std::int16_t> MonitorRecorder::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGINT);
        int status = 0;
        // Waiting for parec to end before reading means the file no longer grows.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    std::ifstream in(m_path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    // Low byte first: 0x34, 0x12 gives 0x1234. The unsigned casts keep a low byte such as 0xFF
    // from sign-extending over the high one.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                               (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

} // namespace humbird::test
