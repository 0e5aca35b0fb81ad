// Opens the default output once and reports the result as its exit status:
// 0 no output (DSERR_NODRIVER), 1 opened, 2 any other result. Prints nothing itself;
// the time the call took, in microseconds, goes into the file named by its argument.
#include "platform/sound/sound_service.h"

#include <chrono>
#include <fstream>

int main(int argc, char** argv)
{
    IDirectSound8* device = nullptr;
    const auto started = std::chrono::steady_clock::now();
    const HRESULT hr = DirectSoundCreate8(nullptr, &device, nullptr);
    const auto took = std::chrono::steady_clock::now() - started;
    if (argc > 1)
        std::ofstream(argv[1]) << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << '\n';
    if (hr == DS_OK) {
        device->Release();
        return 1;
    }
    return hr == DSERR_NODRIVER ? 0 : 2;
}
