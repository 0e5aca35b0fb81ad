// The menus, the About box, the system menu's About entry and the help opener, through
// the real dialog; the desktop's opener is a stub on PATH that records each request.
#include "tests/app/app_fixture.h"

#include "platform/framework/testing.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using scripted::Op;
namespace fs = std::filesystem;

namespace {

const char g_szNotice[] =
    "Humbird is freeware: you may use it, copy it and give it away at no charge, as long as it is passed on "
    "whole and unchanged. It comes with no warranty of any kind, express or implied; you use it at your own "
    "risk and its authors accept no liability for any loss or harm.";

enum class Opening { Menu, SysCommand16, SysCommand17, SysCommand31, SysCommandHighBits, SystemMenu };
enum class Ending { CloseButton, Enter, Escape, CaptionClose };

// What one showing of the About box presented.
struct AboutSeen {
    bool shown = false;
    std::string title;
    std::string notice;
    bool readOnly = false;
    std::string noticeAfterTyping;
    bool ownerEnabled = true;
    bool closeFocused = false;
};

class AboutBox : public HumbirdAppTest {
protected:
    // Opens the About box one way and ends it another, recording what it showed.
    AboutSeen ShowAbout(Opening opening, Ending ending)
    {
        AboutSeen seen;
        WhenNextModal([this, &seen, ending](QWidget* w) {
            const HWND h = AfxHandleFromWidget(w);
            seen.shown = true;
            seen.title = w->windowTitle().toStdString();
            seen.ownerEnabled = m_dlg->IsWindowEnabled() != FALSE;
            // The focus is on the box's only tab stop, once the window system has made the
            // box active.
            QWidget* close = ControlOf(h, IDOK);
            for (int i = 0; i < 200 && QApplication::focusWidget() != close; ++i)
                QTest::qWait(5);
            seen.closeFocused = QApplication::focusWidget() == close;
            auto* notice = qobject_cast<QPlainTextEdit*>(ControlOf(h, IDC_NOTICE));
            if (notice) {
                seen.notice = notice->toPlainText().toStdString();
                seen.readOnly = notice->isReadOnly();
                QTest::keyClicks(notice, "typed");
                QTest::keyClick(notice, Qt::Key_Backspace);
                QTest::keyClick(notice, Qt::Key_Delete);
                seen.noticeAfterTyping = notice->toPlainText().toStdString();
            }
            switch (ending) {
            case Ending::CloseButton:
                QTest::mouseClick(close, Qt::LeftButton);
                break;
            case Ending::Enter:
                QTest::keyClick(close, Qt::Key_Return);
                break;
            case Ending::Escape:
                QTest::keyClick(close, Qt::Key_Escape);
                break;
            case Ending::CaptionClose:
                w->close();
                break;
            }
        });
        switch (opening) {
        case Opening::Menu:
            ChooseMenuItem("About Humbird...");
            break;
        case Opening::SysCommand16:
            m_dlg->SendMessage(WM_SYSCOMMAND, 16);
            break;
        case Opening::SysCommand17:
            m_dlg->SendMessage(WM_SYSCOMMAND, 17);
            break;
        case Opening::SysCommand31:
            m_dlg->SendMessage(WM_SYSCOMMAND, 31);
            break;
        case Opening::SysCommandHighBits:
            m_dlg->SendMessage(WM_SYSCOMMAND, 0x10010);
            break;
        case Opening::SystemMenu: {
            Control(IDC_FREQUENCY)->setFocus();
            Key(Qt::Key_Space, Qt::AltModifier);
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!popup || popup->objectName() != QStringLiteral("systemMenu"))
                break;
            for (QAction* action : popup->actions()) {
                if (action->text().remove('&') == QStringLiteral("About...")) {
                    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier,
                                      popup->actionGeometry(action).center());
                    break;
                }
            }
            break;
        }
        }
        QApplication::processEvents();
        return seen;
    }
};

// Every way of opening, each closed every way: the same box and notice each time, the
// notice not editable, the dialog disabled meanwhile and as it was afterwards.
TEST_F(AboutBox, OpensFromTheMenuAndTheSystemCommandsAndClosesEveryWay)
{
    const Opening openings[] = {Opening::Menu,         Opening::SysCommand16,       Opening::SysCommand17,
                                Opening::SysCommand31, Opening::SysCommandHighBits, Opening::SystemMenu};
    const Ending endings[] = {Ending::CloseButton, Ending::Enter, Ending::Escape, Ending::CaptionClose};
    Run([&] {
        TypeFrequency("440");
        Click(IDC_STEP_100);
        const DialogState before = StateOf(*m_dlg);
        for (Opening opening : openings) {
            for (Ending ending : endings) {
                const std::string label =
                    "opening " + std::to_string(static_cast<int>(opening)) + ", ending " +
                    std::to_string(static_cast<int>(ending));
                const AboutSeen seen = ShowAbout(opening, ending);
                ASSERT_TRUE(seen.shown) << label;
                EXPECT_EQ(seen.title, "About Humbird") << label;
                EXPECT_EQ(seen.notice, g_szNotice) << label;
                EXPECT_TRUE(seen.readOnly) << label;
                EXPECT_EQ(seen.noticeAfterTyping, g_szNotice) << label;
                EXPECT_FALSE(seen.ownerEnabled) << label;
                EXPECT_TRUE(seen.closeFocused) << label;
                EXPECT_EQ(AfxModalWindow(), DialogWindow()) << label << ": the box has ended";
                EXPECT_EQ(StateOf(*m_dlg), before) << label;
            }
        }
    });
}

TEST_F(AboutBox, TheNoticeIsOneLineOf268Characters)
{
    EXPECT_EQ(std::string(g_szNotice).size(), 268u);
    EXPECT_EQ(std::string(g_szNotice).find_first_of("\r\n"), std::string::npos);
}

// The whole notice is readable in its box at the dialog's font: wrapped at the box's text
// area, its lines fit the text area's height, with nothing to scroll to.
TEST_F(AboutBox, TheWrappedNoticeFitsTheBoxsTextArea)
{
    Run([this] {
        int lines = 0;
        int needed = 0;
        int available = 0;
        int scrollRange = -1;
        WhenNextModal([&](QWidget* w) {
            auto* notice = qobject_cast<QPlainTextEdit*>(ControlOf(AfxHandleFromWidget(w), IDC_NOTICE));
            if (!notice) {
                ADD_FAILURE() << "no notice box";
                CWnd::FromHandle(AfxHandleFromWidget(w))->SendMessage(WM_COMMAND, IDCANCEL);
                return;
            }
            EXPECT_EQ(notice->font(), w->font()) << "the dialog's font";
            // The text area: the viewport less the document's margins.
            const QTextDocument* document = notice->document();
            const int margin = static_cast<int>(document->documentMargin());
            available = notice->viewport()->height() - 2 * margin;
            const int width = notice->viewport()->width() - 2 * margin;
            // The notice wrapped as the box wraps it, at that width and font.
            QTextLayout layout(notice->toPlainText(), notice->font());
            QTextOption option = document->defaultTextOption();
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            qreal height = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, height));
                height += line.height();
                ++lines;
            }
            layout.endLayout();
            needed = static_cast<int>(std::ceil(height));
            scrollRange = notice->verticalScrollBar()->maximum();
            EXPECT_EQ(document->blockCount(), 1);
            EXPECT_EQ(document->firstBlock().layout()->lineCount(), lines) << "the box wraps as measured";
            CWnd::FromHandle(AfxHandleFromWidget(w))->SendMessage(WM_COMMAND, IDCANCEL);
        });
        ChooseMenuItem("About Humbird...");
        EXPECT_GT(lines, 1);
        EXPECT_LE(needed, available) << lines << " lines";
        EXPECT_EQ(scrollRange, 0) << "nothing is out of sight";
    });
}

// Other system commands keep their standard behaviour.
TEST_F(AboutBox, OtherSystemCommandsBehaveAsStandard)
{
    const INT_PTR result = Run(
        [this] {
            m_dlg->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
            QApplication::processEvents();
            EXPECT_TRUE(m_dlg->IsIconic());
            EXPECT_EQ(AfxModalWindow(), DialogWindow()) << "no About box";
            m_dlg->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
            QApplication::processEvents();
            EXPECT_FALSE(m_dlg->IsIconic());
            m_dlg->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
        },
        true);
    EXPECT_EQ(result, IDCANCEL);
}

// The tone goes on while the About box is open: the pump keeps passing, nothing stops.
TEST_F(AboutBox, TheToneKeepsPlayingWhileTheBoxIsOpen)
{
    Run([this] {
        Click(IDOK);
        CTonePlayer* player = m_dlg->m_pTonePlayer;
        ASSERT_TRUE(AwaitPumpPasses(1));
        scripted::ClearJournal();
        bool passed = false, playing = false;
        WhenNextModal([&passed, &playing](QWidget* w) {
            passed = AwaitPumpPasses(3);
            playing = scripted::Buffer().playing;
            w->close();
        });
        ChooseMenuItem("About Humbird...");
        EXPECT_TRUE(passed);
        EXPECT_TRUE(playing);
        EXPECT_EQ(Calls({Op::Stop, Op::Play}), std::vector<std::string>{});
        EXPECT_EQ(m_dlg->m_pTonePlayer, player);
        EXPECT_EQ(scripted_threads::RunningThreads(), 1);
    });
}

// The override cursor is the busy one: the program is starting something.
bool BusyCursorShows()
{
    return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
}

// One request recorded by the stub opener.
struct Request {
    std::string cwd;
    std::vector<std::string> args;
};

class Help : public HumbirdAppTest {
protected:
    void SetUp() override
    {
        HumbirdAppTest::SetUp();
        m_previousDir = fs::current_path();
        std::string pattern = ::testing::TempDir() + "humbird-help-XXXXXX";  // below $TMPDIR
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = fs::canonical(pattern);
        m_withPage = m_root / "with page";
        m_elsewhere = m_root / "elsewhere";
        m_empty = m_root / "empty";
        for (const fs::path& dir : {m_withPage, m_elsewhere, m_empty})
            fs::create_directory(dir);
        fs::copy_file(HUMBIRD_HELP_PAGE, m_withPage / "HumbirdHlp.htm");
        fs::copy_file(HUMBIRD_HELP_PAGE, m_elsewhere / "HumbirdHlp.htm");
        m_log = m_root / "opener.log";
        const char* path = std::getenv("PATH");
        m_previousPath = path ? path : "";
        const char* data = std::getenv("XDG_DATA_DIRS");
        m_previousDataDirs = data ? std::optional<std::string>(data) : std::nullopt;
        setenv("PATH", (std::string(HUMBIRD_OPENER_DIR) + ":" + m_previousPath).c_str(), 1);
        setenv("HUMBIRD_OPENER_LOG", m_log.c_str(), 1);
        fs::current_path(m_withPage);
    }

    void TearDown() override
    {
        for (const std::shared_ptr<bool>& armed : m_boxWatchers)
            *armed = false;
        fs::current_path(m_previousDir);
        setenv("PATH", m_previousPath.c_str(), 1);
        unsetenv("HUMBIRD_OPENER_LOG");
        unsetenv("HUMBIRD_OPENER_STATUS");
        unsetenv("HUMBIRD_OPENER_DELAY");
        if (m_previousDataDirs)
            setenv("XDG_DATA_DIRS", m_previousDataDirs->c_str(), 1);
        else
            unsetenv("XDG_DATA_DIRS");
        std::error_code ec;
        fs::remove_all(m_root, ec);
        HumbirdAppTest::TearDown();
    }

    std::vector<Request> Requests() const
    {
        std::vector<Request> requests;
        std::ifstream in(m_log);
        std::string line;
        Request current;
        while (std::getline(in, line)) {
            if (line.rfind("cwd=", 0) == 0)
                current.cwd = line.substr(4);
            else if (line.rfind("arg=", 0) == 0)
                current.args.push_back(line.substr(4));
            else if (line == "end") {
                requests.push_back(current);
                current = Request{};
            }
        }
        return requests;
    }

    // Waits for n requests and for the openers to have ended (the shell opens a page once
    // at a time), the events going on meanwhile; then a moment longer, so that a request
    // that should not have been made has had time to show.
    std::vector<Request> AwaitRequests(std::size_t n) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((Requests().size() < n || BusyCursorShows()) && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        QTest::qWait(300);
        return Requests();
    }

    void ExpectOneRequestIn(const fs::path& dir, const std::string& label) const
    {
        const std::vector<Request> requests = AwaitRequests(1);
        ASSERT_EQ(requests.size(), 1u) << label;
        EXPECT_EQ(requests[0].cwd, dir.string()) << label;
        EXPECT_EQ(requests[0].args, std::vector<std::string>{"HumbirdHlp.htm"}) << label;
    }

    // Counts every message box from now on and answers it; during runs in the first one
    // before it is answered.
    struct Boxes {
        int count = 0;
        SeenBox first;
        bool busyCursorWithTheBox = false;
    };
    std::shared_ptr<Boxes> CountBoxes(std::function<void(QWidget*)> during = {})
    {
        auto boxes = std::make_shared<Boxes>();
        auto armed = std::make_shared<bool>(true);
        m_boxWatchers.push_back(armed);
        Watch(boxes, armed, std::move(during));
        return boxes;
    }

    fs::path m_previousDir, m_root, m_withPage, m_elsewhere, m_empty, m_log;
    std::string m_previousPath;
    std::optional<std::string> m_previousDataDirs;

private:
    std::vector<std::shared_ptr<bool>> m_boxWatchers;  // disarmed at the end

    static void Watch(std::shared_ptr<Boxes> boxes, std::shared_ptr<bool> armed, std::function<void(QWidget*)> during)
    {
        AfxWhenModal([boxes, armed, during](QWidget* w) {
            if (!*armed)
                return;
            Watch(boxes, armed, during);  // the next box too
            if (!qobject_cast<QMessageBox*>(w))
                return;
            const bool first = ++boxes->count == 1;
            if (first) {
                boxes->busyCursorWithTheBox = QApplication::overrideCursor() != nullptr;
                if (during)
                    during(w);
            }
            SeenBox seen;
            AfxAnswerBox(w, first ? boxes->first : seen);
        });
    }
};


enum class Asking { MenuContents, F1InDialog, F1InAboutBox };

// Each way of asking runs the opener once, for the bare name, in the current directory.
TEST_F(Help, EachWayOfAskingOpensThePageOnce)
{
    const std::pair<const char*, Asking> ways[] = {
        {"Help > Contents...", Asking::MenuContents}, {"F1", Asking::F1InDialog}, {"F1 in About", Asking::F1InAboutBox}};
    Run([&] {
        for (const auto& [label, way] : ways) {
            fs::remove(m_log);
            switch (way) {
            case Asking::MenuContents:
                ChooseMenuItem("Contents...");
                break;
            case Asking::F1InDialog:
                FrequencyBox()->setFocus();
                Key(Qt::Key_F1);
                break;
            case Asking::F1InAboutBox:
                WhenNextModal([this](QWidget* w) {
                    Key(Qt::Key_F1);
                    ExpectOneRequestIn(m_withPage, "F1 in About, while the box is open");
                    w->close();
                });
                ChooseMenuItem("About Humbird...");
                break;
            }
            ExpectOneRequestIn(m_withPage, label);
            EXPECT_EQ(AfxModalWindow(), DialogWindow()) << label << ": nothing of the program shows";
        }
    });
}

TEST_F(Help, F1WithShiftCtrlOrAltDoesNotOpenIt)
{
    Run([this] {
        for (int modifier : {int(Qt::ShiftModifier), int(Qt::ControlModifier), int(Qt::AltModifier)}) {
            FrequencyBox()->setFocus();
            Key(Qt::Key_F1, modifier);
        }
        QApplication::processEvents();
        // A plain F1 after them: its request must be the only one.
        Key(Qt::Key_F1);
        ExpectOneRequestIn(m_withPage, "plain F1 after the modified ones");
    });
}

TEST_F(Help, StartedFromAnotherDirectoryThatDirectoryIsAsked)
{
    fs::current_path(m_elsewhere);
    Run([this] {
        Key(Qt::Key_F1);
        ExpectOneRequestIn(m_elsewhere, "F1");
    });
}

// No page in the current directory: the opener is not run, and each way of asking gets
// the shell's box naming the page and the folder; the program itself shows nothing and
// stays as it was.
TEST_F(Help, WithoutAPageTheShellSaysWhereItLooked)
{
    fs::current_path(m_empty);
    Run([this] {
        const DialogState before = StateOf(*m_dlg);
        for (Asking way : {Asking::MenuContents, Asking::F1InDialog}) {
            const char* label = way == Asking::MenuContents ? "Help > Contents..." : "F1";
            std::shared_ptr<SeenBox> box = AnswerNextBox();
            if (way == Asking::MenuContents)
                ChooseMenuItem("Contents...");
            else
                Key(Qt::Key_F1);
            ASSERT_TRUE(box->shown) << label << ": no box before the request returned";
            EXPECT_EQ(box->title, "HumbirdHlp.htm") << label;
            EXPECT_NE(box->text.find("\u201CHumbirdHlp.htm\u201D"), std::string::npos) << label << ": " << box->text;
            EXPECT_NE(box->text.find("\u201C" + m_empty.string() + "\u201D"), std::string::npos)
                << label << ": " << box->text;
            EXPECT_EQ(box->icon, QMessageBox::Critical) << label;
            EXPECT_EQ(box->buttons, int(QMessageBox::Ok)) << label;
            EXPECT_TRUE(box->ownerVisible) << label;
        }
        EXPECT_TRUE(AwaitRequests(1).empty());
        EXPECT_EQ(AfxModalWindow(), DialogWindow());
        EXPECT_EQ(StateOf(*m_dlg), before);
        EXPECT_TRUE(DialogWindow()->isVisible());
    });
}

// The opener ends saying no viewer could be found: once it has ended, the shell's box
// says no program is set to open the page; the tone plays on meanwhile and after, and the
// opener's complaint never reaches the program's standard error.
TEST_F(Help, WhenNoProgramOpensThePageTheShellSaysSoAndTheTonePlaysOn)
{
    setenv("HUMBIRD_OPENER_STATUS", "3", 1);
    Run([this] {
        Click(IDOK);
        CTonePlayer* player = m_dlg->m_pTonePlayer;
        ASSERT_TRUE(AwaitPumpPasses(1));
        scripted::ClearJournal();
        std::shared_ptr<SeenBox> box = AnswerNextBox();
        ::testing::internal::CaptureStderr();
        Key(Qt::Key_F1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!box->shown && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        const std::string complaints = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(box->shown) << "no box after the opener ended";
        EXPECT_EQ(AwaitRequests(1).size(), 1u);
        EXPECT_EQ(box->title, "HumbirdHlp.htm");
        EXPECT_NE(box->text.find("no program set to open \u201CHumbirdHlp.htm\u201D"), std::string::npos)
            << box->text;
        EXPECT_NE(box->text.find("Install a web browser"), std::string::npos) << box->text;
        EXPECT_EQ(box->icon, QMessageBox::Critical);
        EXPECT_EQ(box->buttons, int(QMessageBox::Ok));
        EXPECT_EQ(complaints.find("no method available"), std::string::npos) << complaints;
        EXPECT_TRUE(AwaitPumpPasses(2));
        EXPECT_EQ(Calls({Op::Stop, Op::Play}), std::vector<std::string>{});
        EXPECT_TRUE(scripted::Buffer().playing);
        EXPECT_EQ(m_dlg->m_pTonePlayer, player);
        EXPECT_EQ(AfxModalWindow(), DialogWindow());
    });
}

// F1 pressed three times quickly while the opener looks for a viewer (1 s, then it finds
// none), and again in the box that says so: one opener, one box. The busy cursor shows
// while the opener looks and is gone when the box comes; once the box has gone, F1 asks
// anew.
TEST_F(Help, F1WhileTheOpenerLooksOrItsBoxShowsStartsNothingNew)
{
    setenv("HUMBIRD_OPENER_STATUS", "3", 1);
    setenv("HUMBIRD_OPENER_DELAY", "1", 1);
    Run([this] {
        std::size_t requestsInTheBox = 0;
        std::shared_ptr<Boxes> boxes = CountBoxes([this, &requestsInTheBox](QWidget* box) {
            QTest::keyClick(box, Qt::Key_F1);
            m_dlg->SendMessage(WM_COMMAND, ID_HELP);  // F1 in the dialog, queued behind the box
            QTest::qWait(300);
            requestsInTheBox = Requests().size();
        });
        FrequencyBox()->setFocus();
        for (int i = 0; i < 3; ++i)
            Key(Qt::Key_F1);
        EXPECT_TRUE(BusyCursorShows()) << "no busy cursor while the opener looks";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (boxes->count == 0 && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        ASSERT_EQ(boxes->count, 1) << "no box after the opener ended";
        QTest::qWait(1500);  // a second opener would have ended by now
        EXPECT_EQ(boxes->count, 1) << "boxes for one page";
        EXPECT_EQ(Requests().size(), 1u) << "openers for one page";
        EXPECT_EQ(requestsInTheBox, 1u) << "F1 in the box started another opener";
        EXPECT_FALSE(boxes->busyCursorWithTheBox) << "the busy cursor outlived the opener";
        EXPECT_NE(boxes->first.text.find("no program set to open"), std::string::npos) << boxes->first.text;
        EXPECT_FALSE(BusyCursorShows());

        // The box has gone: F1 asks again, and gets its box again.
        Key(Qt::Key_F1);
        EXPECT_TRUE(BusyCursorShows());
        while (boxes->count < 2 && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(10))
            QTest::qWait(10);
        EXPECT_EQ(boxes->count, 2);
        EXPECT_EQ(Requests().size(), 2u);
        EXPECT_FALSE(BusyCursorShows());
    });
}

// Started in a folder without the page, with the page installed: the box names the
// folder it is installed in and the command that starts the program there.
TEST_F(Help, WithoutAPageTheBoxSaysWhereItIsInstalledAndHowToStartThere)
{
    const fs::path installed = m_root / "share" / HUMBIRD_DATA_SUBDIR;
    fs::create_directories(installed);
    fs::copy_file(HUMBIRD_HELP_PAGE, installed / "HumbirdHlp.htm");
    setenv("XDG_DATA_DIRS", (m_root / "share").c_str(), 1);
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    fs::current_path(m_empty);
    Run([&] {
        std::shared_ptr<SeenBox> box = AnswerNextBox();
        Key(Qt::Key_F1);
        ASSERT_TRUE(box->shown);
        EXPECT_NE(box->text.find("\u201C" + m_empty.string() + "\u201D"), std::string::npos) << box->text;
        EXPECT_NE(box->text.find("installed in the folder \u201C" + installed.string() + "\u201D"), std::string::npos)
            << box->text;
        EXPECT_NE(box->text.find("cd " + installed.string() + " && " + program), std::string::npos) << box->text;
        EXPECT_EQ(box->text.find("Check the name"), std::string::npos) << box->text;
    });
}

// No xdg-open at all: the box names the package that brings it.
TEST_F(Help, WithoutAnOpenerTheBoxNamesThePackageThatBringsIt)
{
    setenv("PATH", m_empty.c_str(), 1);
    Run([this] {
        std::shared_ptr<SeenBox> box = AnswerNextBox();
        Key(Qt::Key_F1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!box->shown && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        ASSERT_TRUE(box->shown);
        EXPECT_EQ(box->title, "HumbirdHlp.htm");
        EXPECT_NE(box->text.find("xdg-open"), std::string::npos) << box->text;
        EXPECT_NE(box->text.find("the package xdg-utils"), std::string::npos) << box->text;
        EXPECT_FALSE(BusyCursorShows());
    });
}

TEST_F(Help, TheToneKeepsPlayingWhileHelpOpens)
{
    Run([this] {
        Click(IDOK);
        CTonePlayer* player = m_dlg->m_pTonePlayer;
        ASSERT_TRUE(AwaitPumpPasses(1));
        scripted::ClearJournal();
        Key(Qt::Key_F1);
        ExpectOneRequestIn(m_withPage, "F1 with a tone");
        EXPECT_TRUE(AwaitPumpPasses(2));
        EXPECT_EQ(Calls({Op::Stop, Op::Play}), std::vector<std::string>{});
        EXPECT_TRUE(scripted::Buffer().playing);
        EXPECT_EQ(m_dlg->m_pTonePlayer, player);
    });
}

// The page stands alone: no scripts and nothing fetched from elsewhere.
TEST(HelpPage, HasNoScriptsAndNoExternalResources)
{
    std::ifstream in(HUMBIRD_HELP_PAGE);
    ASSERT_TRUE(in);
    std::stringstream page;
    page << in.rdbuf();
    const std::string text = page.str();
    for (const char* banned : {"<script", "src=", "<link", "@import", "url(", "://", "<iframe", "<object"})
        EXPECT_EQ(text.find(banned), std::string::npos) << banned;
    EXPECT_NE(text.find("<title>"), std::string::npos);
}

}  // namespace
