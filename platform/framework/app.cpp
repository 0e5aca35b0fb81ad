// The application object, the entry point and the toolkit's set-up.
#include "platform/framework/app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/framework/resources_lookup.h"
#include "platform/framework/toolkit.h"
#include "platform/framework/window_record.h"

namespace {
CWinApp* g_pApp = nullptr;
std::string g_appName;
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    g_pApp = this;
    g_appName = lpszAppName ? lpszAppName : afx::ProgramName();
    m_pszAppName = g_appName.c_str();
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return afx::LoadIconResource(nIDResource); }

CWinApp* AfxGetApp() { return g_pApp; }

CWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }

void AfxEnableControlContainer() {}

namespace afx {

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

void SetUpToolkit(QApplication& app)
{
    QApplication::setApplicationName(QString::fromUtf8(AppName()));
    app.setQuitOnLastWindowClosed(false);
    InstallKeyHandling(app);
    qAddPostRoutine(&TearDownToolkit);
}

void TearDownToolkit()
{
    for (HWND__* h : LiveDialogs()) {
        if (CWnd* w = CWnd::FromHandle(h))
            w->DestroyWindow();
    }
    FreeIcons();
}

}  // namespace afx

int AfxWinMain(int argc, char** argv)
{
    if (!afx::HasDisplay()) {
        std::fprintf(stderr, "%s: a graphical desktop is needed, but no display was found\n",
                     afx::ProgramName().c_str());
        return 1;
    }
    CWinApp* pApp = AfxGetApp();
    if (!pApp) {
        std::fprintf(stderr, "%s: no application object\n", afx::ProgramName().c_str());
        return 1;
    }
    int qtArgc = argc;
    QApplication qtApp(qtArgc, argv);
    afx::SetUpToolkit(qtApp);

    int code = 0;
    if (!pApp->InitInstance()) {
        code = pApp->ExitInstance();
    } else {
        bool anyShown = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            anyShown = anyShown || w->isVisible();
        if (anyShown) {
            qtApp.setQuitOnLastWindowClosed(true);
            QApplication::exec();
        }
        code = pApp->ExitInstance();
    }
    afx::TearDownToolkit();
    return code;
}
