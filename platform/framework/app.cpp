// The application object, the entry point and the toolkit's set-up.
#include "platform/framework/app.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/identity.h"
#include "platform/framework/accessibility.h"
#include "platform/framework/resources_lookup.h"
#include "platform/framework/toolkit.h"
#include "platform/framework/window_record.h"

namespace {
// What AfxGetApp returns: null before an application object is constructed and after the current
// one is destroyed. With two objects, the later constructed is the current one.
CWinApp* g_pApp = nullptr;
std::string g_appName;
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    g_pApp = this;
    g_appName = lpszAppName ? lpszAppName : platform::framework::ProgramName();
    m_pszAppName = g_appName.c_str();
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

// Keeps a copy, so the caller's string may go; null leaves m_pszAppID null, which PublishIdentity
// treats as no id. AfxWinMain publishes the identity before InitInstance, so the id has to be set
// by then.
void CWinApp::SetAppID(LPCTSTR lpcszAppID)
{
    m_strAppID = lpcszAppID ? lpcszAppID : "";
    m_pszAppID = lpcszAppID ? m_strAppID.c_str() : nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return platform::framework::LoadIconResource(nIDResource); }

CWinApp* AfxGetApp() { return g_pApp; }

CWnd* AfxGetMainWnd() { return g_pApp ? g_pApp->m_pMainWnd : nullptr; }

void AfxEnableControlContainer() {}

namespace platform::framework {

// The program's identity on the desktop, from the application object: its application
// id, the icon named as the id, and the name people see, the id's last part ("Humbird"
// of "org.humbird.Humbird"), else the application's name.
void PublishIdentity(const CWinApp& app)
{
    platform::ProgramIdentity identity;
    identity.app_id = app.m_pszAppID ? app.m_pszAppID : "";
    identity.icon_name = identity.app_id;
    // With no dot, or with one at the very end as in "org.humbird.", there is no last part to take
    // and AppName() is used.
    const std::size_t dot = identity.app_id.rfind('.');
    identity.name = dot != std::string::npos && dot + 1 < identity.app_id.size() ? identity.app_id.substr(dot + 1)
                                                                                 : std::string(AppName());
    platform::set_program_identity(identity);
    if (!identity.app_id.empty())
        QGuiApplication::setDesktopFileName(QString::fromStdString(identity.app_id));
}

void SetUpToolkit(QApplication& app)
{
    QApplication::setApplicationName(QString::fromUtf8(AppName()));
    // A window closed during InitInstance must not end the application; AfxWinMain turns this on
    // just before its event loop.
    app.setQuitOnLastWindowClosed(false);
    InstallKeyHandling(app);
    InstallAccessibility();
    OpenUserInterfaceQueue(app);
    qAddPostRoutine(&TearDownToolkit);
}

// Runs twice in a normal exit: AfxWinMain calls it, then the post routine registered by
// SetUpToolkit does as the QApplication is destroyed. Each step must therefore bear being
// repeated.
void TearDownToolkit()
{
    CloseUserInterfaceQueue();
    for (HWND__* h : LiveDialogs()) {
        if (CWnd* w = CWnd::FromHandle(h))
            w->DestroyWindow();
    }
    FreeIcons();
}

}  // namespace platform::framework

int AfxWinMain(int argc, char** argv)
{
    // Asked first, because QApplication ends the process itself when it cannot open a display.
    if (const std::string problem = platform::framework::DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", platform::framework::ProgramName().c_str(), problem.c_str());
        return 1;
    }
    CWinApp* pApp = AfxGetApp();
    if (!pApp) {
        std::fprintf(stderr, "%s: no application object\n", platform::framework::ProgramName().c_str());
        return 1;
    }
    // Before any window or sound output exists.
    platform::framework::PublishIdentity(*pApp);
    // QApplication keeps a reference to the count and may change it, so this copy has to live as
    // long as qtApp.
    int qtArgc = argc;
    QApplication qtApp(qtArgc, argv);
    platform::framework::SetUpToolkit(qtApp);
    platform::framework::InstallEndRequest(qtApp);

    int code = 0;
    if (!pApp->InitInstance()) {
        code = pApp->ExitInstance();
    } else {
        // With no window visible, as after a modal dialog run inside InitInstance, the loop is
        // skipped: no window would be left whose closing could end it.
        bool anyShown = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            anyShown = anyShown || w->isVisible();
        if (anyShown) {
            qtApp.setQuitOnLastWindowClosed(true);
            QApplication::exec();
        }
        code = pApp->ExitInstance();
    }
    platform::framework::TearDownToolkit();
    return code;
}
