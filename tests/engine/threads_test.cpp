// The threads stand-in: a created thread runs its routine with its argument, a wait
// tells an ended thread from a running one, a closed handle leaves its thread running.
#include "platform/threads/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// A gate the thread waits at until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool passed = false;
};

DWORD PassGate(LPVOID p)
{
    Gate& gate = *static_cast<Gate*>(p);
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return gate.open; });
    gate.passed = true;
    gate.changed.notify_all();
    return 0;
}

void Open(Gate& gate)
{
    std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
}

TEST(Threads, AThreadRunsItsRoutineAndAWaitSeesItEnd)
{
    Gate gate;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, PassGate, &gate, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h, 20), WAIT_TIMEOUT);
    Open(gate);
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);  // stays ended
    {
        std::lock_guard lock(gate.mutex);
        EXPECT_TRUE(gate.passed);
    }
    EXPECT_EQ(CloseHandle(h), TRUE);
}

TEST(Threads, AThreadWhoseHandleIsClosedRunsOn)
{
    static Gate gate;  // outlives the detached thread
    HANDLE h = CreateThread(nullptr, 0, PassGate, &gate, 0, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CloseHandle(h), TRUE);
    Open(gate);
    std::unique_lock lock(gate.mutex);
    gate.changed.wait(lock, [&] { return gate.passed; });
    EXPECT_TRUE(gate.passed);
}

TEST(Threads, WhatCannotBeDoneGivesNoHandle)
{
    Gate gate;
    EXPECT_EQ(CreateThread(nullptr, 0, PassGate, &gate, 4 /* suspended */, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, &gate, 0, nullptr), nullptr);
    EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_FAILED);
    EXPECT_EQ(CloseHandle(nullptr), FALSE);
}

TEST(Threads, SleepPausesAtLeastAsLongAsAsked)
{
    const auto start = std::chrono::steady_clock::now();
    Sleep(15);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

}  // namespace
