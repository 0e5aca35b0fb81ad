// The About box. Each showing builds a fresh object, so nothing of one showing reaches
// the next.
#include "ui/AboutDlg.h"

namespace {

// The freeware and no-warranty notice: one line of 268 characters, wrapped by the box.
const char g_szNotice[] =
    "Humbird is freeware: you may use it, copy it and give it away at no charge, as long as it is passed on "
    "whole and unchanged. It comes with no warranty of any kind, express or implied; you use it at your own "
    "risk and its authors accept no liability for any loss or harm.";
static_assert(sizeof g_szNotice - 1 == 268, "the notice fills the box as designed");

}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_BN_CLICKED(IDOK, &CAboutDlg::OnBnClickedOk)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg()
    : CDialog(CAboutDlg::IDD)
{
    m_strNotice = g_szNotice;
}

CAboutDlg::~CAboutDlg()
{
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_NOTICE, m_strNotice);
}

void CAboutDlg::OnBnClickedOk()
{
    OnOK();
}
