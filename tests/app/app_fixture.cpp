/*
 * Drives the real dialog from inside its own modal loop. Run registers a callback and opens the
 * dialog; once the window is active the callback runs the test body, which clicks, types and picks
 * menu items through the helpers. Windows that open on top are handled by callbacks registered
 * beforehand. TearDown disarms the callbacks, destroys the dialog and then checks that no thread,
 * buffer or device is left.
 */
#include "tests/app/app_fixture.h"

#include "platform/framework/testing.h"
#include "ui/Humbird.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <chrono>

void HumbirdAppTest::SetUp()
{
    scripted::Reset();
    scripted_threads::Reset();
}

void HumbirdAppTest::TearDown()
{
    // The callbacks share these flags, so one that fires later returns at once instead of touching
    // a finished test.
    for (const std::shared_ptr<bool>& armed : m_watchers)
        *armed = false;
    m_watchers.clear();
    // Destroyed before the checks, so that they count only what outlives the dialog.
    m_dlg.reset();
    EXPECT_EQ(scripted_threads::RunningThreads(), 0) << "a pump thread outlived the dialog";
    EXPECT_EQ(scripted::LiveBuffers(), 0);
    EXPECT_EQ(scripted::LiveDevices(), 0);
    EXPECT_TRUE(scripted::Faults().empty()) << scripted::Faults().front();
}

INT_PTR HumbirdAppTest::Run(const std::function<void()>& body, bool closes)
{
    m_dlg = std::make_unique<CHumbirdDlg>();
    theApp.m_pMainWnd = m_dlg.get();
    auto armed = std::make_shared<bool>(true);
    m_watchers.push_back(armed);
    AfxWhenModal([this, armed, &body, closes](QWidget* w) {
        if (!*armed || AfxHandleFromWidget(w) != m_dlg->GetSafeHwnd())
            return;
        *armed = false;
        // Focus and keys need the window active, which may come a moment after it shows.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        body();
        // A body that closes the dialog itself passes closes as true; after a fatal failure it may
        // have stopped short of that, and DoModal would then never return.
        if (!closes || ::testing::Test::HasFatalFailure())
            m_dlg->EndDialog(IDCANCEL);
    });
    // Blocks until the dialog ends, with the body running inside this call. The flag is cleared
    // afterwards because the callback holds body by reference.
    const INT_PTR result = m_dlg->DoModal();
    *armed = false;
    theApp.m_pMainWnd = nullptr;
    return result;
}

QWidget* HumbirdAppTest::ControlOf(HWND hDialog, int nID)
{
    CWnd* pDialog = CWnd::FromHandle(hDialog);
    CWnd* pItem = pDialog ? pDialog->GetDlgItem(nID) : nullptr;
    return pItem ? AfxWidgetFromHandle(pItem->GetSafeHwnd()) : nullptr;
}

QWidget* HumbirdAppTest::Control(int nID) const
{
    return ControlOf(m_dlg->GetSafeHwnd(), nID);
}

QWidget* HumbirdAppTest::DialogWindow() const
{
    return AfxWidgetFromHandle(m_dlg->GetSafeHwnd());
}

QLineEdit* HumbirdAppTest::FrequencyBox() const
{
    return qobject_cast<QLineEdit*>(Control(IDC_FREQUENCY));
}

QSlider* HumbirdAppTest::VolumeSlider() const
{
    return qobject_cast<QSlider*>(Control(IDC_VOLUME));
}

// Looks one level below the menu bar, not in deeper submenus; null when nothing matches.
QAction* HumbirdAppTest::MenuAction(const char* text) const
{
    const QString wanted = QString::fromUtf8(text);
    for (QMenuBar* bar : DialogWindow()->findChildren<QMenuBar*>()) {
        for (QAction* top : bar->actions()) {
            if (!top->menu())
                continue;
            for (QAction* item : top->menu()->actions()) {
                // Compares the text without mnemonics and without a shortcut after a tab: "E&xit"
                // matches "Exit".
                if (QString(item->text()).remove('&').section('\t', 0, 0) == wanted)
                    return item;
            }
        }
    }
    return nullptr;
}

void HumbirdAppTest::ChooseMenuItem(const char* text)
{
    QAction* item = MenuAction(text);
    ASSERT_NE(item, nullptr) << text;
    item->trigger();
    QApplication::processEvents();
}

void HumbirdAppTest::Click(int nID)
{
    QWidget* w = Control(nID);
    // A failed ASSERT leaves only this helper, not the body that called it; Run notices it through
    // HasFatalFailure.
    ASSERT_NE(w, nullptr) << nID;
    // An option answers a click on its mark; a push button anywhere.
    const QPoint at = qobject_cast<QRadioButton*>(w) ? QPoint(6, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

void HumbirdAppTest::TypeFrequency(const std::string& text)
{
    QLineEdit* box = FrequencyBox();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    // With everything selected, one Delete empties the box, so an empty text leaves it empty.
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, QString::fromUtf8(text.c_str()));
}

void HumbirdAppTest::Key(int key, int modifiers)
{
    // Once a box on top has ended, the dialog is active again a moment later.
    for (int i = 0; i < 200 && !QApplication::focusWidget(); ++i)
        QTest::qWait(5);
    // Still null after 200 waits of 5 ms, about a second, is a fatal failure.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
}

// Call this before the action that opens the box. The record comes back unfilled; the callback
// shares it and fills it in when the box appears.
std::shared_ptr<SeenBox> HumbirdAppTest::AnswerNextBox()
{
    auto seen = std::make_shared<SeenBox>();
    auto armed = std::make_shared<bool>(true);
    m_watchers.push_back(armed);
    // TearDown clears the flag before it destroys the dialog, so the callback does not follow this
    // pointer afterwards.
    CHumbirdDlg* pDlg = m_dlg.get();
    AfxWhenModal([seen, armed, pDlg](QWidget* w) {
        if (!*armed || !qobject_cast<QMessageBox*>(w))
            return;
        *armed = false;
        // Read before the box is answered, while it is still up.
        QWidget* owner = pDlg ? AfxWidgetFromHandle(pDlg->GetSafeHwnd()) : nullptr;
        seen->ownerVisible = owner && owner->isVisible();
        AfxAnswerBox(w, *seen);
    });
    return seen;
}

// Unlike AnswerNextBox, this accepts any modal window that has a framework handle, and fn must see
// to closing it.
void HumbirdAppTest::WhenNextModal(std::function<void(QWidget*)> fn)
{
    auto armed = std::make_shared<bool>(true);
    m_watchers.push_back(armed);
    AfxWhenModal([armed, fn = std::move(fn)](QWidget* w) {
        if (!*armed || !AfxHandleFromWidget(w))
            return;
        *armed = false;
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        fn(w);
    });
}

// Entries read operation@object in journal order; an operation listed twice in ops is reported
// twice.
std::vector<std::string> HumbirdAppTest::Calls(std::initializer_list<scripted::Op> ops)
{
    std::vector<std::string> calls;
    for (const scripted::Call& call : scripted::Journal()) {
        for (scripted::Op op : ops) {
            if (call.op == op)
                calls.push_back(std::string(scripted::Name(call.op)) + "@" + std::string(scripted::Name(call.on)));
        }
    }
    return calls;
}

int HumbirdAppTest::FirstUiCall(const std::vector<scripted::Call>& journal, scripted::Op op)
{
    for (std::size_t i = 0; i < journal.size(); ++i) {
        if (journal[i].op == op && journal[i].thread == UiThread())
            return static_cast<int>(i);
    }
    return -1;
}

// Index of the last call made off the user-interface thread, or -1. Compare it with FirstUiCall on
// the same journal: 5 here against 7 there means no other thread made a recorded call after that
// one.
int HumbirdAppTest::LastOtherThreadCall(const std::vector<scripted::Call>& journal)
{
    int last = -1;
    for (std::size_t i = 0; i < journal.size(); ++i) {
        if (journal[i].thread != UiThread())
            last = static_cast<int>(i);
    }
    return last;
}

// Counts passes by Lock calls, starting from those already recorded: with 5 so far and n = 2, it
// waits for the seventh.
bool HumbirdAppTest::AwaitPumpPasses(int n)
{
    return scripted::AwaitCalls(scripted::Op::Lock, scripted::Count(scripted::Op::Lock) + n);
}

// Takes a snapshot for comparing the dialog before and after an action. The checks run from the
// 0.1 Hz option up to 1000 Hz, and frequency stays empty if the box does not exist.
DialogState StateOf(CHumbirdDlg& dlg)
{
    DialogState state;
    CString text;
    if (CWnd* pBox = dlg.GetDlgItem(IDC_FREQUENCY))
        pBox->GetWindowText(text);
    state.frequency = text.str();
    for (CButton* pOption : {&dlg.m_btnStep01, &dlg.m_btnStep1, &dlg.m_btnStep10, &dlg.m_btnStep100,
                             &dlg.m_btnStep1000})
        state.checks.push_back(pOption->GetCheck());
    state.slider = dlg.m_sliderVolume.GetPos();
    state.enabled = dlg.IsWindowEnabled() != FALSE;
    state.playing = dlg.m_bPlaying;
    state.player = dlg.m_pTonePlayer;
    return state;
}
