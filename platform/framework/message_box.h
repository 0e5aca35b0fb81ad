// Message boxes: modal over their owner, an OK button only.
#pragma once

#include <exception>

#include "platform/base/types.h"

struct HWND__;

namespace platform::framework {

// Shows text under caption (null: the application's name), with the exclamation icon
// when nType asks for it, modal over owner (a dialog record, or null); returns IDOK.
int ShowMessageBox(HWND__* owner, const char* text, const char* caption, UINT nType);

// Reports an exception that escaped a handler, as the framework's standard handling
// does: a message box with the exclamation icon, captioned with the application's name,
// over the active dialog; "Out of memory." for an allocation that failed, else
// "Internal application error.". Never throws.
void ReportException(std::exception_ptr error) noexcept;

}  // namespace platform::framework
