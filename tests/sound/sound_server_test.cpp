// The sound service on a real sound server with a null sink, PulseAudio or PipeWire (see
// private_server.h): what the sink plays is recorded from its monitor and compared with
// what the ring holds.
#include "platform/base/identity.h"
#include "platform/sound/outputs.h"
#include "platform/sound/pulse/pulse_output.h"
#include "platform/sound/pulse/pulse_tuning.h"
#include "platform/sound/sound_service.h"
#include "tests/sound/out_of_memory.h"
#include "tests/sound/private_server.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/response.h"
#include "tests/sound/sine_pump.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using humbird::test::BufferRequest;
using humbird::test::kRingBytes;
using humbird::test::MonitorRecorder;
using humbird::test::PrivateServer;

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

// The ring as the output hands it to a float sink at `gain`: exactly these floats.
float ring_float(std::int16_t sample, float gain) { return static_cast<float>(sample) * (1.0f / 32768.0f) * gain; }

// The gain SetVolume gives an attenuation, as the service computes it.
float gain_of(LONG volume) { return volume == 0 ? 1.0f : static_cast<float>(std::pow(10.0, volume / 2000.0)); }

// The output of the table these tests play on, by its name: $HUMBIRD_TEST_OUTPUT, or
// the PulseAudio protocol's, which answers on both servers.
const char* output()
{
    const char* name = std::getenv("HUMBIRD_TEST_OUTPUT");
    return name && *name ? name : "pulse";
}

class SoundServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::set_program_identity({"Humbird", "org.humbird.Humbird", "org.humbird.Humbird"});
        ASSERT_TRUE(m_server.start()) << "private " << PrivateServer::kind() << " in " << m_server.dir();
        platform::sound::set_output_choice(output());
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_device, nullptr), DS_OK);
        ASSERT_STREQ(platform::sound::current_output_name(), output());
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

    PrivateServer m_server;
    IDirectSound8* m_device = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
};

// A recording kept for a look after a failure: when it goes, if the test has failed by
// then, it is written below the build tree (HUMBIRD_SOUND_ARTIFACTS, one file per test
// and recording, raw samples) and its path printed; otherwise nothing is written. Failure
// messages name the path.
template <class Sample>
class Kept {
public:
    explicit Kept(const std::vector<Sample>& rec) : rec_(rec)
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Each server and output runs the test in a process of its own.
        std::string name = std::string(test->test_suite_name()) + "." + test->name() + "-" +
                           PrivateServer::kind() + "-" + output();
        std::replace(name.begin(), name.end(), '/', '_');
        static int made = 0;
        path_ = std::string(HUMBIRD_SOUND_ARTIFACTS) + "/" + name + "-" + std::to_string(++made) + ".raw";
    }
    ~Kept()
    {
        if (!::testing::Test::HasFailure())
            return;
        std::filesystem::create_directories(HUMBIRD_SOUND_ARTIFACTS);
        if (FILE* f = std::fopen(path_.c_str(), "wb")) {
            std::fwrite(rec_.data(), sizeof rec_[0], rec_.size(), f);
            std::fclose(f);
            std::printf("recording kept in %s\n", path_.c_str());
        }
    }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    friend std::ostream& operator<<(std::ostream& out, const Kept& kept) { return out << kept.path_; }

private:
    const std::vector<Sample>& rec_;
    std::string path_;
};

template <class Sample>
std::size_t first_nonzero(const std::vector<Sample>& rec, std::size_t from = 0)
{
    while (from < rec.size() && rec[from] == 0)
        ++from;
    return from;
}

// One stretch of sound in a float recording: from its first to past its last nonzero
// sample, found from `from` on; empty when there is none.
struct Sound {
    std::size_t begin = 0, end = 0;
};
Sound next_sound(const std::vector<float>& rec, std::size_t from)
{
    Sound sound;
    sound.begin = first_nonzero(rec, from);
    // Silence of 50 ms or more ends it: the tone itself is never that long at zero.
    std::size_t zeros = 0, i = sound.begin;
    for (; i < rec.size() && zeros < samples(50ms); ++i)
        zeros = rec[i] == 0.0f ? zeros + 1 : 0;
    sound.end = i - zeros;
    return sound;
}

float peak(const std::vector<float>& rec, std::size_t begin, std::size_t end)
{
    float most = 0.0f;
    for (std::size_t i = begin; i < end && i < rec.size(); ++i)
        most = std::max(most, std::abs(rec[i]));
    return most;
}

// Where the float recording, from `at` on, is exactly the ring at `gain` for 64 samples:
// the ring index of `at`; none if nowhere.
std::optional<std::size_t> align(const std::vector<float>& rec, std::size_t at, const std::vector<std::int16_t>& ring,
                                 float gain)
{
    if (at + 64 > rec.size())
        return std::nullopt;
    for (std::size_t k = 0; k < kFrames; ++k) {
        std::size_t i = 0;
        while (i < 64 && rec[at + i] == ring_float(ring[(k + i) % kFrames], gain))
            ++i;
        if (i == 64)
            return k;
    }
    return std::nullopt;
}

// How many samples from `at` on are exactly the ring at `gain`, the ring index of `at`
// being k.
std::size_t exact_run(const std::vector<float>& rec, std::size_t at, const std::vector<std::int16_t>& ring,
                      std::size_t k, float gain)
{
    std::size_t i = 0;
    while (at + i < rec.size() && rec[at + i] == ring_float(ring[(k + i) % kFrames], gain))
        ++i;
    return i;
}

// The level the recording plays the ring at over [begin, end), the ring index of begin
// being k, read where the ring is loud enough to tell: one value per such sample.
std::vector<float> envelope(const std::vector<float>& rec, std::size_t begin, std::size_t end,
                            const std::vector<std::int16_t>& ring, std::size_t k)
{
    std::vector<float> level;
    for (std::size_t i = begin; i < end; ++i) {
        const std::int16_t x = ring[(k + i - begin) % kFrames];
        if (std::abs(x) > 8000)
            level.push_back(rec[i] / ring_float(x, 1.0f));
    }
    return level;
}

// True when the levels run from `from` to `to` without turning back (to rounding).
bool monotone(const std::vector<float>& level)
{
    if (level.size() < 2)
        return false;
    const float sign = level.back() >= level.front() ? 1.0f : -1.0f;
    for (std::size_t i = 1; i < level.size(); ++i)
        if (sign * (level[i] - level[i - 1]) < -1e-4f)
            return false;
    return true;
}

constexpr std::size_t kMillisecond = kRate / 1000;
constexpr std::size_t kRamp = 220;  // 5 ms

// The edges of one sound: it rises from silence and falls to it, each under half the
// tone's amplitude in its first and last millisecond, over about 5 ms and without
// turning back; in between, every sample is exactly the ring at the level asked for.
TEST_F(SoundServer, EverySoundRisesAndFallsAndBetweenItsEdgesIsTheRingTimesTheGain)
{
    const auto ring = ring_signal();
    write_ring(ring);
    MonitorRecorder recorder(recording_path(), true);
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_for(800ms);
    ASSERT_EQ(m_buffer->SetVolume(0), DS_OK);
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(1200ms);
    ASSERT_EQ(m_buffer->SetVolume(-2000), DS_OK);
    std::this_thread::sleep_for(1000ms);
    ASSERT_EQ(m_buffer->Stop(), DS_OK);
    std::this_thread::sleep_for(500ms);
    // Started again as the slider does after a Stop, then ended by the buffer's Release.
    ASSERT_EQ(m_buffer->SetVolume(-2000), DS_OK);
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(m_buffer->Release(), 0u);
    m_buffer = nullptr;
    std::this_thread::sleep_for(500ms);
    const auto rec = recorder.stop_float();
    ASSERT_GT(rec.size(), samples(4000ms));
    const Kept kept(rec);

    const float full = 0.5f, low = 0.5f * gain_of(-2000);
    const Sound first = next_sound(rec, 0);
    ASSERT_LT(first.begin, rec.size()) << "nothing was heard";
    const Sound second = next_sound(rec, first.end);
    ASSERT_LT(second.begin, rec.size()) << "the second Play was not heard; recording in " << kept;
    ASSERT_GT(first.end - first.begin, samples(2000ms));
    ASSERT_GT(second.end - second.begin, samples(600ms));

    struct Edge {
        const char* name;
        std::size_t at;  // first or one past the last sample of sound
        bool rise;
        float amplitude;
    } const edges[] = {
        {"Play", first.begin, true, full},
        {"Stop", first.end, false, low},
        {"Play after Stop", second.begin, true, low},
        {"Release while playing", second.end, false, low},
    };
    for (const Edge& edge : edges) {
        SCOPED_TRACE(edge.name);
        const std::size_t a = edge.rise ? edge.at : edge.at - kMillisecond;
        EXPECT_LT(peak(rec, a, a + kMillisecond), edge.amplitude / 2) << "recording in " << kept;
        // Over about 5 ms: from 6 ms away from the edge on, the tone is at its level.
        const std::size_t b = edge.rise ? edge.at + samples(6ms) : edge.at - samples(8ms);
        EXPECT_GT(peak(rec, b, b + samples(2ms)), edge.amplitude * 0.9f);
    }

    // The rise: from its first sample on the ring from the cursor, 0, (ring[0] is 0) at a
    // level that only grows, then exactly the ring at full level.
    const std::size_t start = first.begin - 1;
    EXPECT_TRUE(monotone(envelope(rec, start, start + kRamp, ring, 0)));
    const std::size_t settled = start + kRamp;
    const std::size_t loud = exact_run(rec, settled, ring, kRamp, 1.0f);
    // Of the 1200 ms between Play and SetVolume, the 200 ms left hold the stream's start
    // (its connection, its first request, the 10 ms the server mixes ahead) and the
    // glide's hold past what the sink had mixed (up to about 40 ms, edge_placement.h).
    EXPECT_GE(loud, samples(1000ms)) << "samples exactly the ring at full level; recording in " << kept;

    // The glide to -20 dB: a few milliseconds long, never turning back, and the same
    // tone on both sides (the ring runs on without a slip).
    const std::size_t glide = settled + loud;
    const std::size_t k = (kRamp + loud) % kFrames;
    std::size_t after = glide;
    while (after < glide + samples(20ms) && exact_run(rec, after, ring, (k + after - glide) % kFrames, gain_of(-2000)) < 64)
        ++after;
    // The glide is 5 ms (Level's ramp) less the rounding of where the exact run starts:
    // one sample of a 64-sample match either side.
    EXPECT_GE(after - glide, samples(3ms)) << "a step, not a glide";
    EXPECT_LE(after - glide, samples(6ms));
    EXPECT_TRUE(monotone(envelope(rec, glide, after, ring, k)));
    const std::size_t quiet = exact_run(rec, after, ring, (k + after - glide) % kFrames, gain_of(-2000));
    // Of the 1000 ms between SetVolume and Stop: the glide's 5 ms and the difference
    // between the glide's hold and the fall's (each up to about 40 ms), with the same
    // 200 ms as above.
    EXPECT_GE(quiet, samples(800ms)) << "samples exactly the ring at -20 dB; recording in " << kept;

    // The fall after Stop follows straight on, never turning back.
    const std::size_t fall = after + quiet;
    EXPECT_LE(first.end - fall, kRamp + 2);
    EXPECT_TRUE(monotone(envelope(rec, fall, first.end, ring, (k + fall - glide) % kFrames)));
}

// The edges of a recording of a constant ring: each stretch where the level changes,
// from the sample before its first change to its last, apart from the next by 50 ms.
std::vector<Sound> level_changes(const std::vector<float>& rec)
{
    std::vector<Sound> edges;
    for (std::size_t i = 1; i < rec.size(); ++i) {
        if (rec[i] == rec[i - 1])
            continue;
        if (edges.empty() || i - edges.back().end > samples(50ms))
            edges.push_back({i - 1, i});
        edges.back().end = i;
    }
    return edges;
}

// What an edge spreads at `beside` Hz and further from the tone it shapes, in dB of the
// edge's whole change: the largest magnitude of its change's spectrum there. A tone's
// spectrum near its frequency is its gain's spectrum moved there.
double spread_db(const std::vector<float>& rec, const Sound& edge, double beside)
{
    auto magnitude = [&](double hz) {
        double re = 0, im = 0;
        for (std::size_t i = edge.begin + 1; i <= edge.end; ++i) {
            const double step = double(rec[i]) - rec[i - 1];
            const double w = 2.0 * std::numbers::pi * hz * double(i - edge.begin) / kRate;
            re += step * std::cos(w);
            im -= step * std::sin(w);
        }
        return std::hypot(re, im);
    };
    double most = 0;
    for (double hz = beside; hz <= 20000.0; hz += 10.0)
        most = std::max(most, magnitude(hz));
    return 20.0 * std::log10(most / magnitude(0.0));
}

// A start and a level change, as a constant ring makes them heard: each is the gain's
// own shape. Smooth at both ends, an edge spreads next to nothing 2 kHz or more beside
// the tone (a raised cosine of 5 ms: -52 dB); a straight ramp of the same length
// spreads -30 dB there, heard as a click beside the tone.
TEST_F(SoundServer, AnEdgeSpreadsLittleBesideTheTone)
{
    write_ring(std::vector<std::int16_t>(kFrames, 16384));
    MonitorRecorder recorder(recording_path(), true);
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(m_buffer->SetVolume(0), DS_OK);
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(m_buffer->SetVolume(-2000), DS_OK);
    std::this_thread::sleep_for(500ms);
    const auto rec = recorder.stop_float();
    const Kept kept(rec);
    const auto edges = level_changes(rec);
    ASSERT_EQ(edges.size(), 2u) << "a start and a level change; recording in " << kept;

    struct Expected {
        const char* name;
        float from, to;
    } const expected[] = {{"Play", 0.0f, 0.5f}, {"SetVolume", 0.5f, 0.5f * gain_of(-2000)}};
    for (std::size_t e = 0; e < 2; ++e) {
        SCOPED_TRACE(expected[e].name);
        const Sound& edge = edges[e];
        EXPECT_EQ(rec[edge.begin], expected[e].from);
        EXPECT_EQ(rec[edge.end], expected[e].to);
        EXPECT_LE(edge.end - edge.begin, kRamp + 1) << "recording in " << kept;
        EXPECT_LT(spread_db(rec, edge, 2000.0), -40.0) << "recording in " << kept;
    }
}

// The bottom of the slider, far below one 16-bit step: exact on a float sink.
TEST_F(SoundServer, MinusEightyFiveDecibelsIsExact)
{
    const auto ring = ring_signal();
    write_ring(ring);
    ASSERT_EQ(m_buffer->SetVolume(-8500), DS_OK);
    MonitorRecorder recorder(recording_path(), true);
    ASSERT_TRUE(recorder.start());
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(1000ms);
    const auto rec = recorder.stop_float();
    const std::size_t start = first_nonzero(rec);
    ASSERT_LT(start + samples(500ms), rec.size()) << "nothing was heard";
    const std::size_t from = start + samples(50ms);
    const auto k = align(rec, from, ring, gain_of(-8500));
    const Kept kept(rec);
    ASSERT_TRUE(k.has_value()) << "not the ring at -85 dB; recording in " << kept;
    EXPECT_GE(exact_run(rec, from, ring, *k, gain_of(-8500)), samples(400ms));
    double heard = 0, ringed = 0;
    for (std::size_t i = 0; i < samples(400ms); ++i) {
        heard += double(rec[from + i]) * rec[from + i];
        const double x = ring[(*k + i) % kFrames] / 32768.0;
        ringed += x * x;
    }
    EXPECT_NEAR(10.0 * std::log10(heard / ringed), -85.0, 0.05);
}

// The writer rewrites the whole ring when the play cursor reads the same at two passes
// in a row, which is heard as a jump in phase; so while the buffer plays, the cursor
// must move on between readings 10 ms apart even when a callback comes a little late.
TEST_F(SoundServer, ThePlayCursorNeverStandsStillWhilePlaying)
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

// What the desktop mixer shows: the stream and its client carry the program's name, id
// and icon, the stream its name and role; and the stream's volume stays at 100 %, the
// level being the buffer's own, through a Play at -20 dB and changes of level.
TEST_F(SoundServer, TheStreamCarriesTheProgramsIdentityAndItsVolumeStaysFull)
{
    ASSERT_EQ(m_buffer->SetVolume(-2000), DS_OK);
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(500ms);
    const std::string playing = m_server.sink_inputs();
    ASSERT_EQ(m_buffer->SetVolume(-8500), DS_OK);
    std::this_thread::sleep_for(200ms);
    const std::string bottom = m_server.sink_inputs();
    ASSERT_EQ(m_buffer->SetVolume(-100), DS_OK);
    std::this_thread::sleep_for(200ms);
    const std::string near_top = m_server.sink_inputs();
    const std::string clients = m_server.clients();

    const char* const everywhere[] = {
        "application.name = \"Humbird\"",
        "application.id = \"org.humbird.Humbird\"",
        "application.icon_name = \"org.humbird.Humbird\"",
    };
    // SDL has no way to give the id and the icon: only the name goes through it.
    const bool sdl = std::string(output()) == "sdl";
    const std::size_t carried = sdl ? 1 : std::size(everywhere);
    for (const char* property : std::span(everywhere, carried)) {
        EXPECT_NE(playing.find(property), std::string::npos) << property << " in\n" << playing;
        EXPECT_NE(clients.find(property), std::string::npos) << property << " in\n" << clients;
    }
    EXPECT_NE(playing.find("media.name = \"Humbird\""), std::string::npos) << playing;
    if (!sdl) {
        // Nor does SDL 2.26's PulseAudio driver pass the role on.
        EXPECT_NE(playing.find("media.role = \"test\""), std::string::npos) << playing;
    } else if (!sdl) {
        // A native stream's node as the session manager reads it (PipeWire's roles are
        // capitalised; the PulseAudio service shows them in lower case), and no client
        // of the PulseAudio service for it.
        const std::string graph = m_server.objects();
        for (const char* property : {"\"media.role\": \"Test\"", "\"media.category\": \"Playback\"",
                                     "\"media.type\": \"Audio\"", "\"node.name\": \"Humbird\"",
                                     "\"node.description\": \"Humbird\"", "\"media.name\": \"Humbird\"",
                                     "\"application.id\": \"org.humbird.Humbird\"",
                                     "\"application.icon-name\": \"org.humbird.Humbird\""})
            EXPECT_NE(graph.find(property), std::string::npos) << property << " in\n" << graph;
        EXPECT_EQ(graph.find("\"client.api\": \"pipewire-pulse\""), std::string::npos) << graph;
    }
    for (const std::string* listing : {&playing, &bottom, &near_top})
        EXPECT_NE(listing->find("Volume: mono: 65536 / 100%"), std::string::npos) << *listing;
}

// What the server mixes ahead for the sink is the most that can still sound after a
// Stop or at the old level after SetVolume (what it holds beyond that is replaced): a
// property of the buffer sizes, not of how busy the machine is. The stream's own buffer
// is longer: what the program may be late by.
TEST_F(SoundServer, TheServerMixesLittleAheadForTheSink)
{
    if (std::string(output()) == "sdl")
        GTEST_SKIP() << "the buffering of the server's outputs; SDL's device holds a period of its own";
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(500ms);
    long ahead = -1;
    long held = -1;
    for (int i = 0; i < 10; ++i) {
        ahead = std::max(ahead, m_server.sink_latency_usec());
        held = std::max(held, m_server.stream_latency_usec());
        std::this_thread::sleep_for(37ms);
    }
    ASSERT_GE(ahead, 0);
    EXPECT_LT(ahead, 50000);
    // PipeWire's PulseAudio service reports no buffer latency for a stream; a native
    // stream holds only the cycle it was asked for.
    if (PrivateServer::kind() == "pulse") {
        EXPECT_GT(held, 100000);
    }
}

TEST_F(SoundServer, RunningOutOfMemoryForABufferIsReported)
{
    humbird::test::expect_out_of_memory_reported(m_device);
}

// Measured in the recording of the monitor: from where the recording stood when the
// call was made to the first sample that shows it, a step from -20 dB to full level and
// a Stop (the start of lasting silence), each within 50 ms in every round.
TEST_F(SoundServer, AVolumeStepAndAStopAreHeardWithinFiftyMilliseconds)
{
    if (std::string(output()) == "sdl")
        GTEST_SKIP() << "SDL cannot rewind what its device holds: a change is heard after its period";
    IDirectSoundBuffer8* v8 = nullptr;
    ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v8)), S_OK);
    const humbird::test::Response response = humbird::test::measure_response(v8, 3);
    v8->Release();
    ASSERT_EQ(response.volume_heard_ms.size(), 3u) << "a volume step never heard";
    ASSERT_EQ(response.stop_heard_ms.size(), 3u) << "a Stop never followed by silence";
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_LT(response.volume_heard_ms[r], 50.0);
        EXPECT_LT(response.stop_heard_ms[r], 50.0);
    }
}

TEST_F(SoundServer, TheToneComesBackWhenTheServerDoes)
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
    // The output retries every 250 ms (kRetryInterval); the private server's start and,
    // on PipeWire, WirePlumber's linking of the new stream take most of the rest.
    EXPECT_LT(start, samples(2000ms)) << "heard again after " << start * 1000 / kRate << " ms of recording";
    // Back from silence, it rises: under half its amplitude (8000 at -6 dB) in its first
    // millisecond. Only where the recording holds that moment: it starts once the server
    // answers, and PipeWire may link the stream to the sink before that, or move it
    // there once the sink is back, which is the server's doing.
    const bool onset_recorded = start >= samples(20ms);
    RecordProperty("onset_recorded", onset_recorded ? 1 : 0);
    for (std::size_t i = start; onset_recorded && i < start + kMillisecond && i < rec.size(); ++i)
        EXPECT_LT(std::abs(rec[i]), 4000) << "sample " << i - start << " of the tone come back";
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

// A server that takes connections and never answers: a socket that listens and never
// accepts, so every client that connects waits for its first reply.
class SilentServer {
public:
    explicit SilentServer(std::string path) : path_(std::move(path))
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        unlink(path_.c_str());
        if (fd_ < 0 || bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 64) != 0)
            close();
    }
    ~SilentServer() { close(); }
    bool listening() const { return fd_ >= 0; }
    // True once a client has connected (and waits), within `timeout`.
    bool called(std::chrono::milliseconds timeout) const
    {
        pollfd waiting{fd_, POLLIN, 0};
        return fd_ >= 0 && poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
    }
    // Gone: every client waiting on it fails, and new ones are refused.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        unlink(path_.c_str());
    }

private:
    std::string path_;
    int fd_ = -1;
};

// The server goes away and what answers in its place takes connections and never
// replies: the output's attempts to come back wait there, an open of SDL's device for
// good, and a Play meanwhile waits with them. The writer's calls never wait for any of
// that: its Lock and Restore report the lost buffer while the Play is still under way.
TEST_F(SoundServer, TheWritersCallsNeverWaitForAnOpenOnAServerThatDoesNotAnswer)
{
    IDirectSoundBuffer8* v8 = nullptr;
    ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v8)), S_OK);
    ASSERT_EQ(v8->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(300ms);

    // In its place, at the address the output knows: the environment is left alone, as
    // the output's threads read it.
    // PipeWire's native output reaches the daemon's own socket.
    const bool native = std::string(output()) == "pipewire";
    const std::string address =
        native ? std::string("unix:") + std::getenv("XDG_RUNTIME_DIR") + "/pipewire-0" : std::getenv("PULSE_SERVER");
    ASSERT_EQ(address.rfind("unix:", 0), 0u) << address;
    ASSERT_TRUE(m_server.kill());
    SilentServer silent(address.substr(5));
    ASSERT_TRUE(silent.listening());
    // Only Lock until the loss shows: it asks the output nothing.
    void* p1 = nullptr;
    DWORD n1 = 0;
    HRESULT locked = DS_OK;
    for (const auto end = std::chrono::steady_clock::now() + 10s;
         (locked = v8->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0)) == DS_OK && std::chrono::steady_clock::now() < end;) {
        v8->Unlock(p1, n1, nullptr, 0);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(locked, DSERR_BUFFERLOST) << "Lock reports the loss";
    ASSERT_TRUE(silent.called(10s)) << "the output never tried to come back";

    // The window's Play waits on the silent server with the output's own attempt, where
    // the output's Play waits at all.
    std::atomic<bool> played{false};
    std::thread window([&] {
        v8->Play(0, 0, DSBPLAY_LOOPING);
        played = true;
    });
    std::this_thread::sleep_for(50ms);
    // PipeWire's native output never waits for the daemon in a Play: it may be over.
    const bool play_waits = !played.load();
    std::atomic<bool> written{false};
    bool after_play = false;
    HRESULT restored = DS_OK;
    locked = DS_OK;
    std::thread writer([&] {
        DWORD play = 0;
        v8->GetCurrentPosition(&play, nullptr);
        locked = v8->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0);
        if (locked == DS_OK)
            v8->Unlock(p1, n1, nullptr, 0);
        restored = v8->Restore();
        after_play = played.load();
        written = true;
    });
    for (const auto end = std::chrono::steady_clock::now() + 10s; !written && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    const bool returned = written.load();
    // Gone for good: the opens waiting on it fail, and the Play returns.
    silent.close();
    window.join();
    writer.join();
    EXPECT_EQ(v8->Stop(), DS_OK);
    v8->Release();

    EXPECT_TRUE(returned) << "the writer's Lock or Restore waited for the open";
    if (play_waits) {
        EXPECT_FALSE(after_play) << "the writer's calls returned only after the Play";
    }
    EXPECT_EQ(locked, DSERR_BUFFERLOST);
    EXPECT_EQ(restored, DSERR_BUFFERLOST);
}

// A Stop never waits for the output's drain or its close: with the server frozen
// (nothing answers, so no callback comes and a device cannot close), it still returns,
// before any of those can happen.
TEST_F(SoundServer, AStopReturnsBeforeTheDrainAndTheCloseWhileTheServerIsFrozen)
{
    IDirectSoundBuffer8* v8 = nullptr;
    ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v8)), S_OK);
    ASSERT_EQ(v8->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    humbird::test::SinePump pump(v8, kRingBytes, 1000.0, 16000.0);
    pump.start();
    std::this_thread::sleep_for(500ms);

    ASSERT_TRUE(m_server.freeze());
    std::atomic<bool> stopped{false};
    std::thread window([&] {
        v8->Stop();
        stopped = true;
    });
    for (const auto end = std::chrono::steady_clock::now() + 10s; !stopped && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(1ms);
    const bool returned = stopped.load();
    EXPECT_TRUE(m_server.thaw());
    window.join();
    pump.stop();
    v8->Release();
    EXPECT_TRUE(returned) << "Stop waited for the frozen server";
}

TEST_F(SoundServer, StopAndReleaseWorkWhileTheServerIsAway)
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
    EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK) << "a Play while the server is away counts as playing";
    EXPECT_EQ(m_buffer->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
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
// while it is away counts as playing, its Lock reports the lost buffer, and it starts by
// itself once the server is back, with no further call.
TEST_F(SoundServer, APlayWhileTheServerIsAwayStartsWhenItIsBack)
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
    EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK) << "a Play while the server is away counts as playing";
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

// Stopped while the server is away, a buffer played meanwhile stays silent.
TEST_F(SoundServer, StopEndsTheWaitForTheServer)
{
    ASSERT_TRUE(m_server.kill());
    EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    void* p1 = nullptr;
    DWORD n1 = 0;
    EXPECT_EQ(m_buffer->Lock(0, 100, &p1, &n1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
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
