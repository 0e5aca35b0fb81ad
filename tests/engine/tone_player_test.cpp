// The tone player against the scripted buffer: the region each pass locks and fills,
// when a stop is acknowledged, and every way a player can fail to run. Real threads;
// scripted_threads lets a test hold the pump's sleep or refuse to create its thread.
#include "engine/TonePlayer.h"
#include "tests/fakes/scripted_sound.h"
#include "tests/fakes/scripted_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using scripted::Op;

// Neither value is zero, the content of a new ring, so a byte that was never written, one written
// by the fill routine and one nobody prepared can be told apart.
const BYTE UNTOUCHED = 0x55;
const BYTE FILLED = 0x11;

// What the recording fill routine saw; written on the pump thread, read by the test
// once the pump is held in a latch or has ended.
struct FillCall {
    std::ptrdiff_t offset;  // in the ring
    DWORD bytes;
    float frequency;
    bool operator==(const FillCall&) const = default;
};
std::vector<FillCall> g_fills;
// Start of the current buffer's storage, taken anew in SetUp because scripted::Reset destroys the
// buffers of the test before.
BYTE* g_pRing = nullptr;

// Stands in for a real tone generator: it notes where in the ring it was called, then marks
// exactly dwBytes bytes. The size counts bytes although the pointer is to 16-bit samples.
void RecordingFill(std::int16_t* pSamples, DWORD dwBytes, float fFrequency)
{
    g_fills.push_back({reinterpret_cast<BYTE*>(pSamples) - g_pRing, dwBytes, fFrequency});
    std::memset(pSamples, FILLED, dwBytes);
}

class TonePlayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resetting comes first, since it destroys the old buffers and drops rules, latches and
        // counts a former test may have left behind.
        scripted::Reset();
        scripted_threads::Reset();
        g_fills.clear();
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
        // One channel of 16 bits gives 2 bytes a frame, and 44100 frames give 88200 bytes a
        // second. The fake checks both products and refuses a format where they disagree.
        WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0x408A, TONE_RING_BYTES, 0, &wfx, GUID_NULL};
        ASSERT_EQ(m_pDevice->CreateSoundBuffer(&desc, &m_pBase, nullptr), DS_OK);
        void* p = nullptr;
        // Both interfaces share one reference count, so this call raises it from 1 to 2. That is
        // the "refs 2" in the journal texts the tests expect.
        ASSERT_EQ(m_pBase->QueryInterface(IID_IDirectSoundBuffer8, &p), DS_OK);
        m_pDSBuffer8 = static_cast<IDirectSoundBuffer8*>(p);
        g_pRing = scripted::RingMemory();
        std::memset(g_pRing, UNTOUCHED, TONE_RING_BYTES);
        // Also zeroes the call counts, so Count and AwaitCalls see only what the test itself
        // causes.
        scripted::ClearJournal();
    }

    // Checks for a leftover pump thread before releasing the buffer it would be using. The two
    // buffer releases match the two references from SetUp, and the faults are read last so that a
    // wrong release is caught as well.
    void TearDown() override
    {
        EXPECT_EQ(scripted_threads::RunningThreads(), 0);
        m_pDSBuffer8->Release();
        m_pBase->Release();
        m_pDevice->Release();
        EXPECT_TRUE(scripted::Faults().empty());
    }

    // The journal from the first call of op on (inclusive), as "Op(args)" texts.
    static std::vector<std::string> Calls(std::size_t from = 0)
    {
        std::vector<std::string> out;
        // Journal returns a copy made under the fake's mutex, so a pump that is still running
        // cannot change it during the loop.
        const auto journal = scripted::Journal();
        for (std::size_t i = from; i < journal.size(); ++i)
            out.push_back(scripted::Describe(journal[i]));
        return out;
    }

    // Every ring byte is FILLED inside [offset, offset + bytes) (wrapping) and
    // UNTOUCHED outside.
    static void ExpectRingFilled(DWORD offset, DWORD bytes)
    {
        const auto ring = scripted::Ring();
        ASSERT_EQ(ring.size(), TONE_RING_BYTES);
        // Mismatches are counted and only the first position is kept, so a wrong region gives one
        // message rather than thousands.
        std::size_t wrong = 0, first_wrong = 0;
        for (DWORD i = 0; i < TONE_RING_BYTES; ++i) {
            // Distance from offset going forward round the ring; adding the ring size first keeps
            // the unsigned subtraction from wrapping. With offset 80000 and 9200 bytes, index 999
            // gives 9199 and counts as inside, index 1000 gives 9200 and is outside.
            const DWORD rel = (i + TONE_RING_BYTES - offset) % TONE_RING_BYTES;
            if (ring[i] != (rel < bytes ? FILLED : UNTOUCHED) && wrong++ == 0)
                first_wrong = i;
        }
        EXPECT_EQ(wrong, 0u) << "first wrong byte at " << first_wrong;
    }

    // Spins until a Stop on another thread has set its flag. Tests call it before opening a latch,
    // because a pump let go earlier could begin a further pass before it sees the request. It has
    // no timeout.
    static void AwaitStopRequested(const CTonePlayer& player)
    {
        while (!player.m_bStopRequested.load())
            std::this_thread::yield();
    }

    IDirectSound8* m_pDevice = nullptr;
    IDirectSoundBuffer* m_pBase = nullptr;
    IDirectSoundBuffer8* m_pDSBuffer8 = nullptr;
};

// A pass covers the ring from the write position up to the play cursor. From 80000 to 1000 that is
// 8200 bytes to the end plus 1000 from the start, 9200 in all. Equal positions mean the whole
// ring, not nothing. A failed cursor read leaves 0 as the position, so from 50000 the region is
// the 38200 bytes up to the end.
TEST_F(TonePlayer, APassLocksFillsAndUnlocksTheRegionThePlayCursorHasPassed)
{
    struct Case {
        const char* name;
        DWORD writePos;
        DWORD cursor;
        bool cursorFails;
        DWORD lockBytes;
        std::vector<FillCall> fills;
        DWORD writePosAfter;
    };
    const Case cases[] = {
        {"first pass, cursor at 0", 0, 0, false, 88200, {{0, 88200, 440.0f}}, 0},
        {"first pass, cursor at P", 0, 30000, false, 30000, {{0, 30000, 440.0f}}, 30000},
        {"80000 to 1000 wraps", 80000, 1000, false, 9200, {{80000, 8200, 440.0f}, {0, 1000, 440.0f}}, 1000},
        {"equal positions: whole ring", 40000, 40000, false, 88200,
         {{40000, 48200, 440.0f}, {0, 40000, 440.0f}}, 40000},
        {"failed cursor read at 50000", 50000, 12345, true, 38200, {{50000, 38200, 440.0f}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(g_pRing, UNTOUCHED, TONE_RING_BYTES);
        g_fills.clear();
        scripted::ClearJournal();
        scripted::SetPlayCursor(c.cursor);
        if (c.cursorFails)
            scripted::Fail(Op::GetCurrentPosition, DSERR_BUFFERLOST);

        // The player gets the address of the fixture's buffer pointer, not the pointer itself, so
        // m_pDSBuffer8 has to stay in place while the player lives.
        CTonePlayer player(&m_pDSBuffer8, 440.0f);
        player.m_dwWritePos = c.writePos;
        player.m_pfnFill = RecordingFill;
        // Pump is called directly on the test's thread, so g_fills and the ring can be read
        // afterwards without a latch.
        EXPECT_TRUE(player.Pump());

        const DWORD first = c.fills[0].bytes;
        const DWORD second = c.fills.size() > 1 ? c.fills[1].bytes : 0;
        const std::string cursor = "=" + std::to_string(c.cursorFails ? DSERR_BUFFERLOST : DS_OK);
        // The cursor read passes a play pointer and no write pointer, hence (1,0). Unlock shows
        // its second piece as offset 0 when the region wrapped and as -1 when that pointer is
        // null.
        EXPECT_EQ(Calls(), (std::vector<std::string>{
                               "GetCurrentPosition@Buffer8(1,0)" + cursor + " refs 2",
                               "Lock@Buffer8(" + std::to_string(c.writePos) + "," + std::to_string(c.lockBytes) +
                                   ",0," + std::to_string(first) + "," + std::to_string(second) + ")=0 refs 2",
                               "Unlock@Buffer8(" + std::to_string(c.writePos) + "," + std::to_string(first) + "," +
                                   (second ? "0," : "-1,") + std::to_string(second) + ")=0 refs 2",
                           }));
        EXPECT_EQ(g_fills, c.fills);
        ExpectRingFilled(c.writePos, c.lockBytes);
        EXPECT_EQ(player.m_dwWritePos, c.writePosAfter);
    }
}

// With m_pfnFill unset the pass still takes and returns the region and moves the write position to
// the cursor; only the ring bytes stay as they were.
TEST_F(TonePlayer, APassWithoutAFillRoutineStillLocksAndUnlocks)
{
    scripted::SetPlayCursor(882);
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    EXPECT_TRUE(player.Pump());
    EXPECT_EQ(scripted::Count(Op::Lock), 1);
    EXPECT_EQ(scripted::Count(Op::Unlock), 1);
    ExpectRingFilled(0, 0);
    EXPECT_EQ(player.m_dwWritePos, 882u);
}

// Three failures mean four Lock calls with a Restore after each failed one. The cursor is read
// once, before the first attempt, so the retries ask for the same region.
TEST_F(TonePlayer, ALockThatFailsIsRestoredAndTriedAgainUntilItSucceeds)
{
    scripted::SetPlayCursor(882);
    scripted::Fail(Op::Lock, DSERR_BUFFERLOST, 3);
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    player.m_pfnFill = RecordingFill;
    EXPECT_TRUE(player.Pump());

    std::vector<std::string> ops;
    for (const auto& call : scripted::Journal())
        ops.emplace_back(scripted::Name(call.op));
    EXPECT_EQ(ops, (std::vector<std::string>{"GetCurrentPosition", "Lock", "Restore", "Lock", "Restore", "Lock",
                                             "Restore", "Lock", "Unlock"}));
    EXPECT_EQ(g_fills, (std::vector<FillCall>{{0, 882, 1000.0f}}));
}

TEST_F(TonePlayer, StartPlaysInALoopAndTheFirstPassRunsAtOnceFromOffsetZero)
{
    scripted::SetPlayCursor(20000);
    scripted::Hold(Op::Lock, 1);  // the second pass waits
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    ASSERT_TRUE(player.Start(RecordingFill));
    EXPECT_TRUE(player.m_bRunning.load());
    // The second Lock waits in its latch before it is logged, so the journal holds Play, the full
    // first pass and the second cursor read: the five entries required below. The held pump also
    // makes g_fills readable.
    ASSERT_TRUE(scripted::AwaitHeld(Op::Lock));

    const auto journal = scripted::Journal();
    ASSERT_GE(journal.size(), 5u);
    EXPECT_EQ(scripted::Describe(journal[0]), "Play@Buffer8(0,0,1)=0 refs 2");
    // Play runs on the thread that called Start; the entries after it have to come from the pump's
    // thread.
    EXPECT_EQ(journal[0].thread, std::this_thread::get_id());
    EXPECT_EQ(scripted::Describe(journal[2]), "Lock@Buffer8(0,20000,0,20000,0)=0 refs 2");
    EXPECT_EQ(scripted::Describe(journal[3]), "Unlock@Buffer8(0,20000,-1,0)=0 refs 2");
    for (std::size_t i = 1; i < journal.size(); ++i)
        EXPECT_NE(journal[i].thread, std::this_thread::get_id()) << scripted::Describe(journal[i]);
    EXPECT_EQ(g_fills, (std::vector<FillCall>{{0, 20000, 1000.0f}}));
    EXPECT_TRUE(scripted::Buffer().playing);
    EXPECT_TRUE(scripted::Buffer().looping);

    // The latch has to open before Stop, which waits for the pump to end and would otherwise wait
    // on a thread stuck in Lock.
    scripted::LetGo(Op::Lock);
    player.Stop();
    EXPECT_FALSE(player.m_bRunning.load());
    EXPECT_EQ(player.m_hThread, nullptr);
    EXPECT_TRUE(scripted::Buffer().playing);  // stopping the player leaves the buffer looping
}

TEST_F(TonePlayer, AStopDuringAPassIsAcknowledgedAtTheEndOfThatPass)
{
    scripted::SetPlayCursor(882);
    scripted::Hold(Op::Lock);
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    ASSERT_TRUE(player.Start(RecordingFill));
    ASSERT_TRUE(scripted::AwaitHeld(Op::Lock));

    // Stop blocks until the pump has ended, and the pump is held in Lock, so it needs a thread of
    // its own while the test opens the latch.
    std::thread ui([&] { player.Stop(); });
    AwaitStopRequested(player);
    scripted::LetGo(Op::Lock);
    ui.join();

    std::vector<std::string> ops;
    for (const auto& call : scripted::Journal())
        ops.emplace_back(scripted::Name(call.op));
    EXPECT_EQ(ops, (std::vector<std::string>{"Play", "GetCurrentPosition", "Lock", "Unlock"}));
    EXPECT_EQ(g_fills, (std::vector<FillCall>{{0, 882, 1000.0f}}));
    EXPECT_EQ(player.m_dwWritePos, 882u);
    EXPECT_FALSE(player.m_bRunning.load());
    EXPECT_EQ(player.m_hThread, nullptr);
}

TEST_F(TonePlayer, AStopDuringTheSleepIsAcknowledgedAfterOneMoreFullPass)
{
    scripted::SetPlayCursor(882);
    scripted_threads::HoldSleep(TONE_PUMP_PERIOD);
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    ASSERT_TRUE(player.Start(RecordingFill));
    ASSERT_TRUE(scripted_threads::AwaitSleepHeld());

    // Moving the cursor gives the extra pass its own region, 882 to 1764. Left at 882 it would
    // equal the write position, and the pass would refill the whole ring.
    scripted::SetPlayCursor(1764);
    std::thread ui([&] { player.Stop(); });
    AwaitStopRequested(player);
    scripted_threads::LetSleepGo();
    ui.join();

    std::vector<std::string> ops;
    for (const auto& call : scripted::Journal())
        ops.emplace_back(scripted::Name(call.op));
    EXPECT_EQ(ops, (std::vector<std::string>{"Play", "GetCurrentPosition", "Lock", "Unlock", "GetCurrentPosition",
                                             "Lock", "Unlock"}));
    EXPECT_EQ(g_fills, (std::vector<FillCall>{{0, 882, 1000.0f}, {882, 882, 1000.0f}}));
    EXPECT_EQ(player.m_dwWritePos, 1764u);
    EXPECT_FALSE(player.m_bRunning.load());
}

// Sound plays while the pump sleeps: each sleep moves the cursor by what it lasts.
std::atomic<DWORD> g_dwSoundMs{0};
void PlayWhileSleeping(DWORD dwMs)
{
    // fetch_add returns the value before the addition, so dwMs is added again to get the total
    // including this sleep.
    const DWORD dwPlayed = g_dwSoundMs.fetch_add(dwMs) + dwMs;
    // At 88200 bytes a second, 10 ms become 882 bytes and 1000 ms come round to offset 0. The
    // product is formed in 64 bits because it would overflow a DWORD after about 48 seconds of
    // sound.
    scripted::SetPlayCursor(static_cast<DWORD>(std::uint64_t{dwPlayed} * TONE_RING_BYTES / 1000 % TONE_RING_BYTES));
}

// The pump's cadence: every 10 ms of sound a pass refills those 10 ms (882 bytes), so
// each pass is small and the ring stays a whole second ahead of the cursor.
TEST_F(TonePlayer, ThePumpRefillsEveryTenMillisecondsOfSound)
{
    g_dwSoundMs = 0;
    scripted_threads::OnSleep(PlayWhileSleeping);
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    ASSERT_TRUE(player.Start(RecordingFill));
    // Waits for one second of simulated sound, giving up after 1000 rounds of 10 ms of real time.
    // The asserts follow Stop, so the pump has ended even if one of them fails.
    for (int i = 0; i < 1000 && g_dwSoundMs.load() < 1000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    player.Stop();
    ASSERT_GE(g_dwSoundMs.load(), 1000u) << "the pump slept through less than a second in 10 s";

    std::vector<std::int64_t> passes;
    for (const auto& call : scripted::Journal())
        if (call.op == Op::Lock)
            passes.push_back(call.args[1]);
    // A hundred sleeps of 10 ms make the second, with a pass before the first sleep and one after
    // each: 101 passes.
    ASSERT_GE(passes.size(), 101u) << "passes in a second of sound, the first included";
    EXPECT_EQ(passes.front(), TONE_RING_BYTES);  // the first: the whole ring at once
    EXPECT_EQ(std::vector<std::int64_t>(passes.begin() + 1, passes.end()),
              std::vector<std::int64_t>(passes.size() - 1, 882));
}

// Play comes before thread creation, so a failed Play asks for no thread. When the thread cannot
// be created, Start has to stop the buffer it has already set playing.
TEST_F(TonePlayer, APlayerThatDoesNotRunHasNothingToStop)
{
    struct Case {
        const char* name;
        bool start;
        bool playFails;
        bool threadFails;
        int threadsAsked;
        bool playingAfter;
    };
    const Case cases[] = {
        {"never started", false, false, false, 0, false},
        {"Play fails", true, true, false, 0, false},
        {"thread creation fails", true, false, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the refusal and the create count of the one before, and with a
        // buffer that is not playing.
        scripted_threads::Reset();
        scripted::Clear(Op::Play);
        m_pDSBuffer8->Stop();
        if (c.playFails)
            scripted::Fail(Op::Play, DSERR_BUFFERLOST);
        if (c.threadFails)
            scripted_threads::FailCreate();
        {
            CTonePlayer player(&m_pDSBuffer8, 1000.0f);
            if (c.start) {
                EXPECT_FALSE(player.Start(RecordingFill));
                EXPECT_EQ(player.m_pfnFill, &RecordingFill);
            }
            EXPECT_EQ(scripted_threads::CreateCalls(), c.threadsAsked);
            EXPECT_FALSE(player.m_bRunning.load());
            EXPECT_EQ(player.m_hThread, nullptr);
            EXPECT_EQ(scripted::Buffer().playing, c.playingAfter);

            // From here on neither the two Stops nor the destructor may call the buffer; the inner
            // block ends before the journal is checked so that the destructor is included.
            scripted::ClearJournal();
            player.Stop();
            player.Stop();
        }  // and destruction
        EXPECT_TRUE(scripted::Journal().empty());
    }
}

TEST_F(TonePlayer, ASecondStopDoesNothing)
{
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    ASSERT_TRUE(player.Start(RecordingFill));
    // Two Unlock calls show that the pump has gone round its loop at least once before it is
    // stopped.
    ASSERT_TRUE(scripted::AwaitCalls(Op::Unlock, 2));
    player.Stop();
    EXPECT_EQ(scripted_threads::RunningThreads(), 0);
    const auto journal = scripted::Journal();
    player.Stop();
    EXPECT_EQ(scripted::Journal().size(), journal.size());
    EXPECT_EQ(player.m_hThread, nullptr);
}

TEST_F(TonePlayer, DestroyingARunningPlayerEndsItsThreadFirst)
{
    auto* pPlayer = new CTonePlayer(&m_pDSBuffer8, 1000.0f);
    ASSERT_TRUE(pPlayer->Start(RecordingFill));
    ASSERT_TRUE(scripted::AwaitCalls(Op::Unlock, 3));
    delete pPlayer;
    EXPECT_EQ(scripted_threads::RunningThreads(), 0);
    const auto journal = scripted::Journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back().op, Op::Unlock);  // the last pass ended in full
}

// The retry loop has to look at the stop request itself, since with Lock failing for good a pass
// never reaches its end. Three Restores show that the pump is in that loop before Stop is called.
TEST_F(TonePlayer, StopReturnsWhileLockFailsForGood)
{
    scripted::Fail(Op::Lock, DSERR_BUFFERLOST, scripted::kForGood);
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    ASSERT_TRUE(player.Start(RecordingFill));
    ASSERT_TRUE(scripted::AwaitCalls(Op::Restore, 3));
    player.Stop();

    EXPECT_FALSE(player.m_bRunning.load());
    EXPECT_EQ(player.m_hThread, nullptr);
    EXPECT_EQ(scripted_threads::RunningThreads(), 0);
    EXPECT_TRUE(g_fills.empty());
    EXPECT_EQ(scripted::Count(Op::Unlock), 0);
    const auto journal = scripted::Journal();
    // Entries 0 and 1 are Play and the cursor read, so the Lock attempts begin at 2. The bound
    // leaves room to look at the entry after each Lock.
    for (std::size_t i = 2; i + 1 < journal.size(); ++i) {
        if (journal[i].op == Op::Lock) {
            EXPECT_EQ(journal[i + 1].op, Op::Restore);  // every failed Lock is followed by a Restore
        }
    }
}

// The result of the buffer is passed back unchanged, and a refused call leaves the earlier volume
// of -2000 in force.
TEST_F(TonePlayer, SetVolumeActsOnTheBufferAtOnceAndGivesItsResult)
{
    CTonePlayer player(&m_pDSBuffer8, 1000.0f);
    EXPECT_EQ(player.SetVolume(-2000), DS_OK);
    EXPECT_EQ(scripted::Buffer().volume, -2000);
    scripted::Fail(Op::SetVolume, DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(player.SetVolume(-8500), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(scripted::Buffer().volume, -2000);
}

TEST_F(TonePlayer, TheThreadProcedureWithoutAPlayerReturnsAtOnce)
{
    EXPECT_EQ(ToneThreadProc(nullptr), 0u);
    EXPECT_TRUE(scripted::Journal().empty());
}

}  // namespace
