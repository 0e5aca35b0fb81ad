// The tone player: keeps the looping ring of one sound buffer filled with one tone,
// from a pump thread of its own that passes about every 10 ms.
//
// Threads: construction, SetVolume, Start, Stop and destruction on the user-interface
// thread; Pump and ToneThreadProc on the pump thread only. The two flags are the only
// state both threads touch. Ownership: the player uses the buffer without a reference
// of its own; the buffer must outlive the player.
#pragma once

#include "engine/SineOscillator.h"
#include "platform/sound/sound_service.h"
#include "platform/threads/threads.h"

#include <atomic>

// The ring: one second of 16-bit mono samples at 44100 samples per second.
const DWORD TONE_RING_BYTES = 88200;
// The pump's sleep between passes, in milliseconds.
const DWORD TONE_PUMP_PERIOD = 10;
// The pause between tries of a Lock that keeps failing, in milliseconds; a stop
// request is honoured within about one such pause.
const DWORD TONE_LOCK_RETRY_PAUSE = 2;

class CTonePlayer
{
public:
    // Reads *ppBuffer once; the buffer must outlive the player.
    CTonePlayer(IDirectSoundBuffer8** ppBuffer, float fFrequency);
    // Performs Stop: a running pump thread has ended before the memory goes.
    ~CTonePlayer();

    CTonePlayer(const CTonePlayer&) = delete;
    CTonePlayer& operator=(const CTonePlayer&) = delete;

// Operations
    // Sets the buffer's attenuation (hundredths of a decibel) at once; its result.
    HRESULT SetVolume(LONG lVolume);
    // Plays the buffer in a loop and starts the pump thread; at most once per player.
    // False when the buffer would not play (no thread), or when no thread could be
    // created (the buffer is stopped again, so nothing plays unfed). Either way the
    // player is not running and Stop has nothing to do.
    bool Start(FillProc pfnFill);
    // Asks the pump to stop, waits for its acknowledgement and for its thread to end,
    // then closes the thread's handle. Does nothing on a player that is not running.
    void Stop();
    // One refill pass; false once a stop request has been acknowledged.
    bool Pump();

// Attributes
    IDirectSoundBuffer8* m_pBuffer;  // the buffer fed; not owned
    DWORD m_dwWritePos;              // where the next pass writes, 0 to TONE_RING_BYTES - 1
    FillProc m_pfnFill;              // set by Start
    HANDLE m_hThread;                // the pump thread; user-interface thread only
    // Set by Start; cleared by the pump (release) when it acknowledges a stop, read by
    // Stop (acquire), so the pump's last pass happens before Stop returns.
    std::atomic<bool> m_bRunning;
    // Set by Stop (release), never cleared; read once at the end of every pass (acquire).
    std::atomic<bool> m_bStopRequested;
    float m_fFrequency;              // the tone's frequency in Hz, fixed for the player's life
};

// The pump thread: a pass at once, then a pass after every TONE_PUMP_PERIOD sleep,
// until a pass acknowledges a stop. pParam is the player. Returns 0.
DWORD ToneThreadProc(LPVOID pParam);
