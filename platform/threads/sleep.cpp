// Kept alone in its file so that a test can link a substitute Sleep.
#include "platform/threads/thread_start.h"

void Sleep(DWORD dwMilliseconds)
{
    platform::threads::Pause(dwMilliseconds);
}
