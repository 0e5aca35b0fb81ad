// A program on the framework's own main: says what InitInstance saw, then ends.
#include <QGuiApplication>

#include <cstdio>

#include "platform/base/identity.h"
#include "platform/framework/framework.h"

namespace {

// Prints from InitInstance the program name, identity and desktop file name as they stand once the
// base class has initialised, then returns FALSE to go no further. The application id is set
// earlier, while the global object is constructed.
class CProbeApp : public CWinApp {
public:
    CProbeApp() { SetAppID(_T("org.example.Probe")); }

    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        const platform::ProgramIdentity& identity = platform::program_identity();
        std::printf("init %s; identity %s %s %s; desktop file %s\n", m_pszAppName, identity.name.c_str(),
                    identity.app_id.c_str(), identity.icon_name.c_str(),
                    QGuiApplication::desktopFileName().toUtf8().constData());
        std::fflush(stdout);
        return FALSE;
    }
    // MFC makes this value the exit status, so 7 rather than 0.
    int ExitInstance() override { return 7; }
};

CProbeApp theApp;

const ResourceTable kNoResources{};

}  // namespace

const ResourceTable& AfxGetResourceTable() { return kNoResources; }
