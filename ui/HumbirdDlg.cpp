// The tone-control dialog: start-up, closing, minimised painting, frequency entry,
// playback commands, stepping, the About box and help.
#include "ui/HumbirdDlg.h"

#include "engine/SineOscillator.h"
#include "ui/AboutDlg.h"
#include "ui/FrequencyText.h"
#include "ui/Humbird.h"

namespace {

const char g_szPlayToneCaption[] = "Humbird 1.0 :: PlayTone";
const char g_szPlayToneError[] = "Unknown error. [PL 05]";

// Frequency limits in Hz, both allowed, and the default.
const double FREQUENCY_MIN = 10.0;
const double FREQUENCY_MAX = 20000.0;

// Typing into the frequency box stops at this many characters.
const int FREQUENCY_MAX_CHARS = 7;

// The volume slider: positions 0 (top) to 85, a tick every 17, 20 at start; the
// attenuation is the position times this, in hundredths of a decibel.
const int VOLUME_RANGE_MAX = 85;
const int VOLUME_TIC_FREQ = 17;
const int VOLUME_START_POS = 20;
const LONG VOLUME_PER_POSITION = -100;

}  // namespace

CHumbirdDlg::CHumbirdDlg(CWnd* pParent)
    : CDialog(CHumbirdDlg::IDD, pParent),
      m_wfx{},
      m_pDS(nullptr),
      m_pDSBuffer(nullptr),
      m_pDSBuffer8(nullptr),
      m_dsbd{},
      m_pTonePlayer(nullptr),
      m_bPlaying(false)
{
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

CHumbirdDlg::~CHumbirdDlg()
{
}

void CHumbirdDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_FREQUENCY, m_strFrequency);
    DDV_MaxChars(pDX, m_strFrequency, FREQUENCY_MAX_CHARS);
    DDX_Control(pDX, IDC_STEP_01, m_btnStep01);
    DDX_Control(pDX, IDC_STEP_1, m_btnStep1);
    DDX_Control(pDX, IDC_STEP_10, m_btnStep10);
    DDX_Control(pDX, IDC_STEP_100, m_btnStep100);
    DDX_Control(pDX, IDC_STEP_1000, m_btnStep1000);
    DDX_Control(pDX, IDC_VOLUME, m_sliderVolume);
}

BEGIN_MESSAGE_MAP(CHumbirdDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_DESTROY()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_VSCROLL()
    ON_BN_CLICKED(IDOK, &CHumbirdDlg::OnBnClickedPlay)
    ON_BN_CLICKED(IDCANCEL, &CHumbirdDlg::OnBnClickedClose)
    ON_BN_CLICKED(IDC_STOP, &CHumbirdDlg::OnBnClickedStop)
    ON_BN_CLICKED(IDC_UP, &CHumbirdDlg::OnBnClickedUp)
    ON_BN_CLICKED(IDC_DN, &CHumbirdDlg::OnBnClickedDn)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_STEP_01, IDC_STEP_01, &CHumbirdDlg::OnBnClickedStep)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_STEP_1, IDC_STEP_1, &CHumbirdDlg::OnBnClickedStep)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_STEP_10, IDC_STEP_10, &CHumbirdDlg::OnBnClickedStep)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_STEP_100, IDC_STEP_100, &CHumbirdDlg::OnBnClickedStep)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_STEP_1000, IDC_STEP_1000, &CHumbirdDlg::OnBnClickedStep)
    ON_COMMAND(ID_FILE_EXIT, &CHumbirdDlg::OnBnClickedClose)
    ON_COMMAND(ID_HELP_ABOUT, &CHumbirdDlg::OnAppAbout)
    ON_COMMAND(ID_HELP_CONTENTS, &CHumbirdDlg::OnHelpContents)
    ON_MESSAGE(AFX_WM_GETVALUETEXT, &CHumbirdDlg::OnGetValueText)
END_MESSAGE_MAP()

BOOL CHumbirdDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // "About..." at the end of the system menu.
    CMenu* pSysMenu = GetSystemMenu(FALSE);
    if (pSysMenu != nullptr) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    UpdateData(TRUE);
    SendDlgItemMessage(IDC_STEP_1, BM_SETCHECK, BST_CHECKED, 0);
    m_strFrequency = "1000.0";
    UpdateData(FALSE);

    m_bPlaying = false;

    m_sliderVolume.SetRangeMin(0, TRUE);
    m_sliderVolume.SetRangeMax(VOLUME_RANGE_MAX, TRUE);
    m_sliderVolume.SetTicFreq(VOLUME_TIC_FREQ);
    m_sliderVolume.SetPos(VOLUME_START_POS);

    if (!CreateAndInitialiseBuffer()) {
        MessageBox(m_strError, "Humbird 1.0 :: CreateAndInitialiseBuffer", MB_OK);
        // Never shown: destroying the window ends the modal run, and OnDestroy releases
        // what the setup obtained.
        DestroyWindow();
        return FALSE;
    }

    return TRUE;  // the focus goes to the first tab stop, Play
}

void CHumbirdDlg::OnBnClickedClose()
{
    OnCancel();
}

void CHumbirdDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

        // The icon, centred in the client area.
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CHumbirdDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CHumbirdDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The low four bits are the platform's own; bits above 15 do not count either.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CHumbirdDlg::OnAppAbout()
{
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}

void CHumbirdDlg::OnHelpContents()
{
    theApp.OnHelpContents();
}

float CHumbirdDlg::GetFrequency()
{
    try {
        UpdateData(TRUE);

        if (m_strFrequency.IsEmpty()) {
            m_strFrequency = "1000.0";
            UpdateData(FALSE);
            return 1000.0f;
        }

        const double dFrequency = ReadFrequencyNumber(m_strFrequency.GetString());
        if (dFrequency < FREQUENCY_MIN) {
            m_strFrequency = "10.0";
            UpdateData(FALSE);
            return 10.0f;
        }
        if (dFrequency > FREQUENCY_MAX) {
            m_strFrequency = "20000.0";
            UpdateData(FALSE);
            return 20000.0f;
        }

        // Within the limits: the text stays as typed.
        UpdateData(FALSE);
        return static_cast<float>(dFrequency);
    } catch (...) {
        return 1000.0f;
    }
}

bool CHumbirdDlg::PlayTone()
{
    try {
        if (m_pTonePlayer != nullptr) {
            m_pTonePlayer->Stop();  // returns once the pump thread has ended
            delete m_pTonePlayer;
            m_pTonePlayer = nullptr;
        }

        // The player's memory is allocated before the frequency is read (the allocation
        // is sequenced before the constructor's arguments), so a failed allocation leaves
        // the frequency text unread; a throwing construction gives the memory back.
        m_pTonePlayer = new CTonePlayer(&m_pDSBuffer8, GetFrequency());

        m_pTonePlayer->SetVolume(m_sliderVolume.GetPos() * VOLUME_PER_POSITION);
        m_pTonePlayer->Start(GenerateSine);
        return true;
    } catch (...) {
        // No player is left behind, whatever step failed.
        if (m_pTonePlayer != nullptr) {
            delete m_pTonePlayer;
            m_pTonePlayer = nullptr;
        }
        m_strError = g_szPlayToneError;
        return false;
    }
}

void CHumbirdDlg::OnBnClickedPlay()
{
    if (PlayTone())
        m_bPlaying = true;
    else
        MessageBox(m_strError, g_szPlayToneCaption, MB_OK);
}

void CHumbirdDlg::OnBnClickedStop()
{
    // Silence first; the pump may make its last pass over the stopped buffer.
    m_pDSBuffer8->Stop();
    m_pDSBuffer->Stop();

    // The stopped player stays until the next PlayTone or the teardown deletes it, and
    // m_bPlaying stays set, so the slider can start the tone again.
    if (m_pTonePlayer != nullptr)
        m_pTonePlayer->Stop();
}

void CHumbirdDlg::OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar)
{
    (void)nSBCode;
    (void)nPos;
    (void)pScrollBar;

    // Every movement of the slider restarts a tone once one has been started; a failure
    // shows nothing here.
    if (m_bPlaying) {
        PlayTone();
        m_bPlaying = true;
    }
}

// A screen reader tells the volume slider's position as the level it gives, in decibels.
LRESULT CHumbirdDlg::OnGetValueText(WPARAM wParam, LPARAM lParam)
{
    if (wParam != IDC_VOLUME)
        return FALSE;
    AFX_VALUETEXT* pValue = reinterpret_cast<AFX_VALUETEXT*>(lParam);
    const LONG lVolume = pValue->nPos * VOLUME_PER_POSITION;  // hundredths of a decibel
    pValue->dValue = lVolume / 100.0;
    pValue->strText.Format(_T("%d dB"), static_cast<int>(lVolume / 100));
    return TRUE;
}

float CHumbirdDlg::GetStepSize()
{
    if (m_btnStep01.GetCheck() == BST_CHECKED)
        return 0.1f;
    if (m_btnStep1.GetCheck() == BST_CHECKED)
        return 1.0f;
    if (m_btnStep10.GetCheck() == BST_CHECKED)
        return 10.0f;
    if (m_btnStep100.GetCheck() == BST_CHECKED)
        return 100.0f;
    if (m_btnStep1000.GetCheck() == BST_CHECKED)
        return 1000.0f;
    return 1.0f;
}

void CHumbirdDlg::OnBnClickedStep(UINT nID)
{
    // The options share no group, so the window system leaves the others checked.
    struct StepOption {
        UINT nID;
        CButton* pButton;
    };
    const StepOption options[] = {
        {IDC_STEP_01, &m_btnStep01},   {IDC_STEP_1, &m_btnStep1},       {IDC_STEP_10, &m_btnStep10},
        {IDC_STEP_100, &m_btnStep100}, {IDC_STEP_1000, &m_btnStep1000},
    };
    for (const StepOption& option : options) {
        if (option.nID != nID)
            option.pButton->SetCheck(BST_UNCHECKED);
    }

    // Also shows again the frequency text last read or written: a text typed since and
    // not yet used is replaced.
    UpdateData(FALSE);
}

void CHumbirdDlg::OnBnClickedUp()
{
    const float fStep = GetStepSize();
    UpdateData(TRUE);

    double dFrequency = ReadFrequencyNumber(m_strFrequency.GetString());
    if (dFrequency < FREQUENCY_MAX)
        dFrequency += static_cast<double>(fStep);

    // Not clamped here: PlayTone's read of the box does that.
    m_strFrequency = CString(FormatSteppedText(dFrequency));
    UpdateData(FALSE);

    if (PlayTone())
        m_bPlaying = true;
    else
        MessageBox(m_strError, g_szPlayToneCaption, MB_OK);
}

void CHumbirdDlg::OnBnClickedDn()
{
    const float fStep = GetStepSize();
    UpdateData(TRUE);

    double dFrequency = ReadFrequencyNumber(m_strFrequency.GetString());
    if (dFrequency > FREQUENCY_MIN)
        dFrequency -= static_cast<double>(fStep);

    m_strFrequency = CString(FormatSteppedText(dFrequency));
    UpdateData(FALSE);

    if (PlayTone())
        m_bPlaying = true;
    else
        MessageBox(m_strError, g_szPlayToneCaption, MB_OK);
}
