// An output whose takes the test makes by hand (SoundBuffer::mix), for tests that must
// place the play cursor exactly: it starts, rewinds and stops nothing by itself.
#pragma once

#include "platform/sound/output.h"
#include "platform/sound/sound_buffer.h"

namespace humbird::test {

struct ManualOutput final : sound::Output {
    bool lost() override { return false; }
    HRESULT restore() override { return DS_OK; }
    HRESULT start(sound::SoundBuffer*) override { return DS_OK; }
    void rewind(sound::SoundBuffer*) override {}
    void stop(sound::SoundBuffer*, bool) override {}
    HRESULT attach(sound::SoundBuffer*) override { return DS_OK; }
    void detach(sound::SoundBuffer*) override {}
};

// The device object a buffer keeps a reference on.
struct Owner final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

} // namespace humbird::test
