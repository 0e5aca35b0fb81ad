// CWnd: the view of one window; dispatch through the message map.
#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include "platform/framework/control_kinds.h"
#include "platform/framework/menu_record.h"
#include "platform/framework/message_box.h"
#include "platform/framework/window_record.h"

// Gives a window record its object side: most calls check that the handle still names a live
// window, then read the record, work on its widget or send a message. SendMessage goes through
// WindowProc, which tries the message map and falls back to DefWindowProc, where the window's kind
// picks dialog or control processing. The standard handlers reach that same fallback through
// Default, which takes the message from m_current. DestroyWindow notifies the handlers first and
// frees the records last, so a handle can go dead in the middle of a call.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

CWnd::~CWnd()
{
    // Only detaches; the window lives on, and FromHandle then falls back to the framework's view.
    // The comparison leaves the link alone when another object speaks for the window, as is the
    // case for a view.
    if (platform::framework::IsLiveWindow(m_hWnd) && m_hWnd->attached == this)
        m_hWnd->attached = nullptr;
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!platform::framework::IsLiveWindow(hWnd))
        return nullptr;
    // An attached object wins over a view made earlier, so its message map gets the messages.
    if (hWnd->attached)
        return hWnd->attached;
    if (!hWnd->view) {
        // A view of the control's own wrapper class, so that the usual cast of
        // GetDlgItem's result to CEdit*, CButton* or CSliderCtrl* is sound.
        hWnd->view = platform::framework::DescriptorOf(hWnd->kind).makeView();
        hWnd->view->m_hWnd = hWnd;
    }
    return hWnd->view.get();
}

CScrollBar* AfxScrollBarFromHandle(HWND hWnd)
{
    if (!platform::framework::IsLiveWindow(hWnd))
        return nullptr;
    // Kept apart from attached and view, so one window can be seen as a scroll bar without
    // changing what FromHandle returns.
    if (!hWnd->scrollView) {
        hWnd->scrollView = std::make_unique<CScrollBar>();
        hWnd->scrollView->m_hWnd = hWnd;
    }
    return hWnd->scrollView.get();
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!platform::framework::IsLiveWindow(m_hWnd))
        return 0;
    // As the framework's window procedure does: an exception that escapes a handler is
    // reported in a message box, the message counts as handled, and the program goes on.
    try {
        return WindowProc(message, wParam, lParam);
    } catch (...) {
        platform::framework::ReportException(std::current_exception());
        return 0;
    }
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!platform::framework::IsLiveWindow(m_hWnd))
        return FALSE;
    // TRUE means queued, not handled: the window may be gone by the time the event loop gets to
    // the message.
    platform::framework::Post(m_hWnd, message, wParam, lParam);
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message being handled, for Default(); the outer one again afterwards, also
    // when a handler throws.
    struct Restore {
        CurrentMessage& current;
        CurrentMessage saved;
        ~Restore() { current = saved; }
    } restore{m_current, m_current};
    // If a WM_COMMAND handler sends WM_PAINT to the same object, m_current holds WM_PAINT during
    // the inner call and WM_COMMAND again after it, so a later Default() in the outer handler
    // still processes the command.
    m_current = {message, wParam, lParam};
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        // A handled command returns 0; only an unhandled one gets default processing.
        if (!OnCommand(wParam, lParam))
            result = DefWindowProc(message, wParam, lParam);
    } else if (const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0); e && e->pfnThunk) {
        result = e->pfnThunk(this, 0, wParam, lParam);
    } else {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/)
{
    // The low word is the command id and the high word the notification code: 0x00020007 is id 7
    // with code 2.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Checked again because a handler may have destroyed the window before asking for default
    // processing.
    if (!platform::framework::IsLiveWindow(m_hWnd))
        return 0;
    if (m_hWnd->kind == platform::framework::WindowKind::Dialog)
        return platform::framework::DialogDefault(m_hWnd, message, wParam, lParam);
    return platform::framework::ControlDefault(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }

void CWnd::DoDataExchange(CDataExchange* /*pDX*/) {}

// The parameters are ignored in these handlers: Default() repeats the message as it was sent, so
// an override that passes changed values to the base handler does not alter the outcome.
void CWnd::OnSysCommand(UINT /*nID*/, LPARAM /*lParam*/) { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnPaint() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
void CWnd::OnVScroll(UINT /*nSBCode*/, UINT /*nPos*/, CScrollBar* /*pScrollBar*/) { Default(); }

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(platform::framework::FindChild(m_hWnd, nID)); }

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* item = GetDlgItem(nID);
    // A missing control gives 0, which a caller cannot tell from a control that answered 0.
    return item ? item->SendMessage(message, wParam, lParam) : 0;
}

int CWnd::GetDlgCtrlID() const
{
    if (!platform::framework::IsLiveWindow(m_hWnd) || m_hWnd->kind == platform::framework::WindowKind::Dialog)
        return 0;
    return m_hWnd->id;
}

CWnd* CWnd::GetParent() const
{
    // For a dialog this is its owner, since the record keeps both relations in parent.
    return platform::framework::IsLiveWindow(m_hWnd) ? FromHandle(m_hWnd->parent) : nullptr;
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon)
{
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const
{
    // The cast is needed because dispatching writes m_current, so SendMessage cannot be const.
    return reinterpret_cast<HICON>(
        const_cast<CWnd*>(this)->SendMessage(WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL));
}

CMenu* CWnd::GetSystemMenu(BOOL bRevert) const
{
    HWND__* h = m_hWnd;
    if (!platform::framework::IsLiveWindow(h) || h->kind != platform::framework::WindowKind::Dialog || !(h->style & WS_SYSMENU))
        return nullptr;
    if (bRevert) {
        // Reverting replaces the menu record, so a CMenu pointer from an earlier call must be
        // fetched again; the null result here is no failure.
        platform::framework::FreeMenu(h->systemMenu);
        h->systemMenu = platform::framework::CreateSystemMenu(h);
        return nullptr;
    }
    if (!h->systemMenu)
        h->systemMenu = platform::framework::CreateSystemMenu(h);
    return &h->systemMenu->wrapper;
}

CMenu* CWnd::GetMenu() const
{
    if (!platform::framework::IsLiveWindow(m_hWnd) || !m_hWnd->menuBar)
        return nullptr;
    return &m_hWnd->menuBar->wrapper;
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    HWND__* owner = platform::framework::IsLiveWindow(m_hWnd) ? m_hWnd : nullptr;
    // A control climbs to its dialog, so the box is owned by a top-level window; a dead window
    // gives a box without an owner.
    while (owner && owner->kind != platform::framework::WindowKind::Dialog)
        owner = owner->parent;
    return platform::framework::ShowMessageBox(owner, lpszText, lpszCaption, nType);
}

void CWnd::SetWindowText(LPCTSTR lpszString)
{
    if (platform::framework::IsLiveWindow(m_hWnd))
        platform::framework::SetText(m_hWnd, lpszString ? lpszString : "");
}

void CWnd::GetWindowText(CString& rString) const
{
    rString = platform::framework::IsLiveWindow(m_hWnd) ? CString(platform::framework::GetText(m_hWnd)) : CString();
}

int CWnd::GetWindowTextLength() const
{
    // Counts UTF-8 bytes, not characters: "é" counts as 2.
    return platform::framework::IsLiveWindow(m_hWnd) ? static_cast<int>(platform::framework::GetText(m_hWnd).size()) : 0;
}

CWnd* CWnd::SetFocus()
{
    // Read before the focus moves, and returned even when this window cannot take it.
    CWnd* previous = GetFocus();
    if (!platform::framework::IsLiveWindow(m_hWnd) || !m_hWnd->widget)
        return previous;
    QWidget* w = m_hWnd->widget;
    if (m_hWnd->kind == platform::framework::WindowKind::Dialog)
        w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    return previous;
}

// The lookup climbs to the nearest registered ancestor, so focus on an inner part of a control
// yields the control.
CWnd* CWnd::GetFocus() { return FromHandle(platform::framework::RecordFromWidget(QApplication::focusWidget())); }

BOOL CWnd::EnableWindow(BOOL bEnable)
{
    if (!platform::framework::IsLiveWindow(m_hWnd) || !m_hWnd->widget)
        return FALSE;
    // Must be read before setEnabled. The result tells the earlier state, not success: TRUE when
    // the window was disabled.
    const BOOL wasDisabled = IsWindowEnabled() ? FALSE : TRUE;
    m_hWnd->widget->setEnabled(bEnable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    if (!platform::framework::IsLiveWindow(m_hWnd) || !m_hWnd->widget)
        return FALSE;
    // A dialog that owns an open modal window counts as disabled even while its widget is enabled;
    // EnableWindow(TRUE) does not lift that block.
    return m_hWnd->widget->isEnabled() && m_hWnd->blockedByModal == 0;
}

BOOL CWnd::IsWindowVisible() const
{
    return platform::framework::IsLiveWindow(m_hWnd) && m_hWnd->widget && m_hWnd->widget->isVisible();
}

BOOL CWnd::IsIconic() const
{
    return platform::framework::IsLiveWindow(m_hWnd) && m_hWnd->kind == platform::framework::WindowKind::Dialog && m_hWnd->widget &&
           m_hWnd->widget->isMinimized();
}

void CWnd::GetClientRect(LPRECT lpRect) const
{
    if (!lpRect)
        return;
    *lpRect = RECT{0, 0, 0, 0};
    // The origin is always 0,0, so right and bottom are the size; without a client area the
    // rectangle stays empty.
    if (platform::framework::IsLiveWindow(m_hWnd) && m_hWnd->client)
        *lpRect = RECT{0, 0, m_hWnd->client->width(), m_hWnd->client->height()};
}

BOOL CWnd::DestroyWindow()
{
    HWND__* h = m_hWnd;
    if (!platform::framework::IsLiveWindow(h))
        return FALSE;
    platform::framework::Send(h, WM_DESTROY);
    // The WM_DESTROY handler may have destroyed the window itself; h must not be touched then.
    if (!platform::framework::IsLiveWindow(h))
        return TRUE;
    // Iterates over a copy, because a child destroyed by a handler erases itself from h->children.
    for (HWND__* child : std::vector<HWND__*>(h->children))
        if (platform::framework::IsLiveWindow(child))
            platform::framework::Send(child, WM_DESTROY);
    if (!platform::framework::IsLiveWindow(h))
        return TRUE;

    // Taken now because the record is gone by the time the widget is hidden; the QPointer turns
    // null if the widget dies first.
    QPointer<QWidget> widget = h->widget;
    const bool ownedByModalRun = h->modal != nullptr;
    if (h->modal) {
        // Set even when no loop exists yet, so that the run can see that its window went before
        // the loop began.
        h->modal->ended = true;
        if (h->modal->loop)
            h->modal->loop->exit();
        h->modal = nullptr;
    }
    // Only controls are listed in their parent's children; a dialog's parent is merely its owner.
    if (HWND__* parent = h->parent; h->kind != platform::framework::WindowKind::Dialog && platform::framework::IsLiveWindow(parent))
        std::erase(parent->children, h);
    for (HWND__* child : std::vector<HWND__*>(h->children))
        platform::framework::FreeRecord(child);
    // This also frees the view, which may be this very object, so only locals are used from here
    // on.
    platform::framework::FreeRecord(h);
    if (widget) {
        widget->hide();
        // Under a modal run the widget is only hidden here. Otherwise deletion waits for the event
        // loop, as the call may come from one of the widget's own events.
        if (!ownedByModalRun)
            widget->deleteLater();
    }
    return TRUE;
}
