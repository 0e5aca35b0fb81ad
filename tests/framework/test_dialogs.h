// Dialog and application classes of the framework's tests, recording what reaches them.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/framework/framework.h"
#include "platform/framework/testing.h"
#include "tests/framework/test_resources.h"

struct ScrollNote {
    UINT code;
    UINT pos;
    HWND from;
    int posNow;  // the slider's position when the note arrived
};

class CTestDlg : public CDialog {
public:
    explicit CTestDlg(UINT nIDTemplate = IDD_TEST, CWnd* pParent = nullptr) : CDialog(nIDTemplate, pParent) {}

    CString m_strName;
    int m_nMaxChars = 7;
    CButton m_radioAlpha;
    CSliderCtrl m_slider;

    std::vector<std::string> log;
    std::vector<UINT> sysCommands;
    std::vector<UINT> radioClicks;
    std::vector<ScrollNote> scrolls;
    int destroyed = 0;
    bool boundAtDestroy = false;
    bool wasShown = false;
    // Runs at the end of OnInitDialog; its result is OnInitDialog's.
    std::function<BOOL(CTestDlg&)> onInit;
    std::function<void(CTestDlg&)> onOther;

    BOOL OnInitDialog() override;

    using CDialog::OnCancel;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnGo();
    afx_msg void OnOther();
    afx_msg void OnMenuExit();
    afx_msg void OnRadio(UINT nID);

    DECLARE_MESSAGE_MAP()
};

// The About-box-like child: a read-only notice, Close is IDOK handled by the base.
class CChildDlg : public CDialog {
public:
    explicit CChildDlg(CWnd* pParent = nullptr) : CDialog(IDD_CHILD, pParent) {}
    CString m_strNotice;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_NOTICE, m_strNotice); }
};

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(nullptr) {}
    int helpCount = 0;

protected:
    afx_msg void OnHelp() { ++helpCount; }
    DECLARE_MESSAGE_MAP()
};

// Runs body inside dlg's modal loop once its window is up, then returns DoModal's
// result. A dialog still up after 20 s is ended with -99 and the test fails.
INT_PTR RunModal(CDialog& dlg, const std::function<void(HWND)>& body);

// The widget of control nID of a dialog.
QWidget* Control(HWND dialog, int nID);
// The widget of the control at template position index.
QWidget* ControlAt(HWND dialog, int index);
// Processes pending events (posted commands, timers) for a moment.
void Pump(int ms = 20);
