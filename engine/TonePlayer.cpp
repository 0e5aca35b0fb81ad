#include "engine/TonePlayer.h"

CTonePlayer::CTonePlayer(IDirectSoundBuffer8** ppBuffer, float fFrequency)
    : m_pBuffer(*ppBuffer), m_dwWritePos(0), m_pfnFill(nullptr), m_hThread(nullptr), m_bRunning(false),
      m_bStopRequested(false), m_fFrequency(fFrequency)
{
}

CTonePlayer::~CTonePlayer()
{
    Stop();
}

HRESULT CTonePlayer::SetVolume(LONG lVolume)
{
    return m_pBuffer->SetVolume(lVolume);
}

bool CTonePlayer::Start(FillProc pfnFill)
{
    m_pfnFill = pfnFill;

    if (m_pBuffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK)
        return false;

    m_hThread = CreateThread(nullptr, 0, ToneThreadProc, this, 0, nullptr);
    if (m_hThread == nullptr) {
        // No pump will ever acknowledge a stop, so the player must not count as
        // running; and a buffer nobody feeds would loop stale samples.
        m_pBuffer->Stop();
        return false;
    }

    // Only Stop, later on this thread, makes the pump clear it: no race with the pump.
    m_bRunning.store(true, std::memory_order_relaxed);
    return true;
}

void CTonePlayer::Stop()
{
    if (m_bRunning.load(std::memory_order_acquire)) {
        m_bStopRequested.store(true, std::memory_order_release);
        while (m_bRunning.load(std::memory_order_acquire)) {
            // The pump acknowledges at the end of its pass under way or of the next.
        }
    }

    if (m_hThread != nullptr) {
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

bool CTonePlayer::Pump()
{
    DWORD dwPlay = 0;
    if (m_pBuffer->GetCurrentPosition(&dwPlay, nullptr) != DS_OK)
        dwPlay = 0;

    // Equal positions mean the whole ring: the length is 1 to TONE_RING_BYTES.
    const DWORD dwBytes =
        m_dwWritePos < dwPlay ? dwPlay - m_dwWritePos : dwPlay - m_dwWritePos + TONE_RING_BYTES;

    LPVOID pvAudio1 = nullptr;
    DWORD dwAudio1 = 0;
    LPVOID pvAudio2 = nullptr;
    DWORD dwAudio2 = 0;
    HRESULT hr = m_pBuffer->Lock(m_dwWritePos, dwBytes, &pvAudio1, &dwAudio1, &pvAudio2, &dwAudio2, 0);
    while (hr != DS_OK) {
        m_pBuffer->Restore();
        hr = m_pBuffer->Lock(m_dwWritePos, dwBytes, &pvAudio1, &dwAudio1, &pvAudio2, &dwAudio2, 0);
        if (hr == DS_OK)
            break;
        // A buffer that stays lost must not keep a stop request waiting: the pass is
        // given up, and the stop acknowledged, before the next pause.
        if (m_bStopRequested.load(std::memory_order_acquire)) {
            m_bRunning.store(false, std::memory_order_release);
            return false;
        }
        Sleep(TONE_LOCK_RETRY_PAUSE);
    }

    // First piece before the second, so the phase runs on across the ring's end.
    if (m_pfnFill != nullptr) {
        if (pvAudio1 != nullptr && dwAudio1 != 0)
            m_pfnFill(static_cast<std::int16_t*>(pvAudio1), dwAudio1, m_fFrequency);
        if (pvAudio2 != nullptr && dwAudio2 != 0)
            m_pfnFill(static_cast<std::int16_t*>(pvAudio2), dwAudio2, m_fFrequency);
    }

    m_pBuffer->Unlock(pvAudio1, dwAudio1, pvAudio2, dwAudio2);

    m_dwWritePos += dwBytes;
    if (m_dwWritePos >= TONE_RING_BYTES)
        m_dwWritePos -= TONE_RING_BYTES;

    if (m_bStopRequested.load(std::memory_order_acquire)) {
        m_bRunning.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

DWORD ToneThreadProc(LPVOID pParam)
{
    CTonePlayer* pPlayer = static_cast<CTonePlayer*>(pParam);
    if (pPlayer == nullptr)
        return 0;

    while (pPlayer->Pump())
        Sleep(TONE_PUMP_PERIOD);
    return 0;
}
