// What a secondary buffer may be: the checks CreateSoundBuffer applies to a description.
#pragma once

#include "platform/sound/sound_service.h"

namespace platform::sound {

// The ring of one buffer, as the checks accepted it.
struct RingFormat {
    DWORD bytes = 0;       // ring size, a whole number of frames
    WORD frame_bytes = 0;  // bytes per frame (one sample per channel)
    WORD bits = 0;         // 8 (unsigned) or 16 (signed little-endian)
    bool volume = false;   // DSBCAPS_CTRLVOLUME was asked for
};

// DS_OK and the accepted ring in *out for a description this service can play on an
// output running at output_rate frames per second; otherwise the reason, and *out
// untouched. Supported: secondary buffers of mono PCM, 8 or 16 bits, at the output's
// rate, with at most the volume control. Refused: a wrong size field, reserved or 3D
// fields set, unknown flags or contradictory placement (DSERR_INVALIDPARAM); a primary
// buffer or hardware placement (DSERR_UNSUPPORTED); pan, frequency, 3D, notification or
// effects controls (DSERR_CONTROLUNAVAIL); any other format (DSERR_BADFORMAT); a size
// out of range or not a whole number of frames, and inconsistent format fields
// (DSERR_INVALIDPARAM).
HRESULT check_buffer_description(const DSBUFFERDESC& desc, DWORD output_rate, RingFormat* out);

} // namespace platform::sound
