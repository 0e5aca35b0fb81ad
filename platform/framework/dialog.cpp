// CDialog: the modal run of a dialog built from its template.
#include <QApplication>
#include <QEventLoop>

#include "platform/framework/app.h"
#include "platform/framework/dialog_window.h"
#include "platform/framework/message_box.h"
#include "platform/framework/resources_lookup.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

// The record points back to this object, so a window that is still there has to go with it.
CDialog::~CDialog()
{
    if (platform::framework::IsLiveWindow(m_hWnd))
        CWnd::DestroyWindow();
}

namespace {

// Climbs from a control to the nearest dialog above it; a dialog gives itself.
HWND__* DialogOf(HWND__* h)
{
    while (platform::framework::IsLiveWindow(h) && h->kind != platform::framework::WindowKind::Dialog)
        h = h->parent;
    return platform::framework::IsLiveWindow(h) ? h : nullptr;
}

}  // namespace

// Returns -1 when nothing could be run: no application object, a window already open, or no such
// template. Otherwise returns the result that EndDialog recorded.
INT_PTR CDialog::DoModal()
{
    if (!qApp || platform::framework::IsLiveWindow(m_hWnd))
        return -1;
    const DialogResource* res = platform::framework::FindDialog(m_nIDTemplate);
    if (!res)
        return -1;

    // The owner: the given parent's dialog, else the application's main window.
    HWND__* owner = m_pParentWnd ? DialogOf(m_pParentWnd->m_hWnd) : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this)
            owner = DialogOf(main->m_hWnd);
    }

    // Lives on this stack frame; EndDialog reaches it through the window's record.
    platform::framework::ModalRun run;
    HWND__* h = platform::framework::BuildDialog(*res, owner);
    h->attached = this;
    h->modal = &run;
    m_hWnd = h;
    // A handler may destroy the window during the run, and the QPointer then turns null.
    QPointer<QWidget> top = h->widget;
    if (owner)
        ++owner->blockedByModal;

    // WM_INITDIALOG's handler: an exception is reported, and the dialog opens unfocused.
    BOOL focusFirst = FALSE;
    try {
        focusFirst = OnInitDialog();
    } catch (...) {
        platform::framework::ReportException(std::current_exception());
    }
    if (platform::framework::IsLiveWindow(h) && focusFirst)
        platform::framework::FocusFirstTabStop(h);
    // OnInitDialog may already have called EndDialog; the dialog is then not shown and DoModal
    // returns that result.
    if (platform::framework::IsLiveWindow(h) && !run.ended && top) {
        platform::framework::PlaceDialog(h);
        // Modal over its owner; a dialog without one is the application's own window.
        if (owner)
            top->setWindowModality(Qt::ApplicationModal);
        top->show();
        platform::framework::PlaceDialog(h);  // again, now that the window frame is known
        top->raise();
        top->activateWindow();
        QEventLoop loop;
        run.loop = &loop;
        // Showing the window can run handlers that end the dialog, and exec would forget an exit()
        // made before it started.
        if (!run.ended)
            loop.exec(QEventLoop::DialogExec);
        run.loop = nullptr;
    }

    // Undone before the dialog hides, so the owner no longer counts as blocked when activation
    // returns to it.
    if (platform::framework::IsLiveWindow(owner))
        --owner->blockedByModal;
    if (top)
        top->hide();
    if (platform::framework::IsLiveWindow(h) && m_hWnd == h)
        DestroyWindow();
    delete top.data();
    if (platform::framework::IsLiveWindow(owner) && owner->widget && owner->widget->isVisible())
        owner->widget->activateWindow();
    return run.result;
}

// Only records the result and stops the loop. DoModal destroys the window after the loop has
// returned, so the handler that calls this can go on using it. A second call replaces the result.
void CDialog::EndDialog(int nResult)
{
    if (!platform::framework::IsLiveWindow(m_hWnd) || !m_hWnd->modal)
        return;
    platform::framework::ModalRun* run = m_hWnd->modal;
    run->result = nResult;
    run->ended = true;
    if (run->loop)
        run->loop->exit();
}

// TRUE has DoModal focus the first tab stop; an override that has set the focus itself returns
// FALSE.
BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // The dialog stays open, with the focus where Fail has put it.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::OnCmdMsg(UINT nID, int nCode)
{
    if (CWnd::OnCmdMsg(nID, nCode))
        return TRUE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode) : FALSE;
}
