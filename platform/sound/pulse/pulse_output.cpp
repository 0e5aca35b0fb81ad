#include "platform/sound/pulse/pulse_output.h"

#include "platform/sound/pulse/edge_placement.h"
#include "platform/sound/pulse/pulse_tuning.h"
#include "platform/sound/sound_buffer.h"
#include "platform/sound/sound_service.h"
#include "platform/sound/stream_identity.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace platform::sound {

struct PulseOutput::Voice {
    PulseOutput* output = nullptr;
    SoundBuffer* buffer = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* poll = nullptr;   // asks again for a buffer that waits for its writer
    bool asking = false;             // the server's indices are asked: nothing is written meanwhile
    size_t deferred = 0;             // bytes the server asked for meanwhile, answered after the rewind
    DWORD slack = 0;                 // frames the stream may hold unplayed
};

// A stopped stream draining its fade-out, dropped by its timer; it outlives its buffer
// when that was released while playing.
struct PulseOutput::Drain {
    PulseOutput* output = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* timer = nullptr;
    Drain* next = nullptr;
};

namespace {

using Clock = std::chrono::steady_clock;

// The loop's lock for a scope: every call on the output, and nothing of libpulse's own
// callbacks, which run with it held.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

timeval after(std::chrono::microseconds delay)
{
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(delay.count()));
    return when;
}

std::uint32_t frame_bytes(DWORD frames) { return static_cast<std::uint32_t>(frames * sizeof(float)); }

// The client's properties, and the stream's as well: the name, id and icon the desktop
// mixer shows and keys stored volumes by, the stream's name and role. Null when
// libpulse has no memory.
pa_proplist* identity_properties(bool stream)
{
    pa_proplist* properties = pa_proplist_new();
    if (!properties)
        return nullptr;
    const StreamIdentity identity = stream_identity();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, identity.application_name);
    if (*identity.application_id)
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, identity.application_id);
    if (*identity.icon_name)
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, identity.icon_name);
    if (stream) {
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, identity.media_name);
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, kMediaRole);
    }
    return properties;
}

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
    bool connected = false;
    {
        LoopLock lock(output->loop_);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(output->loop_);
        output->retry_ = api->time_new(api, nullptr, &PulseOutput::on_retry, output.get());
        connected = output->retry_ && output->connect_locked(true);
    }
    if (!connected)
        return nullptr;
    return output;
}

PulseOutput::~PulseOutput()
{
    if (!loop_)
        return;
    {
        LoopLock lock(loop_);
        // Streams still draining their fade-out are heard out (a Close while playing).
        wait_locked([this] { return drains_ == nullptr; }, kDrainTime + std::chrono::milliseconds(50));
        drop_context_locked();
        if (retry_) {
            pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
            api->time_free(retry_);
            retry_ = nullptr;
        }
    }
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
    pa_proplist* properties = identity_properties(false);
    if (!properties)
        return false;
    context_ = pa_context_new_with_proplist(api, stream_identity().application_name, properties);
    pa_proplist_free(properties);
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
    while (drains_)
        drop_drain_locked(drains_);
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

// A new stream takes the buffer's sound from a fade-in (its restored event).
// The server's stream volume is left alone: the buffer applies its own level, and the stream's volume is the
// person's (the desktop mixer's slider for the program).
void PulseOutput::start_stream_locked(Voice& voice)
{
    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kOutputRate, 1};
    pa_proplist* properties = identity_properties(true);
    if (!properties)
        return;
    voice.stream = pa_stream_new_with_proplist(context_, stream_identity().media_name, &format, nullptr, properties);
    pa_proplist_free(properties);
    if (!voice.stream)
        return;
    // Without latency adjustment the server renders tlength - 2 * minreq ahead.
    const PulseBuffering buffering = pulse_buffering();
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = frame_bytes(buffering.latency_frames + 2 * buffering.request_frames);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = frame_bytes(buffering.request_frames);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    voice.slack = buffering.latency_frames + 2 * buffering.request_frames;
    // Its requests are answered from the ring as they come, the first as soon as the
    // stream is ready.
    voice.asking = false;
    voice.deferred = 0;
    voice.buffer->output_restored();
    pa_stream_set_state_callback(voice.stream, &PulseOutput::on_stream_state, &voice);
    pa_stream_set_write_callback(voice.stream, &PulseOutput::on_write, &voice);
    if (pa_stream_connect_playback(voice.stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
        drop_stream_locked(voice);
}

void PulseOutput::drop_stream_locked(Voice& voice)
{
    if (voice.poll) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->time_free(voice.poll);
        voice.poll = nullptr;
    }
    if (!voice.stream)
        return;
    pa_stream_set_state_callback(voice.stream, nullptr, nullptr);
    pa_stream_set_write_callback(voice.stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(voice.stream)))
        pa_stream_disconnect(voice.stream);
    pa_stream_unref(voice.stream);
    voice.stream = nullptr;
}

// The stream plays out what it was given, its fade-out, and goes kDrainTime later;
// without the memory to keep it, it goes now.
void PulseOutput::drain_locked(Voice& voice)
{
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    auto* drain = new (std::nothrow) Drain;
    const timeval when = after(kDrainTime);
    if (drain)
        drain->timer = api->time_new(api, &when, &PulseOutput::on_drained, drain);
    if (!drain || !drain->timer) {
        delete drain;
        drop_stream_locked(voice);
        return;
    }
    if (voice.poll) {
        api->time_free(voice.poll);
        voice.poll = nullptr;
    }
    pa_stream_set_state_callback(voice.stream, nullptr, nullptr);
    pa_stream_set_write_callback(voice.stream, nullptr, nullptr);
    drain->output = this;
    drain->stream = voice.stream;
    drain->next = drains_;
    drains_ = drain;
    voice.stream = nullptr;
}

void PulseOutput::drop_drain_locked(Drain* drain)
{
    for (Drain** link = &drains_; *link; link = &(*link)->next)
        if (*link == drain) {
            *link = drain->next;
            break;
        }
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    api->time_free(drain->timer);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(drain->stream)))
        pa_stream_disconnect(drain->stream);
    pa_stream_unref(drain->stream);
    delete drain;
}

void PulseOutput::on_drained(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* d)
{
    auto* drain = static_cast<Drain*>(d);
    PulseOutput* output = drain->output;
    output->drop_drain_locked(drain);
    pa_threaded_mainloop_signal(output->loop_, 0);
}

// The server's read and write index of the stream, in bytes from its start, asked with
// the lock released meanwhile (nothing is written to it then), and how long the answer
// took; false when it does not answer within kAnswerTimeout or the stream was replaced
// meanwhile.
bool PulseOutput::indices_locked(Voice& voice, Indices* indices)
{
    pa_stream* stream = voice.stream;
    const Clock::time_point asked = Clock::now();
    pa_operation* update = pa_stream_update_timing_info(stream, &on_done, loop_);
    if (!update)
        return false;
    voice.asking = true;
    wait_locked([update] { return pa_operation_get_state(update) != PA_OPERATION_RUNNING; }, kAnswerTimeout);
    const bool answered = pa_operation_get_state(update) == PA_OPERATION_DONE;
    if (!answered)
        pa_operation_cancel(update);
    pa_operation_unref(update);
    if (voice.stream != stream)
        return false;
    voice.asking = false;
    const pa_timing_info* timing = answered ? pa_stream_get_timing_info(stream) : nullptr;
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return false;
    indices->read = timing->read_index;
    indices->write = timing->write_index;
    indices->took = Clock::now() - asked;
    indices->sink_ahead = std::chrono::microseconds(timing->sink_usec);
    return true;
}

// What the server still holds unplayed of the stream is mixed again from the ring and
// written over it in place, at the stream's own byte index (a rewind), so that the
// buffer's new level, or its fade-out, replaces it. What the server takes meanwhile is
// dropped from the new data by the server itself, so the tone runs on seamlessly; the
// edge starts past all the sink may have mixed by the time the data arrives
// (edge_placement.h). A stream that holds nothing (an underrun) gets its fade-out where
// its sound ended. False when nothing was written.
bool PulseOutput::remix_locked(Voice& voice, bool fade_out)
{
    if (!voice.stream || !context_ready_locked() ||
        pa_stream_get_state(voice.stream) != PA_STREAM_READY)
        return false;
    Indices at_answer;
    const bool written = indices_locked(voice, &at_answer) && rewrite_locked(voice, at_answer, fade_out);
    // A request the server made while its indices were asked was held back, so that they
    // stay true: answered now, after what was rewritten, as it would have been before
    // it. Left for the server's next request, 100 ms on, it would cut the stream's margin
    // from 125 ms to the 25 ms of latency, and a late answer then underruns: a hole.
    const size_t deferred = std::exchange(voice.deferred, 0);
    if (!fade_out && voice.stream && deferred >= sizeof(float))
        write_locked(voice, deferred);
    return written;
}

// The rewind proper, from the server's indices.
bool PulseOutput::rewrite_locked(Voice& voice, const Indices& at_answer, bool fade_out)
{
    const std::int64_t read = at_answer.read, write = at_answer.write;
    const std::int64_t beyond = edge_hold_frames({std::chrono::duration_cast<std::chrono::microseconds>(at_answer.took),
                                                  at_answer.sink_ahead},
                                                 kOutputRate);
    const DWORD hold = static_cast<DWORD>(std::min<std::int64_t>(beyond, voice.slack / 2));
    const std::int64_t unplayed = std::max<std::int64_t>(write - read, 0) / static_cast<std::int64_t>(sizeof(float));
    const DWORD back = voice.buffer->rewind(static_cast<DWORD>(std::min<std::int64_t>(unplayed, voice.slack)), hold);
    // A fade-out may reach past what was held; the rest of what was held becomes silence.
    const DWORD frames = fade_out ? std::max<DWORD>(back, hold + Level::kRampFrames) : back;
    const std::int64_t at = std::max(write - std::int64_t{back} * static_cast<std::int64_t>(sizeof(float)), read);
    return frames > 0 && write_frames_locked(voice, frames * sizeof(float), at, PA_SEEK_ABSOLUTE);
}

// A buffer that wants the output and has no good stream on a ready connection is told
// it is lost, and the retry timer runs. True when any is.
bool PulseOutput::update_lost_locked()
{
    bool lost = false;
    const bool ready = context_ready_locked();
    for (auto& voice : voices_)
        if (voice->buffer->wants_output() &&
            (!ready || !voice->stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(voice->stream)))) {
            voice->buffer->output_lost();
            lost = true;
        }
    if (lost)
        arm_retry_locked();
    return lost;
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
        wanted = wanted || voice->buffer->wants_output();
    if (!wanted)
        return;
    if (context_ready_locked()) {
        for (auto& voice : voices_)
            if (voice->buffer->wants_output() && (!voice->stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(voice->stream)))) {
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
            if (voice->buffer->wants_output() && !voice->stream)
                output->start_stream_locked(*voice);
    output->update_lost_locked();
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_stream_state(pa_stream* stream, void* v)
{
    auto& voice = *static_cast<Voice*>(v);
    PulseOutput* output = voice.output;
    (void)stream;
    output->update_lost_locked();
    pa_threaded_mainloop_signal(output->loop_, 0);
}

void PulseOutput::on_poll(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* v)
{
    auto& voice = *static_cast<Voice*>(v);
    api->time_free(event);
    voice.poll = nullptr;
    if (!voice.stream)
        return;
    const size_t writable = pa_stream_writable_size(voice.stream);
    if (writable == static_cast<size_t>(-1) || writable == 0)
        return;
    if (voice.asking)
        voice.deferred = std::max(voice.deferred, writable);
    else
        write_locked(voice, writable);
}

void PulseOutput::on_write(pa_stream*, size_t bytes, void* v)
{
    auto& voice = *static_cast<Voice*>(v);
    // libpulse asks for all it is owed: the latest request holds any earlier one.
    if (voice.asking)
        voice.deferred = bytes;
    else
        write_locked(voice, bytes);
}

// Answers a request: mixes the buffer straight into blocks of the server's shared
// memory, unless it still waits for its writer.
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
    write_frames_locked(voice, bytes, 0, PA_SEEK_RELATIVE);
}

// Mixes `bytes` of the buffer into blocks of the server's memory and writes them, the
// first block at `offset` as `seek` says, the others after it. False when a block could
// not be had or written.
bool PulseOutput::write_frames_locked(Voice& voice, size_t bytes, std::int64_t offset, pa_seek_mode_t seek)
{
    while (bytes >= sizeof(float)) {
        void* data = nullptr;
        size_t got = bytes;
        if (pa_stream_begin_write(voice.stream, &data, &got) < 0 || !data)
            return false;
        got -= got % sizeof(float);
        if (got == 0) {
            pa_stream_cancel_write(voice.stream);
            return false;
        }
        std::memset(data, 0, got);
        const auto frames = static_cast<int>(got / sizeof(float));
        voice.buffer->mix(static_cast<float*>(data), frames, voice.slack);
        if (pa_stream_write(voice.stream, data, got, nullptr, offset, seek) < 0)
            return false;
        offset = 0;
        seek = PA_SEEK_RELATIVE;
        bytes -= std::min(got, bytes);
    }
    return true;
}

// The loop's lock is held only briefly: a start or stop waiting for the server has it
// released.
void PulseOutput::restore()
{
    LoopLock lock(loop_);
    if (Clock::now() >= next_attempt_)
        retry_locked();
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

HRESULT PulseOutput::start(SoundBuffer* buffer)
{
    LoopLock lock(loop_);
    Voice* voice = find_locked(buffer);
    if (voice) {
        reach_server_locked();
        if (context_ready_locked() && !voice->stream)
            start_stream_locked(*voice);
    }
    return update_lost_locked() || !voice ? DSERR_BUFFERLOST : DS_OK;
}

// The fade-out replaces what the server holds, mixed before this returns; the stream
// drains it and goes. Where it cannot (no answer, no stream under way) the stream goes
// at once.
bool PulseOutput::stop(SoundBuffer* buffer, bool fade_out)
{
    LoopLock lock(loop_);
    bool taken = false;
    if (Voice* voice = find_locked(buffer)) {
        taken = fade_out && remix_locked(*voice, true);
        if (taken)
            drain_locked(*voice);
        drop_stream_locked(*voice);
    }
    update_lost_locked();
    return taken;
}

void PulseOutput::rewind(SoundBuffer* buffer)
{
    LoopLock lock(loop_);
    if (Voice* voice = find_locked(buffer))
        remix_locked(*voice, false);
}

HRESULT PulseOutput::attach(SoundBuffer* buffer)
{
    std::unique_ptr<Voice> voice(new (std::nothrow) Voice);
    if (!voice)
        return DSERR_OUTOFMEMORY;
    voice->output = this;
    voice->buffer = buffer;
    LoopLock lock(loop_);
    try {
        voices_.push_back(std::move(voice));
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

void PulseOutput::detach(SoundBuffer* buffer)
{
    LoopLock lock(loop_);
    if (Voice* voice = find_locked(buffer))
        drop_stream_locked(*voice);
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                                 [buffer](const std::unique_ptr<Voice>& voice) { return voice->buffer == buffer; }),
                  voices_.end());
    update_lost_locked();
}

} // namespace platform::sound
