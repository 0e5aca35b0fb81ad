// A program on the framework's own main: says what InitInstance saw, then ends.
#include <cstdio>

#include "platform/framework/framework.h"

namespace {

class CProbeApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        CWinApp::InitInstance();
        std::printf("init %s\n", m_pszAppName);
        std::fflush(stdout);
        return FALSE;
    }
    int ExitInstance() override { return 7; }
};

CProbeApp theApp;

const ResourceTable kNoResources{};

}  // namespace

const ResourceTable& AfxGetResourceTable() { return kNoResources; }
