// Message boxes: modal over their owner, an OK button only.
#pragma once

#include "platform/base/types.h"

struct HWND__;

namespace afx {

// Shows text under caption (null: the application's name), with the exclamation icon
// when nType asks for it, modal over owner (a dialog record, or null); returns IDOK.
int ShowMessageBox(HWND__* owner, const char* text, const char* caption, UINT nType);

}  // namespace afx
