// Link-time substitutes for CreateThread and Sleep, for tests: a test binary that links
// scripted_threads gets these two in place of the stand-in's, everything else of
// platform/threads unchanged. Unscripted, both forward to the stand-in.
//
// Threads: every function may be called from any thread; one mutex guards the script.
#pragma once

#include "platform/threads/threads.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace scripted_threads {

inline constexpr int kForGood = -1;

// Forgets the script: creation works, no Sleep is held (a held one is let go), no hook.
void Reset();

// The next `times` CreateThread calls (kForGood: all until Reset) create nothing and
// return null.
void FailCreate(int times = 1);
int CreateCalls();  // CreateThread calls since Reset, failed ones included
// Threads made through this CreateThread whose start routine has not yet returned.
// A routine returns before its thread counts as ended, so after a wait for the end of
// every such thread this is 0.
int RunningThreads();

// Latch: the next Sleep of exactly ms milliseconds waits at its start until LetSleepGo,
// then sleeps as asked.
void HoldSleep(DWORD ms);
bool AwaitSleepHeld(int timeoutMs = 10000);  // false when the time ran out
void LetSleepGo();

// Every Sleep first calls hook with the milliseconds asked, on the sleeping thread (null:
// none). A test that moves the play cursor there plays sound at the pace of the sleeps.
void OnSleep(void (*hook)(DWORD ms));

// The most threads of RunningThreads() alive at once while it exists, sampled on a
// thread of its own every `every`.
class MaxRunningWatch {
public:
    explicit MaxRunningWatch(std::chrono::microseconds every = std::chrono::microseconds(50))
        : m_thread([this, every] {
              while (!m_bStop.load(std::memory_order_relaxed)) {
                  Note(RunningThreads());
                  std::this_thread::sleep_for(every);
              }
          })
    {
    }
    ~MaxRunningWatch()
    {
        m_bStop = true;
        m_thread.join();
    }
    MaxRunningWatch(const MaxRunningWatch&) = delete;
    MaxRunningWatch& operator=(const MaxRunningWatch&) = delete;

    void Note(int n)
    {
        int seen = m_nMax.load();
        while (n > seen && !m_nMax.compare_exchange_weak(seen, n)) {
        }
    }
    int Max() const { return m_nMax.load(); }

private:
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nMax{0};
    std::thread m_thread;
};

}  // namespace scripted_threads
