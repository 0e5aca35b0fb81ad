// Setting the toolkit up for the framework, and taking it down.
#pragma once

class QApplication;

namespace afx {

// True when some graphical display (or a chosen toolkit platform) is configured.
bool HasDisplay();
// Prepares a fresh toolkit application for the framework: names it, installs the
// keyboard handling of dialogs, keeps it running when windows close.
void SetUpToolkit(QApplication& app);
// Frees what the framework made from the toolkit; before the application goes.
void TearDownToolkit();
// Installs the application-wide key handling of dialogs (keyboard.cpp).
void InstallKeyHandling(QApplication& app);

}  // namespace afx
