// The PipeWire output: a connection of its own to the PipeWire daemon in its native
// protocol, and one playback stream, float mono at kOutputRate, whose process callback
// mixes every attached buffer that plays or fades out. The stream is pulled: the graph
// asks for one cycle (pipewire_tuning.h) at a time and the callback mixes it then, so
// a Stop's fade-out and a level's glide are in the very next cycle, with nothing to
// rewind. A cycle the data thread was late for is not lost: its frames are heard a
// cycle late (cycle_repeat.h).
//
// The stream carries the program's identity (stream_identity.h) and is connected with
// no target: the session manager routes it to the default sink and moves it when the
// default changes. It is made inactive (no cycles) when the first buffer is attached,
// so that a Play finds it linked to its sink and only makes it active; it goes
// inactive again kLinger after the last Stop.
//
// The daemon or the stream gone while a buffer wants the output makes the buffers lost
// (their lost event); a timer on the loop then makes a new connection and stream every
// kRetryInterval while a buffer wants it, with no call from anyone, and a new stream
// reports them restored once the daemon has made its node, before its first cycle.
//
// Threads: Output's calls on any thread, serialised by the loop's lock (held briefly;
// nothing waits for the daemon with it held, but open_default's first answer). The
// loop's thread runs every event; the process callback runs on the data thread with
// real-time processing and takes only the mixing lock, held elsewhere just long enough
// to read or change the list of buffers, and priority-inheriting, so that a holder the
// machine preempts keeps it waiting no longer; it wakes no one. stop() takes the loop's
// lock only to set timers.
#pragma once

#include "platform/base/types.h"
#include "platform/sound/inheriting_mutex.h"
#include "platform/sound/pipewire/cycle_repeat.h"
#include "platform/sound/output.h"

#include <pipewire/pipewire.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform::sound {

class PipeWireOutput final : public Output {
public:
    // How long open_default waits for the daemon's first answer.
    static constexpr std::chrono::milliseconds kAnswerTimeout{500};
    // How much longer than four cycles a fade-out may wait to be mixed before it is cut
    // (Stop itself returns at once).
    static constexpr std::chrono::milliseconds kFadeOutWait{50};
    // How long the stream stays active after the last Stop: its fade-out drains
    // meanwhile.
    static constexpr std::chrono::milliseconds kLinger{500};
    // Cycles after a Stop's before its fade-out has left the stream (destruction waits).
    static constexpr std::uint64_t kDrainCycles = 2;

    // Connected to the PipeWire daemon, which answered within kAnswerTimeout and has an
    // audio sink, idle; null otherwise. Quick and silent, and never starts a daemon.
    // The row "pipewire" of the output table.
    static std::unique_ptr<Output> open_default();
    ~PipeWireOutput() override;
    PipeWireOutput(const PipeWireOutput&) = delete;
    PipeWireOutput& operator=(const PipeWireOutput&) = delete;

    // Nothing to do at once: the loop's timer tries every kRetryInterval by itself.
    void restore() override;
    // Makes the stream unless it exists; when the daemon is away, the buffer is lost
    // and the timer tries again.
    HRESULT start(SoundBuffer* buffer) override;
    // Nothing to rewind: the next cycle mixes at the new level.
    void rewind(SoundBuffer* buffer) override;
    // Returns at once: the next cycle mixes the fade-out (true while the stream runs);
    // one not mixed within four cycles and kFadeOutWait is cut. The stream drains it and
    // goes kLinger after the last Stop.
    bool stop(SoundBuffer* buffer, bool fade_out) override;
    HRESULT attach(SoundBuffer* buffer) override;
    // Waits for the buffer's fade-out, if it is still to be mixed, up to its deadline.
    void detach(SoundBuffer* buffer) override;

private:
    using Clock = std::chrono::steady_clock;
    PipeWireOutput() = default;

    // Under the loop's lock.
    bool connect_locked();
    void disconnect_locked();
    bool make_stream_locked(bool active);
    void drop_stream_locked();
    void arm_locked(spa_source* timer, std::chrono::nanoseconds first, std::chrono::nanoseconds interval);
    void retry_locked(std::chrono::nanoseconds first);
    void gone_locked();
    bool wanted();
    // Waits, polling, until done() holds under the mixing lock or the deadline passes.
    template <typename Done>
    void wait_mixed(Done done);
    void on_timer();
    void on_cut();

    static void on_core_error(void* self, uint32_t id, int seq, int res, const char* message);
    static void on_core_done(void* self, uint32_t id, int seq);
    static void on_global(void* self, uint32_t id, uint32_t permissions, const char* type, uint32_t version,
                          const struct spa_dict* props);
    static void on_state_changed(void* self, enum pw_stream_state old, enum pw_stream_state state,
                                 const char* error);
    static void on_process(void* self);
    static void on_timer(void* self, uint64_t expirations);
    static void on_cut(void* self, uint64_t expirations);
    static const pw_core_events* core_events();
    static const pw_registry_events* registry_events();
    static const pw_stream_events* stream_events();

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;  // null while away
    spa_hook core_listener_{};
    bool core_dead_ = false;  // the daemon hung up: the connection goes at the next timer
    int sync_seq_ = -1;       // open_default's round trip
    bool synced_ = false;
    bool sink_seen_ = false;
    pw_stream* stream_ = nullptr;
    spa_hook stream_listener_{};
    bool stream_dead_ = false;  // failed on the daemon's side: made anew
    bool active_ = false;       // scheduled by the graph: cycles come once it is linked
    spa_source* timer_ = nullptr;  // remakes what went away, ends the stream after kLinger
    spa_source* cut_timer_ = nullptr;  // a Stop's deadline for its fade-out
    bool retrying_ = false;
    bool ending_ = false;

    std::atomic<bool> streaming_{false};  // linked and running: cycles come

    InheritingMutex mix_;  // the buffer list and what follows; the callback holds it for one pass
    std::vector<SoundBuffer*> buffers_;
    std::uint64_t cycles_ = 0;         // passes of the callback
    bool stopping_ = false;            // a Stop's fade-out is to be mixed
    std::uint64_t stopped_at_ = 0;     // cycles_ at the last Stop
    Clock::time_point cut_at_{};       // a fade-out not mixed by then is cut
    CycleRepeat repeat_;               // the data thread's own: a cycle's second call
};

} // namespace platform::sound
