// The shell opener against a stub xdg-open on PATH: argument vector, working directory,
// no shell, no waiting, the child reaped. No user interface runs here, so the shell's
// boxes have nowhere to show (test_shell_boxes.cpp shows them).
#include "tests/framework/shell_stub.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Shell = ShellStub;

// Each test writes files below m_root, sends a request to ShellExecuteExA and judges it by its
// result and by what the stub opener recorded. The first recorded line is the working directory
// and the fourth the argument. A started stub is released and reaped only after its record has
// been read.
TEST_F(Shell, OpensTheFileInTheGivenDirectoryAsOneArgumentWithoutAShell)
{
    const std::string name = "a b;c $(touch pwned) 'q\".htm";
    std::ofstream(m_root / "docs" / name) << "<html></html>";
    SHELLEXECUTEINFOA info = Request(name.c_str(), m_docs.c_str());
    ASSERT_TRUE(ShellExecuteExA(&info));  // returns while the viewer still runs
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    const std::vector<std::string> lines = Record();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(fs::path(lines[0]), m_root / "docs");
    EXPECT_EQ(lines[2], "1");
    EXPECT_EQ(lines[3], "arg:" + name);
    EXPECT_FALSE(fs::exists(m_root / "docs" / "pwned"));
    EXPECT_TRUE(ReleasedAndReaped(lines[1]));
}

TEST_F(Shell, WithoutADirectoryTheCurrentOneIsUsed)
{
    // The current directory belongs to the whole process. It is put back before the first ASSERT,
    // which could otherwise leave the test with it changed.
    const fs::path saved = fs::current_path();
    fs::current_path(m_root / "docs");
    std::ofstream("Help.htm") << "<html></html>";
    SHELLEXECUTEINFOA info = Request("Help.htm");
    const BOOL ok = ShellExecuteExA(&info);
    fs::current_path(saved);
    ASSERT_TRUE(ok);
    const std::vector<std::string> lines = Record();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(fs::path(lines[0]), m_root / "docs");
    EXPECT_EQ(lines[3], "arg:Help.htm");
    EXPECT_TRUE(ReleasedAndReaped(lines[1]));
}

TEST_F(Shell, RefusedRequestsStartNothing)
{
    // The file exists, so the wrong verb, directory or size is the only reason for those refusals.
    std::ofstream(m_root / "docs" / "x.htm") << "x";
    // Kept in a variable because the request is given a pointer into it.
    const std::string nowhere = (m_root / "nowhere").string();
    struct Case {
        const char* what;
        SHELLEXECUTEINFOA info;
    };
    std::vector<Case> cases = {
        {"another verb", Request("x.htm", m_docs.c_str(), "print")},
        {"no file name", Request(nullptr, m_docs.c_str())},
        {"empty file name", Request("", m_docs.c_str())},
        {"a missing file", Request("missing.htm", m_docs.c_str())},
        {"a missing directory", Request("x.htm", nowhere.c_str())},
    };
    cases.push_back({"a wrong size", Request("x.htm", m_docs.c_str())});
    cases.back().info.cbSize = 3;
    for (Case& c : cases) {
        // 99 lies above 32, the range that means success, so the call must overwrite it to pass
        // the check below.
        c.info.hInstApp = reinterpret_cast<HINSTANCE>(INT_PTR{99});
        EXPECT_FALSE(ShellExecuteExA(&c.info)) << c.what;
        // With the size set to 3 the structure's layout is not vouched for, so hInstApp is not
        // checked.
        if (c.info.cbSize == sizeof(SHELLEXECUTEINFOA)) {
            EXPECT_LE(reinterpret_cast<INT_PTR>(c.info.hInstApp), 32) << c.what;
        }
    }
    EXPECT_FALSE(ShellExecuteExA(nullptr));
    // One check covers all the requests: had any started the stub, its record would be here.
    EXPECT_FALSE(fs::exists(m_root / "record"));
}

TEST_F(Shell, AMissingOpenerIsReportedNotShown)
{
    std::ofstream(m_root / "docs" / "x.htm") << "x";
    // The opener is looked up on PATH, so this makes it impossible to find while the file itself
    // exists.
    setenv("PATH", (m_root / "empty").c_str(), 1);
    SHELLEXECUTEINFOA info = Request("x.htm", m_docs.c_str());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_LE(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
}

}  // namespace
