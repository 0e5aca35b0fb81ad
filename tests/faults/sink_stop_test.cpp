// Stop on PipeWire's native output while its sink is suspended or gone: the stream is
// then unlinked or driven by no sink (the graph's dummy driver keeps its cycles coming,
// its sound going nowhere), and a Stop must still return within two cycles, however
// often it is pressed and followed by a Play. The private PipeWire server of
// tests/support, its sink "nullsink" suspended with pactl or destroyed with pw-cli.
#include "platform/base/identity.h"
#include "platform/sound/outputs.h"
#include "platform/sound/pipewire/pipewire_tuning.h"
#include "platform/sound/sound_service.h"
#include "tests/sound/private_server.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/sine_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using humbird::test::kRingBytes;
using humbird::test::PrivateServer;

namespace {

using Clock = std::chrono::steady_clock;

// A shell command against the private server (its environment is this process's);
// true when it succeeded, its output in `out`.
bool run(const std::string& command, std::string* out = nullptr)
{
    FILE* pipe = popen(("LC_ALL=C " + command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    char chunk[256];
    std::string text;
    while (std::fgets(chunk, sizeof chunk, pipe))
        text += chunk;
    if (out)
        *out = text;
    return pclose(pipe) == 0;
}

struct SinkEvent {
    const char* name;
    const char* away;  // the sink goes quiet or away
    const char* back;  // and comes back
};

// "gone": the only sink, an object of the daemon's configuration, destroyed by its id.
const SinkEvent kEvents[] = {
    {"suspended", "pactl suspend-sink nullsink 1", "pactl suspend-sink nullsink 0"},
    {"gone", "pw-cli destroy $(pactl list short sinks | awk '$2 == \"nullsink\" {print $1}')",
     "pactl load-module module-null-sink sink_name=nullsink format=float32le rate=44100 channels=1 "
     "channel_map=mono"},
};

class SinkStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::set_program_identity({"Humbird", "org.humbird.Humbird", "org.humbird.Humbird"});
        ASSERT_EQ(PrivateServer::kind(), "pipewire");
        ASSERT_TRUE(m_server.start()) << "private PipeWire in " << m_server.dir();
        platform::sound::set_output_choice("pipewire");
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_device, nullptr), DS_OK);
        ASSERT_STREQ(platform::sound::current_output_name(), "pipewire");
        m_buffer = humbird::test::make_program_buffer(m_device);
        ASSERT_NE(m_buffer, nullptr);
    }
    void TearDown() override
    {
        if (m_buffer)
            m_buffer->Release();
        if (m_device)
            m_device->Release();
    }

    PrivateServer m_server;
    IDirectSound8* m_device = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
};

// One server and one buffer for every event in turn, the sink back after each.
TEST_F(SinkStop, StopReturnsWithinTwoCyclesWithTheSinkSuspendedOrGone)
{
    const auto cycle = std::chrono::microseconds(std::int64_t{platform::sound::pipewire_latency_frames()} * 1'000'000 /
                                                 platform::sound::kOutputRate);
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    humbird::test::SinePump pump(m_buffer, kRingBytes, 1000.0, 16000.0);
    pump.start();
    std::this_thread::sleep_for(500ms);

    for (const SinkEvent& event : kEvents) {
        SCOPED_TRACE(event.name);
        std::string said;
        ASSERT_TRUE(run(event.away, &said)) << event.away << ": " << said;
        std::this_thread::sleep_for(300ms);
        // Pressed as a person would: Stop, a moment, Play, a moment; the first Stop
        // finds the tone playing, the later ones a Play a moment old.
        Clock::duration slowest{};
        for (int i = 0; i < 6; ++i) {
            const auto asked = Clock::now();
            EXPECT_EQ(m_buffer->Stop(), DS_OK);
            slowest = std::max(slowest, Clock::now() - asked);
            std::this_thread::sleep_for(i % 2 ? 30ms : 150ms);
            EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
            std::this_thread::sleep_for(100ms);
        }
        const auto slowest_us = std::chrono::duration_cast<std::chrono::microseconds>(slowest).count();
        std::printf("slowest Stop with the sink %s: %lld us (a cycle: %lld us)\n", event.name,
                    static_cast<long long>(slowest_us), static_cast<long long>(cycle.count()));
        EXPECT_LE(slowest, 2 * cycle) << "the slowest Stop took " << slowest_us << " us with the sink "
                                      << event.name;
        ASSERT_TRUE(run(event.back, &said)) << event.back << ": " << said;
        std::this_thread::sleep_for(300ms);
    }
    pump.stop();
}

} // namespace
