// The shell's own boxes, offscreen: what cannot be opened is told unless the request
// asks for quiet; a missing file before the request returns, no program to open it once
// the opener has ended saying so; the request never waits for the opener.
#include "tests/framework/shell_stub.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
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
        ShellStub::TearDown();
    }

    // Answers the next message box, recording it.
    std::shared_ptr<AfxSeenBox> AnswerNextBox()
    {
        auto seen = std::make_shared<AfxSeenBox>();
        auto armed = std::make_shared<bool>(true);
        m_armed.push_back(armed);
        AfxWhenModal([seen, armed](QWidget* w) {
            if (*armed && AfxAnswerBox(w, *seen))
                *armed = false;
        });
        return seen;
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
        const std::string complaints = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(complaints.find("no method available"), std::string::npos) << label << ": " << complaints;
        EXPECT_EQ(box->shown, status == 3) << label;
        if (status == 3) {
            EXPECT_EQ(box->title, "page.htm");
            EXPECT_TRUE(Contains(box->text, "no program set to open " + Quoted("page.htm"))) << box->text;
            EXPECT_EQ(box->icon, QMessageBox::Critical);
        }
    }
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
