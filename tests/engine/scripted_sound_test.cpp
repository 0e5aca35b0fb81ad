// The scripted sound service keeps the contract the engine and the dialog rely on:
// Lock's pieces, one reference count for both views, scripted failures and latches.
#include "tests/fakes/scripted_sound.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Drives the scripted sound service through DirectSound calls and checks its answers, state and
// journal. SetUp clears the script, then creates a device, a buffer and the buffer's second view.
// The tests lock, play, script failures or hold a call, and TearDown releases all three pointers
// before it expects nothing alive and no faults recorded.
class ScriptedSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        scripted::Reset();
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
        // One second of sound: 44100 samples of 2 bytes make 88200 bytes, the size of the buffer
        // below.
        WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0x408A, 88200, 0, &wfx, GUID_NULL};
        ASSERT_EQ(m_pDevice->CreateSoundBuffer(&desc, &m_pBase, nullptr), DS_OK);
        void* p = nullptr;
        ASSERT_EQ(m_pBase->QueryInterface(IID_IDirectSoundBuffer8, &p), DS_OK);
        m_pBuffer8 = static_cast<IDirectSoundBuffer8*>(p);
    }
    void TearDown() override
    {
        // Each view holds a reference of its own, so both must be released before the buffer can
        // go.
        m_pBuffer8->Release();
        m_pBase->Release();
        m_pDevice->Release();
        EXPECT_EQ(scripted::LiveBuffers(), 0);
        EXPECT_EQ(scripted::LiveDevices(), 0);
        EXPECT_TRUE(scripted::Faults().empty());
    }

    IDirectSound8* m_pDevice = nullptr;
    IDirectSoundBuffer* m_pBase = nullptr;
    IDirectSoundBuffer8* m_pBuffer8 = nullptr;
};

TEST_F(ScriptedSound, LockHandsOutThePiecesOfTheRegion)
{
    struct Case {
        DWORD offset, bytes;
        HRESULT result;
        DWORD first, second;
    };
    // Offset 80000 with 9200 bytes runs 1000 past the end at 88200: the first piece has 8200
    // bytes, the second 1000. An offset at the end, a zero length or one longer than the buffer is
    // refused.
    const Case cases[] = {
        {0, 88200, DS_OK, 88200, 0},     {80000, 9200, DS_OK, 8200, 1000}, {1000, 88200, DS_OK, 87200, 1000},
        {88199, 1, DS_OK, 1, 0},         {88199, 2, DS_OK, 1, 1},          {88200, 1, DSERR_INVALIDPARAM, 0, 0},
        {0, 0, DSERR_INVALIDPARAM, 0, 0}, {0, 88201, DSERR_INVALIDPARAM, 0, 0},
    };
    BYTE* ring = scripted::RingMemory();
    for (const Case& c : cases) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        // Starting at 99 shows that Lock sets both counts itself, to 0 when it refuses.
        DWORD n1 = 99, n2 = 99;
        EXPECT_EQ(m_pBuffer8->Lock(c.offset, c.bytes, &p1, &n1, &p2, &n2, 0), c.result) << c.offset << "+" << c.bytes;
        EXPECT_EQ(n1, c.first);
        EXPECT_EQ(n2, c.second);
        if (c.result != DS_OK) {
            EXPECT_EQ(p1, nullptr);
            continue;
        }
        EXPECT_EQ(p1, ring + c.offset);
        // The second piece begins at the start of the ring, or is null when the region doesn't
        // wrap.
        EXPECT_EQ(p2, c.second ? ring : nullptr);
        EXPECT_EQ(m_pBuffer8->Unlock(p1, n1, p2, n2), DS_OK);
    }
}

TEST_F(ScriptedSound, BothViewsShareOneCountAndTheJournalTellsThemApart)
{
    EXPECT_NE(static_cast<void*>(m_pBase), static_cast<void*>(m_pBuffer8));
    EXPECT_EQ(scripted::Buffer().refs, 2u);
    m_pBuffer8->Stop();
    m_pBase->Stop();
    const auto journal = scripted::Journal();
    ASSERT_GE(journal.size(), 2u);
    // Looks at the last two entries only, so calls journalled earlier don't matter.
    EXPECT_EQ(journal[journal.size() - 2].on, scripted::On::Buffer8);
    EXPECT_EQ(journal.back().on, scripted::On::Buffer);
    EXPECT_EQ(journal.back().op, scripted::Op::Stop);
    EXPECT_EQ(journal.back().refs, 2u);
    EXPECT_EQ(journal.back().thread, std::this_thread::get_id());
}

TEST_F(ScriptedSound, ScriptedFailuresLastAsLongAsAsked)
{
    // The count of 2 covers the next two calls; the third gets through without a Clear.
    scripted::Fail(scripted::Op::Play, DSERR_BUFFERLOST, 2);
    EXPECT_EQ(m_pBuffer8->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_EQ(m_pBuffer8->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    EXPECT_FALSE(scripted::Buffer().playing);
    EXPECT_EQ(m_pBuffer8->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(scripted::Buffer().playing);

    // With kForGood the throwing goes on until Clear is called.
    scripted::Throw(scripted::Op::SetVolume, scripted::kForGood);
    EXPECT_THROW(m_pBuffer8->SetVolume(-100), std::bad_alloc);
    EXPECT_THROW(m_pBuffer8->SetVolume(-100), std::bad_alloc);
    scripted::Clear(scripted::Op::SetVolume);
    EXPECT_EQ(m_pBuffer8->SetVolume(-2000), DS_OK);
    EXPECT_EQ(scripted::Buffer().volume, -2000);
}

TEST_F(ScriptedSound, AHeldCallWaitsUntilLetGo)
{
    // Only one call is held, so the caller's second call passes straight through.
    scripted::Hold(scripted::Op::GetCurrentPosition, 1);
    scripted::SetPlayCursor(1234);
    DWORD first = 0, second = 0;
    std::thread caller([&] {
        m_pBuffer8->GetCurrentPosition(&first, nullptr);
        m_pBuffer8->GetCurrentPosition(&second, nullptr);
    });
    ASSERT_TRUE(scripted::AwaitHeld(scripted::Op::GetCurrentPosition));
    // The held call still answers 1234, so it took its position before it waited; the second call
    // sees 4321.
    scripted::SetPlayCursor(4321);
    scripted::LetGo(scripted::Op::GetCurrentPosition);
    // The thread writes both results, so they may be read only after the join.
    caller.join();
    EXPECT_EQ(first, 1234u);
    EXPECT_EQ(second, 4321u);
}

}  // namespace
