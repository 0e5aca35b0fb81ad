// The output's take against a writer that a busy machine preempts while it holds the
// ring: a real-time taker waits for the writer's copy only, never for the threads that
// preempted it. Needs real-time scheduling (root, or an RLIMIT_RTPRIO) and two CPUs.
//
// On one CPU the writer (ordinary priority) unlocks the whole ring again and again, and
// a real-time thread of lower priority than the taker's spins there now and then,
// starving the writer wherever it stands, often inside its copy. On another CPU the
// taker mixes one short cycle every millisecond, as a graph's data thread does.
#include "platform/sound/inheriting_mutex.h"
#include "tests/sound/manual_output.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCycleFrames = 128;  // the shortest graph cycle seen: 2.9 ms
constexpr int kBursts = 20;        // spins of the preempting thread
constexpr auto kBurst = 40ms;
// A take that waits for the preempting thread waits about a burst; the writer's copy of
// the whole ring takes well under a millisecond (0.25 ms under AddressSanitizer), and a
// loaded virtual machine has been seen to hold a real-time thread up to 6 ms besides.
constexpr auto kLongestTake = kBurst / 2;
// Above a graph's data threads (88), which other programs may run on the same CPUs.
constexpr int kTakerPriority = 90;
constexpr int kPreemptorPriority = 10;

std::vector<int> usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set))
                cpus.push_back(cpu);
    return cpus;
}

void pin(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

bool make_realtime(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

bool realtime_allowed()
{
    bool allowed = false;
    std::thread([&] { allowed = make_realtime(kPreemptorPriority); }).join();
    return allowed;
}

// Runs the scene: `hold` is the writer's one step with the lock held, `take` the
// taker's; gives the longest take.
template <typename Hold, typename Take>
Clock::duration longest_take_against_preempted_holder(int writer_cpu, int taker_cpu, Hold hold, Take take)
{
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    Clock::duration longest{};
    std::thread writer([&] {
        pin(writer_cpu);
        while (!done.load(std::memory_order_relaxed)) {
            hold();
            started.store(true, std::memory_order_relaxed);
        }
    });
    std::thread taker([&] {
        pin(taker_cpu);
        make_realtime(kTakerPriority);
        while (!started.load())
            std::this_thread::sleep_for(1ms);
        while (!done.load(std::memory_order_relaxed)) {
            const auto from = Clock::now();
            take();
            longest = std::max(longest, Clock::now() - from);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::thread preemptor([&] {
        pin(writer_cpu);
        make_realtime(kPreemptorPriority);
        while (!started.load())
            std::this_thread::sleep_for(1ms);
        for (int burst = 0; burst < kBursts; ++burst) {
            std::this_thread::sleep_for(10ms);
            const auto until = Clock::now() + kBurst;
            while (Clock::now() < until) {
            }
        }
        done.store(true);
    });
    preemptor.join();
    taker.join();
    writer.join();
    return longest;
}

class RingLock : public humbird::test::ManualBufferTest {
protected:
    void SetUp() override
    {
        const std::vector<int> cpus = usable_cpus();
        if (cpus.size() < 2)
            GTEST_SKIP() << "needs two CPUs";
        if (!realtime_allowed())
            GTEST_SKIP() << "needs real-time scheduling (SCHED_FIFO)";
        m_writer_cpu = cpus[0];
        m_taker_cpu = cpus[1];
        ManualBufferTest::SetUp();
    }
    int m_writer_cpu = 0;
    int m_taker_cpu = 0;
};

TEST_F(RingLock, ATakeWaitsForTheWritersCopyOnlyWhileABusyMachinePreemptsTheWriter)
{
    std::vector<BYTE> tone(kRing);
    for (DWORD i = 0; i < kRing; ++i)
        tone[i] = static_cast<BYTE>(i * 37);
    std::vector<float> out(kCycleFrames);
    const auto longest = longest_take_against_preempted_holder(
        m_writer_cpu, m_taker_cpu,
        [&] {
            void* p1 = nullptr;
            void* p2 = nullptr;
            DWORD n1 = 0, n2 = 0;
            ASSERT_EQ(m_buffer->Lock(0, kRing, &p1, &n1, &p2, &n2, 0), DS_OK);
            std::memcpy(p1, tone.data(), n1);
            ASSERT_EQ(m_buffer->Unlock(p1, n1, p2, n2), DS_OK);
        },
        [&] { m_buffer->mix(out.data(), kCycleFrames, kCycleFrames); });
    EXPECT_LT(longest, kLongestTake) << "a take waited "
                               << std::chrono::duration<double, std::milli>(longest).count()
                               << " ms: for the threads that preempted the writer, not for its copy";
}

// The lock itself, held for a while by a thread that the spinning one starves.
TEST_F(RingLock, TheInheritingMutexLendsItsWaitersPriorityToItsHolder)
{
    platform::sound::InheritingMutex mutex;
    const auto longest = longest_take_against_preempted_holder(
        m_writer_cpu, m_taker_cpu,
        [&] {
            std::lock_guard hold(mutex);
            const auto until = Clock::now() + 200us;
            while (Clock::now() < until) {
            }
        },
        [&] { std::lock_guard take(mutex); });
    EXPECT_LT(longest, kLongestTake);
}

} // namespace
