// The sound service: one output device and looping secondary buffers mixed in software.
//
// The path of a sample:
//   oscillator  the program's fill routine writes 16-bit samples
//   pump        into the pieces Lock hands out (a mirror of the ring, the writer's own)
//   Unlock      copies them into the ring under the ring lock; a region that does not
//               continue the last one written records a seam (seams.h)
//   ring        one second, looping; the play cursor trails what was taken
//   mix         the output's thread takes from the ring, crossfaded at its seams, at the
//               buffer's gain, with the fade-in, fade-out and glides of level.h
//   output      hands the floats to its server (pipewire/, pulse/, sdl/): a pulled
//               output mixes when its server asks, a pushed one (pulse/) rewinds what
//               the server holds at a Stop or a level change
//   server      mixes them for the sink, its latency ahead of what sounds
//
// Results: DS_OK (0) is the only success any caller counts on; every failure is a
// negative code below. Nothing here throws, prints or aborts.
//
// Threads: a buffer's GetCurrentPosition, Lock, Unlock and Restore may be called on one
// thread (the pump) while another thread (the user interface) calls SetVolume, Play,
// Stop and Release on the same buffer. The device itself is used by one thread.
//
// Ownership: every interface pointer handed out holds one reference; Release drops it.
// A buffer's base and version-8 interfaces are two views of one object with one count.
// The device stays open while any of its buffers is alive.
#pragma once

#include "platform/base/types.h"

// Result codes.
inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
inline constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
inline constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// Cooperative levels.
inline constexpr DWORD DSSCL_NORMAL = 0x00000001;

// Buffer capabilities (DSBUFFERDESC::dwFlags).
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr DWORD DSBCAPS_CTRLFX = 0x00000200;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

// Play flags.
inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

// Volume range, hundredths of a decibel.
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBVOLUME_MIN = -10000;

// Buffer size limits.
inline constexpr DWORD DSBSIZE_MIN = 4;
inline constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

inline constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;

struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

// Interface identifiers QueryInterface understands.
extern const IID IID_IUnknown;
extern const IID IID_IDirectSoundBuffer;
extern const IID IID_IDirectSoundBuffer8;

// The base interface of a secondary buffer: a ring of dwBufferBytes bytes that plays
// from its play cursor on, in a loop when played with DSBPLAY_LOOPING.
struct IDirectSoundBuffer : IUnknown {
    // Play cursor: byte offset of what plays now, 0 to size - 1, running forward and
    // wrapping. Write cursor: where writing is safe from. Either out pointer may be null.
    virtual HRESULT GetCurrentPosition(DWORD* pdwCurrentPlayCursor, DWORD* pdwCurrentWriteCursor) = 0;
    // Hands out bytes [offset, offset + bytes) of the ring, wrapping past its end:
    // the first piece runs from the offset to the region's or the ring's end, the
    // second (only when the region wraps) from offset 0; an absent piece is null, 0.
    // DSERR_INVALIDPARAM for an offset outside the ring, a length of 0 or above the
    // ring's size, or a null first piece; DSERR_BUFFERLOST once the device is gone.
    virtual HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* ppvAudioPtr1, DWORD* pdwAudioBytes1,
                         LPVOID* ppvAudioPtr2, DWORD* pdwAudioBytes2, DWORD dwFlags) = 0;
    // Gives back the pieces exactly as Lock handed them out.
    virtual HRESULT Unlock(LPVOID pvAudioPtr1, DWORD dwAudioBytes1, LPVOID pvAudioPtr2, DWORD dwAudioBytes2) = 0;
    // Starts playing from the current play cursor; reserved and priority must be 0
    // (else DSERR_INVALIDPARAM). Opens the output or its stream if needed (a few
    // milliseconds; at most half a second for a sound server that does not answer).
    // DS_OK also while the output is gone: the buffer counts as playing, Lock reports
    // DSERR_BUFFERLOST, and the output starts it by itself once its server is back.
    virtual HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) = 0;
    // Ends playback, also while the output is gone: the sound falls to silence over
    // about 5 ms, in place of what the output still held unplayed where it can (so
    // within what a sound server has already mixed, and no click); the play cursor stays
    // where the sound ended. On the PulseAudio protocol's output it waits for one answer
    // of the server (at most half a second); a pulled output (PipeWire's, SDL's) mixes
    // the fade-out in its next cycle and Stop returns without waiting for it.
    virtual HRESULT Stop() = 0;
    // Attenuation in hundredths of a decibel, DSBVOLUME_MIN to 0; needs
    // DSBCAPS_CTRLVOLUME (else DSERR_CONTROLUNAVAIL). Applied by the buffer itself to
    // what it plays (gain 10^(v/2000), in float; exactly 1 at 0), never as the sound
    // server's stream volume; a change while playing glides over about 5 ms. Every start
    // of sound (Play, or the output back after a loss) rises from silence likewise.
    virtual HRESULT SetVolume(LONG lVolume) = 0;
    // Reclaims a lost buffer's output; DS_OK once the buffer can play again.
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

// The version-8 interface of the same buffer.
struct IDirectSoundBuffer8 : IDirectSoundBuffer {
protected:
    ~IDirectSoundBuffer8() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

// The output device.
struct IDirectSound8 : IUnknown {
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) = 0;
    // Creates a secondary buffer from the description; the result carries one reference.
    // Descriptions it cannot honour are refused with an error code, never bent.
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, IDirectSoundBuffer** ppDSBuffer,
                                      IUnknown* pUnkOuter) = 0;

protected:
    ~IDirectSound8() = default;
};
using LPDIRECTSOUND8 = IDirectSound8*;

// Opens an output device: null (or GUID_NULL) for the system's default, the first of
// the outputs in outputs.h that opens (PipeWire's native protocol, then PulseAudio's,
// each when a server answers within half a second, otherwise SDL). Fails with DSERR_NODRIVER, quickly and silently, when there is
// no output to open.
// Callable from any one thread; the program calls it on its user-interface thread.
HRESULT DirectSoundCreate8(LPCGUID lpcGuidDevice, IDirectSound8** ppDS8, IUnknown* pUnkOuter);
