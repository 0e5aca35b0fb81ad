// The life of a dialog: ending or destroying it from OnInitDialog, WM_DESTROY before
// DoModal returns, painting of the minimised window, the application object.
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/framework/app.h"
#include "tests/framework/test_dialogs.h"

namespace {

// Counts the dialogs that get shown, whoever they are.
class ShowCounter : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so dialogs are
    // counted without their cooperation. Create the counter before the dialog runs.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Only top-level widgets with a framework handle count. A message box has none, so the one
        // shown during OnInitDialog leaves the count at 0. The isWidgetType test must come before
        // the casts.
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow() &&
            AfxHandleFromWidget(static_cast<QWidget*>(o)))
            ++shown;
        // Returning false lets the event go on to its receiver.
        return false;
    }
};

TEST(Lifecycle, DestroyWindowInsideOnInitDialogNeverShowsTheWindow)
{
    ShowCounter counter;
    CTestDlg dlg;
    QString boxText;
    dlg.onInit = [&](CTestDlg& self) {
        AfxWhenModal([&](QWidget* w) {
            boxText = qobject_cast<QMessageBox*>(w)->text();
            QTest::keyClick(w, Qt::Key_Return);
        });
        self.MessageBox("It failed. [INIT 01]", "Caption", MB_OK);
        self.DestroyWindow();
        // TRUE is returned although the window is already gone. DoModal must notice that and give
        // -1 without showing anything.
        return TRUE;
    };
    // DoModal is called directly, since RunModal reports a failure when no dialog comes up.
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(boxText, QStringLiteral("It failed. [INIT 01]"));
    EXPECT_EQ(dlg.destroyed, 1);
    EXPECT_FALSE(dlg.wasShown);
    EXPECT_EQ(counter.shown, 0);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"loaded", "init", "destroy"}));
}

TEST(Lifecycle, EndDialogInsideOnInitDialogReturnsItsCodeUnshown)
{
    ShowCounter counter;
    CTestDlg dlg;
    dlg.onInit = [](CTestDlg& self) {
        // The end code is set before the window would be shown, so DoModal returns 42 without
        // displaying it.
        self.EndDialog(42);
        return TRUE;
    };
    EXPECT_EQ(dlg.DoModal(), 42);
    EXPECT_EQ(counter.shown, 0);
    EXPECT_EQ(dlg.destroyed, 1);
}

TEST(Lifecycle, ADialogObjectRunsAgainAfterItsWindowIsGone)
{
    CTestDlg dlg;
    EXPECT_EQ(RunModal(dlg, [&](HWND) { dlg.EndDialog(5); }), 5);
    EXPECT_EQ(RunModal(dlg, [&](HWND) { dlg.EndDialog(6); }), 6);
    // The counter belongs to the object, not to the window, so two runs add up to 2.
    EXPECT_EQ(dlg.destroyed, 2);
}

TEST(Lifecycle, DestroyWindowFromAHandlerEndsTheRun)
{
    CTestDlg dlg;
    // No end code is given on this path, so DoModal returns -1.
    dlg.onOther = [](CTestDlg& self) { self.DestroyWindow(); };
    const INT_PTR result = RunModal(dlg, [&](HWND h) { QTest::mouseClick(Control(h, IDC_OTHER), Qt::LeftButton); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(dlg.destroyed, 1);
}

// Paints the minimised icon as a program does: erase, then the icon centred.
class CIconDlg : public CTestDlg {
public:
    HICON m_hIcon = nullptr;
    int paints = 0;
    int iconicPaints = 0;

protected:
    afx_msg void OnPaint()
    {
        ++paints;
        if (IsIconic()) {
            ++iconicPaints;
            CPaintDC dc(this);
            // The background is erased first, because the icon is drawn over it.
            SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
            CRect rect;
            GetClientRect(&rect);
            // Half of the free space, with odd values rounded up: a client width of 200 gives (200
            // - 32 + 1) / 2 = 84, and 201 gives 85.
            const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
            const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
            dc.DrawIcon(x, y, m_hIcon);
        } else {
            CDialog::OnPaint();
        }
    }
    afx_msg HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
    DECLARE_MESSAGE_MAP()
};

// Naming CTestDlg as the base keeps its table in the chain, so messages not listed here still
// reach the recording handlers.
BEGIN_MESSAGE_MAP(CIconDlg, CTestDlg)
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

TEST(Lifecycle, PaintingGoesThroughTheTableAndTheMinimisedIconIsDrawnCentred)
{
    CTestApp app;
    CIconDlg dlg;
    dlg.m_hIcon = app.LoadIcon(IDI_TEST);
    ASSERT_TRUE(dlg.m_hIcon);
    RunModal(dlg, [&](HWND h) {
        QWidget* client = AfxClientWidgetFromHandle(h);
        // Grabbing a widget renders it at once, which sends the paint message without waiting for
        // the event loop.
        client->grab();
        EXPECT_GT(dlg.paints, 0);
        EXPECT_EQ(dlg.iconicPaints, 0);
        EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.m_hIcon);

        dlg.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
        ASSERT_TRUE(dlg.IsIconic());
        const QImage image = client->grab().toImage();
        EXPECT_GT(dlg.iconicPaints, 0);
        // The same formula as in OnPaint, with the size written as 32. The checks after the run
        // confirm that the system metrics agree.
        const int x = (client->width() - 32 + 1) / 2;
        const int y = (client->height() - 32 + 1) / 2;
        // For a 32-pixel icon, row 4 lies in the upper half and row 20 in the lower. Column 16 is
        // the middle, and x - 3 below is just outside the left edge.
        EXPECT_EQ(image.pixelColor(x + 16, y + 4), QColor(255, 0, 0));    // the icon's top half
        EXPECT_EQ(image.pixelColor(x + 16, y + 20), QColor(0, 255, 0));   // its bottom half
        EXPECT_EQ(image.pixelColor(x - 3, y + 4), client->palette().window().color());  // erased around
        dlg.SendMessage(WM_SYSCOMMAND, SC_RESTORE);
        dlg.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
}

TEST(Application, NameIconsAndStrings)
{
    EXPECT_EQ(AfxGetApp(), nullptr);
    {
        CTestApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_STREQ(app.m_pszAppName, "framework_tests");
        // Creating the application sets no main window.
        EXPECT_EQ(AfxGetMainWnd(), nullptr);
        HICON icon = app.LoadIcon(IDI_TEST);
        EXPECT_NE(icon, nullptr);
        EXPECT_EQ(app.LoadIcon(IDI_TEST), icon);  // one handle for the run
        EXPECT_EQ(app.LoadIcon(999), nullptr);
        AfxEnableControlContainer();
    }
    // The inner scope has ended, and with it the object's registration as the application.
    EXPECT_EQ(AfxGetApp(), nullptr);
    CString s = "kept";
    // A failed load returns FALSE and leaves the old text in place.
    EXPECT_FALSE(s.LoadString(999));
    EXPECT_EQ(s, "kept");
    EXPECT_TRUE(s.LoadString(IDS_EXTRA));
    EXPECT_EQ(s, "&Extra...");
}

}  // namespace
