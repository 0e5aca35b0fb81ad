// The system menu stand-in: its entries, what the program appends, the ways it opens,
// and the commands its choices send.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/framework/test_dialogs.h"

namespace {

// Opens a dialog's system menu and checks its entries and the commands they send. The menu is
// reached in two ways: as a CMenu from GetSystemMenu, by position or command id, and as the QMenu
// that is the active popup while it is open. A choice arrives in CTestDlg::OnSysCommand, which
// records the id before the base class acts on it. The helper returns null when no menu is open,
// so it also shows that a click opened nothing.
QMenu* OpenSystemMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QStringList Texts(QMenu* menu)
{
    QStringList texts;
    // Separators appear as "-", so positions in the list match the menu's.
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

// OnInitDialog appends a separator and string IDS_EXTRA with command 16, as programs do.
BOOL AppendExtra(CTestDlg& self)
{
    CMenu* sys = self.GetSystemMenu(FALSE);
    CString text;
    // Without a usable text nothing is added, not even the separator.
    if (sys && text.LoadString(IDS_EXTRA) && !text.IsEmpty()) {
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, 16, text);
    }
    return TRUE;
}

TEST(SystemMenu, HoldsTheStandardEntriesThenWhatTheProgramAppends)
{
    CTestDlg dlg;
    dlg.onInit = AppendExtra;
    RunModal(dlg, [&](HWND) {
        CMenu* sys = dlg.GetSystemMenu(FALSE);
        ASSERT_TRUE(sys);
        // Separators report id 0. Five standard entries come first, then the added separator and
        // command 16, seven in all.
        const std::vector<UINT> ids = {SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, SC_CLOSE, 0, 16};
        ASSERT_EQ(sys->GetMenuItemCount(), ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(sys->GetMenuItemID(static_cast<int>(i)), ids[i]) << i;
        CString text;
        sys->GetMenuString(6, text, MF_BYPOSITION);
        EXPECT_EQ(text, "&Extra...");
        sys->GetMenuString(SC_CLOSE, text, MF_BYCOMMAND);
        // The stored text holds the shortcut after a tab, while the open popup shows only
        // "&Close".
        EXPECT_EQ(text, "&Close\tAlt+F4");
        // Reverting gives the standard menu back.
        EXPECT_EQ(dlg.GetSystemMenu(TRUE), nullptr);
        EXPECT_EQ(dlg.GetSystemMenu(FALSE)->GetMenuItemCount(), 5u);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(SystemMenu, ADialogWithoutMinimiseBoxHasMoveAndCloseOnly)
{
    CChildDlg child;
    RunModal(child, [&](HWND) {
        CMenu* sys = child.GetSystemMenu(FALSE);
        ASSERT_TRUE(sys);
        // The three entries are Move, a separator and Close.
        ASSERT_EQ(sys->GetMenuItemCount(), 3u);
        EXPECT_EQ(sys->GetMenuItemID(0), SC_MOVE);
        EXPECT_EQ(sys->GetMenuItemID(2), SC_CLOSE);
        child.EndDialog(IDCANCEL);
    });
}

TEST(SystemMenu, AltSpaceAndARightClickOnTheBackgroundOpenIt)
{
    CTestDlg dlg;
    dlg.onInit = AppendExtra;
    RunModal(dlg, [&](HWND h) {
        QTest::keyClick(Control(h, IDC_NAME), Qt::Key_Space, Qt::AltModifier);
        QMenu* menu = OpenSystemMenu();
        ASSERT_TRUE(menu);
        EXPECT_EQ(Texts(menu), (QStringList{"&Restore", "&Move", "Mi&nimize", "-", "&Close", "-", "&Extra..."}));
        EXPECT_FALSE(menu->actions()[0]->isEnabled());  // Restore: the window is not minimised
        EXPECT_TRUE(menu->actions()[2]->isEnabled());
        menu->close();
        // Lets the closing finish, so that the next lookup cannot find the old popup.
        Pump();

        // The background between the controls opens it; a control does not.
        QWidget* client = AfxClientWidgetFromHandle(h);
        const QPoint background(client->width() - 2, client->height() - 2);
        // The point two pixels inside the lower right corner must be free of controls, or the
        // event would not test the background.
        ASSERT_EQ(client->childAt(background), nullptr);
        QContextMenuEvent onBackground(QContextMenuEvent::Mouse, background, client->mapToGlobal(background));
        QApplication::sendEvent(client, &onBackground);
        menu = OpenSystemMenu();
        ASSERT_TRUE(menu);
        menu->close();
        Pump();
        // Over a group box (which lets the mouse through) it opens too.
        QWidget* box = ControlAt(h, kOptions);
        // One pixel in from the box's left edge and halfway down. geometry() is relative to the
        // parent, which suits an event sent to the client area.
        const QPoint onBoxFrame = box->geometry().topLeft() + QPoint(1, box->height() / 2);
        QContextMenuEvent overBox(QContextMenuEvent::Mouse, onBoxFrame, client->mapToGlobal(onBoxFrame));
        QApplication::sendEvent(client, &overBox);
        menu = OpenSystemMenu();
        ASSERT_TRUE(menu);
        menu->close();
        Pump();
        QWidget* go = Control(h, IDOK);
        QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(3, 3), go->mapToGlobal(QPoint(3, 3)));
        // Sent to the button itself, with a position in the button's own coordinates.
        QApplication::sendEvent(go, &onButton);
        EXPECT_EQ(OpenSystemMenu(), nullptr);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(SystemMenu, EachChoiceSendsItsSystemCommand)
{
    struct Case {
        int index;
        UINT command;
    };
    // The indexes count separators: 1 is Move, 2 is Minimize and 6 is the appended entry.
    const Case cases[] = {{1, SC_MOVE}, {2, SC_MINIMIZE}, {6, 16}};
    for (const Case& c : cases) {
        CTestDlg dlg;
        dlg.onInit = AppendExtra;
        RunModal(dlg, [&](HWND h) {
            QTest::keyClick(AfxWidgetFromHandle(h), Qt::Key_Space, Qt::AltModifier);
            QMenu* menu = OpenSystemMenu();
            ASSERT_TRUE(menu);
            menu->actions()[c.index]->trigger();
            // Triggering an action from code does not close the popup, so it is closed here before
            // the command is awaited.
            menu->close();
            Pump();
            EXPECT_EQ(dlg.sysCommands, std::vector<UINT>{c.command}) << c.index;
            dlg.EndDialog(IDCANCEL);
        });
    }
}

TEST(SystemMenu, CloseEndsTheDialogAsCancelAndMinimiseMinimises)
{
    CTestDlg dlg;
    const INT_PTR result = RunModal(dlg, [&](HWND h) {
        QTest::keyClick(AfxWidgetFromHandle(h), Qt::Key_Space, Qt::AltModifier);
        OpenSystemMenu()->actions()[2]->trigger();  // Minimize
        Pump();
        EXPECT_TRUE(dlg.IsIconic());
        // A command sent by the program passes through OnSysCommand too, so SC_RESTORE appears in
        // the list checked at the end.
        dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
        EXPECT_FALSE(dlg.IsIconic());
        QTest::keyClick(AfxWidgetFromHandle(h), Qt::Key_Space, Qt::AltModifier);
        // The body ends without EndDialog: choosing Close has to end the run.
        OpenSystemMenu()->actions()[4]->trigger();  // Close
        Pump();
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dlg.sysCommands, (std::vector<UINT>{SC_MINIMIZE, SC_RESTORE, SC_CLOSE}));
}

TEST(SystemMenu, TheLowFourBitsDoNotChangeTheStandardCommand)
{
    CTestDlg dlg;
    // SC_CLOSE is 0xF060, so 0xF063 is sent. With the low four bits masked off it is 0xF060 again
    // and closes the dialog.
    const INT_PTR result = RunModal(dlg, [&](HWND) { dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE | 0x3); });
    EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
