// The data folders come from $XDG_DATA_DIRS and from what the build was configured with
// (SHELL_DATA_SUBDIR, SHELL_INSTALLED_DATA_DIRS).
#include "platform/shell/installed_folders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>
#include <system_error>

namespace shell {
namespace {

// Finds the folders where the program's data may be installed and builds a shell command that
// starts the program from one of them. InstalledFolders joins the search roots from the
// environment and the build into an ordered list without repeats; StartCommandIn quotes a folder
// and adds the name or path by which the running program can be called.
std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> parts;
    std::stringstream in(list);
    // Empty and relative entries are dropped: "/a::b:/c" gives "/a" and "/c".
    for (std::string part; std::getline(in, part, ':');)
        if (!part.empty() && part.front() == '/')
            parts.push_back(part);
    return parts;
}

std::string Quoted(const std::string& word)
{
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("/._-+,:=@%").find(static_cast<char>(c)) != std::string_view::npos;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// This program as a command: its name when $PATH finds this very file by it.
std::string ProgramCommand()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "";
    const char* path = std::getenv("PATH");
    for (const std::string& dir : Split(path ? path : "")) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / self.filename();
        if (std::filesystem::exists(candidate, ec)) {
            // Compares the files themselves, so a link in $PATH that leads to this program counts
            // as a match.
            if (std::filesystem::equivalent(candidate, self, ec))
                return self.filename().string();
            break;  // $PATH finds another program by that name first
        }
    }
    return self.string();
}

}  // namespace

std::vector<std::string> InstalledFolders()
{
    const char* xdg = std::getenv("XDG_DATA_DIRS");
    // An empty variable counts as unset. The build's own folders follow, so those from the
    // environment come first.
    std::vector<std::string> roots = Split(xdg && *xdg ? xdg : "/usr/local/share:/usr/share");
    for (const std::string& dir : Split(SHELL_INSTALLED_DATA_DIRS))
        roots.push_back(dir);
    std::vector<std::string> folders;
    for (const std::string& root : roots) {
        const std::string folder =
            (std::filesystem::path(root) / SHELL_DATA_SUBDIR).lexically_normal().string();
        // Normalising first lets "/usr//share" and "/usr/share" count as one; the earliest
        // position is kept.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

std::string StartCommandIn(const std::string& folder)
{
    const std::string program = ProgramCommand();
    // The && keeps the program from starting when the folder cannot be entered; PROGRAM stands in
    // when the program's own path cannot be read.
    return "cd " + Quoted(folder) + " && " + (program.empty() ? std::string("PROGRAM") : Quoted(program));
}

}  // namespace shell
