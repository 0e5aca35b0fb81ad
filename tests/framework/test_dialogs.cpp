// The framework tests' dialog classes and helpers.
#include "tests/framework/test_dialogs.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// Routes a test dialog's messages and commands to handlers that record them, and runs a dialog's
// modal loop with a test body inside it. The handlers write to public logs and counters that tests
// read during or after the run. IDOK is only logged and so leaves the dialog open, while IDCANCEL
// has no entry and falls to the base class.
BEGIN_MESSAGE_MAP(CTestDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_DESTROY()
    ON_WM_VSCROLL()
    ON_COMMAND(IDOK, &CTestDlg::OnGo)
    ON_BN_CLICKED(IDC_OTHER, &CTestDlg::OnOther)
    ON_COMMAND(ID_FILE_EXIT, &CTestDlg::OnMenuExit)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_ALPHA, IDC_DELTA, &CTestDlg::OnRadio)
END_MESSAGE_MAP()

BOOL CTestDlg::OnInitDialog()
{
    // The base call comes first because it does the loading exchange: "loaded" is logged before
    // "init", and onInit finds the controls bound.
    CDialog::OnInitDialog();
    log.push_back("init");
    return onInit ? onInit(*this) : TRUE;
}

void CTestDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_NAME, m_strName);
    DDV_MaxChars(pDX, m_strName, m_nMaxChars);
    DDX_Control(pDX, IDC_ALPHA, m_radioAlpha);
    DDX_Control(pDX, IDC_LEVEL, m_slider);
    log.push_back(pDX->m_bSaveAndValidate ? "saved" : "loaded");
}

void CTestDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    sysCommands.push_back(nID);
    CDialog::OnSysCommand(nID, lParam);
}

void CTestDlg::OnDestroy()
{
    ++destroyed;
    // Taken before the base handler runs, while window and controls should still be attached.
    boundAtDestroy = m_slider.m_hWnd != nullptr && m_hWnd != nullptr;
    wasShown = wasShown || IsWindowVisible();
    log.push_back("destroy");
    CDialog::OnDestroy();
}

void CTestDlg::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar)
{
    scrolls.push_back({nSBCode, nPos, pScrollBar ? pScrollBar->m_hWnd : nullptr, m_slider.GetPos()});
}

void CTestDlg::OnGo() { log.push_back("go"); }

void CTestDlg::OnOther()
{
    log.push_back("other");
    if (onOther)
        onOther(*this);
}

void CTestDlg::OnMenuExit()
{
    log.push_back("exit");
    OnCancel();
}

void CTestDlg::OnRadio(UINT nID) { radioClicks.push_back(nID); }

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
    ON_COMMAND(ID_HELP, &CTestApp::OnHelp)
END_MESSAGE_MAP()

INT_PTR RunModal(CDialog& dlg, const std::function<void(HWND)>& body)
{
    bool ran = false;
    // Registered before DoModal, which blocks until the dialog ends.
    AfxWhenModal([&](QWidget* w) {
        ran = true;
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        body(AfxHandleFromWidget(w));
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the dialog was still up after 20 s";
        dlg.EndDialog(-99);
    });
    watchdog.start(20000);
    const INT_PTR result = dlg.DoModal();
    // A dialog ended inside OnInitDialog never comes up and would fail here, so tests of that case
    // call DoModal directly.
    EXPECT_TRUE(ran) << "the dialog never came up";
    return result;
}

QWidget* Control(HWND dialog, int nID)
{
    CWnd* dlg = CWnd::FromHandle(dialog);
    CWnd* item = dlg ? dlg->GetDlgItem(nID) : nullptr;
    return item ? AfxWidgetFromHandle(item->m_hWnd) : nullptr;
}

QWidget* ControlAt(HWND dialog, int index) { return AfxControlAt(dialog, index); }

void Pump(int ms) { QTest::qWait(ms); }
