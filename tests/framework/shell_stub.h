// A stub xdg-open on PATH for the shell's tests. It records its working directory, its
// pid and its arguments (and adds its pid to the list of every run), complains on standard error as xdg-open does when it finds no
// viewer, then waits until the test opens its gate (a FIFO) and exits with the status
// the test writes there; so a test sees that nobody waited for it, and chooses how it
// ends.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shell/shell.h"

class ShellStub : public ::testing::Test {
protected:
    static constexpr const char* kStub = R"(#!/bin/sh
out="$STUB_DIR/record"
echo "$$" >> "$STUB_DIR/runs"
{ pwd; echo "$$"; echo "$#"; for a in "$@"; do echo "arg:$a"; done; } > "$out.tmp"
mv "$out.tmp" "$out"
echo "xdg-open: no method available for opening '$1'" >&2
read status < "$STUB_DIR/gate"
exit "$status"
)";

    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "shell-test-XXXXXX";  // below $TMPDIR
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_root = tmpl;
        std::filesystem::create_directories(m_root / "bin");
        std::filesystem::create_directories(m_root / "docs");
        m_docs = (m_root / "docs").string();
        std::filesystem::create_directories(m_root / "empty");
        std::ofstream(m_root / "bin" / "xdg-open") << kStub;
        std::filesystem::permissions(m_root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
        ASSERT_EQ(mkfifo((m_root / "gate").c_str(), 0600), 0);
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", ((m_root / "bin").string() + ":" + m_savedPath).c_str(), 1);
        setenv("STUB_DIR", m_root.c_str(), 1);
    }

    void TearDown() override
    {
        setenv("PATH", m_savedPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // Waits (up to 10 s) for the stub's record: its lines.
    std::vector<std::string> Record()
    {
        const std::filesystem::path record = m_root / "record";
        for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The pids of every run of the stub so far.
    std::vector<std::string> Runs() const
    {
        std::vector<std::string> pids;
        std::ifstream in(m_root / "runs");
        for (std::string line; std::getline(in, line);)
            pids.push_back(line);
        return pids;
    }

    // Lets the stub end with status, then waits (up to 10 s) until its process is gone,
    // not a zombie.
    bool ReleasedAndReaped(const std::string& pid, int status = 0) { return ReleasedAndReaped(std::vector{pid}, status); }

    // The same for several runs: a line at a time, whenever one of them waits at the gate,
    // until all are gone (a run that finds the gate closed without a line ends with 2).
    bool ReleasedAndReaped(const std::vector<std::string>& pids, int status)
    {
        const std::string line = std::to_string(status) + "\n";
        const auto gone = [&pids] {
            for (const std::string& pid : pids)
                if (std::filesystem::exists(std::filesystem::path("/proc") / pid))
                    return false;
            return true;
        };
        for (int i = 0; i < 1000 && !gone(); ++i) {
            const int fd = open((m_root / "gate").c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {  // someone waits there
                const bool wrote = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
                close(fd);
                if (!wrote)
                    return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return gone();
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

    std::filesystem::path m_root;
    std::string m_docs;
    std::string m_savedPath;
};
