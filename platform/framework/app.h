// The application object and the framework's entry point.
//
// Exactly one CWinApp-derived object exists, a global of the program; constructing it
// registers it. The framework's main makes the toolkit's application, then calls its
// InitInstance on the user-interface thread; when InitInstance returns FALSE the process
// ends with ExitInstance's code. Started without a display that answers (none set, or an
// X11 or Wayland display that does not answer), main prints one line saying so on
// standard error and exits with code 1. Before the toolkit makes any window, main
// publishes the program's identity (platform/base/identity.h) from the application
// object: the application id, the icon named as it, and the id's last part as the name
// people see; the id is also the toolkit's desktop file name (the Wayland app id).
// SIGTERM closes every open dialog, newest first, as the window's close request does.
#pragma once

#include <string>

#include "platform/framework/window.h"

class CWinApp : public CCmdTarget {
public:
    // lpszAppName null: the program file's name (without its folder).
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // The application's id, reverse DNS (e.g. "org.humbird.Humbird"); called from the
    // application object's constructor. The string is copied.
    void SetAppID(LPCTSTR lpcszAppID);

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // An icon of the program's resources, or null. The framework owns it for the run.
    HICON LoadIcon(UINT nIDResource) const;

    LPCTSTR m_pszAppName = nullptr;  // set by the framework before InitInstance
    LPCTSTR m_pszAppID = nullptr;    // SetAppID's, or null
    CWnd* m_pMainWnd = nullptr;

    DECLARE_MESSAGE_MAP()

private:
    std::string m_strAppID;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Support for hosting embedded controls in dialogs; nothing to set up here.
void AfxEnableControlContainer();
// A message box owned by the main window (if any), captioned with the application's name.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The entry point main calls; exposed for tests that run the framework themselves.
int AfxWinMain(int argc, char** argv);
