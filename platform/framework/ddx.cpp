// Dialog data exchange and validation.
#include "platform/framework/ddx.h"

#include <QString>

#include "platform/framework/app.h"
#include "platform/framework/resources_lookup.h"
#include "platform/framework/window_record.h"

namespace platform::framework {
namespace {
// Ends a failed exchange; caught by UpdateData only.
struct ExchangeFailed {};

// Counts code points, not UTF-8 bytes, the same unit as the typing limit: an accented letter of
// two bytes counts 1.
qsizetype Characters(const CString& s) { return QString::fromUtf8(s.GetString(), s.GetLength()).toUcs4().size(); }
}  // namespace
}  // namespace platform::framework

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    if (!platform::framework::IsLiveWindow(m_hWnd))
        return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const platform::framework::ExchangeFailed&) {
        return FALSE;
    }
    return TRUE;
}

// The id is kept even when there is no such control, and the edit flag is cleared, so a DDV_ call
// after this one does not act on the state of an earlier control.
HWND CDataExchange::PrepareCtrl(int nIDC)
{
    m_idLastControl = nIDC;
    m_bEditLastControl = FALSE;
    return m_pDlgWnd ? platform::framework::FindChild(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND h = PrepareCtrl(nIDC);
    // Set after PrepareCtrl, which clears it.
    m_bEditLastControl = TRUE;
    return h;
}

// Looks the control up again by its id, since no handle is kept. When there is none, it only
// throws.
void CDataExchange::Fail()
{
    HWND h = m_pDlgWnd ? platform::framework::FindChild(m_pDlgWnd->m_hWnd, m_idLastControl) : nullptr;
    if (CWnd* control = CWnd::FromHandle(h)) {
        control->SetFocus();
        if (m_bEditLastControl)
            control->SendMessage(EM_SETSEL, 0, -1);
    }
    throw platform::framework::ExchangeFailed{};
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    CWnd* control = CWnd::FromHandle(pDX->PrepareEditCtrl(nIDC));
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        control->GetWindowText(value);
    else
        control->SetWindowText(value);
}

// Must follow the DDX_ call of its control, because it works on the last one prepared. Exactly
// nChars characters pass: with 5, five are accepted and six bring the warning.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (!pDX->m_bSaveAndValidate) {
        if (pDX->m_bEditLastControl)
            if (CWnd* control = CWnd::FromHandle(platform::framework::FindChild(pDX->m_pDlgWnd->m_hWnd, pDX->m_idLastControl)))
                control->SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars));
        return;
    }
    if (platform::framework::Characters(value) <= nChars)
        return;
    const char* format = platform::framework::FindString(AFX_IDP_PARSE_STRING_SIZE);
    QString text = QString::fromUtf8(format ? format : "Please enter no more than %1 characters.");
    text.replace(QStringLiteral("%1"), QString::number(nChars));
    // The message box comes before Fail, so that the focus Fail gives the control is not taken
    // away again by the box.
    AfxMessageBox(text.toUtf8().constData(), MB_ICONEXCLAMATION, AFX_IDP_PARSE_STRING_SIZE);
    pDX->Fail();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    if (rControl.m_hWnd)
        return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!platform::framework::IsLiveWindow(h))
        return;
    // A window has one attached object: an earlier one loses its handle before the new one takes
    // its place.
    if (h->attached && h->attached != &rControl)
        h->attached->m_hWnd = nullptr;
    h->attached = &rControl;
    rControl.m_hWnd = h;
}
