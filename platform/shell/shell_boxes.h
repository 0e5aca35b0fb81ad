// The shell's own boxes, shown when it cannot open what it was asked to and the request
// did not ask it to stay quiet. Every text the shell shows is in shell_boxes.cpp.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace shell {

// "file" is not in "folder". Modal over owner (or on the screen when null); returns
// when the user has dismissed it. User-interface thread only.
void ShowNotFound(HWND owner, const std::string& file, const std::string& folder);

// No program is set to open "file". Queued to the user-interface thread, so callable
// from any thread; returns at once. Dropped when no user interface runs any more.
void PostNoProgram(HWND owner, const std::string& file);

}  // namespace shell
