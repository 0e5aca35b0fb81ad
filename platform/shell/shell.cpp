// The shell's "open": xdg-open, started with an argument vector, reaped in the background.
#include "platform/shell/shell.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/framework/ui_thread.h"
#include "platform/shell/shell_boxes.h"
#include "platform/shell/under_way.h"

extern char** environ;

namespace {

using shell::BeginBox;
using shell::BeginLooking;
using shell::EndBox;
using shell::EndLooking;
using shell::UnderWay;

// Results in hInstApp, with the meanings of the Windows shell.
constexpr INT_PTR kFileNotFound = 2;
constexpr INT_PTR kPathNotFound = 3;
constexpr INT_PTR kOutOfMemory = 8;
constexpr INT_PTR kNoAssociation = 31;
constexpr INT_PTR kStarted = 42;

// xdg-open's exit status for "a required tool could not be found": no program opens
// the file.
constexpr int kOpenerFoundNoProgram = 3;

HINSTANCE AsInstance(INT_PTR v) { return reinterpret_cast<HINSTANCE>(v); }

// "open" is the only verb the shell carries out; none given means it too.
bool AsksToOpen(const SHELLEXECUTEINFOA& info) { return !info.lpVerb || std::strcmp(info.lpVerb, "open") == 0; }

// A name like "https://..." or "mailto:...": opened as it is, not looked for as a file.
bool LooksLikeUrl(const char* name)
{
    const char* colon = std::strchr(name, ':');
    if (!colon || colon - name < 2)
        return false;
    for (const char* p = name; p < colon; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.'))
            return false;
    return true;
}

bool IsDirectory(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder a relative name is looked for in: the given directory, else the current
// one; empty when the current one cannot be named (it was removed).
std::string FolderOf(const char* directory)
{
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::current_path(ec);
    if (!directory)
        return ec ? std::string() : base.string();
    const std::filesystem::path dir(directory);
    return dir.is_absolute() || ec ? dir.string() : (base / dir).lexically_normal().string();
}

// What a request opens, for telling requests for the same thing apart: the file's full
// path, or the URL as it is.
std::string KeyOf(const SHELLEXECUTEINFOA& info, const char* directory)
{
    if (LooksLikeUrl(info.lpFile) || info.lpFile[0] == '/')
        return info.lpFile;
    return FolderOf(directory) + "/" + info.lpFile;
}

// Whether the shell tells the user what fails, and takes the request's thing one at a time.
bool Reports(const SHELLEXECUTEINFOA& info)
{
    return !(info.fMask & SEE_MASK_FLAG_NO_UI) && info.lpFile && *info.lpFile;
}

// Tells the user why nothing opens, unless the request asked for quiet or a box for the
// same thing shows already. A missing file before returning; a missing opener from the
// user-interface thread's loop.
void ReportFailure(const SHELLEXECUTEINFOA& info, const char* directory, INT_PTR result)
{
    if (!Reports(info))
        return;
    const std::string key = KeyOf(info, directory);
    if (UnderWay(key))
        return;
    const HWND owner = info.hwnd;
    const std::string file = info.lpFile;
    if (result == kFileNotFound || result == kPathNotFound) {
        BeginBox(key);
        shell::ShowNotFound(owner, file, FolderOf(directory), directory == nullptr);
        EndBox(key);
    } else if (result == kNoAssociation && AsksToOpen(info)) {
        BeginBox(key);
        if (!platform::framework::RunOnUserInterfaceThread([key, owner, file] {
                shell::ShowNoOpener(owner, file);
                EndBox(key);
            }))
            EndBox(key);
    }
}

// On the user-interface thread once the opener of key has ended: its cursor goes, and
// when it ended saying no program opens the file, the box that says so shows (none for
// a quiet request, none while one for key shows).
void OpenerEnded(const std::string& key, unsigned looking, bool report, int status, HWND owner,
                 const std::string& file)
{
    EndLooking(looking);
    if (report && WIFEXITED(status) && WEXITSTATUS(status) == kOpenerFoundNoProgram && !UnderWay(key)) {
        BeginBox(key);
        shell::ShowNoProgram(owner, file);
        EndBox(key);
    }
}

// Waits for the child so that it never lingers as a zombie, then hands its end to the
// user-interface thread (OpenerEnded); dropped when no user interface runs.
void Reap(pid_t pid, const SHELLEXECUTEINFOA& info, const std::string& key, unsigned looking)
{
    const bool report = Reports(info);
    try {
        std::thread([pid, report, key, looking, owner = info.hwnd, file = std::string(info.lpFile)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            platform::framework::RunOnUserInterfaceThread(
                [=] { OpenerEnded(key, looking, report, status, owner, file); });
        }).detach();
    } catch (const std::exception&) {
        // No thread to spare: reap now if it is done; otherwise it stays until we exit.
        // The cursor goes by itself.
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
}

// Starts the opener for the request; the result for hInstApp.
INT_PTR Open(const SHELLEXECUTEINFOA& info)
{
    if (!AsksToOpen(info))
        return kNoAssociation;
    if (!info.lpFile || !*info.lpFile)
        return kFileNotFound;
    const char* directory = info.lpDirectory && *info.lpDirectory ? info.lpDirectory : nullptr;
    if (directory && !IsDirectory(directory))
        return kPathNotFound;
    if (!LooksLikeUrl(info.lpFile)) {
        std::string path = info.lpFile;
        if (directory && path.front() != '/')
            path = std::string(directory) + "/" + path;
        if (::access(path.c_str(), F_OK) != 0)
            return kFileNotFound;
    }

    // One at a time: while the opener for the same thing still looks, or its box shows,
    // that one is the request's.
    const std::string key = KeyOf(info, directory);
    if (Reports(info) && UnderWay(key))
        return kStarted;

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return kOutOfMemory;
    // The opener's complaints (each viewer it tried and did not find) are not the
    // terminal's: its standard error goes nowhere.
    if ((directory && posix_spawn_file_actions_addchdir_np(&actions, directory) != 0) ||
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return kOutOfMemory;
    }
    std::string program = "xdg-open";
    std::string file = info.lpFile;
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return rc == ENOENT || rc == EACCES ? kNoAssociation : kOutOfMemory;
    Reap(pid, info, key, Reports(info) ? BeginLooking(key) : 0);
    return kStarted;
}

}  // namespace

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA pExecInfo)
{
    if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOA))
        return FALSE;
    SHELLEXECUTEINFOA& info = *pExecInfo;
    info.hProcess = nullptr;
    const INT_PTR result = Open(info);
    info.hInstApp = AsInstance(result);
    if (result > 32)
        return TRUE;
    ReportFailure(info, info.lpDirectory && *info.lpDirectory ? info.lpDirectory : nullptr, result);
    return FALSE;
}
