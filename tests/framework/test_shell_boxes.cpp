// The shell's own boxes, offscreen: what cannot be opened is told unless the request
// asks for quiet; a missing file before the request returns, no program to open it once
// the opener has ended saying so; the request never waits for the opener.
#include "tests/framework/shell_stub.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/testing.h"

namespace fs = std::filesystem;

namespace {

// What a box showed; answered with OK when it came.
struct Seen {
    bool shown = false;
    std::string title;
    std::string text;
    int icon = -1;
};

class ShellBoxes : public ShellStub {
protected:
    void TearDown() override
    {
        for (const std::shared_ptr<bool>& armed : m_armed)
            *armed = false;
        if (!m_savedDir.empty())
            fs::current_path(m_savedDir);
        if (m_savedDataDirs)
            setenv("XDG_DATA_DIRS", m_savedDataDirs->c_str(), 1);
        else
            unsetenv("XDG_DATA_DIRS");
        ShellStub::TearDown();
    }

    void SetUp() override
    {
        ShellStub::SetUp();
        const char* data = std::getenv("XDG_DATA_DIRS");
        m_savedDataDirs = data ? std::optional<std::string>(data) : std::nullopt;
    }

    // Answers the next message box, recording it; during runs first, while it shows.
    std::shared_ptr<AfxSeenBox> AnswerNextBox(std::function<void()> during = {})
    {
        auto seen = std::make_shared<AfxSeenBox>();
        auto armed = std::make_shared<bool>(true);
        m_armed.push_back(armed);
        AfxWhenModal([seen, armed, during](QWidget* w) {
            if (!*armed || !qobject_cast<QMessageBox*>(w))
                return;
            if (during)
                during();
            if (AfxAnswerBox(w, *seen))
                *armed = false;
        });
        return seen;
    }

    static bool BusyCursorShows()
    {
        return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
    }

    // Lets the events run until the busy cursor has gone (up to 10 s): the openers have
    // ended and the shell has heard of it.
    static bool AwaitNoBusyCursor()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (BusyCursorShows() && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        return !BusyCursorShows();
    }

    // Lets the events run for up to seconds, or until the box has come.
    static void AwaitBox(const AfxSeenBox& seen, double seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!seen.shown && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
    }

    void ChangeDirectory(const fs::path& dir)
    {
        if (m_savedDir.empty())
            m_savedDir = fs::current_path();
        fs::current_path(dir);
    }

    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    static std::string Quoted(const std::string& s) { return "\u201C" + s + "\u201D"; }

private:
    std::vector<std::shared_ptr<bool>> m_armed;
    fs::path m_savedDir;
    std::optional<std::string> m_savedDataDirs;
};

// The file is looked for where the request says; the box names it and that folder, and
// is answered before the request returns.
TEST_F(ShellBoxes, AMissingFileIsToldWithItsFolderBeforeTheRequestReturns)
{
    struct Case {
        const char* what;
        const char* directory;  // of the request
        fs::path folder;        // the box names
    };
    const Case cases[] = {
        {"no directory: the current one", nullptr, m_root / "docs"},
        {"a relative directory", "docs", m_root / "docs"},
        {"an absolute directory", m_docs.c_str(), m_root / "docs"},
    };
    ChangeDirectory(m_root);
    for (const Case& c : cases) {
        if (!c.directory)
            fs::current_path(m_root / "docs");
        std::shared_ptr<AfxSeenBox> box = AnswerNextBox();
        SHELLEXECUTEINFOA info = Request("Missing Page.htm", c.directory);
        EXPECT_FALSE(ShellExecuteExA(&info)) << c.what;
        fs::current_path(m_root);
        EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), 2) << c.what;
        ASSERT_TRUE(box->shown) << c.what << ": no box before the request returned";
        EXPECT_EQ(box->title, "Missing Page.htm") << c.what;
        EXPECT_TRUE(Contains(box->text, Quoted("Missing Page.htm"))) << c.what << ": " << box->text;
        EXPECT_TRUE(Contains(box->text, Quoted(c.folder.string()))) << c.what << ": " << box->text;
        EXPECT_EQ(box->icon, QMessageBox::Critical) << c.what;
    }
    EXPECT_FALSE(fs::exists(m_root / "record")) << "the opener ran";
}

// Only the opener's exit status 3 ("a required tool could not be found") means no
// program opens the file; that box comes once the opener has ended, never while it runs,
// and the request has long returned. The opener's complaints never reach our standard
// error.
TEST_F(ShellBoxes, NoProgramIsToldOnceTheOpenerHasEndedSayingSo)
{
    std::ofstream(m_root / "docs" / "page.htm") << "<html></html>";
    std::shared_ptr<AfxSeenBox> box = AnswerNextBox();  // the first box of the test, if any
    for (int status : {0, 4, 3}) {
        const std::string label = "exit status " + std::to_string(status);
        fs::remove(m_root / "record");
        ::testing::internal::CaptureStderr();
        SHELLEXECUTEINFOA info = Request("page.htm", m_docs.c_str());
        ASSERT_TRUE(ShellExecuteExA(&info)) << label;  // returns while the opener still runs
        const std::vector<std::string> lines = Record();
        ASSERT_EQ(lines.size(), 4u) << label;
        AwaitBox(*box, 0.3);
        EXPECT_FALSE(box->shown) << label << ": a box while the opener still runs";
        ASSERT_TRUE(ReleasedAndReaped(lines[1], status)) << label;
        AwaitBox(*box, status == 3 ? 10.0 : 0.5);
        EXPECT_TRUE(AwaitNoBusyCursor()) << label;
        const std::string complaints = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(complaints.find("no method available"), std::string::npos) << label << ": " << complaints;
        EXPECT_EQ(box->shown, status == 3) << label;
        if (status == 3) {
            EXPECT_EQ(box->title, "page.htm");
            EXPECT_TRUE(Contains(box->text, "no program set to open " + Quoted("page.htm"))) << box->text;
            EXPECT_TRUE(Contains(box->text, "Install a web browser")) << box->text;
            EXPECT_EQ(box->icon, QMessageBox::Critical);
        }
    }
}

// A request for what the shell is opening already, while its opener looks or while the
// box it ended with shows, starts nothing and shows nothing new; the busy cursor shows
// while the opener looks and has gone when its box comes. Afterwards the same request
// starts the opener again.
TEST_F(ShellBoxes, ARequestForWhatIsUnderWayStartsNothingNew)
{
    std::ofstream(m_root / "docs" / "page.htm") << "<html></html>";
    const auto request = [this] {
        SHELLEXECUTEINFOA info = Request("page.htm", m_docs.c_str());
        const BOOL ok = ShellExecuteExA(&info);
        return ok && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
    };
    ASSERT_TRUE(request());
    const std::vector<std::string> lines = Record();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(BusyCursorShows()) << "no busy cursor while the opener looks";
    EXPECT_TRUE(request()) << "the second request";
    EXPECT_TRUE(request()) << "the third request";
    QTest::qWait(300);
    EXPECT_EQ(Runs().size(), 1u) << "openers started while one looked";

    bool busyWithTheBox = true;
    std::size_t runsWithTheBox = 0;
    std::shared_ptr<AfxSeenBox> box = AnswerNextBox([&] {
        busyWithTheBox = BusyCursorShows();
        EXPECT_TRUE(request()) << "a request while the box shows";
        QTest::qWait(300);
        runsWithTheBox = Runs().size();
    });
    ASSERT_TRUE(ReleasedAndReaped(lines[1], 3));
    AwaitBox(*box, 10.0);
    ASSERT_TRUE(box->shown);
    std::shared_ptr<AfxSeenBox> second = AnswerNextBox();
    EXPECT_FALSE(busyWithTheBox) << "the busy cursor outlived the opener";
    EXPECT_EQ(runsWithTheBox, 1u) << "an opener started while the box showed";
    AwaitBox(*second, 1.0);
    EXPECT_FALSE(second->shown) << "a second box: " << second->text;

    fs::remove(m_root / "record");
    ASSERT_TRUE(request()) << "after the box";
    const std::vector<std::string> again = Record();
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(Runs().size(), 2u);
    ASSERT_TRUE(ReleasedAndReaped(again[1], 0));
    EXPECT_TRUE(AwaitNoBusyCursor());
    AwaitBox(*second, 0.3);
    EXPECT_FALSE(second->shown) << second->text;
}

// Once another program's window takes the activation (the viewer has come), the busy
// cursor goes and the same request starts the opener anew, though the first one still
// runs (a browser it started in the foreground).
TEST_F(ShellBoxes, TheBusyCursorGoesWhenAnotherProgramTakesTheActivation)
{
    std::ofstream(m_root / "docs" / "page.htm") << "<html></html>";
    SHELLEXECUTEINFOA first = Request("page.htm", m_docs.c_str());
    ASSERT_TRUE(ShellExecuteExA(&first));
    ASSERT_EQ(Record().size(), 4u);
    EXPECT_TRUE(BusyCursorShows());
    // What the window system reports when a window of another program becomes active.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(BusyCursorShows());
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    SHELLEXECUTEINFOA second = Request("page.htm", m_docs.c_str());
    ASSERT_TRUE(ShellExecuteExA(&second));
    for (int i = 0; i < 1000 && Runs().size() < 2; ++i)
        QTest::qWait(10);
    const std::vector<std::string> runs = Runs();
    ASSERT_EQ(runs.size(), 2u) << "the same request after the viewer came";
    EXPECT_TRUE(BusyCursorShows());
    EXPECT_TRUE(ReleasedAndReaped(runs, 0));
    EXPECT_TRUE(AwaitNoBusyCursor());
}

// Not in the current folder, a page is looked for where an installation keeps it: the
// box names that folder and the command that starts the program there, or, when no
// installation holds it, the folders one would put it in. A request that names its
// folder is only told to check the name and the folder.
TEST_F(ShellBoxes, AMissingFileIsToldWithWhereAnInstallationKeepsIt)
{
    const fs::path data = m_root / "data dir";  // a space: the command quotes it
    const fs::path installed = data / HUMBIRD_DATA_SUBDIR;
    fs::create_directories(installed);
    std::ofstream(installed / "Installed Page.htm") << "<html></html>";
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    struct Case {
        const char* what;
        const char* file;
        const char* directory;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"installed", "Installed Page.htm", nullptr,
         {"Cannot find " + Quoted("Installed Page.htm") + " in the folder " + Quoted((m_root / "empty").string()),
          "installed in the folder " + Quoted(installed.string()),
          "cd '" + installed.string() + "' && " + program, "then try again"}},
        {"nowhere installed", "Missing Page.htm", nullptr,
         {"It is not installed", Quoted(installed.string()), "Install ", "start it in a folder that holds " +
          Quoted("Missing Page.htm")}},
        {"a folder named", "Installed Page.htm", "empty", {"Check the name and the folder, then try again."}},
    };
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    ChangeDirectory(m_root / "empty");
    for (const Case& c : cases) {
        if (c.directory)
            fs::current_path(m_root);
        std::shared_ptr<AfxSeenBox> box = AnswerNextBox();
        SHELLEXECUTEINFOA info = Request(c.file, c.directory);
        EXPECT_FALSE(ShellExecuteExA(&info)) << c.what;
        ASSERT_TRUE(box->shown) << c.what;
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(box->text, part)) << c.what << ": no " << part << " in " << box->text;
        if (!c.directory) {
            EXPECT_FALSE(Contains(box->text, "Check the name")) << c.what << ": " << box->text;
        }
    }
}

// No xdg-open on PATH: the box, once the request has returned, names the package that
// brings it.
TEST_F(ShellBoxes, AMissingOpenerIsToldWithThePackageThatBringsIt)
{
    std::ofstream(m_root / "docs" / "page.htm") << "<html></html>";
    setenv("PATH", (m_root / "empty").c_str(), 1);
    std::shared_ptr<AfxSeenBox> box = AnswerNextBox();
    SHELLEXECUTEINFOA info = Request("page.htm", m_docs.c_str());
    EXPECT_FALSE(ShellExecuteExA(&info));
    AwaitBox(*box, 10.0);
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->title, "page.htm");
    EXPECT_TRUE(Contains(box->text, "xdg-open")) << box->text;
    EXPECT_TRUE(Contains(box->text, "the package xdg-utils")) << box->text;
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_FALSE(BusyCursorShows());
}

// Asked to stay quiet, the shell shows nothing, whatever fails.
TEST_F(ShellBoxes, AQuietRequestShowsNothing)
{
    std::ofstream(m_root / "docs" / "page.htm") << "<html></html>";
    std::shared_ptr<AfxSeenBox> box = AnswerNextBox();

    SHELLEXECUTEINFOA missing = Request("missing.htm", m_docs.c_str());
    missing.fMask = SEE_MASK_FLAG_NO_UI;
    EXPECT_FALSE(ShellExecuteExA(&missing));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(missing.hInstApp), 2);

    SHELLEXECUTEINFOA opened = Request("page.htm", m_docs.c_str());
    opened.fMask = SEE_MASK_FLAG_NO_UI;
    ASSERT_TRUE(ShellExecuteExA(&opened));
    const std::vector<std::string> lines = Record();
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_TRUE(ReleasedAndReaped(lines[1], 3));
    AwaitBox(*box, 0.5);
    EXPECT_FALSE(box->shown) << box->title << ": " << box->text;
}

}  // namespace
