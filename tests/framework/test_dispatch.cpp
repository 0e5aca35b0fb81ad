// Message maps: dispatch along the class chain, default processing, routing to the
// application, and the messages controls answer.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>

#include "tests/framework/test_dialogs.h"

namespace {

// Sends commands and control messages to a running test dialog and checks which handler recorded
// them or what the control answers. A command is looked up in the dialog's own table, then in its
// base class's, and then goes to the application object if one exists. Tests that need an
// application create a CTestApp as a local, so AfxGetApp is null again for the test that requires
// none. The helper packs the control id into the low word and BN_CLICKED into the high word, the
// layout WM_COMMAND expects.
WPARAM Clicked(int id) { return MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED); }

TEST(Dispatch, CommandsReachTheirHandlersThroughTheTable)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        CWnd* w = CWnd::FromHandle(h);
        EXPECT_EQ(w, &dlg);
        // SendMessage returns after the handler has run, so the logs can be compared without
        // pumping events.
        w->SendMessage(WM_COMMAND, Clicked(IDOK));
        w->SendMessage(WM_COMMAND, Clicked(IDC_OTHER));
        w->SendMessage(WM_COMMAND, Clicked(IDC_GAMMA));
        w->SendMessage(WM_COMMAND, Clicked(IDC_ALPHA));
        // Another notification code than the table's reaches nothing.
        w->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_OTHER, 5));
        EXPECT_EQ(dlg.log, (std::vector<std::string>{"loaded", "init", "go", "other"}));
        // One range entry covers the radio buttons and passes the id on. The ids are stored in the
        // order sent, not in id order.
        EXPECT_EQ(dlg.radioClicks, (std::vector<UINT>{IDC_GAMMA, IDC_ALPHA}));
        // IDCANCEL is not in the test dialog's table: CDialog's OnCancel ends the run.
        w->SendMessage(WM_COMMAND, Clicked(IDCANCEL));
    });
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(Dispatch, DoModalReturnsTheEndCodeAfterTheWindowIsDestroyed)
{
    CTestDlg dlg;
    const INT_PTR result = RunModal(dlg, [&](HWND) { dlg.EndDialog(1234); });
    EXPECT_EQ(result, 1234);
    EXPECT_EQ(dlg.destroyed, 1);
    EXPECT_TRUE(dlg.boundAtDestroy);  // controls still bound while OnDestroy runs
    // Nothing is logged after the destruction, so EndDialog causes no saving exchange on the way
    // out.
    EXPECT_EQ(dlg.log.back(), "destroy");
    EXPECT_EQ(dlg.m_slider.m_hWnd, nullptr);  // unbound once the window is gone
    EXPECT_EQ(dlg.m_radioAlpha.m_hWnd, nullptr);
}

TEST(Dispatch, UnhandledCommandsGoOnToTheApplication)
{
    CTestApp app;
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        // A high word of 0 marks a menu or accelerator command. ID_HELP is not in the dialog's
        // table, so the application's entry answers it.
        CWnd::FromHandle(h)->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0));
        EXPECT_EQ(app.helpCount, 1);
        // A command nobody handles changes nothing.
        CWnd::FromHandle(h)->SendMessage(WM_COMMAND, MAKEWPARAM(4321, 0));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(app.helpCount, 1);
    EXPECT_EQ(AfxGetApp(), &app);
}

TEST(Dispatch, WithoutAnApplicationUnhandledCommandsAreDropped)
{
    // Precondition: an application object left alive by an earlier test would make this one
    // meaningless.
    ASSERT_EQ(AfxGetApp(), nullptr);
    CTestDlg dlg;
    const INT_PTR result = RunModal(dlg, [&](HWND h) {
        CWnd::FromHandle(h)->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(ID_HELP), 0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        dlg.EndDialog(IDOK);
    });
    EXPECT_EQ(result, IDOK);
}

TEST(Dispatch, PostedMessagesArriveFromTheLoop)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        EXPECT_TRUE(CWnd::FromHandle(h)->PostMessage(WM_COMMAND, Clicked(IDC_OTHER)));
        // The posted command is only queued at this point. The handler runs when Pump lets the
        // event loop work.
        EXPECT_EQ(dlg.log.back(), "init");
        Pump();
        EXPECT_EQ(dlg.log.back(), "other");
        dlg.EndDialog(IDCANCEL);
    });
}

// An exception that escapes a handler, by a click or a sent command, is reported in a
// message box and the dialog goes on; the handler's own work up to the throw stays done.
TEST(Dispatch, AnExceptionFromAHandlerIsReportedAndTheDialogGoesOn)
{
    struct Case {
        std::function<void()> raise;
        const char* text;
    };
    // Running out of memory has its own text. Other exceptions share one, even a thrown int that
    // is no std::exception.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "Out of memory."},
        {[] { throw std::runtime_error("x"); }, "Internal application error."},
        {[] { throw 42; }, "Internal application error."},
    };
    CTestApp app;
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        for (const Case& c : cases) {
            dlg.onOther = [&](CTestDlg& self) {
                self.log.push_back("before the throw");
                c.raise();
            };
            // The box's properties are copied into locals because the box is gone by the time they
            // are compared.
            QString title;
            QString text;
            // No QMessageBox icon has the value -1, so the check fails if no box came up.
            int icon = -1;
            bool ownedByDialog = false;
            AfxWhenModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                ownedByDialog = box->parentWidget() == AfxWidgetFromHandle(h);
                box->button(QMessageBox::Ok)->click();
            });
            // The click returns only after the handler has thrown and the message box has been
            // closed, so the checks below see the finished outcome.
            QTest::mouseClick(Control(h, IDC_OTHER), Qt::LeftButton);
            EXPECT_EQ(text.toStdString(), c.text);
            EXPECT_EQ(title.toStdString(), AfxGetApp()->m_pszAppName);
            EXPECT_EQ(icon, QMessageBox::Warning);
            EXPECT_TRUE(ownedByDialog);
            EXPECT_EQ(dlg.log.back(), "before the throw");
        }
        // Still running: its table answers as before.
        dlg.onOther = nullptr;
        CWnd::FromHandle(h)->SendMessage(WM_COMMAND, Clicked(IDC_OTHER));
        EXPECT_EQ(dlg.log.back(), "other");
        EXPECT_TRUE(AfxWidgetFromHandle(h)->isVisible());
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST(Dispatch, ControlsAnswerTheirMessages)
{
    CTestApp app;
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        // Buttons.
        CButton& alpha = dlg.m_radioAlpha;
        EXPECT_EQ(alpha.GetCheck(), BST_UNCHECKED);
        alpha.SetCheck(BST_CHECKED);
        EXPECT_EQ(alpha.GetCheck(), BST_CHECKED);
        // IDC_BETA has no bound member, so it is asked through its id.
        EXPECT_EQ(dlg.SendDlgItemMessage(IDC_BETA, BM_GETCHECK), BST_UNCHECKED);
        EXPECT_TRUE(dlg.radioClicks.empty());  // setting a check notifies nobody
        // Trackbar: range, ticks including both ends, position clamped to the range.
        CSliderCtrl& level = dlg.m_slider;
        level.SetRangeMin(0, TRUE);
        level.SetRangeMax(85, TRUE);
        level.SetTicFreq(17);
        level.SetPos(20);
        EXPECT_EQ(level.GetRangeMin(), 0);
        EXPECT_EQ(level.GetRangeMax(), 85);
        EXPECT_EQ(level.GetPos(), 20);
        // With a step of 17 the ticks are 0, 17, 34, 51, 68 and 85, which makes 6.
        EXPECT_EQ(level.GetNumTics(), 6u);
        level.SetTicFreq(10);
        // With a step of 10 there are nine ticks from 0 to 80, and the range's end at 85 makes the
        // tenth.
        EXPECT_EQ(level.GetNumTics(), 10u);
        level.SetPos(200);
        EXPECT_EQ(level.GetPos(), 85);
        EXPECT_TRUE(dlg.scrolls.empty());  // the program's own moves notify nobody
        // Edit box limit.
        auto* name = static_cast<CEdit*>(dlg.GetDlgItem(IDC_NAME));
        EXPECT_EQ(name->GetLimitText(), 7u);  // from DDV_MaxChars while loading
        name->SetLimitText(3);
        EXPECT_EQ(name->GetLimitText(), 3u);
        // Window icons, big and small, each answering what it was given.
        HICON icon = app.LoadIcon(IDI_TEST);
        ASSERT_TRUE(icon);
        // SetIcon returns the icon that was set before, which is null the first time.
        EXPECT_EQ(dlg.SetIcon(icon, TRUE), nullptr);
        EXPECT_EQ(dlg.GetIcon(TRUE), icon);
        // The big and the small icon are kept apart: setting one leaves the other empty.
        EXPECT_EQ(dlg.GetIcon(FALSE), nullptr);
        dlg.SetIcon(icon, FALSE);
        EXPECT_EQ(dlg.GetIcon(FALSE), icon);
        EXPECT_FALSE(AfxWidgetFromHandle(h)->windowIcon().isNull());
        // Ids and parents.
        EXPECT_EQ(dlg.GetDlgItem(IDC_LEVEL)->GetDlgCtrlID(), IDC_LEVEL);
        EXPECT_EQ(dlg.GetDlgItem(IDC_LEVEL)->GetParent(), &dlg);
        EXPECT_EQ(dlg.GetDlgItem(12345), nullptr);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Dispatch, WindowTextOfDialogAndControls)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND) {
        CString text;
        dlg.GetWindowText(text);
        EXPECT_EQ(text, "Test Dialog");
        dlg.GetDlgItem(IDOK)->GetWindowText(text);
        // The text keeps the ampersand that marks the mnemonic.
        EXPECT_EQ(text, "&Go");
        dlg.GetDlgItem(IDC_NAME)->SetWindowText("h\xc3\xa9llo");
        dlg.GetDlgItem(IDC_NAME)->GetWindowText(text);
        EXPECT_EQ(text, "h\xc3\xa9llo");
        // The length is in bytes: the accented letter takes two and the other four letters one
        // each, giving 6.
        EXPECT_EQ(dlg.GetDlgItem(IDC_NAME)->GetWindowTextLength(), 6);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Dispatch, ScrollBarViewOfTheSenderIsTheControl)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND) {
        HWND slider = dlg.m_slider.m_hWnd;
        CScrollBar* bar = AfxScrollBarFromHandle(slider);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->m_hWnd, slider);
        // Asking again for the same handle gives the same object, so handlers may compare the
        // pointers.
        EXPECT_EQ(AfxScrollBarFromHandle(slider), bar);
        EXPECT_EQ(AfxScrollBarFromHandle(nullptr), nullptr);
        dlg.EndDialog(IDCANCEL);
    });
}

}  // namespace
