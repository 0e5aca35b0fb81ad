// The shell opener against a stub xdg-open on PATH: argument vector, working directory,
// no shell, no waiting, the child reaped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/shell.h"

namespace fs = std::filesystem;

namespace {

// The stub records its working directory, its pid and its arguments, then waits until
// the test opens the gate (a FIFO), so the test sees that nobody waited for it.
constexpr const char* kStub = R"(#!/bin/sh
out="$STUB_DIR/record"
{ pwd; echo "$$"; echo "$#"; for a in "$@"; do echo "arg:$a"; done; } > "$out.tmp"
mv "$out.tmp" "$out"
read line < "$STUB_DIR/gate"
)";

class Shell : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/shell-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_root = tmpl;
        fs::create_directories(m_root / "bin");
        fs::create_directories(m_root / "docs");
        m_docs = (m_root / "docs").string();
        fs::create_directories(m_root / "empty");
        std::ofstream(m_root / "bin" / "xdg-open") << kStub;
        fs::permissions(m_root / "bin" / "xdg-open", fs::perms::owner_all);
        ASSERT_EQ(mkfifo((m_root / "gate").c_str(), 0600), 0);
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((m_root / "bin").string() + ":" + m_savedPath).c_str(), 1);
        setenv("STUB_DIR", m_root.c_str(), 1);
    }

    void TearDown() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    // Waits (up to 10 s) for the stub's record: its lines.
    std::vector<std::string> Record()
    {
        const fs::path record = m_root / "record";
        for (int i = 0; i < 1000 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Lets the stub end, then waits (up to 10 s) until its process is gone, not a zombie.
    bool ReleasedAndReaped(const std::string& pid)
    {
        const int fd = open((m_root / "gate").c_str(), O_WRONLY);
        if (fd < 0)
            return false;
        const bool wrote = write(fd, "go\n", 3) == 3;
        close(fd);
        const fs::path proc = fs::path("/proc") / pid;
        for (int i = 0; i < 1000 && fs::exists(proc); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return wrote && !fs::exists(proc);
    }

    static SHELLEXECUTEINFOA Request(const char* file, const char* directory = nullptr, const char* verb = "open")
    {
        SHELLEXECUTEINFOA info{};
        info.cbSize = sizeof info;
        info.lpVerb = verb;
        info.lpFile = file;
        info.lpDirectory = directory;
        info.nShow = SW_SHOWNORMAL;
        return info;
    }

    fs::path m_root;
    std::string m_docs;
    std::string m_savedPath;
};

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
    std::ofstream(m_root / "docs" / "x.htm") << "x";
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
        c.info.hInstApp = reinterpret_cast<HINSTANCE>(INT_PTR{99});
        EXPECT_FALSE(ShellExecuteExA(&c.info)) << c.what;
        if (c.info.cbSize == sizeof(SHELLEXECUTEINFOA)) {
            EXPECT_LE(reinterpret_cast<INT_PTR>(c.info.hInstApp), 32) << c.what;
        }
    }
    EXPECT_FALSE(ShellExecuteExA(nullptr));
    EXPECT_FALSE(fs::exists(m_root / "record"));
}

TEST_F(Shell, AMissingOpenerIsReportedNotShown)
{
    std::ofstream(m_root / "docs" / "x.htm") << "x";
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
