// Threads: create, pause, wait for the end of, and give back a thread.
//
// A thread handle is owned by whoever created the thread and is given back once with
// CloseHandle, after which it must not be used. CloseHandle does not end the thread;
// a thread still running when its handle is closed runs on, detached.
// Every call here may come from any thread.
#pragma once

#include "platform/base/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID lpThreadParameter);

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Starts a thread at once running lpStartAddress(lpParameter). Security attributes,
// stack size and creation flags other than 0 are not supported here: attributes are
// ignored, the stack is the default one and flags must be 0. Returns the thread's
// handle, or null when the thread could not be created (nothing then runs). Writes the
// thread's identifier to lpThreadId when it is not null.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, std::size_t dwStackSize,
                    LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                    DWORD* lpThreadId);

// Pauses the calling thread for at least the given number of milliseconds.
void Sleep(DWORD dwMilliseconds);

// Waits until the thread has ended or the time has run out: WAIT_OBJECT_0 once it has
// ended, WAIT_TIMEOUT when the time ran out, WAIT_FAILED for a null handle. INFINITE
// waits without limit. A thread must not wait for itself.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Gives the handle back. FALSE for a null handle.
BOOL CloseHandle(HANDLE hObject);
