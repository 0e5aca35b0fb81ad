// Setting the toolkit up for the framework, and taking it down.
#pragma once

#include <string>

class QApplication;

namespace platform::framework {

// True when some graphical display (or a chosen toolkit platform) is configured.
bool HasDisplay();
// Before the toolkit starts: empty when the display it will open answers (X11 on
// $DISPLAY, Wayland on $WAYLAND_DISPLAY, as QT_QPA_PLATFORM chooses; none needed for
// offscreen), else what is wrong, in a few words for one line. When only a Wayland
// compositor answers and no platform was chosen, it chooses Wayland
// (QT_QPA_PLATFORM=wayland) for the run.
std::string DisplayProblem();
// Prepares a fresh toolkit application for the framework: names it, installs the
// keyboard handling of dialogs and the controls' accessibility, keeps it running when
// windows close.
void SetUpToolkit(QApplication& app);
// Frees what the framework made from the toolkit; before the application goes.
void TearDownToolkit();
// Makes SIGTERM end the program as closing its windows does (end_request.cpp); for the
// program's own run, not for tests.
void InstallEndRequest(QApplication& app);
// Opens the queue of tasks other threads hand to this thread (ui_thread.cpp), and closes
// it: tasks posted after the close, or still queued then, are dropped.
void OpenUserInterfaceQueue(QApplication& app);
void CloseUserInterfaceQueue();
// Installs the application-wide key handling of dialogs (keyboard.cpp).
void InstallKeyHandling(QApplication& app);

}  // namespace platform::framework
