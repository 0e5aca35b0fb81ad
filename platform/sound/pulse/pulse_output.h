// The PulseAudio output (PipeWire's PulseAudio service too): a connection of its own to
// the default server and one playback stream per playing buffer, float mono at
// kOutputRate, the client and the stream carrying the program's identity
// (stream_identity.h). The server's stream volume is never set: the buffers apply their
// own level.
//
// The server holds up to the stream's buffer (pulse_tuning.h) unplayed. A Stop and a
// volume change rewind: what the server holds is mixed again from the ring and written
// over in place (at the stream's byte index), the fade-out or glide starting past all the
// sink may have mixed when the new data arrives (edge_placement.h). A stopped stream
// drains its fade-out and goes kDrainTime later. A stream takes its first data as soon
// as it is ready, unless its buffer's first take still waits for the writer: then it is
// asked again every kWriterPoll rather than sent silence.
//
// States: connected (streams exist only for buffers started and not stopped), lost (the
// connection or a stream went away meanwhile: a timer reconnects every kRetryInterval
// and makes new streams for them, with no call from anyone), and a connection lost while
// nothing plays, which the next start renews.
//
// Threads: Output's calls on any thread, serialised by the loop's lock (held briefly);
// open_default, start, stop and rewind wait for the server with it released, each at
// most kAnswerTimeout, so restore() never waits for them. libpulse's loop thread runs
// every callback with the lock held; the write callback mixes straight into the
// server's memory block (no allocation, no logging). Whether a buffer wants a stream is
// its own state (SoundBuffer::wants_output); the output reports lost and restored to it.
#pragma once

#include "platform/base/types.h"
#include "platform/sound/output.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::sound {

class PulseOutput final : public Output {
public:
    static constexpr std::chrono::milliseconds kAnswerTimeout{500};
    // How often a stream asks again for a buffer that waits for its writer.
    static constexpr std::chrono::milliseconds kWriterPoll{2};
    // How long a stopped stream drains its fade-out: longer than any server takes to
    // mix what it holds for the sink.
    static constexpr std::chrono::milliseconds kDrainTime{200};

    // Connected to the default server, or null when none answers within kAnswerTimeout.
    // Silent, and never starts a server. The row "pulse" of the output table.
    static std::unique_ptr<Output> open_default();
    ~PulseOutput() override;
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;

    void restore() override;
    HRESULT start(SoundBuffer* buffer) override;
    void rewind(SoundBuffer* buffer) override;
    bool stop(SoundBuffer* buffer, bool fade_out) override;
    HRESULT attach(SoundBuffer* buffer) override;
    void detach(SoundBuffer* buffer) override;

private:
    struct Voice;
    PulseOutput() = default;

    Voice* find_locked(SoundBuffer* buffer);
    bool connect_locked(bool wait);
    void wait_for_context_locked();
    void reach_server_locked();
    void drop_context_locked();
    bool context_ready_locked() const;
    void start_stream_locked(Voice& voice);
    void drop_stream_locked(Voice& voice);
    struct Drain;
    void drain_locked(Voice& voice);
    void drop_drain_locked(Drain* drain);
    struct Indices {
        std::int64_t read = 0, write = 0;            // bytes from the stream's start
        std::chrono::steady_clock::duration took{};  // from the question to the answer
        std::chrono::microseconds sink_ahead{0};     // what the sink has mixed ahead; 0 if untold
    };
    bool indices_locked(Voice& voice, Indices* indices);
    bool remix_locked(Voice& voice, bool fade_out);
    bool rewrite_locked(Voice& voice, const Indices& at_answer, bool fade_out);
    bool update_lost_locked();
    void retry_locked();
    void arm_retry_locked();
    // Waits, the lock released meanwhile, until done() holds or `timeout` has passed;
    // every callback of the output wakes it.
    template <class Done>
    void wait_locked(Done done, std::chrono::milliseconds timeout);

    static void on_context_state(pa_context* context, void* self);
    static void on_stream_state(pa_stream* stream, void* voice);
    static void on_write(pa_stream* stream, size_t bytes, void* voice);
    static void on_poll(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* voice);
    static void on_retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void on_drained(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* drain);
    static void write_locked(Voice& voice, size_t bytes);
    static bool write_frames_locked(Voice& voice, size_t bytes, std::int64_t offset, pa_seek_mode_t seek);

    pa_threaded_mainloop* loop_ = nullptr;
    // Everything below is guarded by the loop's lock.
    pa_context* context_ = nullptr;
    std::chrono::steady_clock::time_point connect_started_{};
    pa_time_event* retry_ = nullptr;
    bool retry_armed_ = false;
    std::chrono::steady_clock::time_point next_attempt_{};
    std::vector<std::unique_ptr<Voice>> voices_;
    Drain* drains_ = nullptr;  // streams draining their fade-out, newest first
};

} // namespace platform::sound
