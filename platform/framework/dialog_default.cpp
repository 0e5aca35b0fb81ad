// Default processing of dialog windows: what Windows' dialog procedure does.
#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QWindow>

#include "platform/framework/app.h"
#include "platform/framework/input_state.h"
#include "platform/framework/resources_lookup.h"
#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {

// The window's icon is rebuilt from both slots each time, so that changing one size keeps the
// other.
void ApplyIcons(HWND__* h)
{
    if (!h->widget)
        return;
    QIcon icon;
    if (h->bigIcon)
        icon.addPixmap(h->bigIcon->pixmap.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (h->smallIcon)
        icon.addPixmap(h->smallIcon->pixmap.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    h->widget->setWindowIcon(icon);
}

LRESULT SystemCommand(HWND__* h, WPARAM wParam)
{
    QWidget* top = h->widget;
    // Windows keeps the low four bits of the command for its own use, so they are masked off:
    // 0xF012 becomes 0xF010, SC_MOVE.
    switch (static_cast<UINT>(wParam) & 0xFFF0) {
    case SC_CLOSE:
        // Sent on as a message, so that the dialog can handle WM_CLOSE itself before DialogDefault
        // does.
        Send(h, WM_CLOSE);
        break;
    case SC_MINIMIZE:
        if (top && (h->style & WS_MINIMIZEBOX))
            top->showMinimized();
        break;
    case SC_RESTORE:
        if (top)
            top->showNormal();
        break;
    case SC_MAXIMIZE:
        if (top && (h->style & WS_MAXIMIZEBOX))
            top->showMaximized();
        break;
    case SC_MOVE:
        // The native window does not exist until Qt has created it; the window system then carries
        // out the move.
        if (top && top->windowHandle())
            top->windowHandle()->startSystemMove();
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace

LRESULT DialogDefault(HWND__* h, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SYSCOMMAND:
        return SystemCommand(h, wParam);
    // A click on the frame's close button passes through closeEvent and SC_CLOSE and ends here. A
    // dialog without a Cancel button still gets the command, with a null control handle.
    case WM_CLOSE: {
        // A request to close a dialog is its Cancel command, unless Cancel is disabled.
        HWND__* cancel = FindChild(h, IDCANCEL);
        if (cancel && cancel->widget && !cancel->widget->isEnabled())
            return 0;
        Send(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_HELP: {
        // The framework's help: the standard Help command to the main window, unless a
        // modifier is held.
        if (CurrentModifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            return 0;
        CWnd* main = AfxGetMainWnd();
        // Without a live main window, the dialog itself gets the command.
        HWND__* target = main && IsLiveWindow(main->m_hWnd) ? main->m_hWnd : h;
        Send(target, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0), 0);
        return TRUE;
    }
    // wParam carries the device context. The answer is TRUE even when there was no painter to fill
    // with.
    case WM_ICONERASEBKGND: {
        QPainter* painter = PainterOf(reinterpret_cast<HDC>(wParam));
        if (painter && h->client)
            painter->fillRect(h->client->rect(), h->client->palette().window());
        return TRUE;
    }
    case WM_SETICON: {
        HICON icon = reinterpret_cast<HICON>(lParam);
        HICON& slot = wParam == ICON_BIG ? h->bigIcon : h->smallIcon;
        // slot is a reference into the record, so the old icon has to be read before it is
        // overwritten. It goes back to the caller, and nothing here frees it. A wParam other than
        // ICON_BIG means the small icon.
        HICON previous = slot;
        slot = icon;
        ApplyIcons(h);
        return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? h->bigIcon : h->smallIcon);
    default:
        return 0;
    }
}

}  // namespace platform::framework
