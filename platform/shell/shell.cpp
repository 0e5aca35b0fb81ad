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

#include "platform/shell/shell_boxes.h"

extern char** environ;

namespace {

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

// Tells the user why nothing opens, unless the request asked for quiet. On this thread.
void ReportFailure(const SHELLEXECUTEINFOA& info, INT_PTR result)
{
    if ((info.fMask & SEE_MASK_FLAG_NO_UI) || !info.lpFile || !*info.lpFile)
        return;
    if (result == kFileNotFound || result == kPathNotFound)
        shell::ShowNotFound(info.hwnd, info.lpFile,
                           FolderOf(info.lpDirectory && *info.lpDirectory ? info.lpDirectory : nullptr));
    else if (result == kNoAssociation && AsksToOpen(info))
        shell::PostNoProgram(info.hwnd, info.lpFile);
}

// Waits for the child so that it never lingers as a zombie; when the opener ends saying
// no program opens the file, posts the box that says so (quiet requests: none).
void Reap(pid_t pid, const SHELLEXECUTEINFOA& info)
{
    const bool report = !(info.fMask & SEE_MASK_FLAG_NO_UI);
    try {
        std::thread([pid, report, owner = info.hwnd, file = std::string(info.lpFile)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (report && WIFEXITED(status) && WEXITSTATUS(status) == kOpenerFoundNoProgram)
                shell::PostNoProgram(owner, file);
        }).detach();
    } catch (const std::exception&) {
        // No thread to spare: reap now if it is done; otherwise it stays until we exit.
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
    Reap(pid, info);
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
    ReportFailure(info, result);
    return FALSE;
}
