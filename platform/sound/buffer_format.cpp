/*
 * Decides whether a described sound buffer can be played, and reduces an accepted description to
 * the few facts its ring needs. The checks go from the structure through the flags to the format
 * and the size, and the first that fails gives the result, so their order decides which error a
 * caller sees. The output is written only after the last check.
 */
#include "platform/sound/buffer_format.h"

namespace platform::sound {

HRESULT check_buffer_description(const DSBUFFERDESC& desc, DWORD output_rate, RingFormat* out)
{
    constexpr DWORD known = DSBCAPS_PRIMARYBUFFER | DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                            DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                            DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX | DSBCAPS_STICKYFOCUS |
                            DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
    // These are in known as well, so that asking for one reports an unavailable control and not an
    // invalid parameter.
    constexpr DWORD unavailable =
        DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX;

    if (desc.dwSize != sizeof(DSBUFFERDESC) || desc.dwReserved != 0)
        return DSERR_INVALIDPARAM;
    const DWORD flags = desc.dwFlags;
    if ((flags & ~known) != 0)
        return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE))
        return DSERR_INVALIDPARAM;
    if (!(flags & DSBCAPS_CTRL3D) && !(desc.guid3DAlgorithm == GUID_NULL))
        return DSERR_INVALIDPARAM;
    if (flags & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_LOCHARDWARE))
        return DSERR_UNSUPPORTED;
    if (flags & unavailable)
        return DSERR_CONTROLUNAVAIL;

    const WAVEFORMATEX* wfx = desc.lpwfxFormat;
    if (!wfx)
        return DSERR_INVALIDPARAM;
    if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->nChannels != 1 ||
        (wfx->wBitsPerSample != 8 && wfx->wBitsPerSample != 16) || wfx->nSamplesPerSec != output_rate)
        return DSERR_BADFORMAT;
    // Exact, as only 8 or 16 bits get this far: 1 * 16 / 8 = 2 bytes for 16-bit mono, 1 for 8-bit.
    // It is never zero, so the remainder below is defined.
    const WORD frame_bytes = static_cast<WORD>(wfx->nChannels * wfx->wBitsPerSample / 8);
    if (wfx->nBlockAlign != frame_bytes || wfx->nAvgBytesPerSec != wfx->nSamplesPerSec * frame_bytes)
        return DSERR_INVALIDPARAM;

    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX ||
        desc.dwBufferBytes % frame_bytes != 0)
        return DSERR_INVALIDPARAM;

    out->bytes = desc.dwBufferBytes;
    out->frame_bytes = frame_bytes;
    out->bits = wfx->wBitsPerSample;
    out->volume = (flags & DSBCAPS_CTRLVOLUME) != 0;
    return DS_OK;
}

} // namespace platform::sound
