// The framework's main: no display at all, and a normal start.
#include <gtest/gtest.h>

#include <algorithm>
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
// sanitizers' options.
ProbeRun RunProbe(const std::string& env)
{
    const std::string base = ::testing::TempDir() + "/" +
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
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

TEST(Startup, WithoutAnyDisplayItSaysSoInOneLineAndFails)
{
    const ProbeRun run = RunProbe("");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");  // InitInstance never ran
    EXPECT_NE(run.err.find("graphical desktop is needed"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(Startup, InitInstanceRunsAndItsEndGivesTheExitCode)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const ProbeRun run = RunProbe(std::string("QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=") + (runtime ? runtime : "/tmp"));
    EXPECT_EQ(run.code, 7);
    EXPECT_EQ(run.out, "init startup_probe\n");  // the program file's name by default
    EXPECT_EQ(run.err, "");
}

}  // namespace
