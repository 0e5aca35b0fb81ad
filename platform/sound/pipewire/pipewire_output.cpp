#include "platform/sound/pipewire/pipewire_output.h"

#include "platform/sound/pipewire/pipewire_tuning.h"
#include "platform/sound/sound_buffer.h"
#include "platform/sound/sound_service.h"
#include "platform/sound/stream_identity.h"

#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

#include <unistd.h>

namespace platform::sound {
namespace {

// The identity's properties, shared by the client and the stream; empty ones left out.
void put_identity(pw_properties* props)
{
    const StreamIdentity identity = stream_identity();
    pw_properties_set(props, PW_KEY_APP_NAME, identity.application_name);
    if (*identity.application_id)
        pw_properties_set(props, PW_KEY_APP_ID, identity.application_id);
    if (*identity.icon_name)
        pw_properties_set(props, PW_KEY_APP_ICON_NAME, identity.icon_name);
}

} // namespace

std::unique_ptr<Output> PipeWireOutput::open_default()
{
    pw_init(nullptr, nullptr);
    std::unique_ptr<PipeWireOutput> output(new (std::nothrow) PipeWireOutput);
    if (!output)
        return nullptr;
    // The loop's thread is the client's main thread; the graph's cycles run on the data
    // thread libpipewire makes for the stream.
    output->loop_ = pw_thread_loop_new("sound-output", nullptr);
    if (!output->loop_)
        return nullptr;
    pw_properties* context_props = pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
    output->context_ = context_props ? pw_context_new(pw_thread_loop_get_loop(output->loop_), context_props, 0) : nullptr;
    if (!output->context_ || pw_thread_loop_start(output->loop_) != 0)
        return nullptr;

    pw_thread_loop_lock(output->loop_);
    pw_loop* loop = pw_thread_loop_get_loop(output->loop_);
    output->timer_ = pw_loop_add_timer(loop, &PipeWireOutput::on_timer, output.get());
    output->cut_timer_ = pw_loop_add_timer(loop, &PipeWireOutput::on_cut, output.get());
    bool answered = false;
    if (output->timer_ && output->cut_timer_ && output->connect_locked()) {
        // One round trip: the daemon answers, and its registry has told of every audio
        // sink before the answer comes.
        pw_registry* registry = pw_core_get_registry(output->core_, PW_VERSION_REGISTRY, 0);
        spa_hook registry_listener{};
        if (registry) {
            pw_registry_add_listener(registry, &registry_listener, registry_events(), output.get());
            output->sync_seq_ = pw_core_sync(output->core_, PW_ID_CORE, 0);
            struct timespec until {};
            pw_thread_loop_get_time(output->loop_, &until,
                                    std::chrono::duration_cast<std::chrono::nanoseconds>(kAnswerTimeout).count());
            while (!output->synced_ && !output->core_dead_)
                if (pw_thread_loop_timed_wait_full(output->loop_, &until) != 0)
                    break;
            answered = output->synced_ && !output->core_dead_ && output->sink_seen_;
            spa_hook_remove(&registry_listener);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
        }
    }
    pw_thread_loop_unlock(output->loop_);
    if (!answered)
        return nullptr;  // the destructor ends the loop and the connection
    return output;
}

PipeWireOutput::~PipeWireOutput()
{
    if (!loop_)
        return;
    // A fade-out mixed a moment ago drains through the graph first.
    wait_mixed([this] { return !stopping_; });
    pw_thread_loop_lock(loop_);
    ending_ = true;
    drop_stream_locked();
    disconnect_locked();
    pw_loop* loop = pw_thread_loop_get_loop(loop_);
    if (timer_)
        pw_loop_destroy_source(loop, timer_);
    if (cut_timer_)
        pw_loop_destroy_source(loop, cut_timer_);
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    if (context_)
        pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
}

bool PipeWireOutput::connect_locked()
{
    if (core_)
        return true;
    pw_properties* props = pw_properties_new(nullptr, nullptr);
    if (!props)
        return false;
    put_identity(props);
    // Fails at once where no daemon listens: nothing is started on the way.
    core_ = pw_context_connect(context_, props, 0);
    if (!core_)
        return false;
    core_dead_ = false;
    synced_ = false;
    pw_core_add_listener(core_, &core_listener_, core_events(), this);
    return true;
}

void PipeWireOutput::disconnect_locked()
{
    if (!core_)
        return;
    drop_stream_locked();
    spa_hook_remove(&core_listener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
    core_dead_ = false;
}

bool PipeWireOutput::make_stream_locked(bool active)
{
    if (stream_) {
        if (active && !active_) {
            pw_stream_set_active(stream_, true);
            active_ = true;
        }
        return true;
    }
    if (!connect_locked())
        return false;
    const StreamIdentity identity = stream_identity();
    char latency[32];
    std::snprintf(latency, sizeof latency, "%u/%u", static_cast<unsigned>(pipewire_latency_frames()),
                  static_cast<unsigned>(kOutputRate));
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_MEDIA_ROLE, "Test", PW_KEY_NODE_LATENCY, latency, nullptr);
    if (!props)
        return false;
    put_identity(props);
    pw_properties_set(props, PW_KEY_NODE_NAME, identity.application_name);
    pw_properties_set(props, PW_KEY_NODE_DESCRIPTION, identity.application_name);
    pw_properties_set(props, PW_KEY_MEDIA_NAME, identity.media_name);
    // The client carries it too; on the node, mixers and tools find the process's streams.
    pw_properties_setf(props, PW_KEY_APP_PROCESS_ID, "%d", static_cast<int>(getpid()));
    stream_ = pw_stream_new(core_, identity.media_name, props);
    if (!stream_)
        return false;
    // Cycles only come once it is connected: nothing of an old stream's is repeated.
    repeat_.reset();
    stream_dead_ = false;
    pw_stream_add_listener(stream_, &stream_listener_, stream_events(), this);

    std::uint8_t storage[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = kOutputRate;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // No target: the session manager links it to the default sink and moves it with it.
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS |
                                                    (active ? 0 : PW_STREAM_FLAG_INACTIVE));
    active_ = active;
    if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
        drop_stream_locked();
        return false;
    }
    return true;
}

void PipeWireOutput::drop_stream_locked()
{
    if (!stream_)
        return;
    spa_hook_remove(&stream_listener_);
    // Returns once the data thread has left the process callback for good.
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    stream_dead_ = false;
    streaming_.store(false, std::memory_order_release);
}

void PipeWireOutput::arm_locked(spa_source* timer, std::chrono::nanoseconds first, std::chrono::nanoseconds interval)
{
    struct timespec value {};
    value.tv_sec = static_cast<time_t>(first.count() / 1'000'000'000);
    value.tv_nsec = static_cast<long>(first.count() % 1'000'000'000);
    struct timespec every {};
    every.tv_sec = static_cast<time_t>(interval.count() / 1'000'000'000);
    every.tv_nsec = static_cast<long>(interval.count() % 1'000'000'000);
    pw_loop_update_timer(pw_thread_loop_get_loop(loop_), timer, &value, &every, false);
}

void PipeWireOutput::retry_locked(std::chrono::nanoseconds first)
{
    retrying_ = true;
    arm_locked(timer_, first, kRetryInterval);
}

// The daemon or the stream went away: every buffer is lost, and the timer makes them
// anew at once and then every kRetryInterval.
void PipeWireOutput::gone_locked()
{
    streaming_.store(false, std::memory_order_release);
    if (ending_)
        return;
    {
        std::lock_guard lock(mix_);
        for (SoundBuffer* buffer : buffers_)
            buffer->output_lost();
    }
    retry_locked(std::chrono::nanoseconds{1});
}

// The callback wakes no one (a wake-up could make it wait for the waiter's lock): the
// waiters look again every millisecond, for a fade-out's few cycles at most.
template <typename Done>
void PipeWireOutput::wait_mixed(Done done)
{
    for (;;) {
        {
            std::lock_guard lock(mix_);
            if (done() || Clock::now() >= cut_at_)
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool PipeWireOutput::wanted()
{
    std::lock_guard lock(mix_);
    return std::any_of(buffers_.begin(), buffers_.end(), [](SoundBuffer* buffer) { return buffer->wants_output(); });
}

// Remakes what went away while a buffer wants the output, or ends the stream once none
// does (the last Stop's linger is over).
void PipeWireOutput::on_timer()
{
    if (ending_)
        return;
    if (core_dead_)
        disconnect_locked();
    if (stream_dead_)
        drop_stream_locked();
    const bool want = wanted();
    if (!want && stream_ && active_) {
        // Idle: no cycles until the next start, which needs no new stream.
        pw_stream_set_active(stream_, false);
        active_ = false;
    }
    if (!want || make_stream_locked(true)) {
        retrying_ = false;
        arm_locked(timer_, std::chrono::nanoseconds{0}, std::chrono::nanoseconds{0});
        return;
    }
    // Still away: the timer's interval brings the next attempt.
    disconnect_locked();
}

// A Stop's deadline: a fade-out not mixed by now will not be.
void PipeWireOutput::on_cut()
{
    std::lock_guard lock(mix_);
    for (SoundBuffer* buffer : buffers_)
        buffer->output_cut();
    stopping_ = false;
}

void PipeWireOutput::restore() {}

HRESULT PipeWireOutput::start(SoundBuffer* buffer)
{
    pw_thread_loop_lock(loop_);
    if (core_dead_)
        disconnect_locked();
    if (stream_dead_)
        drop_stream_locked();
    HRESULT result = DS_OK;
    if (make_stream_locked(true)) {
        // The stream outlives a Stop by kLinger: no timer ends it now.
        if (!retrying_)
            arm_locked(timer_, std::chrono::nanoseconds{0}, std::chrono::nanoseconds{0});
    } else {
        // Made by the timer once the daemon is back.
        disconnect_locked();
        buffer->output_lost();
        retry_locked(kRetryInterval);
        result = DSERR_BUFFERLOST;
    }
    pw_thread_loop_unlock(loop_);
    return result;
}

void PipeWireOutput::rewind(SoundBuffer*) {}

bool PipeWireOutput::stop(SoundBuffer*, bool fade_out)
{
    const bool taken = fade_out && streaming_.load(std::memory_order_acquire);
    // Cycles that do not come within four are not coming.
    const auto deadline =
        4 * std::chrono::microseconds(std::int64_t{pipewire_latency_frames()} * 1'000'000 / kOutputRate) +
        kFadeOutWait;
    {
        // No pass is under way while the mixing lock is held: the next one mixes the
        // fade-out.
        std::lock_guard mixing(mix_);
        stopping_ = true;
        stopped_at_ = cycles_;
        cut_at_ = Clock::now() + deadline;
    }
    pw_thread_loop_lock(loop_);
    if (!ending_) {
        arm_locked(cut_timer_, deadline, std::chrono::nanoseconds{0});
        if (!retrying_ && !wanted())
            arm_locked(timer_, kLinger, std::chrono::nanoseconds{0});
    }
    pw_thread_loop_unlock(loop_);
    return taken;
}

HRESULT PipeWireOutput::attach(SoundBuffer* buffer)
{
    {
        std::lock_guard lock(mix_);
        try {
            buffers_.push_back(buffer);
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
    }
    // The stream is made now, inactive, so that the first Play finds it linked to its
    // sink; failing here, the start makes it.
    pw_thread_loop_lock(loop_);
    if (!ending_ && !core_dead_ && !stream_dead_)
        make_stream_locked(false);
    pw_thread_loop_unlock(loop_);
    return DS_OK;
}

void PipeWireOutput::detach(SoundBuffer* buffer)
{
    // A Release while playing: its fade-out is heard before the buffer goes.
    wait_mixed([buffer] { return !buffer->fading_out(); });
    std::lock_guard lock(mix_);
    buffer->output_cut();
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
}

// Callbacks. Core, registry and stream events run on the loop's thread with its lock
// held; on_process on the data thread.

void PipeWireOutput::on_core_error(void* self, uint32_t id, int, int res, const char*)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    // The connection itself failed (the daemon hung up or died).
    if (id == PW_ID_CORE && res == -EPIPE) {
        output->core_dead_ = true;
        output->gone_locked();
        pw_thread_loop_signal(output->loop_, false);
    }
}

void PipeWireOutput::on_core_done(void* self, uint32_t id, int seq)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    if (id == PW_ID_CORE && seq == output->sync_seq_) {
        output->synced_ = true;
        pw_thread_loop_signal(output->loop_, false);
    }
}

void PipeWireOutput::on_global(void* self, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
        return;
    const char* media_class = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (media_class && std::strcmp(media_class, "Audio/Sink") == 0)
        output->sink_seen_ = true;
}

void PipeWireOutput::on_state_changed(void* self, pw_stream_state old, pw_stream_state state, const char*)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    if (old == PW_STREAM_STATE_CONNECTING && (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)) {
        // The daemon made the new stream's node: what wants it starts anew from a
        // fade-in, before its first cycle (cycles come only once it is streaming).
        std::lock_guard lock(output->mix_);
        for (SoundBuffer* buffer : output->buffers_)
            if (buffer->wants_output())
                buffer->output_restored();
    }
    switch (state) {
    case PW_STREAM_STATE_ERROR:
    case PW_STREAM_STATE_UNCONNECTED:
        // The stream is gone on the daemon's side: made anew.
        output->stream_dead_ = true;
        output->gone_locked();
        break;
    case PW_STREAM_STATE_PAUSED:
    case PW_STREAM_STATE_STREAMING:
        // Linked to a sink and running, or waiting for one.
        output->streaming_.store(state == PW_STREAM_STATE_STREAMING, std::memory_order_release);
        break;
    case PW_STREAM_STATE_CONNECTING:
        break;
    }
}

void PipeWireOutput::on_timer(void* self, uint64_t) { static_cast<PipeWireOutput*>(self)->on_timer(); }
void PipeWireOutput::on_cut(void* self, uint64_t) { static_cast<PipeWireOutput*>(self)->on_cut(); }

void PipeWireOutput::on_process(void* self)
{
    auto* output = static_cast<PipeWireOutput*>(self);
    pw_buffer* buffer = pw_stream_dequeue_buffer(output->stream_);
    if (!buffer)
        return;
    spa_buffer* block = buffer->buffer;
    spa_data& data = block->datas[0];
    if (!data.data) {
        pw_stream_queue_buffer(output->stream_, buffer);
        return;
    }
    std::uint64_t frames = data.maxsize / sizeof(float);
    if (buffer->requested != 0)
        frames = std::min<std::uint64_t>(frames, buffer->requested);
    auto* out = static_cast<float*>(data.data);
    // The graph's position, and whether this call comes after its cycle's end (both
    // clocks are CLOCK_MONOTONIC).
    pw_time time{};
    if (pw_stream_get_time_n(output->stream_, &time, sizeof time) != 0)
        time = pw_time{};
    timespec clock{};
    clock_gettime(CLOCK_MONOTONIC, &clock);
    const std::int64_t called = std::int64_t{clock.tv_sec} * 1'000'000'000 + clock.tv_nsec;
    const bool late = time.now != 0 &&
                      called - time.now > static_cast<std::int64_t>(frames * 1'000'000'000 / kOutputRate);
    if (output->repeat_.repeat(out, frames, time.ticks)) {
        // The second call of a cycle: the graph keeps this buffer or the last, so both
        // carry the same frames.
        data.chunk->offset = 0;
        data.chunk->stride = sizeof(float);
        data.chunk->size = static_cast<std::uint32_t>(frames * sizeof(float));
        pw_stream_queue_buffer(output->stream_, buffer);
        return;
    }
    std::memset(out, 0, frames * sizeof(float));
    {
        std::lock_guard lock(output->mix_);
        for (SoundBuffer* entry : output->buffers_)
            entry->mix(out, static_cast<int>(frames), static_cast<DWORD>(frames));
        ++output->cycles_;
        // The fade-out went in the first cycle after the Stop; the next has carried it
        // into the sink.
        if (output->stopping_ && output->cycles_ > output->stopped_at_ + kDrainCycles)
            output->stopping_ = false;
    }
    output->repeat_.mixed(out, frames, time.ticks, late);
    data.chunk->offset = 0;
    data.chunk->stride = sizeof(float);
    data.chunk->size = static_cast<std::uint32_t>(frames * sizeof(float));
    pw_stream_queue_buffer(output->stream_, buffer);
}

const pw_core_events* PipeWireOutput::core_events()
{
    static const pw_core_events events = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.done = &PipeWireOutput::on_core_done;
        e.error = &PipeWireOutput::on_core_error;
        return e;
    }();
    return &events;
}

const pw_registry_events* PipeWireOutput::registry_events()
{
    static const pw_registry_events events = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &PipeWireOutput::on_global;
        return e;
    }();
    return &events;
}

const pw_stream_events* PipeWireOutput::stream_events()
{
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireOutput::on_state_changed;
        e.process = &PipeWireOutput::on_process;
        return e;
    }();
    return &events;
}

} // namespace platform::sound
