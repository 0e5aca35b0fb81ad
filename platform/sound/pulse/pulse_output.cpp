#include "platform/sound/pulse/pulse_output.h"

#include "platform/sound/pulse/pulse_tuning.h"
#include "platform/sound/sound_buffer.h"
#include "platform/sound/sound_service.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace humbird::sound {

struct PulseOutput::Voice {
    PulseOutput* output = nullptr;
    SoundBuffer* buffer = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* poll = nullptr;   // asks again for a buffer that waits for its writer
    bool started = false;            // the stream takes from the ring
    bool wants = false;              // the buffer plays, or is to once the server is back
    pa_volume_t volume = PA_VOLUME_NORM;
    pa_volume_t connected_volume = PA_VOLUME_NORM;  // what the stream was made with
};

namespace {

using Clock = std::chrono::steady_clock;

timeval after(std::chrono::microseconds delay)
{
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(delay.count()));
    return when;
}

std::uint32_t frame_bytes(DWORD frames) { return static_cast<std::uint32_t>(frames * sizeof(float)); }

struct Expiry {
    pa_threaded_mainloop* loop;
    bool expired;
};

void on_expiry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* expiry)
{
    auto* e = static_cast<Expiry*>(expiry);
    e->expired = true;
    pa_threaded_mainloop_signal(e->loop, 0);
}

void on_done(pa_stream*, int, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); }

} // namespace

template <class Done>
void PulseOutput::wait_locked(Done done, std::chrono::milliseconds timeout)
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    Expiry expiry{loop_, false};
    const timeval when = after(timeout);
    pa_time_event* timer = api->time_new(api, &when, &on_expiry, &expiry);
    if (!timer)
        return;
    while (!done() && !expiry.expired)
        pa_threaded_mainloop_wait(loop_);
    api->time_free(timer);
}

std::unique_ptr<Output> PulseOutput::open_default()
{
    std::unique_ptr<PulseOutput> output(new (std::nothrow) PulseOutput);
    if (!output)
        return nullptr;
    output->loop_ = pa_threaded_mainloop_new();
    if (!output->loop_)
        return nullptr;
    if (pa_threaded_mainloop_start(output->loop_) < 0) {
        pa_threaded_mainloop_free(output->loop_);
        output->loop_ = nullptr;
        return nullptr;
    }
    pa_threaded_mainloop_lock(output->loop_);
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(output->loop_);
    output->retry_ = api->time_new(api, nullptr, &PulseOutput::on_retry, output.get());
    const bool connected = output->retry_ && output->connect_locked(true);
    pa_threaded_mainloop_unlock(output->loop_);
    if (!connected)
        return nullptr;
    return output;
}

PulseOutput::~PulseOutput()
{
    if (!loop_)
        return;
    pa_threaded_mainloop_lock(loop_);
    for (auto& voice : voices_)
        drop_stream_locked(*voice);
    drop_context_locked();
    if (retry_) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->time_free(retry_);
        retry_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

PulseOutput::Voice* PulseOutput::find_locked(SoundBuffer* buffer)
{
    for (auto& voice : voices_)
        if (voice->buffer == buffer)
            return voice.get();
    return nullptr;
}

bool PulseOutput::context_ready_locked() const
{
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY;
}

bool PulseOutput::connect_locked(bool wait)
{
    drop_context_locked();
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    // The application's name; the stream gets the same one.
    context_ = pa_context_new(api, "Humbird");
    if (!context_)
        return false;
    pa_context_set_state_callback(context_, &PulseOutput::on_context_state, this);
    connect_started_ = Clock::now();
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (wait)
        wait_for_context_locked();
    return !wait || context_ready_locked();
}

void PulseOutput::wait_for_context_locked()
{
    wait_locked(
        [this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        kAnswerTimeout);
}

void PulseOutput::drop_context_locked()
{
    for (auto& voice : voices_)
        drop_stream_locked(*voice);
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseOutput::start_stream_locked(Voice& voice)
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kOutputRate, 1};
    voice.stream = pa_stream_new(context_, "Humbird", &format, nullptr);
    if (!voice.stream)
        return;
    // Without latency adjustment the server renders tlength - 2 * minreq ahead.
    const PulseBuffering buffering = pulse_buffering();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = frame_bytes(buffering.ahead_frames + 2 * buffering.request_frames);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = frame_bytes(buffering.request_frames);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    pa_cvolume volume;
    pa_cvolume_set(&volume, 1, voice.volume);
    voice.connected_volume = voice.volume;
    // Its requests are answered from the ring as they come, the first as soon as the
    // stream is ready.
    voice.started = true;
    pa_stream_set_state_callback(voice.stream, &PulseOutput::on_stream_state, &voice);
    pa_stream_set_write_callback(voice.stream, &PulseOutput::on_write, &voice);
    if (pa_stream_connect_playback(voice.stream, nullptr, &attr, PA_STREAM_NOFLAGS, &volume, nullptr) < 0)
        drop_stream_locked(voice);
}

void PulseOutput::drop_stream_locked(Voice& voice)
{
    if (voice.poll) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->time_free(voice.poll);
        voice.poll = nullptr;
    }
    voice.started = false;
    if (!voice.stream)
        return;
    pa_stream_set_state_callback(voice.stream, nullptr, nullptr);
    pa_stream_set_write_callback(voice.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(voice.stream)))
        pa_stream_disconnect(voice.stream);
    pa_stream_unref(voice.stream);
    voice.stream = nullptr;
}

// The server is asked to stop taking from the stream, then how far it took: what it
// still held is dropped with the stream, and the cursors go back over it, so the next
// Play goes on from what was last heard.
void PulseOutput::take_back_locked(Voice& voice)
{
    pa_stream* stream = voice.stream;
    if (!voice.started || !context_ready_locked() || pa_stream_get_state(stream) != PA_STREAM_READY)
        return;
    voice.started = false;  // nothing more is written while the answer is awaited
    if (pa_operation* cork = pa_stream_cork(stream, 1, nullptr, nullptr))
        pa_operation_unref(cork);
    pa_operation* update = pa_stream_update_timing_info(stream, &on_done, loop_);
    if (!update)
        return;
    wait_locked([update] { return pa_operation_get_state(update) != PA_OPERATION_RUNNING; }, kAnswerTimeout);
    const bool answered = pa_operation_get_state(update) == PA_OPERATION_DONE;
    if (!answered)
        pa_operation_cancel(update);
    pa_operation_unref(update);
    const pa_timing_info* timing = answered ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing && !timing->write_index_corrupt && !timing->read_index_corrupt &&
        timing->write_index > timing->read_index)
        voice.buffer->take_back(static_cast<DWORD>(
            std::min<std::int64_t>((timing->write_index - timing->read_index) / sizeof(float), 0x7FFFFFFF)));
}

void PulseOutput::apply_volume_locked(Voice& voice)
{
    if (!voice.stream || !context_ready_locked() || pa_stream_get_state(voice.stream) != PA_STREAM_READY)
        return;  // a stream under way gets it once ready
    pa_cvolume volume;
    pa_cvolume_set(&volume, 1, voice.volume);
    if (pa_operation* op =
            pa_context_set_sink_input_volume(context_, pa_stream_get_index(voice.stream), &volume, nullptr, nullptr))
        pa_operation_unref(op);
    voice.connected_volume = voice.volume;
}

void PulseOutput::update_lost_locked()
{
    bool lost = false;
    const bool ready = context_ready_locked();
    for (auto& voice : voices_)
        if (voice->wants &&
            (!ready || !voice->stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(voice->stream))))
            lost = true;
    lost_.store(lost, std::memory_order_release);
    if (lost)
        arm_retry_locked();
}

void PulseOutput::arm_retry_locked()
{
    if (retry_armed_ || !retry_)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    const timeval when = after(kRetryInterval);
    api->time_restart(retry_, &when);
    retry_armed_ = true;
}

// One attempt to play again what wants to play: a new connection unless one is ready or
// still being made, otherwise new streams in place of failed ones.
void PulseOutput::retry_locked()
{
    next_attempt_ = Clock::now() + kRetryInterval;
    bool wanted = false;
    for (auto& voice : voices_)
        wanted = wanted || voice->wants;
    if (!wanted)
        return;
    if (context_ready_locked()) {
        for (auto& voice : voices_)
            if (voice->wants && (!voice->stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(voice->stream)))) {
                drop_stream_locked(*voice);
                start_stream_locked(*voice);
            }
    } else {
        const bool connecting = context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) &&
                                Clock::now() - connect_started_ < kAnswerTimeout;
        if (!connecting)
            connect_locked(false);
    }
    update_lost_locked();
}

void PulseOutput::on_retry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    output->retry_armed_ = false;
    output->retry_locked();
}

void PulseOutput::on_context_state(pa_context* context, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (context == output->context_ && pa_context_get_state(context) == PA_CONTEXT_READY)
        for (auto& voice : output->voices_)
            if (voice->wants && !voice->stream)
                output->start_stream_locked(*voice);
    output->update_lost_locked();
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_stream_state(pa_stream* stream, void* v)
{
    auto& voice = *static_cast<Voice*>(v);
    PulseOutput* output = voice.output;
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        if (voice.volume != voice.connected_volume)
            output->apply_volume_locked(voice);
    }
    output->update_lost_locked();
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_poll(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* v)
{
    auto& voice = *static_cast<Voice*>(v);
    api->time_free(event);
    voice.poll = nullptr;
    if (!voice.stream || !voice.started)
        return;
    const size_t writable = pa_stream_writable_size(voice.stream);
    if (writable != static_cast<size_t>(-1) && writable > 0)
        write_locked(voice, writable);
}

void PulseOutput::on_write(pa_stream*, size_t bytes, void* v)
{
    auto& voice = *static_cast<Voice*>(v);
    if (voice.started)
        write_locked(voice, bytes);
}

// Mixes the buffer straight into blocks of the server's shared memory.
void PulseOutput::write_locked(Voice& voice, size_t bytes)
{
    if (voice.buffer->awaiting_writer()) {
        // The request stays open; asked again shortly.
        if (!voice.poll) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(voice.output->loop_);
            const timeval when = after(kWriterPoll);
            voice.poll = api->time_new(api, &when, &PulseOutput::on_poll, &voice);
        }
        return;
    }
    while (bytes >= sizeof(float)) {
        void* data = nullptr;
        size_t got = bytes;
        if (pa_stream_begin_write(voice.stream, &data, &got) < 0 || !data)
            return;
        got -= got % sizeof(float);
        if (got == 0) {
            pa_stream_cancel_write(voice.stream);
            return;
        }
        std::memset(data, 0, got);
        voice.buffer->mix(static_cast<float*>(data), static_cast<int>(got / sizeof(float)));
        if (pa_stream_write(voice.stream, data, got, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= std::min(got, bytes);
    }
}

bool PulseOutput::lost() { return lost_.load(std::memory_order_acquire); }

HRESULT PulseOutput::restore()
{
    if (!lost_.load(std::memory_order_acquire))
        return DS_OK;
    pa_threaded_mainloop_lock(loop_);
    if (Clock::now() >= next_attempt_)
        retry_locked();
    const bool lost = lost_.load(std::memory_order_relaxed);
    pa_threaded_mainloop_unlock(loop_);
    return lost ? DSERR_BUFFERLOST : DS_OK;
}

// A connection that is ready, or the answer awaited: one being made is waited for, a
// failed or missing one made anew.
void PulseOutput::reach_server_locked()
{
    if (context_ready_locked())
        return;
    if (context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        wait_for_context_locked();
    else
        connect_locked(true);
}

HRESULT PulseOutput::play(SoundBuffer* buffer, std::atomic<bool>& playing)
{
    pa_threaded_mainloop_lock(loop_);
    Voice* voice = find_locked(buffer);
    playing.store(true, std::memory_order_release);
    if (voice) {
        voice->wants = true;
        reach_server_locked();
        if (context_ready_locked() && !voice->stream)
            start_stream_locked(*voice);
    }
    update_lost_locked();
    const bool lost = !voice || lost_.load(std::memory_order_relaxed);
    pa_threaded_mainloop_unlock(loop_);
    return lost ? DSERR_BUFFERLOST : DS_OK;
}

void PulseOutput::stop(SoundBuffer* buffer, std::atomic<bool>& playing)
{
    pa_threaded_mainloop_lock(loop_);
    playing.store(false, std::memory_order_release);
    if (Voice* voice = find_locked(buffer)) {
        voice->wants = false;
        if (voice->stream)
            take_back_locked(*voice);
        drop_stream_locked(*voice);
    }
    update_lost_locked();
    pa_threaded_mainloop_unlock(loop_);
}

void PulseOutput::set_volume(SoundBuffer* buffer, float gain)
{
    pa_threaded_mainloop_lock(loop_);
    if (Voice* voice = find_locked(buffer)) {
        // Exact at full level; otherwise the server's volume whose gain is `gain`.
        voice->volume = gain >= 1.0f ? PA_VOLUME_NORM : pa_sw_volume_from_linear(gain);
        apply_volume_locked(*voice);
    }
    pa_threaded_mainloop_unlock(loop_);
}

HRESULT PulseOutput::attach(SoundBuffer* buffer)
{
    std::unique_ptr<Voice> voice(new (std::nothrow) Voice);
    if (!voice)
        return DSERR_OUTOFMEMORY;
    voice->output = this;
    voice->buffer = buffer;
    HRESULT result = DS_OK;
    pa_threaded_mainloop_lock(loop_);
    try {
        voices_.push_back(std::move(voice));
    } catch (const std::bad_alloc&) {
        result = DSERR_OUTOFMEMORY;
    }
    pa_threaded_mainloop_unlock(loop_);
    return result;
}

void PulseOutput::detach(SoundBuffer* buffer)
{
    pa_threaded_mainloop_lock(loop_);
    if (Voice* voice = find_locked(buffer))
        drop_stream_locked(*voice);
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [buffer](const std::unique_ptr<Voice>& voice) { return voice->buffer == buffer; }),
                  voices_.end());
    update_lost_locked();
    pa_threaded_mainloop_unlock(loop_);
}

} // namespace humbird::sound
