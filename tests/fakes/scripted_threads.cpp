/*
 * Replaces CreateThread and Sleep with versions that consult one mutex-guarded script before
 * forwarding to platform::threads. Tests set the script through the scripted_threads functions; a
 * thread's start goes through Run, which keeps the running count. A held Sleep and the test meet
 * on one condition variable: sleep_held tells the test it has arrived, sleep_open lets it
 * continue.
 */
#include "tests/fakes/scripted_threads.h"

#include "platform/threads/thread_start.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

struct Script {
    std::mutex mutex;
    std::condition_variable changed;
    int failures = 0;
    int creates = 0;
    bool sleep_armed = false;
    DWORD sleep_ms = 0;
    bool sleep_held = false;
    bool sleep_open = false;
    void (*sleep_hook)(DWORD) = nullptr;
    int running = 0;
};

// What a substituted thread runs: the caller's routine, counted while it runs.
struct Trampoline {
    LPTHREAD_START_ROUTINE proc;
    LPVOID parameter;
};

Script& S()
{
    static Script script;
    return script;
}

// Copies the pointer under the lock so that Sleep calls the hook with the mutex free; a hook may
// then use the scripted_threads functions without deadlock.
void (*SleepHook())(DWORD)
{
    std::lock_guard lock(S().mutex);
    return S().sleep_hook;
}

DWORD Run(LPVOID p)
{
    // The thread owns the trampoline, so it copies the contents and frees it before the routine
    // runs.
    const Trampoline t = *static_cast<Trampoline*>(p);
    delete static_cast<Trampoline*>(p);
    const DWORD code = t.proc(t.parameter);
    std::lock_guard lock(S().mutex);
    --S().running;
    return code;
}

}  // namespace

namespace scripted_threads {

int RunningThreads()
{
    std::lock_guard lock(S().mutex);
    return S().running;
}

void Reset()
{
    std::lock_guard lock(S().mutex);
    // The running count is not cleared: threads still going will each decrement it later.
    S().failures = 0;
    S().creates = 0;
    S().sleep_armed = false;
    S().sleep_hook = nullptr;
    if (S().sleep_held)
        S().sleep_open = true;
    S().changed.notify_all();
}

void FailCreate(int times)
{
    std::lock_guard lock(S().mutex);
    S().failures = times;
}

int CreateCalls()
{
    std::lock_guard lock(S().mutex);
    return S().creates;
}

void HoldSleep(DWORD ms)
{
    std::lock_guard lock(S().mutex);
    S().sleep_armed = true;
    S().sleep_ms = ms;
    S().sleep_open = false;
}

bool AwaitSleepHeld(int timeoutMs)
{
    std::unique_lock lock(S().mutex);
    return S().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return S().sleep_held; });
}

void LetSleepGo()
{
    std::lock_guard lock(S().mutex);
    S().sleep_armed = false;
    if (S().sleep_held)
        S().sleep_open = true;
    S().changed.notify_all();
}

void OnSleep(void (*hook)(DWORD ms))
{
    std::lock_guard lock(S().mutex);
    S().sleep_hook = hook;
}

}  // namespace scripted_threads

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, DWORD* lpThreadId)
{
    {
        std::lock_guard lock(S().mutex);
        ++S().creates;
        if (S().failures != 0) {
            // A negative count is never decremented, so it fails every call until changed; with 2,
            // two calls fail and the third proceeds.
            if (S().failures > 0)
                --S().failures;
            return nullptr;
        }
    }
    if (dwCreationFlags != 0 || lpStartAddress == nullptr)
        return nullptr;
    auto* trampoline = new Trampoline{lpStartAddress, lpParameter};
    {
        std::lock_guard lock(S().mutex);
        // Counted before the start, since a short routine could finish and decrement before Start
        // returns.
        ++S().running;
    }
    HANDLE handle = platform::threads::Start(Run, trampoline, lpThreadId);
    if (handle == nullptr) {
        // Run never took the trampoline, so it is freed and the count undone here.
        delete trampoline;
        std::lock_guard lock(S().mutex);
        --S().running;
    }
    return handle;
}

void Sleep(DWORD dwMilliseconds)
{
    if (void (*hook)(DWORD) = SleepHook())
        hook(dwMilliseconds);
    {
        std::unique_lock lock(S().mutex);
        if (S().sleep_armed && S().sleep_ms == dwMilliseconds) {
            // Disarmed on arrival, so only one Sleep is caught per HoldSleep.
            S().sleep_armed = false;
            S().sleep_held = true;
            S().changed.notify_all();
            S().changed.wait(lock, [] { return S().sleep_open; });
            S().sleep_held = false;
            S().sleep_open = false;
        }
    }
    platform::threads::Pause(dwMilliseconds);
}
