// An output whose takes the test makes by hand (SoundBuffer::mix), for tests that must
// place the play cursor exactly: it starts, rewinds and stops nothing by itself.
#pragma once

#include "platform/sound/output.h"
#include "platform/sound/sound_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace humbird::test {

struct ManualOutput final : platform::sound::Output {
    void restore() override {}
    HRESULT start(platform::sound::SoundBuffer*) override { return DS_OK; }
    void rewind(platform::sound::SoundBuffer*) override {}
    bool stop(platform::sound::SoundBuffer*, bool) override { return false; }
    HRESULT attach(platform::sound::SoundBuffer*) override { return DS_OK; }
    void detach(platform::sound::SoundBuffer*) override {}
};

// The device object a buffer keeps a reference on.
struct Owner final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// A fixture's buffer of one second of 16-bit mono at full level on a ManualOutput,
// played looping from its start.
class ManualBufferTest : public ::testing::Test {
public:
    static constexpr DWORD kFrames = 44100;
    static constexpr DWORD kRing = 2 * kFrames;

protected:
    void SetUp() override { make(); }
    void TearDown() override { release(); }
    void make()
    {
        ASSERT_EQ(platform::sound::SoundBuffer::create(&m_owner, &m_output, platform::sound::RingFormat{kRing, 2, 16, true}, &m_buffer),
                  DS_OK);
        ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    }
    void release()
    {
        if (m_buffer)
            m_buffer->Release();
        m_buffer = nullptr;
    }
    DWORD cursor()
    {
        DWORD play = 0xFFFFFFFF;
        EXPECT_EQ(m_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }
    // One take of the output, `frames` long, with as much slack: its samples.
    std::vector<float> take(int frames)
    {
        std::vector<float> out(static_cast<std::size_t>(frames), 0.0f);
        m_buffer->mix(out.data(), frames, static_cast<DWORD>(frames));
        return out;
    }

    Owner m_owner;
    ManualOutput m_output;
    platform::sound::SoundBuffer* m_buffer = nullptr;
};

} // namespace humbird::test
