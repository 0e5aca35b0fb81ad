// Start-up and closing of the tone-control dialog: its defaults, each failing step of
// the sound setup, and every way of closing it with and without a tone.
#include "tests/app/app_fixture.h"

#include "platform/framework/testing.h"
#include "ui/Humbird.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QImage>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <chrono>
#include <thread>

using scripted::Op;

namespace {

class Startup : public HumbirdAppTest {};

TEST_F(Startup, OpensWithItsDefaultsAndTheSoundReady)
{
    const INT_PTR result = Run([this] {
        CHumbirdDlg& dlg = *m_dlg;
        QWidget* window = DialogWindow();
        EXPECT_EQ(window->windowTitle().toStdString(), "Humbird 1.1");

        EXPECT_EQ(FrequencyBox()->text().toStdString(), "1000.0");
        EXPECT_EQ(dlg.m_strFrequency, "1000.0");
        const DialogState state = StateOf(dlg);
        EXPECT_EQ(state.checks, (std::vector<int>{BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED,
                                                 BST_UNCHECKED}));

        EXPECT_EQ(dlg.m_sliderVolume.GetRangeMin(), 0);
        EXPECT_EQ(dlg.m_sliderVolume.GetRangeMax(), 85);
        EXPECT_EQ(dlg.m_sliderVolume.GetNumTics(), 6u);  // 0, 17, 34, 51, 68, 85
        EXPECT_EQ(dlg.m_sliderVolume.GetPos(), 20);
        EXPECT_EQ(VolumeSlider()->tickInterval(), 17);

        EXPECT_EQ(QApplication::focusWidget(), Control(IDOK));

        // Centred in the screen's work area, to the pixel that halving may lose.
        const QRect area = window->screen()->availableGeometry();
        const QRect frame = window->frameGeometry();
        EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
        EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);

        // The system menu ends with a separator and "&About...", command 16.
        CMenu* pSysMenu = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(pSysMenu, nullptr);
        const int count = static_cast<int>(pSysMenu->GetMenuItemCount());
        ASSERT_GE(count, 2);
        EXPECT_EQ(pSysMenu->GetMenuItemID(count - 2), 0u);
        EXPECT_EQ(pSysMenu->GetMenuItemID(count - 1), static_cast<UINT>(IDM_ABOUTBOX));
        CString strItem;
        pSysMenu->GetMenuString(count - 1, strItem, MF_BYPOSITION);
        EXPECT_EQ(strItem, "&About...");

        // Icon 140 as big, small and drag icon.
        EXPECT_NE(dlg.m_hIcon, nullptr);
        EXPECT_EQ(dlg.m_hIcon, theApp.LoadIcon(IDR_MAINFRAME));
        EXPECT_EQ(dlg.GetIcon(TRUE), dlg.m_hIcon);
        EXPECT_EQ(dlg.GetIcon(FALSE), dlg.m_hIcon);
        EXPECT_EQ(reinterpret_cast<HICON>(dlg.SendMessage(WM_QUERYDRAGICON)), dlg.m_hIcon);

        EXPECT_FALSE(dlg.m_bPlaying);
        EXPECT_EQ(dlg.m_pTonePlayer, nullptr);

        // The device, with the dialog as its window, and one silent, unlocked buffer of one
        // second of 16-bit mono at 44100 per second.
        const scripted::DeviceState device = scripted::Device();
        EXPECT_TRUE(device.exists);
        EXPECT_EQ(device.window, dlg.GetSafeHwnd());
        EXPECT_EQ(device.level, DSSCL_NORMAL);
        const scripted::BufferState buffer = scripted::Buffer();
        ASSERT_TRUE(buffer.exists);
        EXPECT_EQ(buffer.description.dwSize, sizeof(DSBUFFERDESC));
        EXPECT_EQ(buffer.description.dwFlags, 0x408Au);
        EXPECT_EQ(buffer.description.dwBufferBytes, 88200u);
        EXPECT_EQ(buffer.description.dwReserved, 0u);
        EXPECT_TRUE(buffer.description.guid3DAlgorithm == GUID_NULL);
        EXPECT_EQ(buffer.format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(buffer.format.nChannels, 1);
        EXPECT_EQ(buffer.format.nSamplesPerSec, 44100u);
        EXPECT_EQ(buffer.format.nAvgBytesPerSec, 88200u);
        EXPECT_EQ(buffer.format.nBlockAlign, 2);
        EXPECT_EQ(buffer.format.wBitsPerSample, 16);
        EXPECT_EQ(buffer.format.cbSize, 0);
        EXPECT_EQ(buffer.base, dlg.m_pDSBuffer);
        EXPECT_EQ(buffer.buffer8, dlg.m_pDSBuffer8);
        EXPECT_EQ(buffer.refs, 2u);  // one for each of the dialog's two views
        EXPECT_FALSE(buffer.playing);
        EXPECT_EQ(scripted::Count(Op::Play), 0);
        EXPECT_EQ(scripted::Count(Op::Lock), 0);
        EXPECT_EQ(scripted::Count(Op::SetVolume), 0);
    });
    EXPECT_EQ(result, IDCANCEL);
}

struct SetupFailure {
    const char* name;
    Op op;
    bool throws;
    const char* text;
    std::vector<std::string> teardown;  // Stop and Release calls, in order
};

class SetupFails : public HumbirdAppTest, public ::testing::WithParamInterface<SetupFailure> {};

// The text is shown under its caption before the window was ever shown; the teardown
// then releases exactly what was obtained, once each.
TEST_P(SetupFails, ShowsItsTextAndReleasesWhatWasObtained)
{
    const SetupFailure& c = GetParam();
    if (c.throws)
        scripted::Throw(c.op);
    else
        scripted::Fail(c.op, DSERR_GENERIC);

    // Any window of the dialog that is shown, from its creation on.
    struct ShowSpy : QObject {
        bool shown = false;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && o->isWidgetType() &&
                static_cast<QWidget*>(o)->windowTitle() == QStringLiteral("Humbird 1.1"))
                shown = true;
            return false;
        }
    } spy;
    qApp->installEventFilter(&spy);

    m_dlg = std::make_unique<CHumbirdDlg>();
    theApp.m_pMainWnd = m_dlg.get();
    std::shared_ptr<SeenBox> box = AnswerNextBox();
    const INT_PTR result = m_dlg->DoModal();
    theApp.m_pMainWnd = nullptr;
    qApp->removeEventFilter(&spy);

    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->text, c.text);
    EXPECT_EQ(box->title, "Humbird 1.0 :: CreateAndInitialiseBuffer");
    EXPECT_EQ(box->icon, QMessageBox::NoIcon);
    EXPECT_EQ(box->buttons, static_cast<int>(QMessageBox::Ok));
    EXPECT_FALSE(box->ownerVisible);
    EXPECT_FALSE(spy.shown);

    EXPECT_NE(result, IDOK);
    EXPECT_EQ(m_dlg->GetSafeHwnd(), nullptr);
    EXPECT_EQ(Calls({Op::Stop, Op::Release}), c.teardown);
    EXPECT_EQ(m_dlg->m_pDS, nullptr);
    EXPECT_EQ(m_dlg->m_pDSBuffer, nullptr);
    EXPECT_EQ(m_dlg->m_pDSBuffer8, nullptr);
    EXPECT_EQ(scripted::Count(Op::Play), 0);
}

const std::vector<std::string> kDeviceOnly = {"Release@Device"};
const std::vector<std::string> kBaseThenDevice = {"Stop@Buffer", "Release@Buffer", "Release@Device"};

INSTANTIATE_TEST_SUITE_P(
    EachStep, SetupFails,
    ::testing::Values(
        SetupFailure{"Device", Op::DirectSoundCreate8, false, "Failed to create DirectSound object. [INIT 01]", {}},
        SetupFailure{"CooperativeLevel", Op::SetCooperativeLevel, false, "Internal error. [INIT 02]", kDeviceOnly},
        SetupFailure{"Buffer", Op::CreateSoundBuffer, false, "Internal error. [INIT 03]", kDeviceOnly},
        SetupFailure{"Version8", Op::QueryInterface, false, "Internal error. [INIT 04]", kBaseThenDevice},
        SetupFailure{"ThrowAtDevice", Op::DirectSoundCreate8, true, "Unknown error. [INIT 05]", {}},
        SetupFailure{"ThrowAtLevel", Op::SetCooperativeLevel, true, "Unknown error. [INIT 05]", kDeviceOnly},
        SetupFailure{"ThrowAtBuffer", Op::CreateSoundBuffer, true, "Unknown error. [INIT 05]", kDeviceOnly},
        SetupFailure{"ThrowAtVersion8", Op::QueryInterface, true, "Unknown error. [INIT 05]", kBaseThenDevice}),
    [](const ::testing::TestParamInfo<SetupFailure>& info) { return std::string(info.param.name); });

// A success code other than DS_OK counts as failure too.
TEST_F(Startup, OnlyDsOkCountsAsSuccess)
{
    scripted::Fail(Op::SetCooperativeLevel, 1);  // a positive success code
    m_dlg = std::make_unique<CHumbirdDlg>();
    theApp.m_pMainWnd = m_dlg.get();
    std::shared_ptr<SeenBox> box = AnswerNextBox();
    m_dlg->DoModal();
    theApp.m_pMainWnd = nullptr;
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->text, "Internal error. [INIT 02]");
    EXPECT_EQ(Calls({Op::Stop, Op::Release}), kDeviceOnly);
}

enum class Closing { CloseButton, FileExit, Escape, CaptionClose, AltF4 };
enum class Tone { None, Playing, AfterStop };

struct CloseCase {
    const char* name;
    Closing how;
    Tone tone;
};

class Closes : public HumbirdAppTest, public ::testing::WithParamInterface<CloseCase> {};

// Every way of closing ends the dialog as Cancel; the pump has ended before the buffer
// is stopped and released, and each interface is released once, in order.
TEST_P(Closes, EndsAsCancelAndTearsDownInOrder)
{
    const CloseCase& c = GetParam();
    std::thread releaser;
    const INT_PTR result = Run(
        [this, &c, &releaser] {
            if (c.tone != Tone::None) {
                Click(IDOK);
                ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
                ASSERT_TRUE(AwaitPumpPasses(2));
            }
            if (c.tone == Tone::AfterStop) {
                Click(IDC_STOP);
                ASSERT_EQ(scripted_threads::RunningThreads(), 0);
            }
            if (c.tone == Tone::Playing) {
                // The pump is caught inside a Lock when the dialog closes; it is let go a
                // little later from another thread, while the teardown waits for it.
                scripted::Hold(Op::Lock);
                ASSERT_TRUE(scripted::AwaitHeld(Op::Lock));
                releaser = std::thread([] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    scripted::LetGo(Op::Lock);
                });
            }
            scripted::ClearJournal();
            switch (c.how) {
            case Closing::CloseButton:
                Click(IDCANCEL);
                break;
            case Closing::FileExit: {
                QAction* exit = MenuAction("Exit");
                ASSERT_NE(exit, nullptr);
                exit->trigger();
                break;
            }
            case Closing::Escape:
                FrequencyBox()->setFocus();
                Key(Qt::Key_Escape);
                break;
            case Closing::CaptionClose:
                DialogWindow()->close();
                break;
            case Closing::AltF4:
                Key(Qt::Key_F4, Qt::AltModifier);
                break;
            }
        },
        true);
    if (releaser.joinable())
        releaser.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(m_dlg->GetSafeHwnd(), nullptr);
    EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr);
    EXPECT_EQ(scripted_threads::RunningThreads(), 0);

    const std::vector<scripted::Call> journal = scripted::Journal();
    const int firstStop = FirstUiCall(journal, Op::Stop);
    ASSERT_GE(firstStop, 0);
    const int lastPump = LastOtherThreadCall(journal);
    if (c.tone == Tone::Playing)
        EXPECT_GE(lastPump, 0) << "the pump's last pass comes after the stop request";
    else
        EXPECT_EQ(lastPump, -1);
    EXPECT_LT(lastPump, firstStop);
    EXPECT_EQ(Calls({Op::Stop, Op::Release}),
              (std::vector<std::string>{"Stop@Buffer8", "Release@Buffer8", "Stop@Buffer", "Release@Buffer",
                                        "Release@Device"}));
    EXPECT_FALSE(scripted::Buffer().playing);
}

std::vector<CloseCase> AllCloseCases()
{
    const std::pair<const char*, Closing> hows[] = {{"CloseButton", Closing::CloseButton},
                                                    {"FileExit", Closing::FileExit},
                                                    {"Escape", Closing::Escape},
                                                    {"CaptionClose", Closing::CaptionClose},
                                                    {"AltF4", Closing::AltF4}};
    const std::pair<const char*, Tone> tones[] = {
        {"NoTone", Tone::None}, {"TonePlaying", Tone::Playing}, {"AfterStop", Tone::AfterStop}};
    static std::vector<std::string> names;
    std::vector<CloseCase> cases;
    names.reserve(15);
    for (const auto& how : hows) {
        for (const auto& tone : tones) {
            names.push_back(std::string(how.first) + "_" + tone.first);
            cases.push_back({names.back().c_str(), how.second, tone.second});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryWay, Closes, ::testing::ValuesIn(AllCloseCases()),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// The application object's start-up in this process: InitInstance makes its dialog the
// main window before it runs, so the About box (no parent of its own) is owned by it and
// opens centred over it; the run ends as Cancel and InitInstance returns FALSE.
TEST_F(Startup, InitInstanceRunsTheDialogAsTheMainWindow)
{
    bool ran = false;
    bool aboutSeen = false;
    bool aboutOwnedByMain = false;
    QPoint aboutCentre, mainCentre;
    AfxWhenModal([&](QWidget* w) {
        ran = true;
        EXPECT_TRUE(QTest::qWaitForWindowActive(w));
        auto* pMain = dynamic_cast<CHumbirdDlg*>(AfxGetMainWnd());
        ASSERT_NE(pMain, nullptr);
        EXPECT_EQ(AfxWidgetFromHandle(pMain->GetSafeHwnd()), w);
        w->move(40, 50);  // away from the screen's centre, so "over the owner" shows
        QApplication::processEvents();
        mainCentre = w->frameGeometry().center();
        AfxWhenModal([&](QWidget* about) {
            aboutSeen = about->windowTitle() == QStringLiteral("About Humbird");
            aboutOwnedByMain = about->parentWidget() == w;
            aboutCentre = about->frameGeometry().center();
            CWnd::FromHandle(AfxHandleFromWidget(about))->SendMessage(WM_COMMAND, IDCANCEL);
        });
        pMain->SendMessage(WM_COMMAND, ID_HELP_ABOUT);
        pMain->SendMessage(WM_COMMAND, IDCANCEL);
    });
    EXPECT_FALSE(theApp.InitInstance());
    theApp.m_pMainWnd = nullptr;  // the dialog was InitInstance's local
    EXPECT_TRUE(ran);
    EXPECT_TRUE(aboutSeen);
    EXPECT_TRUE(aboutOwnedByMain);
    EXPECT_LE(std::abs(aboutCentre.x() - mainCentre.x()), 3);
    EXPECT_LE(std::abs(aboutCentre.y() - mainCentre.y()), 3);
    EXPECT_EQ(scripted::LiveBuffers(), 0);
}

TEST_F(Startup, TypingStopsAtSevenCharacters)
{
    Run([this] {
        TypeFrequency("123456789");
        EXPECT_EQ(FrequencyBox()->text().toStdString(), "1234567");
        QTest::keyClick(FrequencyBox(), Qt::Key_End);
        QTest::keyClicks(FrequencyBox(), "0");
        EXPECT_EQ(FrequencyBox()->text().toStdString(), "1234567");
    });
}

TEST_F(Startup, TabNeverReachesAStepOption)
{
    Run([this] {
        const std::vector<QWidget*> order = {Control(IDOK),    Control(IDCANCEL), Control(IDC_STOP),
                                             Control(IDC_FREQUENCY), Control(IDC_UP), Control(IDC_DN),
                                             Control(IDC_VOLUME)};
        ASSERT_EQ(QApplication::focusWidget(), order[0]);
        for (int turn = 1; turn <= 2 * static_cast<int>(order.size()); ++turn) {
            Key(Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), order[static_cast<std::size_t>(turn) % order.size()])
                << "after " << turn << " tabs";
        }
        for (int nID = IDC_STEP_01; nID <= IDC_STEP_1000; ++nID)
            EXPECT_EQ(Control(nID)->focusPolicy() & Qt::TabFocus, 0) << nID;
    });
}

}  // namespace

namespace {

// Minimised, the dialog paints its icon centred in the client area.
TEST_F(Startup, MinimisedItPaintsItsIconCentred)
{
    Run([this] {
        m_dlg->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
        QApplication::processEvents();
        ASSERT_TRUE(m_dlg->IsIconic());
        CRect client;
        m_dlg->GetClientRect(&client);
        const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        // The client area's own painting, without the controls drawn over it.
        QWidget* area = AfxClientWidgetFromHandle(m_dlg->GetSafeHwnd());
        ASSERT_NE(area, nullptr);
        QImage image(area->size(), QImage::Format_RGB32);
        image.fill(Qt::black);
        area->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        // Two pixels of the level meter: a red block at the top, a yellow one at the bottom.
        EXPECT_EQ(image.pixelColor(x + 15, y + 3), QColor(0xFF, 0x00, 0x00));
        EXPECT_EQ(image.pixelColor(x + 3, y + 28), QColor(0xFF, 0xFF, 0x00));
        m_dlg->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    });
}

}  // namespace
