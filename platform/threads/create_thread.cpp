// Kept alone in its file so that a test can link a substitute CreateThread.
#include "platform/threads/thread_start.h"

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, std::size_t, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, DWORD* lpThreadId)
{
    if (dwCreationFlags != 0)
        return nullptr;  // suspended creation and the like are not supported
    return platform::threads::Start(lpStartAddress, lpParameter, lpThreadId);
}
