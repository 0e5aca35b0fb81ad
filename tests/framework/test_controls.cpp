// Automatic radio buttons and the trackbar's notifications.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "tests/framework/test_dialogs.h"

namespace {

int Check(CDialog& dlg, int id) { return static_cast<int>(dlg.SendDlgItemMessage(id, BM_GETCHECK)); }

// A dialog that tells its trackbar's value as a level: position p is -2p "dB".
class CLevelDlg : public CTestDlg {
protected:
    afx_msg LRESULT OnGetValueText(WPARAM wParam, LPARAM lParam)
    {
        auto* value = reinterpret_cast<AFX_VALUETEXT*>(lParam);
        if (wParam != static_cast<WPARAM>(IDC_LEVEL) || value->hwndFrom != m_slider.m_hWnd)
            return FALSE;
        value->dValue = -2.0 * value->nPos;
        value->strText.Format("%d dB", -2 * value->nPos);
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CLevelDlg, CTestDlg)
    ON_MESSAGE(AFX_WM_GETVALUETEXT, &CLevelDlg::OnGetValueText)
END_MESSAGE_MAP()

// What a screen reader is told: automatic radio buttons are radio buttons with their
// checked state; a trackbar's value is its position, or what its dialog says it is, as it
// moves; the accessible value set moves it to the nearest position.
TEST(Accessibility, RadioButtonsAndTheTrackbarsValueAsTheDialogTellsIt)
{
    CLevelDlg levels;
    CTestDlg plain;
    for (CTestDlg* dlg : {static_cast<CTestDlg*>(&plain), static_cast<CTestDlg*>(&levels)}) {
        const bool told = dlg == &levels;
        RunModal(*dlg, [&](HWND h) {
            QAccessibleInterface* radio = QAccessible::queryAccessibleInterface(Control(h, IDC_ALPHA));
            ASSERT_NE(radio, nullptr);
            EXPECT_EQ(radio->role(), QAccessible::RadioButton);
            EXPECT_EQ(radio->text(QAccessible::Name).toStdString(), "Alpha");
            EXPECT_TRUE(radio->state().checkable);
            EXPECT_FALSE(radio->state().checked);
            dlg->m_radioAlpha.SetCheck(BST_CHECKED);
            EXPECT_TRUE(radio->state().checked);

            CSliderCtrl& level = dlg->m_slider;
            level.SetRangeMax(40);
            level.SetPos(20);
            QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(Control(h, IDC_LEVEL));
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->role(), QAccessible::Slider);
            QAccessibleValueInterface* value = slider->valueInterface();
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->currentValue().toDouble(), told ? -40.0 : 20.0);
            EXPECT_EQ(slider->text(QAccessible::Value).toStdString(), told ? "-40 dB" : "20");
            EXPECT_EQ(value->minimumValue().toDouble(), told ? -80.0 : 0.0);
            EXPECT_EQ(value->maximumValue().toDouble(), told ? 0.0 : 40.0);
            EXPECT_EQ(value->minimumStepSize().toDouble(), told ? 2.0 : 1.0);
            // Moved by the user: told anew.
            qobject_cast<QSlider*>(Control(h, IDC_LEVEL))->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            EXPECT_EQ(slider->text(QAccessible::Value).toStdString(), told ? "-42 dB" : "21");
            EXPECT_EQ(slider->text(QAccessible::Description).toStdString(), told ? "-42 dB" : "");
            value->setCurrentValue(told ? -13.0 : 7.0);  // between -12 and -14: the first nearest
            EXPECT_EQ(level.GetPos(), told ? 6 : 7);
            dlg->EndDialog(IDCANCEL);
        });
    }
}

// What reaches a screen reader as announcements: the texts of the notifications shown
// (each showing is one to the accessibility bus), in order, while it lives.
class Announcements : public QObject {
public:
    Announcements() { qApp->installEventFilter(this); }
    ~Announcements() override { qApp->removeEventFilter(this); }
    std::vector<std::string> texts;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !object->isWidgetType())
            return false;
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(object);
        if (shown && shown->role() == QAccessible::Notification) {
            QAccessibleInterface* bar = shown->parent();
            EXPECT_TRUE(bar && bar->role() == QAccessible::StatusBar) << "a notification outside a status bar";
            texts.push_back(shown->text(QAccessible::Name).toStdString());
        }
        return false;
    }
};

// Announced, the focus staying where it is: the trackbar's value text as it moves by the
// user's keys; an edit box's name and new text once a command that changed it has ended,
// when the focus is on another control (the last text of the command, told once). Not
// announced: a change made while the dialog is set up, a text written again unchanged,
// a change in the box that has the focus, a trackbar moved by the program away from the
// focus. The window without an owner is the application's window, one over an owner a
// dialog.
TEST(Accessibility, AnnouncementsAwayFromTheFocus)
{
    Announcements heard;
    CLevelDlg dlg;
    dlg.onInit = [](CTestDlg& self) {
        self.m_strName = "set up";
        self.UpdateData(FALSE);
        return TRUE;
    };
    std::vector<std::string> written;
    dlg.onOther = [&](CTestDlg& self) {
        for (const std::string& text : written) {
            self.m_strName = text.c_str();
            self.UpdateData(FALSE);
        }
    };
    RunModal(dlg, [&](HWND h) {
        Pump();
        EXPECT_EQ(heard.texts, std::vector<std::string>{}) << "at start";
        EXPECT_EQ(QAccessible::queryAccessibleInterface(AfxWidgetFromHandle(h))->role(), QAccessible::Window);

        QWidget* other = Control(h, IDC_OTHER);
        other->setFocus();
        written = {"1001.0", "20000.0"};
        QTest::keyClick(other, Qt::Key_Space);
        EXPECT_EQ(heard.texts, std::vector<std::string>{}) << "before the command has ended";
        Pump();
        EXPECT_EQ(heard.texts, std::vector<std::string>{"Name: 20000.0"});
        EXPECT_EQ(QApplication::focusWidget(), other);
        written = {"20000.0"};
        QTest::keyClick(other, Qt::Key_Space);
        Pump();
        EXPECT_EQ(heard.texts.size(), 1u) << "a text written again unchanged";

        QWidget* box = Control(h, IDC_NAME);
        box->setFocus();
        QTest::keyClicks(box, "5");
        dlg.GetDlgItem(IDC_NAME)->SetWindowText("typed over");
        dlg.m_slider.SetPos(3);
        Pump();
        EXPECT_EQ(heard.texts.size(), 1u) << "changes in the focused box, a trackbar away from the focus";

        QWidget* level = Control(h, IDC_LEVEL);
        level->setFocus();
        QTest::keyClick(level, Qt::Key_Down);
        QTest::keyClick(level, Qt::Key_Down);
        EXPECT_EQ(heard.texts, (std::vector<std::string>{"Name: 20000.0", "-8 dB", "-10 dB"}));
        EXPECT_EQ(QApplication::focusWidget(), level);

        CChildDlg child(&dlg);
        RunModal(child, [&](HWND c) {
            EXPECT_EQ(QAccessible::queryAccessibleInterface(AfxWidgetFromHandle(c))->role(), QAccessible::Dialog);
            child.EndDialog(IDOK);
        });
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Radio, AClickChecksTheOneClickedAndNeverClearsAnotherGroup)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        // Alpha, Beta and Gamma each open a group of their own.
        QTest::mouseClick(Control(h, IDC_BETA), Qt::LeftButton);
        QTest::mouseClick(Control(h, IDC_ALPHA), Qt::LeftButton);
        EXPECT_EQ(Check(dlg, IDC_ALPHA), BST_CHECKED);
        EXPECT_EQ(Check(dlg, IDC_BETA), BST_CHECKED);
        // A click on a checked one leaves it checked, and still notifies.
        QTest::mouseClick(Control(h, IDC_ALPHA), Qt::LeftButton);
        EXPECT_EQ(Check(dlg, IDC_ALPHA), BST_CHECKED);
        EXPECT_EQ(dlg.radioClicks, (std::vector<UINT>{IDC_BETA, IDC_ALPHA, IDC_ALPHA}));
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Radio, ButtonsSharingAGroupClearEachOther)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        // Delta has no WS_GROUP: it shares Gamma's group.
        QTest::mouseClick(Control(h, IDC_GAMMA), Qt::LeftButton);
        QTest::mouseClick(Control(h, IDC_DELTA), Qt::LeftButton);
        EXPECT_EQ(Check(dlg, IDC_GAMMA), BST_UNCHECKED);
        EXPECT_EQ(Check(dlg, IDC_DELTA), BST_CHECKED);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Radio, TheWholeControlTakesTheClickAndTabNeverStopsThere)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QWidget* beta = Control(h, IDC_BETA);
        // Far right of the control, away from the indicator and the text.
        QTest::mouseClick(beta, Qt::LeftButton, {}, QPoint(beta->width() - 2, beta->height() / 2));
        EXPECT_EQ(Check(dlg, IDC_BETA), BST_CHECKED);
        EXPECT_EQ(beta->focusPolicy(), Qt::NoFocus);
        EXPECT_NE(QApplication::focusWidget(), beta);
        dlg.EndDialog(IDCANCEL);
    });
}

// The trackbar of the test dialog: range 0 to 85, ticks every 17, at 20, focused.
QSlider* PrepareLevel(CTestDlg& dlg, HWND h)
{
    dlg.m_slider.SetRangeMin(0, TRUE);
    dlg.m_slider.SetRangeMax(85, TRUE);
    dlg.m_slider.SetTicFreq(17);
    dlg.m_slider.SetPos(20);
    auto* slider = qobject_cast<QSlider*>(Control(h, IDC_LEVEL));
    slider->setFocus();
    dlg.scrolls.clear();
    return slider;
}

TEST(Trackbar, EachKeyIsOneStepAndItsReleaseEndsTheMovement)
{
    struct Case {
        Qt::Key key;
        UINT code;
        int pos;
    };
    const Case cases[] = {
        {Qt::Key_Down, SB_LINEDOWN, 21},  {Qt::Key_Right, SB_LINEDOWN, 21}, {Qt::Key_Up, SB_LINEUP, 19},
        {Qt::Key_Left, SB_LINEUP, 19},    {Qt::Key_PageDown, SB_PAGEDOWN, 37}, {Qt::Key_PageUp, SB_PAGEUP, 3},
        {Qt::Key_Home, SB_TOP, 0},        {Qt::Key_End, SB_BOTTOM, 85},
    };
    for (const Case& c : cases) {
        CTestDlg dlg;
        RunModal(dlg, [&](HWND h) {
            QSlider* slider = PrepareLevel(dlg, h);
            QTest::keyClick(slider, c.key);
            ASSERT_EQ(dlg.scrolls.size(), 2u) << "key " << c.key;
            EXPECT_EQ(dlg.scrolls[0].code, c.code) << "key " << c.key;
            EXPECT_EQ(dlg.scrolls[0].posNow, c.pos) << "key " << c.key;  // already moved when heard
            EXPECT_EQ(dlg.scrolls[0].from, dlg.m_slider.m_hWnd);
            EXPECT_EQ(dlg.scrolls[1].code, SB_ENDSCROLL);
            EXPECT_EQ(dlg.m_slider.GetPos(), c.pos);
            dlg.EndDialog(IDCANCEL);
        });
    }
}

TEST(Trackbar, HeldKeyRepeatsStepsAndEndsOnce)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QSlider* slider = PrepareLevel(dlg, h);
        for (int i = 0; i < 3; ++i)
            QTest::sendKeyEvent(QTest::Press, slider, Qt::Key_Down, QString(), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, slider, Qt::Key_Down, QString(), Qt::NoModifier);
        ASSERT_EQ(dlg.scrolls.size(), 4u);
        EXPECT_EQ(dlg.scrolls[2].posNow, 23);
        EXPECT_EQ(dlg.scrolls[3].code, SB_ENDSCROLL);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Trackbar, EachWheelNotchIsOneLineUpOrDown)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QSlider* slider = PrepareLevel(dlg, h);
        const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
        auto wheel = [&](int delta) {
            QWheelEvent e(at, slider->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &e);
        };
        wheel(-240);  // two notches toward the user: down
        ASSERT_EQ(dlg.scrolls.size(), 3u);
        EXPECT_EQ(dlg.scrolls[0].code, SB_LINEDOWN);
        EXPECT_EQ(dlg.scrolls[1].code, SB_LINEDOWN);
        EXPECT_EQ(dlg.scrolls[2].code, SB_ENDSCROLL);
        EXPECT_EQ(dlg.m_slider.GetPos(), 22);
        dlg.scrolls.clear();
        wheel(120);
        ASSERT_EQ(dlg.scrolls.size(), 2u);
        EXPECT_EQ(dlg.scrolls[0].code, SB_LINEUP);
        EXPECT_EQ(dlg.m_slider.GetPos(), 21);
        dlg.EndDialog(IDCANCEL);
    });
}

QRect HandleRect(QSlider* slider)
{
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.upsideDown = slider->invertedAppearance() != (slider->orientation() == Qt::Vertical);
    opt.tickPosition = slider->tickPosition();
    opt.tickInterval = slider->tickInterval();
    opt.subControls = QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
}

TEST(Trackbar, ADragNotifiesEachPositionThenItsEnd)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QSlider* slider = PrepareLevel(dlg, h);
        const QPoint start = HandleRect(slider).center();
        QTest::mousePress(slider, Qt::LeftButton, {}, start);
        for (int dy = 4; dy <= 16; dy += 4)
            QTest::mouseMove(slider, start + QPoint(0, dy));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(0, 16));
        ASSERT_GE(dlg.scrolls.size(), 4u);
        const std::size_t n = dlg.scrolls.size();
        int last = 20;
        for (std::size_t i = 0; i + 2 < n; ++i) {
            EXPECT_EQ(dlg.scrolls[i].code, SB_THUMBTRACK) << i;
            EXPECT_GT(static_cast<int>(dlg.scrolls[i].pos), last) << "downward, minimum at the top";
            EXPECT_EQ(static_cast<int>(dlg.scrolls[i].pos), dlg.scrolls[i].posNow);
            last = static_cast<int>(dlg.scrolls[i].pos);
        }
        EXPECT_EQ(dlg.scrolls[n - 2].code, SB_THUMBPOSITION);
        EXPECT_EQ(static_cast<int>(dlg.scrolls[n - 2].pos), last);
        EXPECT_EQ(dlg.scrolls[n - 1].code, SB_ENDSCROLL);
        EXPECT_EQ(dlg.m_slider.GetPos(), last);
        dlg.EndDialog(IDCANCEL);
    });
}

TEST(Trackbar, AClickBelowTheThumbPagesDownThenEnds)
{
    CTestDlg dlg;
    RunModal(dlg, [&](HWND h) {
        QSlider* slider = PrepareLevel(dlg, h);
        const QPoint below(HandleRect(slider).center().x(), slider->height() - 3);
        QTest::mousePress(slider, Qt::LeftButton, {}, below);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, below);
        ASSERT_EQ(dlg.scrolls.size(), 2u);
        EXPECT_EQ(dlg.scrolls[0].code, SB_PAGEDOWN);
        EXPECT_EQ(dlg.scrolls[0].posNow, 37);
        EXPECT_EQ(dlg.scrolls[1].code, SB_ENDSCROLL);
        dlg.EndDialog(IDCANCEL);
    });
}

}  // namespace
