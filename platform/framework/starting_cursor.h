// The cursor that tells the user a program is being started for them: the arrow with a
// busy sign, over every window of the program, until what was started shows.
#pragma once

#include <chrono>
#include <functional>

namespace platform::framework {

// Shows the starting cursor until EndStartingCursor(token), until a window of another
// program takes the activation from ours (what was started has shown), or until limit
// has passed, whichever comes first; then runs ended, once, on this thread. While any
// start is under way the cursor shows. Returns the start's token (never 0), or 0 when no
// user interface runs: then nothing shows and ended never runs.
// User-interface thread only.
unsigned BeginStartingCursor(std::chrono::milliseconds limit, std::function<void()> ended);

// Ends the start of token now; nothing when it has ended already. User-interface thread
// only.
void EndStartingCursor(unsigned token);

// Whether any start is under way (its cursor shows). User-interface thread only.
bool StartingCursorShows();

}  // namespace platform::framework
