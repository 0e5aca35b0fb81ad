// The framework's private record of one window, and the registry of live windows.
//
// An HWND points at its record (HWND__). A record exists from the creation of its window
// until the window's WM_DESTROY has been handled; IsLiveWindow tells whether a handle
// still names one. Records, like every widget, belong to the user-interface thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/framework/window.h"

class QEventLoop;
class QPainter;

namespace platform::framework {

enum class WindowKind { Dialog, PushButton, RadioButton, GroupBox, Static, StaticIcon, Edit, MultiLineEdit, Trackbar };

// The state of one running DoModal; lives on DoModal's stack.
struct ModalRun {
    QEventLoop* loop = nullptr;
    bool ended = false;  // EndDialog or DestroyWindow ended the run
    INT_PTR result = -1;
};

}  // namespace platform::framework

struct HWND__ {
    platform::framework::WindowKind kind = platform::framework::WindowKind::Dialog;
    QPointer<QWidget> widget;  // the control, or the dialog's top-level window
    QPointer<QWidget> client;  // dialogs: the client area that holds the controls
    HWND__* parent = nullptr;  // controls: their dialog; dialogs: the owner, or null
    int id = -1;
    DWORD style = 0;
    DWORD exStyle = 0;
    const DialogResource* dialogTemplate = nullptr;  // dialogs only

    CWnd* attached = nullptr;             // the object that speaks for the window
    std::unique_ptr<CWnd> view;           // framework-owned view when nothing is attached
    std::unique_ptr<CScrollBar> scrollView;
    std::vector<HWND__*> children;        // dialogs: the controls, in template order

    // Dialogs.
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HMENU menuBar = nullptr;
    HMENU systemMenu = nullptr;
    int baseUnitX = 0;
    int baseUnitY = 0;
    platform::framework::ModalRun* modal = nullptr;
    int blockedByModal = 0;       // modal windows it owns that are up
    QPainter* painter = nullptr;  // while its WM_PAINT is dispatched
};

namespace platform::framework {

HWND__* CreateRecord(WindowKind kind, QWidget* widget);
// Forgets the record: detaches the attached object (its m_hWnd becomes null), then frees it.
void FreeRecord(HWND__* h);
bool IsLiveWindow(HWND h);
// Makes a further widget (e.g. a dialog's client area) stand for the window.
void RegisterWidget(HWND__* h, const QWidget* w);
// The record of a registered widget, or of the nearest registered ancestor; null if none.
HWND__* RecordFromWidget(const QWidget* w);
// Every live dialog record (top-level windows), oldest first.
std::vector<HWND__*> LiveDialogs();

// Sends a message to a window through its CWnd (the attached object or a view).
LRESULT Send(HWND__* h, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Sends it from the event loop later, if the window still lives then.
void Post(HWND__* h, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// The control of a dialog with this id, or null.
HWND__* FindChild(const HWND__* dialog, int id);

// Default processing of the window kinds (controls.cpp, dialog_default.cpp).
LRESULT ControlDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam);

// Text of controls and windows, UTF-8.
void SetText(HWND__* h, const char* text);
std::string GetText(const HWND__* h);

// The painter behind a device context handle carried in a message, or null.
QPainter* PainterOf(HDC hdc);

// The innermost dialog whose DoModal is running, or null.
HWND__* ActiveModalDialog();

}  // namespace platform::framework
