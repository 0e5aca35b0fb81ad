// Threads on std::thread. A handle owns the std::thread and shares the thread's end
// state with it, so a thread whose handle was closed early runs on, detached, and
// still has somewhere to record its end.
#include "platform/threads/thread_start.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct EndState {
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;
};

struct ThreadObject {
    std::shared_ptr<EndState> end;
    std::thread thread;
};

std::atomic<DWORD> next_id{1};

}  // namespace

namespace platform::threads {

HANDLE Start(LPTHREAD_START_ROUTINE proc, LPVOID parameter, DWORD* id) noexcept
{
    if (proc == nullptr)
        return nullptr;
    try {
        auto object = std::make_unique<ThreadObject>();
        object->end = std::make_shared<EndState>();
        object->thread = std::thread([proc, parameter, end = object->end] {
            proc(parameter);
            std::lock_guard lock(end->mutex);
            end->ended = true;
            end->ended_signal.notify_all();
        });
        if (id != nullptr)
            *id = next_id.fetch_add(1, std::memory_order_relaxed);
        return object.release();
    } catch (...) {
        // std::system_error from the thread, or std::bad_alloc: nothing runs.
        return nullptr;
    }
}

void Pause(DWORD ms) noexcept
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform::threads

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    if (hHandle == nullptr)
        return WAIT_FAILED;
    auto* object = static_cast<ThreadObject*>(hHandle);
    EndState& end = *object->end;
    std::unique_lock lock(end.mutex);
    if (dwMilliseconds == INFINITE) {
        end.ended_signal.wait(lock, [&] { return end.ended; });
        return WAIT_OBJECT_0;
    }
    const bool ended =
        end.ended_signal.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), [&] { return end.ended; });
    return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL CloseHandle(HANDLE hObject)
{
    if (hObject == nullptr)
        return FALSE;
    auto* object = static_cast<ThreadObject*>(hObject);
    bool ended;
    {
        std::lock_guard lock(object->end->mutex);
        ended = object->end->ended;
    }
    // An ended thread is only returning from its function: joining it is brief.
    if (ended)
        object->thread.join();
    else
        object->thread.detach();
    delete object;
    return TRUE;
}
