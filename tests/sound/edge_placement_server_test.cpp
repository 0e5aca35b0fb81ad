// Where a rewind's edge starts, measured on a real server (private_server.h: PulseAudio's
// null sink without rewinds, or PipeWire's PulseAudio service): a stream asks for its
// indices as the PulseAudio output asks, rewrites what the server holds from the read
// index told, as the output does, and the sink's monitor shows how far past that index
// the sink had already mixed the old data when the new data arrived. That stretch must
// lie within edge_hold_frames() of the answer, or an edge placed there is lost; so also
// when the write comes late by a stall of up to kWriteStall after the answer.
//
// Every sample names its frame: (i mod 65536 + 1) / 2^17, exact in float on the float
// sink, its sign flipped by each rewrite, so each sample of the recording tells which
// frame of the stream it is and whether it is old or new.
#include "platform/sound/pulse/edge_placement.h"
#include "platform/sound/pulse/pulse_tuning.h"
#include "tests/sound/private_server.h"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kRate = 44100;
constexpr std::int64_t kCodes = 65536;

float code(std::int64_t frame, float sign) { return sign * static_cast<float>(frame % kCodes + 1) / 131072.0f; }

// A playback stream buffered as the PulseAudio output buffers (pulse_tuning.h), writing
// coded frames whenever the server asks.
class CodedStream {
public:
    CodedStream() = default;
    ~CodedStream()
    {
        if (loop_)
            pa_threaded_mainloop_stop(loop_);
        if (stream_)
            pa_stream_unref(stream_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_)
            pa_threaded_mainloop_free(loop_);
    }
    CodedStream(const CodedStream&) = delete;
    CodedStream& operator=(const CodedStream&) = delete;

    bool open()
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_ || pa_threaded_mainloop_start(loop_) < 0)
            return false;
        Locked lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "edge placement");
        pa_context_set_state_callback(context_, &signal_context, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        while (pa_context_get_state(context_) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                return false;
            pa_threaded_mainloop_wait(loop_);
        }
        const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(kRate), 1};
        stream_ = pa_stream_new(context_, "coded", &format, nullptr);
        pa_stream_set_state_callback(stream_, &signal_stream, loop_);
        pa_stream_set_write_callback(stream_, &on_write, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        const platform::sound::PulseBuffering buffering = platform::sound::pulse_buffering();
        attr.tlength = (buffering.latency_frames + 2 * buffering.request_frames) * 4;
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = buffering.request_frames * 4;
        attr.fragsize = static_cast<std::uint32_t>(-1);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
            return false;
        while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
                return false;
            pa_threaded_mainloop_wait(loop_);
        }
        return true;
    }

    // One rewind as the output makes it: the indices asked (nothing written meanwhile),
    // then everything from the read index told to the write index rewritten with the
    // sign flipped, and the stream going on with that sign.
    struct Rewind {
        std::chrono::milliseconds stall{0};
        std::chrono::microseconds late{0};  // from the answer to the rewrite, as it came
        std::int64_t read_frame = 0;
        float sign = 1.0f;  // of the new data
        platform::sound::RewindAnswer answer{};
    };
    bool rewind(Rewind* done, std::chrono::milliseconds stall)
    {
        Locked lock(loop_);
        asking_ = true;
        const Clock::time_point asked = Clock::now();
        pa_operation* update = pa_stream_update_timing_info(stream_, &signal_success, loop_);
        if (!update)
            return false;
        while (pa_operation_get_state(update) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        const Clock::time_point answered = Clock::now();
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(answered - asked);
        pa_operation_unref(update);
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        asking_ = false;
        // A thread waiting for a core between the answer and the write, which the
        // answer's time does not show.
        if (stall > 0ms) {
            pa_threaded_mainloop_unlock(loop_);
            std::this_thread::sleep_for(stall);
            pa_threaded_mainloop_lock(loop_);
        }
        if (!timing || timing->read_index_corrupt || timing->write_index_corrupt)
            return false;
        const std::int64_t read = timing->read_index / 4, write = timing->write_index / 4;
        sign_ = -sign_;
        done->stall = stall;
        done->read_frame = read;
        done->sign = sign_;
        done->answer = {took, std::chrono::microseconds(timing->sink_usec),
                        std::chrono::microseconds(timing->configured_sink_usec)};
        next_ = std::max(read, write);
        done->late = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - answered);
        return write <= read || put(read, next_ - read, PA_SEEK_ABSOLUTE);
    }

private:
    struct Locked {
        explicit Locked(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        pa_threaded_mainloop* loop;
    };
    static void signal_context(pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void signal_stream(pa_stream*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void signal_success(pa_stream*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }
    static void on_write(pa_stream*, size_t bytes, void* self)
    {
        auto* coded = static_cast<CodedStream*>(self);
        if (coded->asking_)
            return;
        const std::int64_t frames = static_cast<std::int64_t>(bytes / 4);
        if (coded->put(coded->next_, frames, PA_SEEK_ABSOLUTE))
            coded->next_ += frames;
    }
    bool put(std::int64_t from, std::int64_t frames, pa_seek_mode_t seek)
    {
        std::vector<float> samples(static_cast<std::size_t>(frames));
        for (std::int64_t i = 0; i < frames; ++i)
            samples[static_cast<std::size_t>(i)] = code(from + i, sign_);
        return pa_stream_write(stream_, samples.data(), samples.size() * 4, nullptr, from * 4, seek) == 0;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    // Guarded by the loop's lock.
    bool asking_ = false;
    float sign_ = 1.0f;
    std::int64_t next_ = 0;  // the frame the next write starts at
};

TEST(EdgePlacementOnTheServer, TheSinkHasMixedNoFurtherThanTheHoldWhenTheRewrittenDataArrives)
{
    humbird::test::PrivateServer server;
    ASSERT_TRUE(server.start()) << "no private " << humbird::test::PrivateServer::kind() << " server";
    humbird::test::MonitorRecorder recorder(server.dir() + "/monitor.raw", true);
    ASSERT_TRUE(recorder.start());
    CodedStream stream;
    ASSERT_TRUE(stream.open());
    std::this_thread::sleep_for(500ms);  // past the stream's start
    // Written at once, and late by a stall of up to kWriteStall, which the hold allows.
    std::vector<CodedStream::Rewind> rewinds;
    static_assert(platform::sound::kWriteStall >= 15ms);
    for (int i = 0; i < 20; ++i) {
        CodedStream::Rewind rewind;
        ASSERT_TRUE(stream.rewind(&rewind, std::chrono::milliseconds(i % 4 * 5))) << "no answer from the server";
        rewinds.push_back(rewind);
        std::this_thread::sleep_for(150ms);  // spacing only: each is judged on its own
    }
    std::this_thread::sleep_for(300ms);
    const std::vector<float> rec = recorder.stop_float();

    // For each rewind, the first new sample heard after the last one's: the frame it
    // names, past the read index told, is what the sink had mixed of the old data.
    std::size_t at = 0;
    for (const CodedStream::Rewind& rewind : rewinds) {
        while (at < rec.size() && !(rec[at] != 0.0f && std::signbit(rec[at]) == std::signbit(rewind.sign)))
            ++at;
        ASSERT_LT(at, rec.size()) << "the rewritten data was never heard";
        const auto frame = static_cast<std::int64_t>(std::lround(std::abs(rec[at]) * 131072.0f)) - 1;
        ASSERT_GT(at, 0u);
        const auto before = static_cast<std::int64_t>(std::lround(std::abs(rec[at - 1]) * 131072.0f)) - 1;
        EXPECT_EQ((frame - before + kCodes) % kCodes, 1) << "the stream did not run on seamlessly at the rewrite";
        const std::int64_t mixed = (frame - rewind.read_frame % kCodes + kCodes) % kCodes;
        const std::int64_t hold = platform::sound::edge_hold_frames(rewind.answer, kRate);
        // The hold covers a write up to kWriteStall late; a sleep the machine itself
        // drew out past that is outside its promise, and only that excess is allowed.
        const auto beyond = std::max(rewind.late - std::chrono::microseconds(platform::sound::kWriteStall),
                                     std::chrono::microseconds{0});
        const std::int64_t allowed = hold + beyond.count() * kRate / 1'000'000;
        std::printf("answer %lld us, stall %lld ms (written %lld us after the answer), sink ahead %lld us: "
                    "mixed %lld frames past the read index, hold %lld\n",
                    static_cast<long long>(rewind.answer.took.count()), static_cast<long long>(rewind.stall.count()),
                    static_cast<long long>(rewind.late.count()), static_cast<long long>(rewind.answer.sink_ahead.count()),
                    static_cast<long long>(mixed), static_cast<long long>(hold));
        EXPECT_LE(mixed, allowed) << "an edge placed by the answer would be lost";
    }
}

} // namespace
