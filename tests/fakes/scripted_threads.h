// Link-time substitutes for CreateThread and Sleep, for tests: a test binary that links
// scripted_threads gets these two in place of the stand-in's, everything else of
// platform/threads unchanged. Unscripted, both forward to the stand-in.
//
// Threads: every function may be called from any thread; one mutex guards the script.
#pragma once

#include "platform/threads/threads.h"

namespace scripted_threads {

inline constexpr int kForGood = -1;

// Forgets the script: creation works, no Sleep is held (a held one is let go).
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

}  // namespace scripted_threads
