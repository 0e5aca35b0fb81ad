// The buffer the program makes: one second of 16-bit mono at 44100 Hz, flags 0x408A.
#pragma once

#include "platform/sound/sound_service.h"

namespace humbird::test {

inline constexpr DWORD kProgramFlags =
    DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLVOLUME | DSBCAPS_STICKYFOCUS;
inline constexpr DWORD kRingBytes = 88200;

struct BufferRequest {
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kProgramFlags, kRingBytes, 0, nullptr, GUID_NULL};
    BufferRequest() { desc.lpwfxFormat = &wfx; }
    BufferRequest(const BufferRequest& other) : wfx(other.wfx), desc(other.desc) { desc.lpwfxFormat = &wfx; }
    BufferRequest& operator=(const BufferRequest&) = delete;
};

inline HWND some_window() { return reinterpret_cast<HWND>(0x1000); }

// The program's buffer on `device`, whose cooperative level is set first as the program
// sets it; null when it cannot be made.
inline IDirectSoundBuffer* make_program_buffer(IDirectSound8* device)
{
    device->SetCooperativeLevel(some_window(), DSSCL_NORMAL);
    BufferRequest request;
    IDirectSoundBuffer* buffer = nullptr;
    return device->CreateSoundBuffer(&request.desc, &buffer, nullptr) == DS_OK ? buffer : nullptr;
}

} // namespace humbird::test
