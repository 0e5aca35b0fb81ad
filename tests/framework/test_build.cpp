// Dialogs built from templates: geometry, tab order, default button, styles, menu.
#include <QApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/framework/test_dialogs.h"

namespace {

// Centred: the margins on either side differ by a pixel at most.
void ExpectCentred(const QRect& inner, const QRect& outer)
{
    // QRect's right() is left() + width() - 1 for both rectangles, so the ones cancel out. An odd
    // leftover cannot be split evenly: 101 pixels in 200 leave 49 and 50, which still passes.
    EXPECT_LE(std::abs((inner.left() - outer.left()) - (outer.right() - inner.right())), 1) << "horizontally";
    EXPECT_LE(std::abs((inner.top() - outer.top()) - (outer.bottom() - inner.bottom())), 1) << "vertically";
}

// Windows' rounding of dialog units: nearest pixel, halves away from zero.
int Px(int units, int base, int per) { return (units * base + per / 2) / per; }

// The expected pixels are worked out from the font the dialog really got, since both base units
// follow from it and differ between desktops.
TEST(Build, ControlsSitAtTheirDialogUnitsInTheDialogFont)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QWidget* top = AfxWidgetFromHandle(h);
        ASSERT_TRUE(top);
        // "MS Shell Dlg" 8 pt is the desktop's sans face at 8 pt.
        EXPECT_EQ(top->font().family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        EXPECT_EQ(top->font().pointSize(), 8);
        // Base units as Windows takes them: the mean width of A-Z a-z, rounded, and the height.
        const QFontMetrics fm(top->font());
        const int sum = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The alphabet is there in both cases, so sum / 26 is twice the mean width, and adding one
        // before halving rounds it. A sum of 338 gives 13, then (13 + 1) / 2 = 7 for a mean of
        // 6.5.
        const int bx = (sum / 26 + 1) / 2;
        const int by = fm.height();
        const AfxBaseUnits units = AfxGetDialogBaseUnits(h);
        EXPECT_EQ(units.x, bx);
        EXPECT_EQ(units.y, by);

        QWidget* client = AfxClientWidgetFromHandle(h);
        // The template's 160 by 120 units measure the client area alone; the menu bar comes on top
        // of that. With base units 7 and 15 this is 280 by 225 pixels.
        EXPECT_EQ(client->size(), QSize(Px(160, bx, 4), Px(120, by, 8)));
        CRect rc;
        CWnd::FromHandle(h)->GetClientRect(&rc);
        EXPECT_EQ(rc.Width(), Px(160, bx, 4));
        EXPECT_EQ(rc.Height(), Px(120, by, 8));

        // Places and sizes in dialog units; index is what ControlAt takes, in place of a control
        // id.
        struct Case {
            int index;
            int x, y, cx, cy;
        };
        const Case cases[] = {
            {kGo, 10, 100, 30, 14}, {kName, 60, 5, 50, 13}, {kNameLabel, 5, 7, 50, 8},
            {kAlpha, 10, 30, 40, 10}, {kLevel, 120, 20, 30, 70}, {kLevelBox, 115, 12, 40, 82},
        };
        for (const Case& c : cases) {
            QWidget* w = ControlAt(h, c.index);
            ASSERT_TRUE(w) << c.index;
            // Each of the four numbers is rounded by itself, not the right and bottom edges. With
            // bx 7, kGo's x of 10 becomes 18 and its width of 30 becomes 53, together 71, whereas
            // 40 units converted at once would give 70.
            EXPECT_EQ(w->geometry(), QRect(Px(c.x, bx, 4), Px(c.y, by, 8), Px(c.cx, bx, 4), Px(c.cy, by, 8)))
                << "control " << c.index;
        }
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Build, WindowIsFixedSizeWithCaptionMenuAndMinimiseBox)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QWidget* top = AfxWidgetFromHandle(h);
        EXPECT_EQ(top->windowTitle(), QStringLiteral("Test Dialog"));
        // Equal minimum and maximum sizes are what keeps a Qt window from being resized.
        EXPECT_EQ(top->minimumSize(), top->maximumSize());
        const Qt::WindowFlags f = top->windowFlags();
        EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint);
        EXPECT_FALSE(top->isModal());  // no owner to be modal over

        // The menu bar sits above the client area and spans the dialog.
        auto* bar = top->findChild<QMenuBar*>();
        ASSERT_TRUE(bar);
        QWidget* client = AfxClientWidgetFromHandle(h);
        EXPECT_EQ(bar->width(), client->width());
        EXPECT_EQ(client->y(), bar->height());
        // Nothing but the bar and the client area may add to the height, so a layout margin or
        // spacing would fail here.
        EXPECT_EQ(top->height(), bar->height() + client->height());
        // Asserted, because the two lines below index into the list.
        ASSERT_EQ(bar->actions().size(), 2);
        EXPECT_EQ(bar->actions()[0]->text(), QStringLiteral("&File"));
        EXPECT_EQ(bar->actions()[1]->text(), QStringLiteral("&Help"));
        CMenu* menu = CWnd::FromHandle(h)->GetMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->GetMenuItemCount(), 2u);
        // An item that opens a submenu has no command id; GetMenuItemID reports -1 for it.
        EXPECT_EQ(menu->GetMenuItemID(0), static_cast<UINT>(-1));
        ASSERT_TRUE(menu->GetSubMenu(0));
        EXPECT_EQ(menu->GetSubMenu(0)->GetMenuItemID(0), ID_FILE_EXIT);
        CString text;
        // The command is not on the bar itself, so the lookup by id has to descend into the
        // submenus. The result is the text's length with the mark counted: 1 + 8 + 3 = 12.
        EXPECT_EQ(menu->GetMenuString(ID_HELP_CONTENTS, text, MF_BYCOMMAND), 12);
        EXPECT_EQ(text, "&Contents...");
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Build, MainWindowIsCentredOnTheWorkAreaAndAChildOverItsOwner)
{
    CTestDlg dlg;
    // Filled in while both windows are up and compared after they have closed.
    QRect childFrame, ownerFrame;
    dlg.onOther = [&](CTestDlg& self) {
        CChildDlg child(&self);
        RunModal(child, [&](HWND c) {
            childFrame = AfxWidgetFromHandle(c)->frameGeometry();
            ownerFrame = AfxWidgetFromHandle(self.m_hWnd)->frameGeometry();
            EXPECT_TRUE(AfxWidgetFromHandle(c)->isModal());  // over its owner
            // A modal child disables its owner for as long as it runs; the check after RunModal
            // sees it enabled again.
            EXPECT_FALSE(self.IsWindowEnabled());
            child.EndDialog(IDOK);
        });
        EXPECT_TRUE(self.IsWindowEnabled());
    };
    RunModal(dlg, [&](HWND h) {
        const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
        // availableGeometry leaves out panels and docks, and the frame counts with its title bar,
        // not just the client area.
        ExpectCentred(AfxWidgetFromHandle(h)->frameGeometry(), work);
        // The click leads to onOther, which opens the child over this dialog.
        QTest::mouseClick(Control(h, IDC_OTHER), Qt::LeftButton);
        dlg.EndDialog(IDCANCEL);
    });
    // A default QRect is empty, so this fails if the click never opened the child and the
    // comparison below would mean nothing.
    ASSERT_FALSE(childFrame.isEmpty());
    ExpectCentred(childFrame, ownerFrame);
}

TEST(Build, DefaultButtonAndFocusOnTheFirstTabStop)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        auto* go = qobject_cast<QPushButton*>(Control(h, IDOK));
        auto* quit = qobject_cast<QPushButton*>(Control(h, IDCANCEL));
        // qobject_cast gives null for a widget of another class, so this also checks that both are
        // push buttons.
        ASSERT_TRUE(go && quit);
        EXPECT_TRUE(go->isDefault());
        EXPECT_FALSE(quit->isDefault());
        EXPECT_EQ(QApplication::focusWidget(), go);
        // This compares pointers, so GetFocus and GetDlgItem must hand out the same CWnd object
        // for one window.
        EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(IDOK));
        // A focused push button is the default for the moment; elsewhere the template's is.
        quit->setFocus();
        EXPECT_TRUE(quit->isDefault());
        EXPECT_FALSE(go->isDefault());
        // An edit box cannot be the default button, so the role goes back from quit to the
        // template's choice.
        Control(h, IDC_NAME)->setFocus();
        EXPECT_TRUE(go->isDefault());
        EXPECT_FALSE(quit->isDefault());
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Build, TabVisitsTheTabStopsInTemplateOrderAndBack)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        // The radio buttons are absent because they take no focus. The first entry is where the
        // focus starts, and both loops count on that.
        const std::vector<QWidget*> stops = {Control(h, IDOK), Control(h, IDCANCEL), Control(h, IDC_NAME),
                                             Control(h, IDC_OTHER), Control(h, IDC_LEVEL)};
        QWidget* top = AfxWidgetFromHandle(h);
        for (std::size_t i = 1; i <= stops.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The modulo checks the wrap: with five stops, the fifth Tab expects stops[0], the
            // starting point.
            EXPECT_EQ(QApplication::focusWidget(), stops[i % stops.size()]) << "Tab " << i;
        }
        // The test decrements before the body runs, so i goes from 4 to 0 and the unsigned index
        // never wraps inside the loop. The first step goes from the first stop back round to the
        // last.
        for (std::size_t i = stops.size(); i-- > 0;) {
            // Qt delivers Shift+Tab as a key of its own, Key_Backtab, with the modifier still set.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), stops[i]) << "Shift+Tab to " << i;
        }
        (void)top;
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Build, ControlKindsAndStyles)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        auto* label = qobject_cast<QLabel*>(ControlAt(h, kNameLabel));
        ASSERT_TRUE(label);
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
        auto* name = qobject_cast<QLineEdit*>(Control(h, IDC_NAME));
        ASSERT_TRUE(name);
        EXPECT_TRUE(name->hasFrame());
        EXPECT_EQ(name->maxLength(), 32767);  // no truncating limit of the toolkit's
        auto* alpha = qobject_cast<QRadioButton*>(Control(h, IDC_ALPHA));
        ASSERT_TRUE(alpha);
        // Neither Tab nor a click may move the focus to a radio button.
        EXPECT_EQ(alpha->focusPolicy(), Qt::NoFocus);
        // Qt would otherwise make all radio buttons under one parent exclude each other, while
        // here the template's groups decide: Alpha and Beta can both be checked.
        EXPECT_FALSE(alpha->autoExclusive());
        auto* box = qobject_cast<QGroupBox*>(ControlAt(h, kOptions));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->title(), QStringLiteral("Options"));
        auto* level = qobject_cast<QSlider*>(Control(h, IDC_LEVEL));
        ASSERT_TRUE(level);
        EXPECT_EQ(level->orientation(), Qt::Vertical);
        EXPECT_EQ(level->tickPosition(), QSlider::TicksBothSides);
        EXPECT_TRUE(level->invertedAppearance());  // the minimum at the top

        // Accessible names: the label on the left names the edit box, the group box
        // around the slider names it, buttons carry their text without the mark.
        EXPECT_EQ(name->accessibleName(), QStringLiteral("Name:"));
        EXPECT_EQ(level->accessibleName(), QStringLiteral("Level"));
        EXPECT_EQ(Control(h, IDOK)->accessibleName(), QStringLiteral("Go"));
        EXPECT_EQ(alpha->accessibleName(), QStringLiteral("Alpha"));
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Build, ChildStaticTextsIconAndReadOnlyNotice)
{
    CChildDlg child;
    // Set before the dialog runs, so that the text is there when the controls are first filled.
    child.m_strNotice = "A long notice that the read-only box wraps over several lines of its width.";
    RunModal(child, [&](HWND h) {
        auto* plain = qobject_cast<QLabel*>(ControlAt(h, 0));
        ASSERT_TRUE(plain);
        EXPECT_EQ(plain->text(), QStringLiteral("Child && co"));  // SS_NOPREFIX: as written
        auto* centred = qobject_cast<QLabel*>(ControlAt(h, 3));
        ASSERT_TRUE(centred);
        EXPECT_TRUE(centred->alignment() & Qt::AlignHCenter);
        EXPECT_EQ(centred->text(), QStringLiteral("Centred"));
        auto* icon = qobject_cast<QLabel*>(ControlAt(h, 4));
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
        auto* notice = qobject_cast<QPlainTextEdit*>(Control(h, IDC_NOTICE));
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->isReadOnly());
        EXPECT_EQ(notice->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // Wrapping at the widget's width is only a matter of display. toPlainText adds no line
        // breaks for it, so the text compares equal to the unwrapped member.
        EXPECT_EQ(notice->toPlainText().toStdString(), child.m_strNotice.str());
        EXPECT_EQ(QApplication::focusWidget(), Control(h, IDOK));  // the only tab stop
        // Typing into a read-only box changes nothing.
        QTest::keyClicks(notice, "xyz");
        EXPECT_EQ(notice->toPlainText().toStdString(), child.m_strNotice.str());
        child.EndDialog(IDCANCEL);
    });
}

TEST(Build, MissingTemplateReturnsMinusOne)
{
    // An id without a template: DoModal must fail before any window exists, so it returns at once
    // and is called directly, with no body to close the dialog.
    CDialog dlg(999);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

}  // namespace
