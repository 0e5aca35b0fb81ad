// Data exchange: loading and saving, binding, the typing limit and the length warning.
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/framework/test_dialogs.h"

namespace {

// Runs a test dialog's data exchange from inside its modal loop and compares the member string
// with the edit box after each direction. A test builds its own CTestDlg, passes RunModal a body
// and ends the dialog from that body, because DoModal returns only once the dialog has ended. The
// length limit is looked at from two sides: what typing, pasting or inserting may add, and what
// the exchange does when the program itself has set a longer text. The helper gives null if the
// control is missing or is not a QLineEdit.
QLineEdit* NameBox(HWND h) { return qobject_cast<QLineEdit*>(Control(h, IDC_NAME)); }

TEST(Ddx, LoadingShowsTheMemberAndSavingReadsTheBox)
{
    CTestDlg dlg;
    dlg.m_strName = "first";
    RunModal(dlg, [&](HWND h) {
        QLineEdit* box = NameBox(h);
        EXPECT_EQ(box->text(), QStringLiteral("first"));
        box->setText(QStringLiteral("second"));
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        EXPECT_EQ(dlg.m_strName, "second");
        dlg.m_strName = "third";
        // The box still holds "second" here, so "third" can only come from the member.
        EXPECT_TRUE(dlg.UpdateData(FALSE));
        EXPECT_EQ(box->text(), QStringLiteral("third"));
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Ddx, ControlsAreBoundOnTheFirstExchangeAndKept)
{
    CTestDlg dlg;
    HWND boundFirst = nullptr;
    dlg.onInit = [&](CTestDlg& self) {
        boundFirst = self.m_slider.m_hWnd;
        return TRUE;
    };
    RunModal(dlg, [&](HWND) {
        // A failing ASSERT leaves only this body, so EndDialog is skipped and RunModal's watchdog
        // ends the dialog.
        ASSERT_TRUE(boundFirst);
        EXPECT_EQ(CWnd::FromHandle(boundFirst), &dlg.m_slider);
        EXPECT_EQ(dlg.GetDlgItem(IDC_ALPHA), &dlg.m_radioAlpha);
        dlg.UpdateData(FALSE);
        dlg.UpdateData(TRUE);
        EXPECT_EQ(dlg.m_slider.m_hWnd, boundFirst);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Ddx, TypingAndPastingStopAtTheLimit)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QLineEdit* box = NameBox(h);
        box->setFocus();
        // Ten keys against the default limit of 7: the first seven stay, the last three are
        // dropped.
        QTest::keyClicks(box, "1234567890");
        EXPECT_EQ(box->text(), QStringLiteral("1234567"));
        // A paste keeps its head, as much as fits.
        box->clear();
        QTest::keyClicks(box, "ab");
        QApplication::clipboard()->setText(QStringLiteral("CDEFGHIJ"));
        // Two characters are in the box, so five of the eight pasted ones fit.
        box->paste();
        EXPECT_EQ(box->text(), QStringLiteral("abCDEFG"));
        // Within the limit everything goes in, wherever the cursor is.
        box->setText(QStringLiteral("abc"));
        box->setCursorPosition(1);
        QTest::keyClicks(box, "XY");
        EXPECT_EQ(box->text(), QStringLiteral("aXYbc"));
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Ddx, TextTheProgramSetsIsShownInFullAndOnlyShrinksByTyping)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        dlg.m_strName = "123456789012";
        dlg.UpdateData(FALSE);
        QLineEdit* box = NameBox(h);
        EXPECT_EQ(box->text(), QStringLiteral("123456789012"));
        box->setFocus();
        box->end(false);
        QTest::keyClicks(box, "x");
        EXPECT_EQ(box->text(), QStringLiteral("123456789012"));  // no room to grow
        // Deleting works above the limit: 12 characters become 11, and the text is not cut down to
        // 7.
        QTest::keyClick(box, Qt::Key_Backspace);
        EXPECT_EQ(box->text(), QStringLiteral("12345678901"));
        dlg.GetDlgItem(IDC_NAME)->SetWindowText("a much longer text");
        EXPECT_EQ(box->text(), QStringLiteral("a much longer text"));
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Ddx, LimitCountsCharactersNotBytes)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QLineEdit* box = NameBox(h);
        box->setFocus();
        // Eight characters of two bytes each are inserted and the eighth is dropped. A limit
        // counted in bytes would have stopped after three.
        box->insert(QString::fromUtf8("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6"));
        EXPECT_EQ(box->text(), QString::fromUtf8("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4"));
        EXPECT_TRUE(dlg.UpdateData(TRUE));  // 7 characters (14 bytes) pass the check
        EXPECT_EQ(dlg.m_strName.GetLength(), 14);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Ddx, TooLongATextWarnsThenSelectsItAndFailsTheExchange)
{
    CTestApp app;
    CTestDlg dlg;
    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QWidget* parent = nullptr;
    } seen;
    RunModal(dlg, [&](HWND h) {
        // Focus starts on another control, so finding it in the edit box later shows that the
        // failed check moved it.
        dlg.GetDlgItem(IDC_OTHER)->SetFocus();
        dlg.GetDlgItem(IDC_NAME)->SetWindowText("12345678");
        // Drops the entries from start-up. DoDataExchange logs as its last step, so a log that
        // stays empty means it was left early.
        dlg.log.clear();
        // Has to be registered before UpdateData, which does not return until the warning box is
        // closed.
        AfxWhenModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_TRUE(box);
            seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->parentWidget()};
            QTest::keyClick(box, Qt::Key_Return);
        });
        EXPECT_FALSE(dlg.UpdateData(TRUE));
        // The long text was stored; the exchange stopped at the check.
        EXPECT_EQ(dlg.m_strName, "12345678");
        EXPECT_TRUE(dlg.log.empty()) << "the exchange went on after the failed check";
        // The focus is in the box (once the dialog is active again), its whole text selected.
        QLineEdit* name = NameBox(h);
        // A window remembers its focus widget even while inactive, but QApplication::focusWidget
        // needs the window to be active, hence the wait between the two checks.
        EXPECT_EQ(AfxWidgetFromHandle(h)->focusWidget(), name);
        EXPECT_TRUE(QTest::qWaitForWindowActive(AfxWidgetFromHandle(h)));
        EXPECT_EQ(QApplication::focusWidget(), name);
        EXPECT_EQ(name->selectedText(), QStringLiteral("12345678"));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(seen.text, QStringLiteral("Please enter no more than 7 characters."));
    EXPECT_EQ(seen.title, QStringLiteral("framework_tests"));  // the program file's name
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_NE(seen.parent, nullptr);
}

TEST(Ddx, TheWarningTakesTheLimitGiven)
{
    CTestDlg dlg;
    dlg.m_nMaxChars = 3;
    QString text;
    RunModal(dlg, [&](HWND) {
        dlg.GetDlgItem(IDC_NAME)->SetWindowText("abcd");
        AfxWhenModal([&](QWidget* w) {
            text = qobject_cast<QMessageBox*>(w)->text();
            QTest::keyClick(w, Qt::Key_Escape);
        });
        EXPECT_FALSE(dlg.UpdateData(TRUE));
        // Exactly three characters pass, so the limit itself is still allowed.
        dlg.GetDlgItem(IDC_NAME)->SetWindowText("abc");
        EXPECT_TRUE(dlg.UpdateData(TRUE));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(text, QStringLiteral("Please enter no more than 3 characters."));
}

}  // namespace
