// The framework's main: no display at all, and a normal start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ProbeRun {
    int code;
    std::string out, err;
};

// Runs the probe in an environment of only the given variables, PATH and the
// sanitizers' options; its output passes through files below $TMPDIR, removed once read.
ProbeRun RunProbe(const std::string& env)
{
    const std::string base = ::testing::TempDir() +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                             std::to_string(getpid());
    const std::string out = base + ".out", err = base + ".err";
    std::string keep;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            keep += std::string(" ") + name + "='" + value + "'";
    const std::string command = "env -i PATH=/usr/bin:/bin" + keep + " " + env + " '" HUMBIRD_STARTUP_PROBE "' > '" +
                                out + "' 2> '" + err + "' < /dev/null";
    const int status = std::system(command.c_str());
    auto slurp = [](const std::string& path) {
        std::stringstream s;
        s << std::ifstream(path).rdbuf();
        std::remove(path.c_str());
        return s.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

// No display set, or one that does not answer (X11 or Wayland): one line that says so,
// exit code 1, never the toolkit's abort.
TEST(Startup, WithoutADisplayThatAnswersItSaysSoInOneLineAndFails)
{
    const std::string runtime = ::testing::TempDir();
    const struct {
        std::string env;
        const char* says;
    } cases[] = {
        {"", "no display was found"},
        {"DISPLAY=:93", "the X display \":93\" does not answer"},
        {"DISPLAY=:93 QT_QPA_PLATFORM=xcb", "the X display \":93\" does not answer"},
        {"DISPLAY=:93 WAYLAND_DISPLAY=gone-93 XDG_RUNTIME_DIR=" + runtime,
         "the X display \":93\" does not answer"},
        {"QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=gone-93 XDG_RUNTIME_DIR=" + runtime,
         "the Wayland display \"gone-93\" does not answer"},
    };
    for (const auto& c : cases) {
        const ProbeRun run = RunProbe(c.env);
        EXPECT_EQ(run.code, 1) << c.env;
        EXPECT_EQ(run.out, "") << c.env;  // InitInstance never ran
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.env << ": " << run.err;
        EXPECT_EQ(run.err.rfind("startup_probe: ", 0), 0u) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.env << ": " << run.err;
    }
}

TEST(Startup, InitInstanceRunsAndItsEndGivesTheExitCode)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const ProbeRun run = RunProbe(std::string("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=") + (runtime ? runtime : "/tmp"));
    EXPECT_EQ(run.code, 7);
    // The program file's name by default; the identity published before InitInstance.
    EXPECT_EQ(run.out, "init startup_probe; identity Probe org.example.Probe org.example.Probe; desktop file "
                       "org.example.Probe\n");
    EXPECT_EQ(run.err, "");
}

}  // namespace
