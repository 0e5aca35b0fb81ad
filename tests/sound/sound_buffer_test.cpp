// The sound service on SDL's dummy output: no server, no card, real callback thread.
#include "platform/sound/outputs.h"
#include "platform/sound/pulse/pulse_output.h"
#include "platform/sound/sdl/sdl_tuning.h"
#include "platform/sound/sound_service.h"
#include "tests/sound/out_of_memory.h"
#include "tests/sound/program_buffer.h"
#include "tests/sound/sine_pump.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using humbird::test::BufferRequest;
using humbird::test::kRingBytes;
using humbird::test::some_window;

namespace {

// The dummy output takes this many frames at each callback (the service's period).
constexpr DWORD kPeriodBytes = platform::sound::kSdlDefaultPeriodFrames * 2;

// Opens a fresh device for each test and holds one reference to it and one to the buffer under
// test. A test that gives up either reference itself has to set the member to null, since TearDown
// releases whatever is still there.
class DummyOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No PulseAudio server answers here, so the service falls back to SDL, whose
        // dummy output these tests measure.
        setenv("PULSE_SERVER", "unix:/nonexistent/humbird/pulse/native", 1);
        // The last argument replaces a value inherited from the shell. Both variables have to be
        // set before DirectSoundCreate8, since the output is chosen inside that call.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A failed ASSERT here skips the test body, yet GoogleTest still runs TearDown, so the
        // members may be null there.
        ASSERT_EQ(DirectSoundCreate8(nullptr, &m_device, nullptr), DS_OK);
        ASSERT_EQ(m_device->SetCooperativeLevel(some_window(), DSSCL_NORMAL), DS_OK);
    }
    void TearDown() override
    {
        // Null after a test released the buffer itself, or when none was made.
        if (m_buffer)
            m_buffer->Release();
        if (m_device)
            m_device->Release();
    }
    // Stores the new buffer in m_buffer, which TearDown releases, and returns that same reference
    // without adding one. A second call overwrites the pointer, so the test must release the first
    // buffer before it. The default request gives a ring of 88200 bytes, the size the Lock cases
    // count on.
    IDirectSoundBuffer* make(const BufferRequest& request = {})
    {
        // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
        // do not compile in a function that returns one.
        EXPECT_EQ(m_device->CreateSoundBuffer(&request.desc, &m_buffer, nullptr), DS_OK);
        return m_buffer;
    }
    DWORD cursor()
    {
        // This start value lies outside the ring, so a call that left it untouched could not pass
        // for a cursor at 0.
        DWORD play = 0xFFFFFFFF;
        EXPECT_EQ(m_buffer->GetCurrentPosition(&play, nullptr), DS_OK);
        return play;
    }

    IDirectSound8* m_device = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
};

// One reading of both cursors from a single call, as byte offsets into the ring.
struct Cursors {
    DWORD play;
    DWORD write;
};

// Watches both cursors until the play cursor has wrapped `laps` times (or a generous
// time is up) and gives every distinct reading, in order.
std::vector<Cursors> watch_cursors(IDirectSoundBuffer* buffer, int laps)
{
    std::vector<Cursors> seen;
    int wraps = 0;
    // If the sound never moves, the loop ends here with a single reading, so callers check the
    // size before they compare neighbours.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (wraps < laps && std::chrono::steady_clock::now() < deadline) {
        Cursors now{};
        buffer->GetCurrentPosition(&now.play, &now.write);
        // The first reading is kept whatever it is; later ones are kept when either cursor has
        // changed.
        if (seen.empty() || now.play != seen.back().play || now.write != seen.back().write) {
            // A wrap shows as a play cursor lower than in the last kept reading. That counts each
            // lap once as long as the polling, about every millisecond, is much quicker than a
            // lap; a lap that fell wholly between two readings would be missed.
            if (!seen.empty() && now.play < seen.back().play)
                ++wraps;
            seen.push_back(now);
        }
        std::this_thread::sleep_for(1ms);
    }
    return seen;
}

// The callback takes whole periods: the write cursor (where the next one starts) moves by
// whole periods, the play cursor runs on smoothly behind it, at most a period of slack
// plus the last period taken behind, and never passes it. Stopped, both stay where the
// sound stopped, and playing resumes from there.
TEST_F(DummyOutput, CursorsAdvanceAndWrapWhilePlayingAndStayWhileStopped)
{
    constexpr DWORD ring = 4 * kPeriodBytes;  // 93 ms, so that it wraps often
    BufferRequest small;
    small.desc.dwBufferBytes = ring;
    make(small);
    // How far the write cursor is in front of the play cursor, in bytes. Adding the ring first
    // keeps the unsigned difference from going below zero: with write at 0 and play three periods
    // in, (0 + 4 - 3) % 4 gives one period.
    const auto ahead = [](const Cursors& c) { return (c.write + ring - c.play) % ring; };
    EXPECT_EQ(cursor(), 0u);
    // Longer than the whole ring of 93 ms, so the callback has run several times by the next
    // reading.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(cursor(), 0u) << "a buffer not yet played stays at 0";

    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto seen = watch_cursors(m_buffer, 3);
    ASSERT_GE(seen.size(), 2u);
    int wraps = 0, inside = 0;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        const Cursors& was = seen[i - 1];
        const Cursors& is = seen[i];
        EXPECT_LT(is.play, ring);
        EXPECT_EQ(is.play % 2, 0u) << "whole frames";
        // The step is any number of whole periods, since polling may miss one, and zero when just
        // the play cursor moved. It holds across the wrap as well, because the ring itself is four
        // whole periods.
        EXPECT_EQ((is.write + ring - was.write) % ring % kPeriodBytes, 0u);
        // This also catches a play cursor that overtakes the write cursor: 2 bytes too far would
        // make the distance ring - 2, nearly four periods.
        EXPECT_LE(ahead(is), 2 * kPeriodBytes);
        // Counts the readings where the play cursor stands part way through a period. One that
        // jumped along with the callback would keep a whole number of periods between the two and
        // leave this at 0.
        inside += ahead(is) % kPeriodBytes != 0;
        wraps += is.play < was.play;
    }
    // Fewer wraps mean that the watch ran into its deadline.
    EXPECT_GE(wraps, 3);
    EXPECT_GE(inside, 3) << "the play cursor moves on between the callback's periods";

    // Stop returns before the callback that mixes the fade-out; from that one on the
    // buffer takes nothing.
    ASSERT_EQ(m_buffer->Stop(), DS_OK);
    Cursors stopped{};
    for (const auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
        ASSERT_EQ(m_buffer->GetCurrentPosition(&stopped.play, &stopped.write), DS_OK);
        // The write cursor stands still once the callback takes nothing more, and the play cursor
        // then catches up with it. The two being equal is therefore the sign that the stop is
        // complete.
        if (stopped.play == stopped.write)
            break;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(stopped.play, stopped.write) << "a stopped buffer takes nothing";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cursor(), stopped.play) << "a stopped buffer keeps its cursor";

    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto resumed = watch_cursors(m_buffer, 1);
    ASSERT_GE(resumed.size(), 2u);
    // The first reading is kept unconditionally, so it shows the position just after Play, before
    // a new period moves it.
    EXPECT_EQ(resumed[0].play, stopped.play);
    // The stopped cursors were equal, so measuring from the play cursor is the same as measuring
    // from the old write cursor.
    EXPECT_EQ((resumed[1].write + ring - stopped.play) % ring % kPeriodBytes, 0u) << "playing resumes from the cursor";
}

// Played from its very start, a buffer waits a moment for its writer's first Unlock, so
// that its first period is what the writer puts there, not the silence it had.
TEST_F(DummyOutput, PlayedFromTheStartItWaitsBrieflyForTheFirstWrite)
{
    // Polls until the cursor leaves 0 or the limit is up, then reads it once more for the answer.
    const auto moves_within = [this](std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (cursor() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return cursor() != 0;
    };
    make();
    const auto played = std::chrono::steady_clock::now();
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(20ms);
    const DWORD waiting = cursor();
    // The sleep may last much longer than asked on a busy machine, and the buffer may then rightly
    // have started without a writer. The cursor is judged just when under 40 ms have gone by, and
    // the clock is read after the cursor so that the measured time covers the reading too.
    if (std::chrono::steady_clock::now() - played < 40ms) {
        EXPECT_EQ(waiting, 0u) << "taken before the first write";
    }
    void* p1 = nullptr;
    DWORD n1 = 0;
    // Four bytes, two 16-bit frames, are enough, and nothing need be written into them: it is the
    // Unlock that ends the wait. The region does not wrap, so the out pointers for a second piece
    // may be null.
    ASSERT_EQ(m_buffer->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    ASSERT_EQ(m_buffer->Unlock(p1, n1, nullptr, 0), DS_OK);
    EXPECT_TRUE(moves_within(2s)) << "the write starts it";

    // The first buffer has already moved on from 0, so the case without a writer needs a new one.
    m_buffer->Release();
    m_buffer = nullptr;
    make();
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_TRUE(moves_within(2s)) << "with no writer it plays all the same";
}

// Plays 8820 bytes without looping, which is 4410 frames or 100 ms at 44100 Hz, and waits for the
// cursor to come back to 0 and stay there.
TEST_F(DummyOutput, PlayedOnceStopsAtTheEndWithTheCursorAtZero)
{
    BufferRequest small;
    small.desc.dwBufferBytes = 8820;
    make(small);
    ASSERT_EQ(m_buffer->Play(0, 0, 0), DS_OK);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    DWORD last = cursor();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        const DWORD now = cursor();
        // One reading of 0 is not enough, since the buffer also stands at 0 while it waits for a
        // first write. Two in a row, 300 ms apart, span more than the length of the sound.
        if (now == last && now == 0)
            break;
        last = now;
    }
    EXPECT_EQ(last, 0u);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(cursor(), 0u);
}

TEST_F(DummyOutput, BothCursorsStartAtZero)
{
    make();
    // Starting from 1 makes sure that the zeros below were written by the call.
    DWORD play = 1, write = 1;
    ASSERT_EQ(m_buffer->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, 0u);
    EXPECT_EQ(write, 0u);
    // Both out pointers may be left out at once.
    EXPECT_EQ(m_buffer->GetCurrentPosition(nullptr, nullptr), DS_OK);
}

// One Lock call and what it must hand out. In a row that expects a refusal the last three fields
// go unused, since the loop moves on after checking the result and the cleared first piece.
struct LockCase {
    const char* name;
    DWORD offset;
    DWORD bytes;
    bool second_out;  // out pointers for the second piece given
    DWORD flags;
    HRESULT result;
    DWORD first_at, first_bytes;  // offset of the first piece in the ring
    DWORD second_bytes;           // a second piece always starts at offset 0
};

// Runs each row as its own Lock on one ring of 88200 bytes. The wrapping row shows the arithmetic:
// 80000 + 9200 is 89200, which is 1000 past the end, so the first piece has 8200 bytes at 80000
// and the second has 1000 bytes at 0.
TEST_F(DummyOutput, LockHandsOutTheRegionInOneOrTwoPiecesAndRefusesBadArguments)
{
    make();
    const LockCase cases[] = {
        {"whole ring from 0", 0, 88200, true, 0, DS_OK, 0, 88200, 0},
        {"one byte", 0, 1, true, 0, DS_OK, 0, 1, 0},
        {"to the very end", 80000, 8200, true, 0, DS_OK, 80000, 8200, 0},
        {"wrapping", 80000, 9200, true, 0, DS_OK, 80000, 8200, 1000},
        {"whole ring from 1000", 1000, 88200, true, 0, DS_OK, 1000, 87200, 1000},
        {"last byte", 88199, 1, true, 0, DS_OK, 88199, 1, 0},
        {"last byte and the first", 88199, 2, true, 0, DS_OK, 88199, 1, 1},
        {"no second out, no wrap", 100, 500, false, 0, DS_OK, 100, 500, 0},
        {"no second out, wraps", 80000, 9200, false, 0, DSERR_INVALIDPARAM, 0, 0, 0},
        {"offset at the end", 88200, 1, true, 0, DSERR_INVALIDPARAM, 0, 0, 0},
        {"offset beyond", 0xFFFFFFFF, 1, true, 0, DSERR_INVALIDPARAM, 0, 0, 0},
        {"no bytes", 0, 0, true, 0, DSERR_INVALIDPARAM, 0, 0, 0},
        {"more than the ring", 0, 88201, true, 0, DSERR_INVALIDPARAM, 0, 0, 0},
        {"flags", 0, 100, true, 1, DSERR_INVALIDPARAM, 0, 0, 0},
    };
    // The first piece of the whole ring from 0 is where the ring starts.
    void* base = nullptr;
    DWORD base_bytes = 0;
    ASSERT_EQ(m_buffer->Lock(0, 1, &base, &base_bytes, nullptr, nullptr, 0), DS_OK);
    ASSERT_EQ(m_buffer->Unlock(base, base_bytes, nullptr, 0), DS_OK);
    // Expected pointers are worked out from this address, so the ring has to stay in the same
    // place from one Lock to the next.
    auto* ring = static_cast<BYTE*>(base);

    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointers and sizes start with values Lock must not leave behind, so a null or 0
        // found afterwards was written by it.
        void* p1 = reinterpret_cast<void*>(1);
        void* p2 = reinterpret_cast<void*>(1);
        DWORD n1 = 7, n2 = 7;
        const HRESULT hr =
            m_buffer->Lock(c.offset, c.bytes, &p1, &n1, c.second_out ? &p2 : nullptr, c.second_out ? &n2 : nullptr, c.flags);
        EXPECT_EQ(hr, c.result);
        // A refused Lock clears the first piece and leaves nothing to unlock.
        if (hr != DS_OK) {
            EXPECT_EQ(p1, nullptr);
            EXPECT_EQ(n1, 0u);
            continue;
        }
        EXPECT_EQ(p1, ring + c.first_at);
        EXPECT_EQ(n1, c.first_bytes);
        // When the region does not wrap, a second piece that was asked for must come back as null
        // and 0 rather than keep its start values.
        if (c.second_out) {
            EXPECT_EQ(p2, c.second_bytes ? ring : nullptr);
            EXPECT_EQ(n2, c.second_bytes);
        }
        // Without out pointers for the second piece, p2 and n2 still hold their start values, so
        // null and 0 go to Unlock instead.
        EXPECT_EQ(m_buffer->Unlock(p1, n1, c.second_out ? p2 : nullptr, c.second_out ? n2 : 0), DS_OK);
    }

    void* p1 = nullptr;
    DWORD n1 = 0;
    // The first piece's pointer and size are both required, even for a region that is otherwise
    // valid.
    EXPECT_EQ(m_buffer->Lock(0, 10, nullptr, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(m_buffer->Lock(0, 10, &p1, nullptr, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
}

// Locks a region that wraps, so that p2 is the start of the ring and p1 is 80000 bytes into it
// with 8200 bytes up to the end. The rows then offer pieces inside and outside those bounds; n1 +
// 1 bytes from p1, for instance, reach one byte past the end.
TEST_F(DummyOutput, UnlockTakesBackOnlyPiecesOfTheRing)
{
    make();
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(m_buffer->Lock(80000, 9200, &p1, &n1, &p2, &n2, 0), DS_OK);
    auto* first = static_cast<BYTE*>(p1);
    auto* ring = static_cast<BYTE*>(p2);
    BYTE elsewhere[16];
    struct {
        const char* name;
        void* a;
        DWORD an;
        void* b;
        DWORD bn;
        HRESULT result;
    } const cases[] = {
        {"no first piece", nullptr, 0, p2, n2, DSERR_INVALIDPARAM},
        {"first piece outside", elsewhere, 4, nullptr, 0, DSERR_INVALIDPARAM},
        {"first piece past the end", first, n1 + 1, nullptr, 0, DSERR_INVALIDPARAM},
        {"second piece outside", p1, n1, elsewhere, 4, DSERR_INVALIDPARAM},
        {"second size without a piece", p1, n1, nullptr, 4, DSERR_INVALIDPARAM},
        {"before the ring", ring - 1, 1, nullptr, 0, DSERR_INVALIDPARAM},
        {"fewer bytes than locked", p1, 10, nullptr, 0, DS_OK},
        {"as locked", p1, n1, p2, n2, DS_OK},
    };
    // All rows follow a single Lock, and the last two both succeed. Unlock is thus expected to
    // judge whether the pieces lie in the ring, not whether they match what was locked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_buffer->Unlock(c.a, c.an, c.b, c.bn), c.result);
    }
}

// Follows one reference count through both interfaces. Creation makes it 1 and the first
// QueryInterface 2; each later AddRef or successful QueryInterface adds one and is paired with a
// Release, whichever pointer that goes through.
TEST_F(DummyOutput, BothInterfacesAreOneObjectWithOneCount)
{
    make();
    IDirectSoundBuffer8* v8 = nullptr;
    ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v8)), S_OK);
    ASSERT_NE(v8, nullptr);
    EXPECT_EQ(static_cast<IDirectSoundBuffer*>(v8), m_buffer);
    EXPECT_EQ(v8->AddRef(), 3u);
    EXPECT_EQ(m_buffer->Release(), 2u);
    void* unknown = nullptr;
    ASSERT_EQ(v8->QueryInterface(IID_IUnknown, &unknown), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(unknown), static_cast<IUnknown*>(m_buffer));
    EXPECT_EQ(v8->Release(), 2u);
    void* base = nullptr;
    ASSERT_EQ(v8->QueryInterface(IID_IDirectSoundBuffer, &base), S_OK);
    EXPECT_EQ(static_cast<IDirectSoundBuffer*>(base), m_buffer);
    EXPECT_EQ(v8->Release(), 2u);

    // A refused QueryInterface must clear the out pointer and add no reference; the next Release,
    // giving 1, would show an extra one.
    void* none = reinterpret_cast<void*>(1);
    const IID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(v8->QueryInterface(other, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(v8->QueryInterface(IID_IDirectSoundBuffer8, nullptr), E_POINTER);

    EXPECT_EQ(v8->Release(), 1u);
    EXPECT_EQ(m_buffer->Release(), 0u);
    // The count has reached 0, so TearDown must not release this pointer again.
    m_buffer = nullptr;

    EXPECT_EQ(m_device->AddRef(), 2u);
    EXPECT_EQ(m_device->Release(), 1u);
    void* device = nullptr;
    // This takes the device's count to 2, which the Release below brings back to 1.
    ASSERT_EQ(m_device->QueryInterface(IID_IUnknown, &device), S_OK);
    EXPECT_EQ(m_device->Release(), 1u);
    EXPECT_EQ(m_device->QueryInterface(IID_IDirectSoundBuffer, &device), E_NOINTERFACE);
}

TEST_F(DummyOutput, ABufferKeepsItsDeviceOpen)
{
    make();
    m_device->Release();
    // The test has given up its only device reference, so TearDown is left with just the buffer to
    // release.
    m_device = nullptr;
    ASSERT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Nothing writes to this buffer, so it starts after the short wait for a first write; the loop
    // allows for that and for a slow machine.
    while (cursor() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_NE(cursor(), 0u) << "the output still plays the buffer";
}

TEST_F(DummyOutput, VolumeNeedsTheVolumeControlAndARangeOfAttenuations)
{
    BufferRequest plain;
    // Without this flag even a volume of 0, which changes nothing, is refused.
    plain.desc.dwFlags &= ~DSBCAPS_CTRLVOLUME;
    make(plain);
    EXPECT_EQ(m_buffer->SetVolume(0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(m_buffer->SetVolume(-2000), DSERR_CONTROLUNAVAIL);
    m_buffer->Release();
    m_buffer = nullptr;

    make();
    // DirectSound volumes are hundredths of a decibel of attenuation. The cases include both ends
    // of the range, 0 and -10000, and the first value beyond each.
    const std::pair<LONG, HRESULT> cases[] = {{0, DS_OK},        {-2000, DS_OK},           {-8500, DS_OK},
                                              {-10000, DS_OK},   {1, DSERR_INVALIDPARAM}, {-10001, DSERR_INVALIDPARAM}};
    for (auto [volume, result] : cases)
        EXPECT_EQ(m_buffer->SetVolume(volume), result) << volume;
}

// Each call breaks one rule: the first two set a reserved argument, and the third adds an unknown
// bit to a valid flag, which makes the whole call fail.
TEST_F(DummyOutput, PlayRefusesReservedArgumentsAndUnknownFlags)
{
    make();
    EXPECT_EQ(m_buffer->Play(1, 0, DSBPLAY_LOOPING), DSERR_INVALIDPARAM);
    EXPECT_EQ(m_buffer->Play(0, 1, DSBPLAY_LOOPING), DSERR_INVALIDPARAM);
    EXPECT_EQ(m_buffer->Play(0, 0, DSBPLAY_LOOPING | 2), DSERR_INVALIDPARAM);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(cursor(), 0u) << "a refused Play does not start the buffer";
    EXPECT_EQ(m_buffer->Restore(), DS_OK) << "nothing to restore";
}

// One change to the default request and the result it must lead to. The change is a plain function
// pointer, so the lambdas in the table cannot capture anything.
struct DescriptionCase {
    const char* name;
    void (*change)(BufferRequest&);
    HRESULT result;
};

TEST_F(DummyOutput, CreateSoundBufferAcceptsWhatItCanPlayAndRefusesTheRest)
{
    // Rows for an unsupported format adjust the dependent fields too, so that the format agrees
    // with itself and is refused for what it is: stereo has 2 * 2 = 4 bytes a frame and 44100 * 4
    // = 176400 a second, giving DSERR_BADFORMAT. The block align and bytes per second rows change
    // one field alone, and that contradiction gives DSERR_INVALIDPARAM.
    const DescriptionCase cases[] = {
        {"the program's buffer", [](BufferRequest&) {}, DS_OK},
        {"no flags", [](BufferRequest& r) { r.desc.dwFlags = 0; }, DS_OK},
        {"focus and cursor flags", [](BufferRequest& r) { r.desc.dwFlags |= DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2; }, DS_OK},
        {"8-bit", [](BufferRequest& r) { r.wfx.wBitsPerSample = 8; r.wfx.nBlockAlign = 1; r.wfx.nAvgBytesPerSec = 44100; }, DS_OK},
        {"smallest", [](BufferRequest& r) { r.desc.dwBufferBytes = DSBSIZE_MIN; }, DS_OK},
        {"extra format bytes count ignored for PCM", [](BufferRequest& r) { r.wfx.cbSize = 22; }, DS_OK},
        {"size field", [](BufferRequest& r) { r.desc.dwSize = 20; }, DSERR_INVALIDPARAM},
        {"reserved field", [](BufferRequest& r) { r.desc.dwReserved = 1; }, DSERR_INVALIDPARAM},
        {"unknown flag", [](BufferRequest& r) { r.desc.dwFlags |= 0x00100000; }, DSERR_INVALIDPARAM},
        {"both placements", [](BufferRequest& r) { r.desc.dwFlags |= DSBCAPS_LOCHARDWARE; }, DSERR_INVALIDPARAM},
        {"3D algorithm without 3D", [](BufferRequest& r) { r.desc.guid3DAlgorithm.Data1 = 1; }, DSERR_INVALIDPARAM},
        {"primary", [](BufferRequest& r) { r.desc.dwFlags = DSBCAPS_PRIMARYBUFFER; }, DSERR_UNSUPPORTED},
        {"hardware", [](BufferRequest& r) { r.desc.dwFlags = DSBCAPS_LOCHARDWARE; }, DSERR_UNSUPPORTED},
        {"pan", [](BufferRequest& r) { r.desc.dwFlags |= DSBCAPS_CTRLPAN; }, DSERR_CONTROLUNAVAIL},
        {"frequency", [](BufferRequest& r) { r.desc.dwFlags |= DSBCAPS_CTRLFREQUENCY; }, DSERR_CONTROLUNAVAIL},
        {"3D", [](BufferRequest& r) { r.desc.dwFlags |= DSBCAPS_CTRL3D; }, DSERR_CONTROLUNAVAIL},
        {"notification", [](BufferRequest& r) { r.desc.dwFlags |= DSBCAPS_CTRLPOSITIONNOTIFY; }, DSERR_CONTROLUNAVAIL},
        {"effects", [](BufferRequest& r) { r.desc.dwFlags |= DSBCAPS_CTRLFX; }, DSERR_CONTROLUNAVAIL},
        {"no format", [](BufferRequest& r) { r.desc.lpwfxFormat = nullptr; }, DSERR_INVALIDPARAM},
        {"not PCM", [](BufferRequest& r) { r.wfx.wFormatTag = 3; }, DSERR_BADFORMAT},
        {"stereo", [](BufferRequest& r) { r.wfx.nChannels = 2; r.wfx.nBlockAlign = 4; r.wfx.nAvgBytesPerSec = 176400; }, DSERR_BADFORMAT},
        {"24-bit", [](BufferRequest& r) { r.wfx.wBitsPerSample = 24; r.wfx.nBlockAlign = 3; r.wfx.nAvgBytesPerSec = 132300; }, DSERR_BADFORMAT},
        {"48000 Hz", [](BufferRequest& r) { r.wfx.nSamplesPerSec = 48000; r.wfx.nAvgBytesPerSec = 96000; }, DSERR_BADFORMAT},
        {"block align", [](BufferRequest& r) { r.wfx.nBlockAlign = 4; }, DSERR_INVALIDPARAM},
        {"bytes per second", [](BufferRequest& r) { r.wfx.nAvgBytesPerSec = 44100; }, DSERR_INVALIDPARAM},
        {"empty", [](BufferRequest& r) { r.desc.dwBufferBytes = 0; }, DSERR_INVALIDPARAM},
        {"below the minimum", [](BufferRequest& r) { r.desc.dwBufferBytes = DSBSIZE_MIN - 2; }, DSERR_INVALIDPARAM},
        {"half a frame", [](BufferRequest& r) { r.desc.dwBufferBytes = 88201; }, DSERR_INVALIDPARAM},
        {"above the maximum", [](BufferRequest& r) { r.desc.dwBufferBytes = DSBSIZE_MAX + 1; }, DSERR_INVALIDPARAM},
    };
    for (const DescriptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that no change carries over to the next.
        BufferRequest request;
        c.change(request);
        // A non-null start value shows that a refused call really clears the out pointer.
        IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(m_device->CreateSoundBuffer(&request.desc, &buffer, nullptr), c.result);
        if (c.result == DS_OK && buffer) {
            // A count of 0 shows that creation handed out exactly one reference. The row's buffer
            // never enters m_buffer, so it has to be released here.
            EXPECT_EQ(buffer->Release(), 0u);
        } else {
            EXPECT_EQ(buffer, nullptr);
        }
    }

    BufferRequest request;
    IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
    EXPECT_EQ(m_device->CreateSoundBuffer(nullptr, &buffer, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(m_device->CreateSoundBuffer(&request.desc, nullptr, nullptr), DSERR_INVALIDPARAM);
    // Any non-null outer object asks for COM aggregation, which is refused; the device just serves
    // as a pointer at hand.
    EXPECT_EQ(m_device->CreateSoundBuffer(&request.desc, &buffer, reinterpret_cast<IUnknown*>(m_device)),
              DSERR_NOAGGREGATION);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(DummyOutput, DeviceArguments)
{
    EXPECT_EQ(m_device->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DSERR_INVALIDPARAM);
    // Level 2 is DirectSound's DSSCL_PRIORITY; it is refused even with a valid window.
    EXPECT_EQ(m_device->SetCooperativeLevel(some_window(), 2), DSERR_INVALIDPARAM);

    // The dummy output serves one device at a time.
    m_device->Release();
    m_device = nullptr;
    IDirectSound8* other = reinterpret_cast<IDirectSound8*>(1);
    // GUID_NULL is accepted just as a null pointer is in SetUp, while the made-up identifier below
    // finds no driver.
    EXPECT_EQ(DirectSoundCreate8(&GUID_NULL, &other, nullptr), DS_OK);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Release(), 0u);
    const GUID named{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate8(&named, &other, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(other, nullptr);
    // Not the address of a real object: the call has to refuse it for being non-null, without
    // using it.
    IUnknown* outer = reinterpret_cast<IUnknown*>(0x1000);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &other, outer), DSERR_NOAGGREGATION);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DummyOutput, RunningOutOfMemoryForABufferIsReported)
{
    humbird::test::expect_out_of_memory_reported(m_device);
}

// The pump, the user-interface thread and the callback on one buffer at once.
TEST_F(DummyOutput, PumpControlsAndCallbackTogether)
{
    make();
    IDirectSoundBuffer8* v8 = nullptr;
    ASSERT_EQ(m_buffer->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&v8)), S_OK);
    ASSERT_EQ(v8->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // The pump keeps the plain pointer and adds no reference, so v8's reference must last until
    // the pump's thread has been joined. The amplitude of 12000 stays well within a 16-bit sample.
    humbird::test::SinePump pump(v8, kRingBytes, 1000.0, 12000.0);
    pump.start();
    bool in_range = true;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        // Runs from 0 down to -8500 in steps of 100, all within the accepted range.
        v8->SetVolume(-(i % 86) * 100);
        // In each run of seven turns the buffer is stopped at turn 0 and played again at turn 3,
        // so the pump and the callback meet it in both states.
        if (i % 7 == 0)
            m_buffer->Stop();
        if (i % 7 == 3)
            v8->Play(0, 0, DSBPLAY_LOOPING);
        // The test already holds two references, so the count moves between 2 and 3 here and
        // cannot reach 0 while the pump is using the buffer.
        v8->AddRef();
        DWORD play = 0, write = 0;
        m_buffer->GetCurrentPosition(&play, &write);
        // Gathered into one flag and checked once after the loop, so that a fault does not report
        // a failure on every turn.
        in_range = in_range && play < kRingBytes && write < kRingBytes && play % 2 == 0;
        v8->Release();
        std::this_thread::sleep_for(1ms);
    }
    // The loop may have ended between a Stop and the next Play, so the buffer is started again
    // before its cursor is expected to move.
    ASSERT_EQ(v8->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const DWORD before = cursor();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (cursor() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // Joins the pump's thread, which makes the count of lost passes final and lets the references
    // go afterwards.
    pump.stop();
    EXPECT_TRUE(in_range);
    EXPECT_NE(cursor(), before) << "still playing after the storm";
    EXPECT_EQ(pump.lost_passes(), 0);
    v8->Stop();
    // Gives back the reference from QueryInterface; the one in m_buffer is left for TearDown.
    v8->Release();
}

// A PulseAudio server that takes the connection and never answers: the service gives up
// on it after its answer timeout and plays on SDL's output instead (here SDL's dummy,
// whose callback takes whole periods).
TEST(OutputChoice, FallsBackToSdlWhenNoPulseAudioServerAnswers)
{
    // A writable array, because mkdtemp puts the directory's name in place of the X's; dir then
    // points into it.
    char pattern[] = "/tmp/humbird-silent-XXXXXX";
    const char* dir = mkdtemp(pattern);
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/native";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure starts zeroed and at most one byte less than the field is copied, so the path
    // always ends with a null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // There is no accept anywhere: the kernel completes connections into the queue by itself, so a
    // client gets through and then hears nothing.
    ASSERT_EQ(listen(listener, 4), 0);
    setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    IDirectSound8* device = nullptr;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_NE(platform::sound::current_output_name(), nullptr);
    EXPECT_STREQ(platform::sound::current_output_name(), "sdl");
    // The lower limit shows that the silent server was waited for, and the upper one that the wait
    // came to an end.
    EXPECT_GE(took, platform::sound::PulseOutput::kAnswerTimeout) << "PulseAudio was not tried first";
    EXPECT_LT(took, 5s) << "no end to the wait for the server";

    BufferRequest request;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&request.desc, &buffer, nullptr), DS_OK);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::vector<DWORD> writes;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (writes.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        DWORD play = 0, write = 0;
        buffer->GetCurrentPosition(&play, &write);
        // Keeps a write cursor that differs from the last one kept. Before the first, it is
        // compared with 0, so the position before any period was taken does not count.
        if (write != (writes.empty() ? 0 : writes.back()))
            writes.push_back(write);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(writes.size(), 3u) << "nothing plays";
    // These are the first moves from 0, before the ring wraps, so the offsets themselves are whole
    // numbers of periods.
    for (DWORD write : writes)
        EXPECT_EQ(write % kPeriodBytes, 0u) << "taken in SDL's periods";
    EXPECT_EQ(buffer->Stop(), DS_OK);
    // The buffer goes first, as it keeps the device open; both counts at 0 show that no reference
    // is left.
    EXPECT_EQ(buffer->Release(), 0u);
    EXPECT_EQ(device->Release(), 0u);
    close(listener);
    // Closing the socket does not remove its file, and rmdir needs an empty directory, so the file
    // goes first.
    unlink(path.c_str());
    rmdir(dir);
}

} // namespace
