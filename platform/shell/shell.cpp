// The shell's "open": xdg-open, started with an argument vector, reaped in the background.
#include "platform/shell/shell.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Results in hInstApp, with the meanings of the Windows shell.
constexpr INT_PTR kFileNotFound = 2;
constexpr INT_PTR kPathNotFound = 3;
constexpr INT_PTR kOutOfMemory = 8;
constexpr INT_PTR kNoAssociation = 31;
constexpr INT_PTR kStarted = 42;

HINSTANCE AsInstance(INT_PTR v) { return reinterpret_cast<HINSTANCE>(v); }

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

// Waits for the child so that it never lingers as a zombie.
void Reap(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: reap now if it is done; otherwise it stays until we exit.
        int status = 0;
        ::waitpid(pid, &status, WNOHANG);
    }
}

}  // namespace

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA pExecInfo)
{
    if (!pExecInfo || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOA))
        return FALSE;
    SHELLEXECUTEINFOA& info = *pExecInfo;
    info.hProcess = nullptr;
    if (info.lpVerb && std::strcmp(info.lpVerb, "open") != 0) {
        info.hInstApp = AsInstance(kNoAssociation);
        return FALSE;
    }
    if (!info.lpFile || !*info.lpFile) {
        info.hInstApp = AsInstance(kFileNotFound);
        return FALSE;
    }
    const char* directory = info.lpDirectory && *info.lpDirectory ? info.lpDirectory : nullptr;
    if (directory && !IsDirectory(directory)) {
        info.hInstApp = AsInstance(kPathNotFound);
        return FALSE;
    }
    if (!LooksLikeUrl(info.lpFile)) {
        std::string path = info.lpFile;
        if (directory && path.front() != '/')
            path = std::string(directory) + "/" + path;
        if (::access(path.c_str(), F_OK) != 0) {
            info.hInstApp = AsInstance(kFileNotFound);
            return FALSE;
        }
    }

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        info.hInstApp = AsInstance(kOutOfMemory);
        return FALSE;
    }
    if (directory && posix_spawn_file_actions_addchdir_np(&actions, directory) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        info.hInstApp = AsInstance(kOutOfMemory);
        return FALSE;
    }
    std::string program = "xdg-open";
    std::string file = info.lpFile;
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        info.hInstApp = AsInstance(rc == ENOENT || rc == EACCES ? kNoAssociation : kOutOfMemory);
        return FALSE;
    }
    Reap(pid);
    info.hInstApp = AsInstance(kStarted);
    return TRUE;
}
