// The shell's own boxes, shown when it cannot open what it was asked to and the request
// did not ask it to stay quiet. Each is modal over owner (or on the screen when null)
// and returns when the user has dismissed it. User-interface thread only. Every text
// the shell shows is in shell_boxes.cpp.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace shell {

// "file" is not in "folder". With whereStarted (the request named no folder, so the
// shell looked in the current one), the box tells where an installation keeps the file
// and how to start the program there; else it asks to check the name and the folder.
void ShowNotFound(HWND owner, const std::string& file, const std::string& folder, bool whereStarted);

// No program is set to open "file" (the opener found no viewer).
void ShowNoProgram(HWND owner, const std::string& file);

// The opener itself is not installed.
void ShowNoOpener(HWND owner, const std::string& file);

}  // namespace shell
