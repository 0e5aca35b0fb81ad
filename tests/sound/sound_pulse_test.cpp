// The sound service on a real PulseAudio server with a null sink: what the sink plays
// is recorded from its monitor and compared with what the ring holds.
#include "platform/sound/sound_service.h"
#include "platform/sound/outputs.h"
#include "platform/sound/sdl/sdl_tuning.h"
#include "tests/sound/private_pulse.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/response.h"
#include "tests/sound/sine_pump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using humbird::test::BufferRequest;
using humbird::test::kRingBytes;
using humbird::test::MonitorRecorder;
using humbird::test::PrivatePulse;

namespace {

constexpr std::size_t kRate = 44100;
constexpr std::size_t kFrames = kRingBytes / 2;

std::size_t samples(std::chrono::milliseconds time) { return static_cast<std::size_t>(time.count()) * kRate / 1000; }

// 997 cycles in the ring: a whole number, so the loop is seamless, and prime to the
// ring's length, so every stretch of a few samples occurs at one place only.
std::vector<std::int16_t> ring_signal()
{
    std::vector<std::int16_t> ring(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i)
        ring[i] = static_cast<std::int16_t>(std::lround(16384.0 * std::sin(2.0 * std::numbers::pi * 997.0 * i / kFrames)));
    return ring;
}

class PulseServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.start()) << "private PulseAudio in " << m_server.dir();
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_device, nullptr), DS_OK);
        ASSERT_EQ(m_device->SetCooperativeLevel(humbird::test::some_window(), DSSCL_NORMAL), DS_OK);
        BufferRequest request;
        ASSERT_EQ(m_device->CreateSoundBuffer(&request.desc, &m_buffer, nullptr), DS_OK);
    }
    void TearDown() override
    {
        if (m_buffer) {
            m_buffer->Stop();
            m_buffer->Release();
        }
        if (m_device)
            m_device->Release();
    }
    // Writes the ring through one lock of the whole ring from its middle on, so in two
    // pieces: what lands in each piece must play at that piece's offsets.
    void write_ring(const std::vector<std::int16_t>& ring)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(m_buffer->Lock(kRingBytes / 2, kRingBytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        ASSERT_EQ(n1, kRingBytes / 2);
        ASSERT_EQ(n2, kRingBytes / 2);
        auto* first = static_cast<std::int16_t*>(p1);
        auto* second = static_cast<std::int16_t*>(p2);
        for (std::size_t i = 0; i < kFrames / 2; ++i) {
            first[i] = ring[kFrames / 2 + i];
            second[i] = ring[i];
        }
        ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    std::string recording_path() const { return m_server.dir() + "/monitor.raw"; }
    DWORD play_cursor()
    {
        DWORD play = 0xFFFFFFFF;
        EXPECT_EQ(m_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }

    PrivatePulse m_server;
    IDirectSound8* m_device = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
};

// Saves a recording for a look after a failure; gives its path.
std::string keep(const std::vector<std::int16_t>& rec)
{
    const std::string path = "/tmp/humbird-sound-" + std::to_string(getpid()) + ".raw";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rec.data(), sizeof rec[0], rec.size(), f);
        std::fclose(f);
    }
    return path;
}

std::size_t first_nonzero(const std::vector<std::int16_t>& rec, std::size_t from = 0)
{
    while (from < rec.size() && rec[from] == 0)
        ++from;
    return from;
}

// The ring index at which the recording, from `at` on, matches the ring exactly for 64
// samples; none if nowhere.
std::optional<std::size_t> align(const std::vector<std::int16_t>& rec, std::size_t at,
                                 const std::vector<std::int16_t>& ring)
{
    if (at + 64 > rec.size())
        return std::nullopt;
    for (std::size_t k = 0; k < kFrames; ++k) {
        std::size_t i = 0;
        while (i < 64 && rec[at + i] == ring[(k + i) % kFrames])
            ++i;
        if (i == 64)
            return k;
    }
    return std::nullopt;
}

// What plays where: for each recorded sample from `at` up to `end`, the ring index it
// plays, starting at ring index k. Under load the stream may run dry: the server plays
// silence until data comes again and may skip what came too late. Such runs of 4 or
// more zeros are skipped, and after each the ring index is found again within 100 ms by
// best fit.
struct Played {
    std::size_t at;
    std::size_t ring;
};
std::vector<Played> follow(const std::vector<std::int16_t>& rec, std::size_t at, std::size_t end,
                           const std::vector<std::int16_t>& ring, std::size_t k, int* gaps)
{
    std::vector<Played> played;
    std::size_t index = k;
    *gaps = 0;
    for (std::size_t i = at; i < end;) {
        std::size_t zeros = 0;
        while (i + zeros < end && rec[i + zeros] == 0)
            ++zeros;
        if (zeros >= 4 && i + zeros < end) {
            i += zeros;
            ++*gaps;
            double best = -1;
            std::size_t best_index = index;
            for (int d = -4410; d <= 4410; ++d) {
                const std::size_t candidate = (index + kFrames + d) % kFrames;
                double rs = 0, ss = 0, rr = 0;
                for (std::size_t j = 0; j < 32 && i + j < end; ++j) {
                    const double r = rec[i + j], x = ring[(candidate + j) % kFrames];
                    rs += r * x;
                    ss += x * x;
                    rr += r * r;
                }
                const double residual = rr - (ss > 0 ? rs * rs / ss : 0);
                if (best < 0 || residual < best) {
                    best = residual;
                    best_index = candidate;
                }
            }
            index = best_index;
            continue;
        }
        played.push_back({i, index});
        ++i;
        index = (index + 1) % kFrames;
    }
    return played;
}

TEST_F(PulseServer, PlaysTheRingSampleForSampleThenTwentyDecibelsDownThenStopsClean)
{
    const auto ring = ring_signal();
    write_ring(ring);
    MonitorRecorder recorder(recording_path());
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_for(800ms);
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(m_buffer->SetVolume(-2000), DS_OK);
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(m_buffer->Stop(), DS_OK);
    std::this_thread::sleep_for(100ms);
    DWORD stopped_at = 0;
    ASSERT_EQ(m_buffer->GetCurrentPosition(&stopped_at, nullptr), DS_OK);
    std::this_thread::sleep_for(800ms);
    const auto rec = recorder.stop();
    ASSERT_GT(rec.size(), samples(3000ms));

    const std::size_t start = first_nonzero(rec);
    ASSERT_LT(start, rec.size()) << "nothing was heard";
    const auto k = align(rec, start, ring);
    ASSERT_TRUE(k.has_value()) << "the recording does not match the ring";
    EXPECT_LE(*k, 2u) << "playing starts at the cursor, 0 (ring[0] is itself 0)";
    std::size_t end = rec.size();
    while (end > start && rec[end - 1] == 0)
        --end;
    ASSERT_GT(end - start, samples(2500ms));
    int gaps = 0;
    const auto played = follow(rec, start, end, ring, *k, &gaps);
    RecordProperty("underruns", gaps);

    // Full level: every sample as the ring holds it, up to the volume change.
    std::size_t exact = 0;
    while (exact < played.size() && rec[played[exact].at] == ring[played[exact].ring])
        ++exact;
    EXPECT_GE(exact, samples(1000ms)) << "samples equal to the ring before the first difference, with " << gaps
                                      << " underruns; recording kept in " << keep(rec);

    // Volume -2000 over the last second before Stop, against the ring as it played: a
    // least-squares gain, which a slip of even one sample would ruin.
    double cross = 0, power = 0, residual = 0;
    std::size_t counted = 0;
    const auto in_last_second = [&](const Played& p) {
        return p.at >= end - samples(1000ms) && p.at < end - samples(100ms);
    };
    for (const Played& p : played)
        if (in_last_second(p)) {
            cross += double(rec[p.at]) * ring[p.ring];
            power += double(ring[p.ring]) * ring[p.ring];
        }
    ASSERT_GT(power, 0);
    const double gain = cross / power;
    for (const Played& p : played)
        if (in_last_second(p)) {
            residual += std::pow(rec[p.at] - gain * ring[p.ring], 2);
            ++counted;
        }
    EXPECT_NEAR(20.0 * std::log10(gain), -20.0, 0.05);
    EXPECT_LT(std::sqrt(residual / counted), 1.0) << "only rounding apart from the scaled ring";

    // Stop: it drops what the server still held, so the last sample heard lies before
    // the cursor by at most the period the output had taken, never after it, and silence
    // follows to the end.
    ASSERT_FALSE(played.empty());
    const std::size_t last = played.back().ring;
    const std::size_t cursor = stopped_at / 2;
    EXPECT_LE((cursor + kFrames - 1 - last) % kFrames, humbird::sound::kSdlDefaultPeriodFrames + samples(50ms))
        << "last heard " << last << ", cursor at " << cursor;
    EXPECT_GE(rec.size() - end, samples(500ms));
}

// The writer rewrites the whole ring when the play cursor reads the same at two passes
// in a row, which is heard as a jump in phase; so while the buffer plays, the cursor
// must move on between readings 10 ms apart even when a callback comes a little late.
TEST_F(PulseServer, ThePlayCursorNeverStandsStillWhilePlaying)
{
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Until the first callback has taken its period the cursor rightly waits at 0.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (play_cursor() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    DWORD last = play_cursor();
    int still = 0, readings = 0;
    for (const auto end = std::chrono::steady_clock::now() + 3s; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(10ms);
        const DWORD now = play_cursor();
        still += now == last;
        ++readings;
        last = now;
    }
    EXPECT_EQ(still, 0) << "of " << readings << " readings 10 ms apart";
}

TEST_F(PulseServer, TheStreamIsNamedAndTheServerMixesLittleAhead)
{
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(500ms);
    std::string listing;
    FILE* pipe = popen("LC_ALL=C pactl list sink-inputs", "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[512];
    std::size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        listing.append(chunk, got);
    pclose(pipe);
    EXPECT_NE(listing.find("application.name = \"Humbird\""), std::string::npos) << listing;
    EXPECT_NE(listing.find("media.name = \"Humbird\""), std::string::npos) << listing;
    // The server applies the volume as it mixes and drops what it holds of the stream on
    // Stop: what it has already mixed ahead is the most that can still sound after a
    // Stop or at the old volume after SetVolume, on a sink that cannot take back what it
    // was given (this null sink). A property of the buffer sizes, not of how busy the
    // machine is. The stream's own buffer is longer: what the program may be late by.
    long ahead = -1;
    long held = -1;
    for (int i = 0; i < 10; ++i) {
        ahead = std::max(ahead, m_server.sink_latency_usec());
        held = std::max(held, m_server.stream_latency_usec());
        std::this_thread::sleep_for(37ms);
    }
    ASSERT_GE(ahead, 0);
    EXPECT_LT(ahead, 50000);
    EXPECT_GT(held, 100000);
}

// Timed at the monitor's reader, from the call to the first sample that shows it: a
// step from -20 dB to full level, and a Stop, each heard within 50 ms in every round.
TEST_F(PulseServer, AVolumeStepAndAStopAreHeardWithinFiftyMilliseconds)
{
    IDirectSoundBuffer8* v8 = nullptr;
    ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v8)), S_OK);
    const humbird::test::Response response = humbird::test::measure_response(v8, 3);
    v8->Release();
    ASSERT_EQ(response.volume_ms.size(), 3u) << "a volume step never heard";
    ASSERT_EQ(response.stop_ms.size(), 3u) << "a Stop never followed by silence";
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_LT(response.volume_ms[r], 50.0);
        EXPECT_LT(response.stop_ms[r], 50.0);
    }
}

TEST_F(PulseServer, TheToneComesBackWhenTheServerDoes)
{
    IDirectSoundBuffer8* v8 = nullptr;
    ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v8)), S_OK);
    ASSERT_EQ(v8->SetVolume(-600), DS_OK);
    ASSERT_EQ(v8->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    humbird::test::SinePump pump(v8, kRingBytes, 1000.0, 16000.0);
    pump.start();
    std::this_thread::sleep_for(500ms);

    ASSERT_TRUE(m_server.kill());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (pump.lost_passes() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_GT(pump.lost_passes(), 0) << "the pump's Lock reports the loss";
    std::this_thread::sleep_for(500ms);

    ASSERT_TRUE(m_server.start());
    MonitorRecorder recorder(recording_path());
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_for(3000ms);
    const auto rec = recorder.stop();
    pump.stop();
    v8->Release();

    const std::size_t start = first_nonzero(rec);
    ASSERT_LT(start, rec.size()) << "the tone did not come back";
    EXPECT_LT(start, samples(2000ms)) << "heard again after " << start * 1000 / kRate << " ms of recording";
    // A 1000 Hz tone from there on: zero crossings at the rate of the tone, the level of
    // a 16000 sine at -6 dB. Silence inserted where the stream ran dry under load is
    // left out.
    std::vector<std::int16_t> sound;
    for (std::size_t i = std::min(rec.size(), start + samples(100ms)); i < rec.size() && sound.size() < samples(500ms);) {
        std::size_t zeros = 0;
        while (i + zeros < rec.size() && rec[i + zeros] == 0)
            ++zeros;
        if (zeros >= 4) {
            i += zeros;
            continue;
        }
        sound.push_back(rec[i++]);
    }
    ASSERT_GT(sound.size(), samples(400ms));
    int crossings = 0;
    double sum = 0;
    for (std::size_t i = 1; i < sound.size(); ++i) {
        crossings += (sound[i - 1] < 0) != (sound[i] < 0);
        sum += double(sound[i]) * sound[i];
    }
    const double seconds = double(sound.size()) / kRate;
    EXPECT_NEAR(crossings / seconds / 2.0, 1000.0, 10.0);
    EXPECT_NEAR(std::sqrt(sum / sound.size()), 16000.0 / std::sqrt(2.0) * std::pow(10.0, -0.3), 150.0);
}

TEST_F(PulseServer, StopAndReleaseWorkWhileTheServerIsAway)
{
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(m_server.kill());

    void* p1 = nullptr;
    DWORD n1 = 0;
    HRESULT locked = DS_OK;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((locked = m_buffer->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0)) == DS_OK &&
           std::chrono::steady_clock::now() < deadline) {
        m_buffer->Unlock(p1, n1, nullptr, 0);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(locked, DSERR_BUFFERLOST);
    EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(m_buffer->Restore(), DSERR_BUFFERLOST);
    EXPECT_EQ(m_buffer->Stop(), DS_OK);
    EXPECT_EQ(m_buffer->Release(), 0u);
    m_buffer = nullptr;
    EXPECT_EQ(m_device->Release(), 0u);
    m_device = nullptr;

    // Back again, the server serves a new device as before.
    ASSERT_TRUE(m_server.start());
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_device, nullptr), DS_OK);
}

// A stopped buffer holds no stream open: the server may come and go meanwhile. A Play
// while it is away reports the lost output, and the buffer starts by itself once the
// server is back, with no further call (the program's Play has no pump to restore it).
TEST_F(PulseServer, APlayWhileTheServerIsAwayStartsWhenItIsBack)
{
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(m_buffer->Stop(), DS_OK);
    ASSERT_TRUE(m_server.kill());

    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(m_buffer->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0), DS_OK) << "nothing of a stopped buffer is lost";
    EXPECT_EQ(m_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
    EXPECT_EQ(m_buffer->Restore(), DS_OK);
    EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST) << "no server to play to";
    EXPECT_EQ(m_buffer->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    DWORD before = 1, after = 1;
    m_buffer->GetCurrentPosition(&before, nullptr);
    std::this_thread::sleep_for(300ms);
    m_buffer->GetCurrentPosition(&after, nullptr);
    EXPECT_EQ(before, after);

    ASSERT_TRUE(m_server.start());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (after == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        m_buffer->GetCurrentPosition(&after, nullptr);
    }
    EXPECT_NE(after, before) << "playing again";
    EXPECT_EQ(m_buffer->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(m_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
}

// Stopped while the server is away, a buffer that failed to play stays silent.
TEST_F(PulseServer, StopEndsTheWaitForTheServer)
{
    ASSERT_TRUE(m_server.kill());
    EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(m_buffer->Stop(), DS_OK);
    ASSERT_TRUE(m_server.start());
    std::this_thread::sleep_for(1000ms);
    DWORD before = 1, after = 1;
    m_buffer->GetCurrentPosition(&before, nullptr);
    std::this_thread::sleep_for(300ms);
    m_buffer->GetCurrentPosition(&after, nullptr);
    EXPECT_EQ(before, after);
    EXPECT_EQ(before, 0u);
}

} // namespace
