// Dialog data exchange: members to controls (loading) and back (saving and validating).
//
// DoDataExchange runs the DDX_ and DDV_ calls in order. A failed validation while saving
// ends the exchange at once: UpdateData returns FALSE, the calls after it do not run.
#pragma once

#include "platform/framework/window.h"

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) noexcept
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
    {
    }

    BOOL m_bSaveAndValidate;  // TRUE: controls to members
    CWnd* m_pDlgWnd;

    // The control nIDC of the dialog, remembered as the one the next DDV_ checks.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Puts the focus on the last prepared control (an edit box: its whole text selected)
    // and ends the exchange as failed.
    [[noreturn]] void Fail();

    int m_idLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
};

// Loading: the control shows the text. Saving: the member receives the control's text.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
// Loading: the last edit box's typing limit becomes nChars (typing and pasting stop
// there; text the program sets is shown in full). Saving: a value longer than nChars
// shows the framework's warning (string AFX_IDP_PARSE_STRING_SIZE, %1 = nChars,
// exclamation icon, OK, the application's name as caption), then fails the exchange.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);
// Attaches rControl to control nIDC on the first exchange; later exchanges leave it.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
