// The tone-control dialog: holds all the state of the running program.
//
// Threads: every member runs on the user-interface thread. The only other thread is
// the current player's pump, which touches the buffer and nothing of the dialog.
// Ownership: the dialog owns the sound device, the buffer's two interface references
// and the current tone player, each through one member that is empty until set and
// empty again once released; everything is released in OnDestroy.
#pragma once

#include "engine/TonePlayer.h"
#include "platform/framework/framework.h"
#include "platform/sound/sound_service.h"
#include "res/resource.h"

class CHumbirdDlg : public CDialog
{
public:
    explicit CHumbirdDlg(CWnd* pParent = nullptr);
    ~CHumbirdDlg() override;

// Dialog Data
    enum { IDD = IDD_HUMBIRD_DIALOG };

    HICON m_hIcon;                      // icon 140: window, minimised and drag icon
    CButton m_btnStep01;                // step options, "0.1 Hz" ...
    CButton m_btnStep1;
    CButton m_btnStep10;
    CButton m_btnStep100;
    CButton m_btnStep1000;              // ... "1000 Hz"
    WAVEFORMATEX m_wfx;                 // format of the sound buffer
    LPDIRECTSOUND8 m_pDS;               // the sound device; owned
    LPDIRECTSOUNDBUFFER m_pDSBuffer;    // the buffer, base interface; owned reference
    LPDIRECTSOUNDBUFFER8 m_pDSBuffer8;  // the same buffer, version-8 interface; owned reference
    DSBUFFERDESC m_dsbd;                // description of the sound buffer
    CString m_strFrequency;             // text of the frequency box, in Hz: the frequency's only record
    CString m_strError;                 // text of the last failure, for the caller to show
    CSliderCtrl m_sliderVolume;         // volume slider, 0 (top, full level) to 85
    CTonePlayer* m_pTonePlayer;         // the current tone player, or none; owned
    bool m_bPlaying;                    // a tone has been started since the dialog opened

// Operations
    // Opens the default sound device and creates the looping one-second buffer. False
    // with the failure's text in m_strError; what was obtained stays held for OnDestroy.
    bool CreateAndInitialiseBuffer();
    // Reads the frequency box, corrects its text where needed ("1000.0", "10.0",
    // "20000.0") and returns the frequency, 10 to 20000 Hz.
    float GetFrequency();
    // Replaces the tone player by a new one at the box's frequency and the slider's
    // level. False with m_strError set when that failed; no player is then left.
    bool PlayTone();
    // The step of the checked option in Hz; 1 when none is checked.
    float GetStepSize();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

// Implementation
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnDestroy();
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    afx_msg void OnBnClickedPlay();
    afx_msg void OnBnClickedClose();
    afx_msg void OnBnClickedStop();
    afx_msg void OnBnClickedUp();
    afx_msg void OnBnClickedDn();
    afx_msg void OnBnClickedStep(UINT nID);
    afx_msg void OnAppAbout();
    afx_msg void OnHelpContents();
    afx_msg LRESULT OnGetValueText(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};
