// Opens the default output once and reports the result as its exit status:
// 0 no output (DSERR_NODRIVER), 1 opened, 2 any other result. Prints nothing itself.
#include "platform/sound/sound_service.h"

int main()
{
    IDirectSound8* device = nullptr;
    const HRESULT hr = DirectSoundCreate8(nullptr, &device, nullptr);
    if (hr == DS_OK) {
        device->Release();
        return 1;
    }
    return hr == DSERR_NODRIVER ? 0 : 2;
}
