// The application object and its start-up.
#include "ui/Humbird.h"

#include "platform/shell/shell.h"
#include "ui/HumbirdDlg.h"

BEGIN_MESSAGE_MAP(CHumbirdApp, CWinApp)
    ON_COMMAND(ID_HELP, &CHumbirdApp::OnHelpContents)
END_MESSAGE_MAP()

CHumbirdApp::CHumbirdApp()
{
    // The desktop entry, the icon and the sound stream are known by this id.
    SetAppID(_T("org.humbird.Humbird"));
}

CHumbirdApp::~CHumbirdApp()
{
}

// The one application object.
CHumbirdApp theApp;

BOOL CHumbirdApp::InitInstance()
{
    CWinApp::InitInstance();

    AfxEnableControlContainer();

    CHumbirdDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();

    // The dialog has ended: no message loop of the application's own follows.
    return FALSE;
}

void CHumbirdApp::OnHelpContents()
{
    // Bare file name, no directory: the shell looks in the current directory.
    SHELLEXECUTEINFOA sei{};
    sei.cbSize = sizeof(SHELLEXECUTEINFOA);
    sei.fMask = 0;
    sei.hwnd = nullptr;
    sei.lpVerb = "open";
    sei.lpFile = "HumbirdHlp.htm";
    sei.lpParameters = nullptr;
    sei.lpDirectory = nullptr;
    sei.nShow = SW_SHOWNORMAL;
    ShellExecuteExA(&sei);
}
