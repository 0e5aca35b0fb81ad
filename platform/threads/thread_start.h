// The stand-in's own building blocks, for its files and for link-time substitutes in
// tests (which replace CreateThread or Sleep and forward here). Not for program code.
#pragma once

#include "platform/threads/threads.h"

namespace platform::threads {

// Starts proc(parameter) on a new thread; the handle, or null when no thread could be
// made. Writes the thread's identifier to id when it is not null.
HANDLE Start(LPTHREAD_START_ROUTINE proc, LPVOID parameter, DWORD* id) noexcept;

// Pauses the calling thread for at least ms milliseconds.
void Pause(DWORD ms) noexcept;

}  // namespace platform::threads
