// The device object and its creation.
#include "platform/sound/sound_service.h"

#include "platform/sound/buffer_format.h"
#include "platform/sound/output.h"
#include "platform/sound/outputs.h"
#include "platform/sound/sound_buffer.h"

#include <atomic>
#include <memory>
#include <new>

namespace platform::sound {
namespace {

// Owns the output; its buffers hold references on it, so the output outlives them.
class DirectSound final : public IDirectSound8 {
public:
    explicit DirectSound(std::unique_ptr<Output> output) : output_(std::move(output)) {}

    // IUnknown is the one id answered; another, the sound interface's own included, gets null and
    // E_NOINTERFACE. The reference is taken for the caller, who must Release it.
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        if (riid == IID_IUnknown) {
            AddRef();
            *ppvObject = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }

    // Relaxed is enough: whoever calls already holds a reference, so the count cannot reach zero
    // meanwhile.
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG Release() override
    {
        // Acquire-release makes what other threads did before their own Release visible to the one
        // that deletes. The count is kept in a local because the object is gone by the return.
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) override
    {
        // Focus rules do not exist here: any window, and only the normal level.
        if (!hwnd || dwLevel != DSSCL_NORMAL)
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pcDSBufferDesc, IDirectSoundBuffer** ppDSBuffer,
                              IUnknown* pUnkOuter) override
    {
        if (!ppDSBuffer)
            return DSERR_INVALIDPARAM;
        *ppDSBuffer = nullptr;
        if (pUnkOuter)
            return DSERR_NOAGGREGATION;
        if (!pcDSBufferDesc)
            return DSERR_INVALIDPARAM;
        RingFormat format;
        // Checked before anything is made, so a refused description creates no buffer and the
        // caller's pointer stays null; format is used only after DS_OK.
        const HRESULT checked = check_buffer_description(*pcDSBufferDesc, kOutputRate, &format);
        if (checked != DS_OK)
            return checked;
        SoundBuffer* buffer = nullptr;
        const HRESULT created = SoundBuffer::create(this, output_.get(), format, &buffer);
        if (created != DS_OK)
            return created;
        *ppDSBuffer = buffer;
        return DS_OK;
    }

private:
    // Private, so that outside code can end the object only through the last Release.
    ~DirectSound() = default;

    // Starts at one: the reference DirectSoundCreate8 hands its caller without an AddRef.
    std::atomic<ULONG> refs_{1};
    std::unique_ptr<Output> output_;
};

} // namespace
} // namespace platform::sound

HRESULT DirectSoundCreate8(LPCGUID lpcGuidDevice, IDirectSound8** ppDS8, IUnknown* pUnkOuter)
{
    if (!ppDS8)
        return DSERR_INVALIDPARAM;
    *ppDS8 = nullptr;
    if (pUnkOuter)
        return DSERR_NOAGGREGATION;
    // Only the default output can be named.
    if (lpcGuidDevice && !(*lpcGuidDevice == GUID_NULL))
        return DSERR_NODRIVER;
    auto output = platform::sound::open_output();
    if (!output)
        return DSERR_NODRIVER;
    // If this allocation fails, the output just opened still belongs to a unique_ptr and is
    // destroyed on return.
    auto* device = new (std::nothrow) platform::sound::DirectSound(std::move(output));
    if (!device)
        return DSERR_OUTOFMEMORY;
    *ppDS8 = device;
    return DS_OK;
}
