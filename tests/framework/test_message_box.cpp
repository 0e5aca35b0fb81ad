// Message boxes: caption, text, icon, buttons, owner.
#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/framework/test_dialogs.h"

namespace {

// A message box blocks the call that opens it until it is answered, so each test arms a callback
// first and opens the box second. The callback copies what the box shows into plain variables and
// then presses OK, which lets the blocked call return. The copies are mostly compared once that
// has happened. Tests that need an owner run a dialog through RunModal and end it from inside the
// callback.
struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent = nullptr;
    bool modal = false;
    bool ownerEnabled = true;
};

// Records the next message box and presses its button.
void SeeNextBox(SeenBox& seen, CWnd* owner = nullptr)
{
    // The callback runs after this function has returned, so seen is captured by reference and
    // must outlive the box.
    AfxWhenModal([&seen, owner](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A failed ASSERT leaves only this lambda, not the test that armed it.
        ASSERT_TRUE(box);
        // The state is read before the click, while the box is still up. With no owner given,
        // ownerEnabled is recorded as true.
        seen = {box->windowTitle(), box->text(), box->icon(), box->standardButtons(), box->parentWidget(),
                box->isModal(), owner ? owner->IsWindowEnabled() != FALSE : true};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
}

TEST(MessageBox, CaptionTextIconAndButtonAsAsked)
{
    struct Case {
        const char* caption;
        UINT type;
        QString title;
        QMessageBox::Icon icon;
    };
    // The null caption is expected to fall back to "framework_tests", as this test makes no
    // CWinApp with a name of its own.
    const Case cases[] = {
        {"Humbird 1.0 :: Something", MB_OK, "Humbird 1.0 :: Something", QMessageBox::NoIcon},
        {"Careful", MB_OK | MB_ICONEXCLAMATION, "Careful", QMessageBox::Warning},
        {nullptr, MB_OK, "framework_tests", QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        CTestDlg dlg;
        SeenBox seen;
        // 0 differs from IDOK, so a call that never came back with an answer fails below.
        int answer = 0;
        RunModal(dlg, [&](HWND h) {
            SeeNextBox(seen, &dlg);
            answer = dlg.MessageBox("Failed to do it. [X 01]", c.caption, c.type);
            // Checked inside the callback, while the dialog behind h still exists.
            EXPECT_EQ(seen.parent, AfxWidgetFromHandle(h));
            dlg.EndDialog(IDCANCEL);
        });
        EXPECT_EQ(answer, IDOK);
        EXPECT_EQ(seen.title, c.title);
        EXPECT_EQ(seen.text, QStringLiteral("Failed to do it. [X 01]"));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_TRUE(seen.modal);
        EXPECT_FALSE(seen.ownerEnabled);  // the owner is disabled while the box is up
    }
}

TEST(MessageBox, TheFrameworksBoxIsCaptionedWithTheApplicationsName)
{
    struct NamedApp : CWinApp {
        NamedApp() : CWinApp("Named Program") {}
    } app;
    CTestDlg dlg;
    // AfxMessageBox is given no owner here, yet the box's parent must be this dialog's widget.
    app.m_pMainWnd = &dlg;
    SeenBox seen;
    RunModal(dlg, [&](HWND h) {
        SeeNextBox(seen);
        EXPECT_EQ(AfxMessageBox("Plain text & more", MB_ICONEXCLAMATION), IDOK);
        EXPECT_EQ(seen.parent, AfxWidgetFromHandle(h));
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(seen.title, QStringLiteral("Named Program"));
    // The ampersand must come through as typed, neither dropped nor taken as a shortcut mark.
    EXPECT_EQ(seen.text, QStringLiteral("Plain text & more"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

// Where a box opens: over its owner once the owner is on the screen, else (an owner not
// yet shown, as during OnInitDialog, or none) centred on the screen's work area.
TEST(MessageBox, OpensCentredOverItsShownOwnerElseOnTheScreen)
{
    auto centreOfNextBox = [](QPoint& centre) {
        AfxWhenModal([&centre](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_TRUE(box);
            // Read before the click, which ends the box.
            centre = box->frameGeometry().center();
            box->button(QMessageBox::Ok)->click();
        });
    };
    // Within what halving and a window frame's edge may shift.
    auto near = [](QPoint a, QPoint b) { return std::abs(a.x() - b.x()) <= 3 && std::abs(a.y() - b.y()) <= 3; };
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();

    // As a failed set-up does: a box from OnInitDialog, then the window destroyed unshown.
    CTestDlg early;
    // The starting point lies far from any expected centre, so a box that never came fails the
    // comparison.
    QPoint duringInit(-1, -1);
    early.onInit = [&](CTestDlg& self) {
        centreOfNextBox(duringInit);
        self.MessageBox("not shown yet", "Early", MB_OK);
        self.DestroyWindow();
        return FALSE;
    };
    early.DoModal();

    CTestDlg dlg;
    QPoint overOwner(-1, -1);
    QPoint ownerCentre;
    RunModal(dlg, [&](HWND h) {
        QWidget* top = AfxWidgetFromHandle(h);
        top->move(20, 30);  // away from the screen's centre
        // Lets the move take effect before the frame is read as the expected centre.
        Pump();
        ownerCentre = top->frameGeometry().center();
        centreOfNextBox(overOwner);
        dlg.MessageBox("shown", "Late", MB_OK);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_TRUE(near(duringInit, screenCentre)) << duringInit.x() << "," << duringInit.y();
    EXPECT_TRUE(near(overOwner, ownerCentre)) << overOwner.x() << "," << overOwner.y();
    // Were the owner at the screen's centre, both placements would agree and the check above would
    // prove nothing.
    EXPECT_FALSE(near(ownerCentre, screenCentre));

    QPoint alone(-1, -1);
    centreOfNextBox(alone);
    AfxMessageBox("alone");
    EXPECT_TRUE(near(alone, screenCentre)) << alone.x() << "," << alone.y();
}

TEST(MessageBox, WithoutAnyWindowItStandsAlone)
{
    SeenBox seen;
    SeeNextBox(seen);
    EXPECT_EQ(AfxMessageBox("alone"), IDOK);
    // nullptr is also the field's starting value; the title below shows that a box was really
    // recorded.
    EXPECT_EQ(seen.parent, nullptr);
    EXPECT_EQ(seen.title, QStringLiteral("framework_tests"));
}

}  // namespace
