// The About box: template 100, the program's name, author, notice and credits.
#pragma once

#include "platform/framework/framework.h"
#include "res/resource.h"

class CAboutDlg : public CDialog
{
public:
    CAboutDlg();
    ~CAboutDlg() override;

// Dialog Data
    enum { IDD = IDD_ABOUTBOX };
    CString m_strNotice;  // shown in the read-only box IDC_NOTICE

protected:
    void DoDataExchange(CDataExchange* pDX) override;

// Implementation
    afx_msg void OnBnClickedOk();

    DECLARE_MESSAGE_MAP()
};
