// With no sound server reachable and no usable device, the default output cannot be
// opened: DirectSoundCreate8 says so at once and prints nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

namespace {

// Runs the probe with no sound server reachable and no usable sound device: it must
// fail with DSERR_NODRIVER at once and print nothing.
TEST(NoOutput, DirectSoundCreate8FailsQuicklyAndSilently)
{
    std::string pattern = ::testing::TempDir() + "humbird-nosound-XXXXXX";  // below $TMPDIR
    const char* dir = mkdtemp(pattern.data());
    ASSERT_NE(dir, nullptr);
    const std::string d = dir;
    const std::string isolated = "XDG_RUNTIME_DIR=" + d + " HOME=" + d + " PULSE_SERVER=unix:" + d +
                                 "/none PIPEWIRE_RUNTIME_DIR=" + d + " AUDIODEV=humbird-no-such-device ";
    const std::pair<const char*, std::string> drivers[] = {
        {"the usual choice of driver", "env -u SDL_AUDIODRIVER " + isolated},
        {"ALSA", "env SDL_AUDIODRIVER=alsa " + isolated},
        {"PulseAudio", "env SDL_AUDIODRIVER=pulseaudio " + isolated},
    };
    const std::string timing = d + "/took";
    for (const auto& [name, environment] : drivers) {
        SCOPED_TRACE(name);
        FILE* pipe = popen((environment + HUMBIRD_NO_OUTPUT_PROBE " " + timing + " 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string printed;
        char chunk[256];
        std::size_t got;
        while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
            printed.append(chunk, got);
        const int status = pclose(pipe);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "0 is DSERR_NODRIVER, 1 opened, 2 another result";
        EXPECT_EQ(printed, "");
        long long took_us = -1;
        std::ifstream(timing) >> took_us;
        ASSERT_GE(took_us, 0);
        // A generous bound for what takes a few milliseconds: no waiting for a server.
        EXPECT_LT(took_us, 1000000);
        std::remove(timing.c_str());
    }
    rmdir(dir);
}

} // namespace
