// Keyboard and closing: Enter, Escape, the caption's close button, Alt+F4, menu
// mnemonics, F1.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/framework/test_dialogs.h"

namespace {

// Sends key presses and close requests to running dialogs and checks which command or end code
// comes out. CTestDlg only logs IDOK, so Enter leaves it open, whereas CChildDlg leaves IDOK to
// the base class and ends. Escape cancels directly, while a close request first passes through
// OnSysCommand as SC_CLOSE. The tests that expect help set the application's m_pMainWnd, because
// F1 goes to the main window and from there on to the application.
TEST(Keys, EnterInTheEditBoxSendsTheDefaultButtonsCommand)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QWidget* name = Control(h, IDC_NAME);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_Return);
        // Qt has separate key codes for the main Enter key and the one on the keypad, so both are
        // tried.
        QTest::keyClick(name, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "go"), 2);
        EXPECT_TRUE(dlg.IsWindowVisible());  // IDOK is the test's own: the dialog stays
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Keys, AFocusedPushButtonTakesEnterForItself)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QWidget* other = Control(h, IDC_OTHER);
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Return);
        EXPECT_EQ(dlg.log.back(), "other");
        // The default button's command must stay out, although Enter would send it from the edit
        // box.
        EXPECT_EQ(std::count(dlg.log.begin(), dlg.log.end(), "go"), 0);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Keys, EscapeEndsTheDialogAsCancel)
{
    CTestDlg dlg;
    // The body has no EndDialog, so the key itself has to end the run.
    const INT_PTR result = RunModal(dlg, [&](HWND h) { QTest::keyClick(Control(h, IDC_NAME), Qt::Key_Escape); });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(dlg.sysCommands.empty());
}

TEST(Keys, CloseRequestsBecomeTheCloseCommandThenCancel)
{
    // Each way the window can be asked to close: the window manager's close (the
    // caption's button), Alt+F4.
    const std::vector<std::function<void(HWND)>> ways = {
        [](HWND h) { AfxWidgetFromHandle(h)->close(); },
        [](HWND h) { QTest::keyClick(Control(h, IDC_NAME), Qt::Key_F4, Qt::AltModifier); },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        // A new dialog for each way, so that sysCommands and destroyed start empty.
        CTestDlg dlg;
        const INT_PTR result = RunModal(dlg, ways[i]);
        EXPECT_EQ(result, IDCANCEL) << "way " << i;
        EXPECT_EQ(dlg.sysCommands, std::vector<UINT>{SC_CLOSE}) << "way " << i;
        EXPECT_EQ(dlg.destroyed, 1);
    }
}

TEST(Keys, CloseIsRefusedWhileCancelIsDisabled)
{
    CTestDlg dlg;
    const INT_PTR result = RunModal(dlg, [&](HWND h) {
        // Closing turns into cancel, and a disabled Cancel button blocks that. The result 77 can
        // then only come from the EndDialog below.
        dlg.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
        AfxWidgetFromHandle(h)->close();
        EXPECT_TRUE(dlg.IsWindowVisible());
        dlg.EndDialog(77);
    });
    EXPECT_EQ(result, 77);
}

TEST(Keys, MenuMnemonicsChooseTheCommand)
{
    CTestDlg dlg;
    const INT_PTR result = RunModal(dlg, [&](HWND h) {
        QWidget* top = AfxWidgetFromHandle(h);
        QTest::keyClick(top, Qt::Key_F, Qt::AltModifier);
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(popup) << "Alt+F opened no menu";
        // The open menu is a window of its own, so the second key goes to the popup and not to the
        // dialog.
        QTest::keyClick(popup, Qt::Key_X);
        Pump();
    });
    EXPECT_EQ(result, IDCANCEL);
    // Searches the whole log because "destroy" follows "exit" once OnMenuExit has cancelled the
    // dialog.
    EXPECT_NE(std::find(dlg.log.begin(), dlg.log.end(), "exit"), dlg.log.end());
}

TEST(Keys, F1WithoutModifiersReachesTheApplicationsHelp)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    const Case cases[] = {
        {Qt::NoModifier, 1},
        {Qt::ShiftModifier, 0},
        {Qt::ControlModifier, 0},
        {Qt::AltModifier, 0},
    };
    for (const Case& c : cases) {
        // A new application object for each case starts helpCount at 0 and is gone before the next
        // one is created.
        CTestApp app;
        CTestDlg dlg;
        app.m_pMainWnd = &dlg;
        RunModal(dlg, [&](HWND h) {
            QTest::keyClick(Control(h, IDC_NAME), Qt::Key_F1, c.modifiers);
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(app.helpCount, c.expected) << "modifiers " << c.modifiers.toInt();
    }
}

TEST(Keys, F1InAChildGoesToTheMainWindowAndOnToTheApplication)
{
    CTestApp app;
    CTestDlg dlg;
    app.m_pMainWnd = &dlg;
    // The child runs its own modal loop inside the parent's button handler, so the mouse click
    // further down returns only after the child has ended.
    dlg.onOther = [&](CTestDlg& self) {
        CChildDlg child(&self);
        RunModal(child, [&](HWND c) {
            QTest::keyClick(Control(c, IDOK), Qt::Key_F1);
            child.EndDialog(IDOK);
        });
    };
    RunModal(dlg, [&](HWND h) {
        QTest::mouseClick(Control(h, IDC_OTHER), Qt::LeftButton);
        dlg.EndDialog(IDCANCEL);
    });
    // The count is exactly 1: with two dialogs open, the key must not be handled once for each.
    EXPECT_EQ(app.helpCount, 1);
}

TEST(Keys, AChildBoxEndsByEnterEscapeAndItsCloseButton)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        INT_PTR expected;
    };
    const std::vector<Case> cases = {
        {"Enter", [](HWND) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, IDOK},
        {"Escape", [](HWND c) { QTest::keyClick(Control(c, IDOK), Qt::Key_Escape); }, IDCANCEL},
        {"Close", [](HWND c) { QTest::mouseClick(Control(c, IDOK), Qt::LeftButton); }, IDOK},
        {"caption", [](HWND c) { AfxWidgetFromHandle(c)->close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        CChildDlg child;
        child.m_strNotice = "notice";
        // Each act must end the box by itself, as nothing else here calls EndDialog.
        EXPECT_EQ(RunModal(child, c.act), c.expected) << c.name;
        EXPECT_EQ(child.m_strNotice, "notice") << c.name;
    }
}

}  // namespace
