// The shell: open a document with the desktop's viewer.
//
// ShellExecuteExA with the verb "open" starts `xdg-open FILE` (an argument vector, never
// a shell string) in the given directory, or the current one when none is given, and
// returns without waiting for the viewer; the child is reaped in the background.
// Returns TRUE when the opener was started; FALSE otherwise (no file, another verb,
// the opener missing), with hInstApp set to a value of 32 or below.
// Unless fMask holds SEE_MASK_FLAG_NO_UI, what cannot be opened is told in a box of the
// shell's own (shell_boxes.h): a file that is not there, before returning; no opener, or
// no program to open it (the opener ended with exit status 3, saying so), later, from the
// user-interface thread's event loop. Such a request also shows the busy cursor while
// the opener looks for a viewer (until it ends, another program's window takes the
// activation, or 10 s), and takes each file once at a time: asked again for a file whose
// opener still looks, it returns TRUE and starts nothing; for one whose box shows, it
// shows no second box. The opener's standard error is discarded.
// Called on the user-interface thread.
#pragma once

#include "platform/base/types.h"

inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;

struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;  // out: > 32 on success
    void* lpIDList;
    LPCSTR lpClass;
    void* hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOA = SHELLEXECUTEINFOA*;

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA pExecInfo);
