// The framework's private record of a menu: the bar, a pop-up or a system menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/window.h"

class QMenuBar;
class QPoint;
class QWidget;
struct HWND__;

struct HMENU__ {
    struct Item {
        UINT flags = MF_STRING;
        UINT id = 0;
        std::string text;
        HMENU popup = nullptr;  // owned
    };
    std::vector<Item> items;
    CMenu wrapper;
    std::function<void()> changed;  // keeps a toolkit menu built from it up to date
};

namespace platform::framework {

HMENU CreateMenuFromResource(const MenuResource& res);
void FreeMenu(HMENU h);
// The menu bar of a dialog, built from the menu; choosing an item posts WM_COMMAND.
QMenuBar* BuildMenuBar(HMENU menu, HWND__* dialog, QWidget* parent);
// The standard system menu of a dialog, as its styles allow.
HMENU CreateSystemMenu(const HWND__* dialog);
// Opens the dialog's system menu at a point of the screen; a choice posts WM_SYSCOMMAND.
void ShowSystemMenu(HWND__* dialog, const QPoint& globalPos);

}  // namespace platform::framework
