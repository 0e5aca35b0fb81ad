// Lookups in the program's resource table, and the framework-owned objects made from it.
#pragma once

#include <QPixmap>

#include <string>

#include "platform/framework/resources.h"
#include "platform/framework/window.h"

// An icon: the picture of an icon resource, owned by the framework for the run.
struct HICON__ {
    QPixmap pixmap;
};

namespace platform::framework {

const DialogResource* FindDialog(UINT id);
const MenuResource* FindMenu(UINT id);
// The text of string resource id, or null.
const char* FindString(UINT id);
// The icon of resource id (the same handle on every call), or null when there is none
// or no toolkit application exists yet.
HICON LoadIconResource(UINT id);
// Frees the icons; called before the toolkit application goes.
void FreeIcons();

// The application's name: the application object's, else the program file's name.
const char* AppName();
// The program file's name, without its folder.
const std::string& ProgramName();

}  // namespace platform::framework
