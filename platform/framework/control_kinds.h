// The kinds of window the framework knows, one descriptor each, in one table.
//
// A descriptor says everything that differs between kinds: which template entries make
// the kind, how its widget is made, how its text is set and read, how it answers the
// messages of its class (default processing), which wrapper class CWnd::FromHandle
// gives for it, its part in the dialog's keys and names. A new kind of control is one
// more WindowKind and one more row of the table in control_kinds.cpp; nothing else tells
// one control kind from another (elsewhere only the dialog itself is told from its
// controls).
//
// Threads: the user-interface thread only, like every widget.
#pragma once

#include <QString>

#include <memory>

#include "platform/framework/window_record.h"

class QWidget;

namespace platform::framework {

// What a control is to the dialog's keys and names beside its own behaviour.
enum class DialogRole {
    None,
    // Enter presses it while it has the focus, and it is then drawn as the default
    // button; its BS_DEFPUSHBUTTON style makes it the dialog's default push button.
    PushButton,
    // Its text names the control on its right on the same row, or the next one in the
    // template.
    Label,
    // Its text names the controls inside it; it is drawn beneath them.
    Frame,
};

struct ControlKind {
    WindowKind kind;
    // True when a template entry makes a control of this kind. Rows are asked in table
    // order; null for the dialog, which no control entry makes.
    bool (*matches)(const DialogControlResource& res);
    // The widget of a template entry, child of parent, not yet placed; text is the
    // entry's text. Null for the dialog (BuildDialog makes its windows).
    QWidget* (*make)(const DialogControlResource& res, const QString& text, QWidget* parent);
    // The window text, as WM_SETTEXT and WM_GETTEXT carry it (mnemonic marks kept).
    void (*setText)(HWND__* h, const QString& text);
    QString (*getText)(const HWND__* h);
    // Default processing of the messages of this class; 0 for any other message.
    LRESULT (*defaultProc)(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam);
    // The framework-owned view CWnd::FromHandle gives when nothing is attached.
    std::unique_ptr<CWnd> (*makeView)();
    // A static text beside it (or the group box around it) gives its accessible name.
    bool namedByLabel;
    DialogRole role;
    // True when Enter stays with this control instead of pressing the dialog's button;
    // null for never.
    bool (*keepsEnter)(const HWND__* h);
};

// The descriptor of a kind.
const ControlKind& DescriptorOf(WindowKind kind);
// The descriptor of the kind a template entry makes.
const ControlKind& DescriptorFor(const DialogControlResource& res);

}  // namespace platform::framework
