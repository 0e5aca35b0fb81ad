// The application tests' main: the toolkit offscreen, and a global operator new that a
// test can make fail once for a tone player's allocation.
#include "tests/app/app_fixture.h"

#include "platform/framework/testing.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_bFailPlayer{false};
std::atomic<int> g_nPlayerFailures{0};
std::thread::id g_uiThread;

}  // namespace

void FailNextPlayerAllocation()
{
    g_bFailPlayer.store(true);
}

int PlayerAllocationsFailed()
{
    return g_nPlayerFailures.load();
}

std::thread::id UiThread()
{
    return g_uiThread;
}

void* operator new(std::size_t nSize)
{
    if (nSize == sizeof(CTonePlayer) && g_bFailPlayer.load(std::memory_order_relaxed) &&
        std::this_thread::get_id() == g_uiThread && g_bFailPlayer.exchange(false)) {
        g_nPlayerFailures.fetch_add(1);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(nSize ? nSize : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

int main(int argc, char** argv)
{
    g_uiThread = std::this_thread::get_id();
    AfxTestInit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
