// Test support: drive real dialogs of the framework offscreen. For tests only.
//
// A test main sets the framework up without running any InitInstance:
//
//     int main(int argc, char** argv)
//     {
//         AfxTestInit(argc, argv);          // the toolkit application, named, keys set up
//         ::testing::InitGoogleTest(&argc, argv);
//         return RUN_ALL_TESTS();
//     }
//
// DoModal runs its own loop, so a test acts on a dialog from inside that loop:
//
//     AfxWhenModal([](QWidget* w) {         // once the next modal window is up
//         HWND h = AfxHandleFromWidget(w);  // the dialog (null for a message box)
//         ...                               // QTest keys and clicks, SendMessage, checks
//         CWnd::FromHandle(h)->SendMessage(WM_COMMAND, IDCANCEL);  // end it
//     });
//     dlg.DoModal();
//
// A message box shown by the code under test is a QMessageBox: read windowTitle(),
// text(), icon(), standardButtons(), then click its button or press Return in another
// AfxWhenModal. The system menu is the popup QApplication::activePopupWidget() (object
// name "systemMenu"), its QActions in order. Everything runs on the test's main thread.
#pragma once

#include <QRect>

#include <functional>
#include <string>

#include "platform/framework/framework.h"

class QWidget;
class QApplication;

// Creates the toolkit application once (argc must outlive it: pass main's), registers
// the application's name and installs the framework's keyboard handling; with no
// display configured at all it picks the offscreen platform. Later calls return the
// same application.
QApplication* AfxTestInit(int& argc, char** argv);

// The widget of a live window: a dialog's top-level window, or a control. Null if none.
QWidget* AfxWidgetFromHandle(HWND hWnd);
// A dialog's client area (the parent of its controls), or null.
QWidget* AfxClientWidgetFromHandle(HWND hWnd);
// The widget of a dialog's control at position index of its template, or null.
QWidget* AfxControlAt(HWND hDialog, int index);
// The window a widget (or the nearest registered ancestor) belongs to, or null.
HWND AfxHandleFromWidget(const QWidget* widget);
// The thumb of a trackbar control, in the control's coordinates, where the mouse takes
// it; empty for any other window.
QRect AfxTrackbarThumb(HWND hTrackbar);

// Runs fn once, from the event loop, as soon as a window of a modal run (a dialog's
// DoModal, a message box) other than AfxModalWindow() at the time of this call is shown
// (checked every few milliseconds). fn receives that window.
void AfxWhenModal(std::function<void(QWidget*)> fn);
// The window of the innermost modal run: a message box or an owned dialog (modal over
// the rest), else the dialog without an owner whose DoModal runs; null when none runs.
QWidget* AfxModalWindow();

// What a message box showed.
struct AfxSeenBox {
    bool shown = false;
    std::string title;
    std::string text;
    int icon = -1;    // QMessageBox::Icon
    int buttons = 0;  // QMessageBox::StandardButtons
};
// When w is a message box: records what it shows in seen and answers it with OK (its
// only button otherwise); true. Else false, and nothing is done.
bool AfxAnswerBox(QWidget* w, AfxSeenBox& seen);

// The base units of a dialog (pixels per 4 horizontal and per 8 vertical dialog units).
struct AfxBaseUnits {
    int x;
    int y;
};
AfxBaseUnits AfxGetDialogBaseUnits(HWND hDialog);
