// Work handed to the user-interface thread by other threads (e.g. the shell's reaper of a
// viewer, which learns how the viewer ended long after the request returned).
#pragma once

#include <functional>

namespace platform::framework {

// Queues task to run once on the user-interface thread, from its event loop (a modal
// loop's too), after what that thread is handling now. Callable from any thread; never
// waits for the task. Returns false, and drops the task unrun, when no user interface
// runs: before the toolkit is set up, or once it is being taken down. An exception that
// escapes the task is reported as one escaping a handler is.
bool RunOnUserInterfaceThread(std::function<void()> task);

}  // namespace platform::framework
