// The dialog's sound output: the device and the one looping buffer, set up while the
// dialog initialises and released when its window is destroyed.
#include "ui/HumbirdDlg.h"

#include <cstring>

namespace {

// The ring: one second of 16-bit mono PCM at 44100 samples per second.
const DWORD SOUND_SAMPLE_RATE = 44100;
const WORD SOUND_BLOCK_ALIGN = 2;
const DWORD SOUND_BUFFER_BYTES = SOUND_SAMPLE_RATE * SOUND_BLOCK_ALIGN;

}  // namespace

bool CHumbirdDlg::CreateAndInitialiseBuffer()
{
    std::memset(&m_wfx, 0, sizeof(m_wfx));
    m_wfx.wFormatTag = WAVE_FORMAT_PCM;
    m_wfx.nChannels = 1;
    m_wfx.nSamplesPerSec = SOUND_SAMPLE_RATE;
    m_wfx.nAvgBytesPerSec = SOUND_BUFFER_BYTES;
    m_wfx.nBlockAlign = SOUND_BLOCK_ALIGN;
    m_wfx.wBitsPerSample = 16;
    m_wfx.cbSize = 0;

    std::memset(&m_dsbd, 0, sizeof(m_dsbd));
    m_dsbd.dwSize = sizeof(DSBUFFERDESC);
    m_dsbd.dwFlags = DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLVOLUME | DSBCAPS_STICKYFOCUS;
    m_dsbd.dwBufferBytes = SOUND_BUFFER_BYTES;
    m_dsbd.dwReserved = 0;
    m_dsbd.lpwfxFormat = &m_wfx;
    m_dsbd.guid3DAlgorithm = GUID_NULL;

    // Only DS_OK counts; what a step obtained stays held for OnDestroy to release.
    try {
        if (DirectSoundCreate8(nullptr, &m_pDS, nullptr) != DS_OK) {
            m_strError = "Failed to create DirectSound object. [INIT 01]";
            return false;
        }
        if (m_pDS->SetCooperativeLevel(GetSafeHwnd(), DSSCL_NORMAL) != DS_OK) {
            m_strError = "Internal error. [INIT 02]";
            return false;
        }
        if (m_pDS->CreateSoundBuffer(&m_dsbd, &m_pDSBuffer, nullptr) != DS_OK) {
            m_strError = "Internal error. [INIT 03]";
            return false;
        }
        void* pvBuffer8 = nullptr;
        const HRESULT hr = m_pDSBuffer->QueryInterface(IID_IDirectSoundBuffer8, &pvBuffer8);
        m_pDSBuffer8 = static_cast<LPDIRECTSOUNDBUFFER8>(pvBuffer8);
        if (hr != DS_OK) {
            m_strError = "Internal error. [INIT 04]";
            return false;
        }
        return true;
    } catch (...) {
        m_strError = "Unknown error. [INIT 05]";
        return false;
    }
}

void CHumbirdDlg::OnDestroy()
{
    CDialog::OnDestroy();

    // The pump thread ends first: from here on no thread touches the buffer.
    if (m_pTonePlayer != nullptr) {
        m_pTonePlayer->Stop();
        delete m_pTonePlayer;
        m_pTonePlayer = nullptr;
    }

    // Each reference is dropped once: version-8 view, base view, then the device.
    if (m_pDSBuffer8 != nullptr) {
        m_pDSBuffer8->Stop();
        m_pDSBuffer8->Release();
        m_pDSBuffer8 = nullptr;
    }
    if (m_pDSBuffer != nullptr) {
        m_pDSBuffer->Stop();
        m_pDSBuffer->Release();
        m_pDSBuffer = nullptr;
    }
    if (m_pDS != nullptr) {
        m_pDS->Release();
        m_pDS = nullptr;
    }
}
