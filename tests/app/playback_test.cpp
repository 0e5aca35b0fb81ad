// Frequency entry, the playback commands and stepping, through the real dialog: what
// the box ends up showing and what the new tone player is given.
#include "tests/app/app_fixture.h"

#include "platform/framework/testing.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <thread>

using scripted::Op;

namespace {

struct EntryCase {
    const char* typed;
    const char* shown;  // the box's text after Play
    float frequency;    // the new player's
};

const EntryCase g_entryCases[] = {
    {"", "1000.0", 1000.0f},
    {"abc", "10.0", 10.0f},
    {"nan", "10.0", 10.0f},
    {"inf", "10.0", 10.0f},
    {"0x10", "10.0", 10.0f},
    {"1e999", "20000.0", 20000.0f},
    {"-1e999", "10.0", 10.0f},
    {" 440 Hz", " 440 Hz", 440.0f},
    {"1d3", "1d3", 1000.0f},
    {"440,5", "440,5", 440.0f},
    {"10", "10", 10.0f},
    {"20000", "20000", 20000.0f},
    {"9.99", "10.0", 10.0f},
    {"20000.1", "20000.0", 20000.0f},
    {"1000.1", "1000.1", 1000.1f},
    {"1e-999", "10.0", 10.0f},
    {"+.5e3", "+.5e3", 500.0f},
};

class FrequencyEntry : public HumbirdAppTest {};

// Each text is typed and played; the box keeps what was typed unless it was corrected.
// Run again under a locale whose decimal separator is a comma, with the same results.
TEST_F(FrequencyEntry, PlayReadsTheBoxAndCorrectsItWhereNeeded)
{
    if (std::getenv("HUMBIRD_EXPECT_COMMA_DECIMAL")) {
        ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the comma locale did not take";
    }

    Run([this] {
        for (const EntryCase& c : g_entryCases) {
            TypeFrequency(c.typed);
            Click(IDOK);
            ASSERT_NE(m_dlg->m_pTonePlayer, nullptr) << c.typed;
            EXPECT_EQ(FrequencyBox()->text().toStdString(), c.shown) << '"' << c.typed << '"';
            EXPECT_EQ(m_dlg->m_strFrequency, c.shown) << '"' << c.typed << '"';
            EXPECT_EQ(m_dlg->m_pTonePlayer->m_fFrequency, c.frequency) << '"' << c.typed << '"';
            EXPECT_TRUE(m_dlg->m_bPlaying);
        }
    });
}

struct StepCase {
    const char* start;
    int option;     // the step option clicked first
    int button;     // IDC_UP or IDC_DN
    const char* stepped;  // the text the step writes
    const char* shown;    // the box's text once the tone has started
    float frequency;
    bool lengthWarning;
};

const StepCase g_stepCases[] = {
    {"1000.0", IDC_STEP_01, IDC_UP, "1000.1", "1000.1", 1000.1f, false},
    {"999.15", IDC_STEP_1, IDC_UP, "1000.2", "1000.2", 1000.2f, false},
    {"1000.25", IDC_STEP_1, IDC_UP, "1001.3", "1001.3", 1001.3f, false},
    {"19999.9", IDC_STEP_1000, IDC_UP, "20999.9", "20000.0", 20000.0f, false},
    {"30", IDC_STEP_100, IDC_DN, "-70.0", "10.0", 10.0f, false},
    {"10.5", IDC_STEP_10, IDC_DN, ".5", "10.0", 10.0f, false},
    {"100", IDC_STEP_100, IDC_DN, ".0", "10.0", 10.0f, false},
    {"-500", IDC_STEP_1, IDC_UP, "-499.0", "10.0", 10.0f, false},
    {"440 Hz", IDC_STEP_1, IDC_UP, "441.0", "441.0", 441.0f, false},
    {"20000.0", IDC_STEP_1000, IDC_UP, "20000.0", "20000.0", 20000.0f, false},
    {"10.0", IDC_STEP_10, IDC_DN, "10.0", "10.0", 10.0f, false},
    {"1000", IDC_STEP_10, IDC_DN, "990.0", "990.0", 990.0f, false},
    {"999999", IDC_STEP_1, IDC_UP, "999999.0", "20000.0", 20000.0f, true},
    // Infinite values, which no step changes, are written as the limit on their side.
    {"1e999", IDC_STEP_1, IDC_UP, "20000.0", "20000.0", 20000.0f, false},
    {"1e999", IDC_STEP_1, IDC_DN, "20000.0", "20000.0", 20000.0f, false},
    {"-1e999", IDC_STEP_1, IDC_UP, "10.0", "10.0", 10.0f, false},
    {"-1e999", IDC_STEP_1, IDC_DN, "10.0", "10.0", 10.0f, false},
};

class Stepping : public HumbirdAppTest {};

TEST_F(Stepping, UpAndDnWriteTheSteppedTextAndStartTheTone)
{
    Run([this] {
        std::vector<std::string> written;
        QObject::connect(FrequencyBox(), &QLineEdit::textChanged, FrequencyBox(),
                         [&written](const QString& text) { written.push_back(text.toStdString()); });
        for (const StepCase& c : g_stepCases) {
            const std::string label = std::string(c.start) + (c.button == IDC_UP ? " Up" : " Dn");
            Click(c.option);
            TypeFrequency(c.start);
            written.clear();
            std::shared_ptr<SeenBox> warning = c.lengthWarning ? AnswerNextBox() : nullptr;
            Click(c.button);

            // A text written over the same text changes nothing the box could report.
            if (std::strcmp(c.stepped, c.start) != 0) {
                EXPECT_NE(std::find(written.begin(), written.end(), c.stepped), written.end()) << label;
            }
            EXPECT_EQ(FrequencyBox()->text().toStdString(), c.shown) << label;
            EXPECT_EQ(m_dlg->m_strFrequency, c.shown) << label;
            ASSERT_NE(m_dlg->m_pTonePlayer, nullptr) << label;
            EXPECT_EQ(m_dlg->m_pTonePlayer->m_fFrequency, c.frequency) << label;
            EXPECT_TRUE(m_dlg->m_bPlaying) << label;
            EXPECT_TRUE(scripted::Buffer().playing) << label;
            if (warning) {
                EXPECT_TRUE(warning->shown) << label;
                EXPECT_EQ(warning->text, "Please enter no more than 7 characters.") << label;
                EXPECT_EQ(warning->icon, QMessageBox::Warning) << label;
            }
        }
    });
}

// After a click on any option exactly that one is checked, and Up steps by its size.
TEST_F(Stepping, OptionsAreExclusiveAndSetTheStep)
{
    struct OptionCase {
        int option;
        const char* up;  // the text after Up from "1000.0"
    };
    const OptionCase cases[] = {{IDC_STEP_1000, "2000.0"}, {IDC_STEP_01, "1000.1"}, {IDC_STEP_100, "1100.0"},
                                {IDC_STEP_1, "1001.0"},    {IDC_STEP_10, "1010.0"}, {IDC_STEP_10, "1010.0"}};
    Run([this, &cases] {
        for (const OptionCase& c : cases) {
            Click(c.option);
            std::vector<int> expected(5, BST_UNCHECKED);
            expected[static_cast<std::size_t>(c.option - IDC_STEP_01)] = BST_CHECKED;
            EXPECT_EQ(StateOf(*m_dlg).checks, expected) << c.option;
            TypeFrequency("1000.0");
            Click(IDC_UP);
            EXPECT_EQ(FrequencyBox()->text().toStdString(), c.up) << c.option;
        }
    });
}

TEST_F(Stepping, ClickingAnOptionPutsTheLastUsedTextBack)
{
    Run([this] {
        TypeFrequency("500");
        Click(IDC_STEP_10);
        EXPECT_EQ(FrequencyBox()->text().toStdString(), "1000.0");
        EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr) << "the tone is not touched";

        TypeFrequency("440");
        Click(IDOK);
        TypeFrequency("500");
        Click(IDC_STEP_100);
        EXPECT_EQ(FrequencyBox()->text().toStdString(), "440");
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(m_dlg->m_pTonePlayer->m_fFrequency, 440.0f);
    });
}

class Playback : public HumbirdAppTest {};

TEST_F(Playback, PlayWithAnEmptyBoxPlaysTheDefaultAtTheSliderLevel)
{
    Run([this] {
        TypeFrequency("");
        Click(IDOK);
        EXPECT_EQ(FrequencyBox()->text().toStdString(), "1000.0");
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(m_dlg->m_pTonePlayer->m_fFrequency, 1000.0f);
        EXPECT_EQ(m_dlg->m_pTonePlayer->m_pBuffer, m_dlg->m_pDSBuffer8);
        EXPECT_EQ(m_dlg->m_pTonePlayer->m_pfnFill, &GenerateSine);
        const scripted::BufferState buffer = scripted::Buffer();
        EXPECT_TRUE(buffer.playing);
        EXPECT_TRUE(buffer.looping);
        EXPECT_EQ(buffer.volume, -2000);
        EXPECT_TRUE(AwaitPumpPasses(2));
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
    });
}

TEST_F(Playback, EnterInTheBoxPlaysAndTheDialogStaysOpen)
{
    Run([this] {
        TypeFrequency("440");
        QTest::keyClick(FrequencyBox(), Qt::Key_Return);
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(m_dlg->m_pTonePlayer->m_fFrequency, 440.0f);
        EXPECT_TRUE(m_dlg->m_bPlaying);
        QApplication::processEvents();
        EXPECT_NE(m_dlg->GetSafeHwnd(), nullptr);
        EXPECT_TRUE(DialogWindow()->isVisible());
    });
}

TEST_F(Playback, StopBeforePlayCreatesNoPlayer)
{
    Run([this] {
        scripted::ClearJournal();
        Click(IDC_STOP);
        EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_FALSE(m_dlg->m_bPlaying);
        EXPECT_EQ(Calls({Op::Stop, Op::Play}), (std::vector<std::string>{"Stop@Buffer8", "Stop@Buffer"}));
        EXPECT_EQ(scripted_threads::CreateCalls(), 0);
    });
}

TEST_F(Playback, TheSliderDoesNothingBeforeTheFirstPlayAndIsUsedByIt)
{
    Run([this] {
        VolumeSlider()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        VolumeSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        const int position = m_dlg->m_sliderVolume.GetPos();
        EXPECT_GT(position, 20);
        EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(scripted::Count(Op::Play), 0);
        EXPECT_EQ(scripted::Count(Op::SetVolume), 0);

        Click(IDOK);
        EXPECT_EQ(scripted::Buffer().volume, position * -100);
    });
}

// The attenuation is the slider's position times -100, at the top, start and bottom.
TEST_F(Playback, AttenuationFollowsTheSlider)
{
    Run([this] {
        Click(IDOK);
        EXPECT_EQ(scripted::Buffer().volume, -2000);
        VolumeSlider()->triggerAction(QAbstractSlider::SliderToMinimum);
        EXPECT_EQ(m_dlg->m_sliderVolume.GetPos(), 0);
        EXPECT_EQ(scripted::Buffer().volume, 0);
        VolumeSlider()->triggerAction(QAbstractSlider::SliderToMaximum);
        EXPECT_EQ(m_dlg->m_sliderVolume.GetPos(), 85);
        EXPECT_EQ(scripted::Buffer().volume, -8500);
    });
}

TEST_F(Playback, AfterStopTheSliderStartsTheToneAgain)
{
    Run([this] {
        Click(IDOK);
        Click(IDC_STOP);
        EXPECT_FALSE(scripted::Buffer().playing);
        EXPECT_TRUE(m_dlg->m_bPlaying);
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr) << "the stopped player is kept";
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);

        VolumeSlider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        EXPECT_TRUE(scripted::Buffer().playing);
        EXPECT_EQ(scripted::Buffer().volume, -1900);
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
        EXPECT_TRUE(AwaitPumpPasses(1));
    });
}

TEST_F(Playback, AfterStopUpStartsTheToneAgainAtTheSteppedFrequency)
{
    Run([this] {
        Click(IDOK);
        Click(IDC_STOP);
        Click(IDC_UP);
        EXPECT_TRUE(scripted::Buffer().playing);
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(m_dlg->m_pTonePlayer->m_fFrequency, 1001.0f);
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
    });
}

// The second Play replaces the player, its thread ended first, and never stops the buffer.
TEST_F(Playback, PlayTwiceReplacesThePlayerWithoutStoppingTheBuffer)
{
    Run([this] {
        Click(IDOK);
        ASSERT_TRUE(AwaitPumpPasses(1));
        scripted::ClearJournal();
        TypeFrequency("440");
        Click(IDOK);
        EXPECT_EQ(Calls({Op::Stop}), std::vector<std::string>{});
        EXPECT_TRUE(scripted::Buffer().playing);
        EXPECT_EQ(scripted_threads::CreateCalls(), 2);
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(m_dlg->m_pTonePlayer->m_fFrequency, 440.0f);
    });
}

// An exception from the sound service after the player was stored leaves no player either.
TEST_F(Playback, AnExceptionWhileStartingLeavesNoPlayer)
{
    Run([this] {
        scripted::Throw(Op::SetVolume);
        std::shared_ptr<SeenBox> box = AnswerNextBox();
        Click(IDOK);
        ASSERT_TRUE(box->shown);
        EXPECT_EQ(box->text, "Unknown error. [PL 05]");
        EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_FALSE(m_dlg->m_bPlaying);
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);

        // A slider movement before any successful start does nothing.
        VolumeSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr);
    });
}

// A failing start after Up or Dn: the box of a failed Play, the stepped text kept (the
// start reads it before it fails), no player, m_bPlaying as it was, before and after a
// first successful start.
TEST_F(Playback, UpAndDnThatFailToStartShowTheBoxAndKeepTheSteppedText)
{
    struct Case {
        int button;
        bool playedBefore;
        const char* stepped;  // from "1000.0" by 1 Hz
    };
    const Case cases[] = {
        {IDC_UP, false, "1001.0"},
        {IDC_DN, false, "999.0"},
        {IDC_UP, true, "1001.0"},
        {IDC_DN, true, "999.0"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.button == IDC_UP ? "Up" : "Dn") + (c.playedBefore ? " after Play" : "");
        scripted::Reset();
        Run([&] {
            if (c.playedBefore) {
                Click(IDOK);
                ASSERT_TRUE(m_dlg->m_bPlaying);
            }
            TypeFrequency("1000.0");
            scripted::Throw(Op::SetVolume);
            std::shared_ptr<SeenBox> box = AnswerNextBox();
            Click(c.button);
            ASSERT_TRUE(box->shown) << label;
            EXPECT_EQ(box->title, "Humbird 1.0 :: PlayTone") << label;
            EXPECT_EQ(box->text, "Unknown error. [PL 05]") << label;
            EXPECT_EQ(box->icon, QMessageBox::NoIcon) << label;
            EXPECT_EQ(box->buttons, static_cast<int>(QMessageBox::Ok)) << label;
            EXPECT_TRUE(box->ownerVisible) << label;
            EXPECT_EQ(FrequencyBox()->text().toStdString(), c.stepped) << label;
            EXPECT_EQ(m_dlg->m_strFrequency, c.stepped) << label;
            EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr) << label;
            EXPECT_EQ(m_dlg->m_bPlaying, c.playedBefore) << label;
            EXPECT_EQ(scripted_threads::RunningThreads(), 0) << label;
        });
    }
}

// A slider notification whose start fails shows nothing and leaves m_bPlaying set; the
// next movement starts the tone again.
TEST_F(Playback, TheSliderFailsToStartSilently)
{
    Run([this] {
        Click(IDOK);
        scripted::Throw(Op::SetVolume);
        std::shared_ptr<SeenBox> box = AnswerNextBox();
        VolumeSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QApplication::processEvents();
        EXPECT_FALSE(box->shown);
        EXPECT_EQ(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_TRUE(m_dlg->m_bPlaying);
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);

        VolumeSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        ASSERT_NE(m_dlg->m_pTonePlayer, nullptr);
        EXPECT_EQ(scripted::Buffer().volume, 22 * -100);
        EXPECT_FALSE(box->shown);
    });
}

// A start sets the level before the buffer plays (never a moment at the old level), and
// only once the old pump has made its last call; the old pump is held in its sleep, so a
// start that did not wait for it would see its last pass come after the new Play.
TEST_F(Playback, AStartSetsTheLevelBeforePlayAndAfterTheOldPumpHasEnded)
{
    Run([this] {
        Click(IDOK);
        ASSERT_TRUE(AwaitPumpPasses(1));
        // By serial, not id: the new pump may be given the ended one's id.
        std::uint64_t oldPump = 0;
        for (const scripted::Call& call : scripted::Journal())
            if (call.op == Op::Lock && call.thread != UiThread())
                oldPump = call.threadSerial;
        ASSERT_NE(oldPump, 0u);

        scripted_threads::HoldSleep(TONE_PUMP_PERIOD);
        ASSERT_TRUE(scripted_threads::AwaitSleepHeld());
        scripted::ClearJournal();
        std::thread release([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            scripted_threads::LetSleepGo();
        });
        m_dlg->m_sliderVolume.SetPos(30);
        TypeFrequency("440");
        Click(IDOK);
        release.join();

        const std::vector<scripted::Call> journal = scripted::Journal();
        const int setVolume = FirstUiCall(journal, Op::SetVolume);
        const int play = FirstUiCall(journal, Op::Play);
        ASSERT_GE(setVolume, 0);
        ASSERT_GE(play, 0);
        EXPECT_LT(setVolume, play);
        EXPECT_EQ(journal[static_cast<std::size_t>(setVolume)].args[0], -3000);
        int lastOfOldPump = -1;
        for (std::size_t i = 0; i < journal.size(); ++i)
            if (journal[i].threadSerial == oldPump)
                lastOfOldPump = static_cast<int>(i);
        EXPECT_GE(lastOfOldPump, 0) << "the held pump made its last pass";
        EXPECT_LT(lastOfOldPump, play);
    });
}

// Stop silences the buffer through both its interfaces before it asks the player to stop.
TEST_F(Playback, StopSilencesBothInterfacesBeforeThePlayerStops)
{
    Run([this] {
        Click(IDOK);
        ASSERT_TRUE(AwaitPumpPasses(1));
        CTonePlayer* player = m_dlg->m_pTonePlayer;
        ASSERT_NE(player, nullptr);
        scripted::ClearJournal();
        // The second buffer Stop waits at its start while the player is looked at.
        scripted::Hold(Op::Stop, 1);
        bool stopAskedMeanwhile = true;
        std::thread watch([&] {
            if (scripted::AwaitHeld(Op::Stop))
                stopAskedMeanwhile = player->m_bStopRequested.load();
            scripted::LetGo(Op::Stop);
        });
        Click(IDC_STOP);
        watch.join();
        EXPECT_FALSE(stopAskedMeanwhile) << "the player was asked to stop before the buffer's second Stop";
        EXPECT_EQ(Calls({Op::Stop}), (std::vector<std::string>{"Stop@Buffer8", "Stop@Buffer"}));
        EXPECT_TRUE(player->m_bStopRequested.load());
        EXPECT_EQ(m_dlg->m_pTonePlayer, player) << "the stopped player stays";
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);
        EXPECT_TRUE(m_dlg->m_bPlaying);
    });
}

// Every position of a fast drag restarts the tone; at no moment do two pumps exist.
TEST_F(Playback, AFastDragNeverHasTwoPumpThreads)
{
    Run([this] {
        Click(IDOK);
        std::atomic<bool> sampling{true};
        std::atomic<int> most{0};
        std::thread sampler([&] {
            while (sampling.load()) {
                const int running = scripted_threads::RunningThreads();
                if (running > most.load())
                    most.store(running);
            }
        });
        const int createdBefore = scripted_threads::CreateCalls();
        QSlider* slider = VolumeSlider();
        slider->setSliderDown(true);
        for (int pass = 0; pass < 3; ++pass) {
            for (int p = 0; p <= 85; ++p)
                slider->setSliderPosition(pass % 2 ? 85 - p : p);
        }
        slider->setSliderDown(false);
        sampling.store(false);
        sampler.join();

        EXPECT_LE(most.load(), 1);
        EXPECT_GE(scripted_threads::CreateCalls() - createdBefore, 3 * 85);
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
        EXPECT_EQ(scripted::Buffer().volume, m_dlg->m_sliderVolume.GetPos() * -100);
    });
}

}  // namespace
