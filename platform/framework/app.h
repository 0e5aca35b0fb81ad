// The application object and the framework's entry point.
//
// Exactly one CWinApp-derived object exists, a global of the program; constructing it
// registers it. The framework's main makes the toolkit's application, then calls its
// InitInstance on the user-interface thread; when InitInstance returns FALSE the process
// ends with ExitInstance's code. Started without any graphical display, main prints one
// line saying a graphical desktop is needed and exits with code 1.
#pragma once

#include "platform/framework/window.h"

class CWinApp : public CCmdTarget {
public:
    // lpszAppName null: the program file's name (without its folder).
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    // An icon of the program's resources, or null. The framework owns it for the run.
    HICON LoadIcon(UINT nIDResource) const;

    LPCTSTR m_pszAppName = nullptr;  // set by the framework before InitInstance
    CWnd* m_pMainWnd = nullptr;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
// Support for hosting embedded controls in dialogs; nothing to set up here.
void AfxEnableControlContainer();
// A message box owned by the main window (if any), captioned with the application's name.
int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);

// The entry point main calls; exposed for tests that run the framework themselves.
int AfxWinMain(int argc, char** argv);
