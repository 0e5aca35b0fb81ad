// The application object: runs the tone-control dialog modally and ends with it.
#pragma once

#include "platform/framework/framework.h"

class CHumbirdApp : public CWinApp
{
public:
    CHumbirdApp();
    ~CHumbirdApp() override;

// Overrides
    BOOL InitInstance() override;

// Implementation
    // Asks the shell to open the help page "HumbirdHlp.htm" of the current directory;
    // nothing is reported. The framework's Help command (F1) arrives here.
    afx_msg void OnHelpContents();

    DECLARE_MESSAGE_MAP()
};

extern CHumbirdApp theApp;
