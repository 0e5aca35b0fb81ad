/*
 * Imitates DirectSound in memory, so that tests can decide how each call ends and read back what
 * was called. DirectSoundCreate8 hands out devices, devices create buffers, and both keep their
 * objects in one State behind one mutex. An operation usually passes through Scripted, which
 * counts it, may hold it in a latch and applies a failure rule; then it acts on the fake's state
 * and is logged. An object whose reference count reaches zero is only marked released and stays in
 * memory until Reset, after which no pointer handed out before may be used. The helpers for
 * cursor, ring and buffer state act on the buffer created last.
 */
#include "tests/fakes/scripted_sound.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>

// The fake's own interface identifiers; a binary links either these or the backend's.
const IID IID_IUnknown{0x5c0f0001, 0x0001, 0x0001, {0x53, 0x43, 0x52, 0x49, 0x50, 0x54, 0x45, 0x44}};
const IID IID_IDirectSoundBuffer{0x5c0f0002, 0x0002, 0x0002, {0x53, 0x43, 0x52, 0x49, 0x50, 0x54, 0x45, 0x44}};
const IID IID_IDirectSoundBuffer8{0x5c0f0003, 0x0003, 0x0003, {0x53, 0x43, 0x52, 0x49, 0x50, 0x54, 0x45, 0x44}};

namespace scripted {
namespace {

// What a scripted operation is to do instead of its normal work. Zero times means no rule; a value
// below zero is never counted down, which is what makes a rule permanent.
struct Rule {
    HRESULT hr = DS_OK;
    int times = 0;  // > 0: calls left; kForGood: every call
    bool throws = false;
};

// A one-shot stop for a single call. Hold arms it, skip calls pass, the next one sets held and
// waits until open is set; that call then clears both flags, so the latch has to be armed again
// for another.
struct Latch {
    bool armed = false;
    int skip = 0;
    bool held = false;
    bool open = false;
};

class ScriptedBuffer;
class ScriptedDevice;

// Everything the fake knows, guarded by mutex. The one condition variable serves calls waiting in
// a latch as well as tests waiting for a call, so each waiter checks its own predicate. Rules,
// latches and counts are indexed by Op.
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::array<Rule, kOpCount> rules{};
    std::array<Latch, kOpCount> latches{};
    std::array<int, kOpCount> counts{};
    bool journalling = true;
    std::vector<Call> journal;
    std::vector<std::string> faults;
    // Owners of each device and buffer since the last Reset, released ones included. Holding them
    // by unique_ptr keeps their addresses fixed when the vectors grow.
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    std::vector<std::unique_ptr<ScriptedBuffer>> buffers;
};

State& S()
{
    static State state;
    return state;
}

using Guard = std::unique_lock<std::mutex>;
using Args = std::array<std::int64_t, 5>;

int Index(Op op) { return static_cast<int>(op); }

// Gives each thread a number that is not reused, whereas a std::thread::id may be given to a new
// thread once the old one has ended.
std::uint64_t ThreadSerial()
{
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t serial = next.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

// Takes no lock of its own; the caller has to hold the mutex. With journalling off it drops the
// entry, while counts and faults go on elsewhere.
void Log(Op op, On on, const Args& args, HRESULT hr, ULONG refs, bool threw = false)
{
    State& s = S();
    if (s.journalling)
        s.journal.push_back(Call{op, on, args, hr, refs, threw, std::this_thread::get_id(), ThreadSerial()});
}

// The unused Guard parameter makes a caller show that it holds the mutex.
void Fault(Guard&, const std::string& text) { S().faults.push_back(text); }

// Every scripted call starts here, under the guard: counts the call, waits in an armed
// latch, then applies the script. Returns true and sets hr when the call is to fail;
// throws (after journalling) when it is to throw.
bool Scripted(Guard& guard, Op op, On on, HRESULT& hr)
{
    State& s = S();
    const int i = Index(op);
    // Counted before the latch and the rule, so held, failing and throwing calls are included.
    ++s.counts[i];
    s.changed.notify_all();

    Latch& latch = s.latches[i];
    if (latch.armed) {
        // With skip at 1 the first call lowers it to 0 and passes, and the second is held.
        if (latch.skip > 0) {
            --latch.skip;
        } else {
            // Disarmed before waiting, so calls of the same operation from other threads are not
            // caught behind this one.
            latch.armed = false;
            latch.held = true;
            s.changed.notify_all();
            // The wait gives up the mutex, so the test can inspect and script the fake while this
            // call is held.
            s.changed.wait(guard, [&] { return latch.open; });
            latch.held = false;
            latch.open = false;
        }
    }

    // Read only after the latch, so a rule set while the call is held still applies to it.
    Rule& rule = s.rules[i];
    if (rule.times == 0)
        return false;
    if (rule.times > 0)
        --rule.times;
    if (rule.throws) {
        // The caller's own Log is never reached when this throws, so the entry is written here,
        // without arguments and with a reference count of 0.
        Log(op, on, Args{}, E_OUTOFMEMORY, 0, true);
        guard.unlock();
        throw std::bad_alloc();
    }
    hr = rule.hr;
    return true;
}

// The journal records only whether a pointer was given, because addresses differ from run to run.
std::int64_t Flag(const void* p) { return p != nullptr ? 1 : 0; }

// A device with its own reference count, starting at the one reference its creator receives. The
// last Release sets m_released and does not delete the object.
class ScriptedDevice final : public IDirectSound8 {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SetCooperativeLevel(HWND hwnd, DWORD dwLevel) override;
    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC pDesc, IDirectSoundBuffer** ppBuffer, IUnknown* pOuter) override;

    ULONG m_refs = 1;
    bool m_released = false;
    HWND m_window = nullptr;
    DWORD m_level = 0;
};

// The two interfaces of one buffer: distinct objects, one state and one count.
template <class Interface>
class BufferView final : public Interface {
public:
    // Holds no state of its own: each call goes to the core together with m_on, which lets the
    // journal tell the two interfaces apart. The core is kept by reference, so it must not move.
    BufferView(ScriptedBuffer& core, On on) : m_core(core), m_on(on) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* pPlay, DWORD* pWrite) override;
    HRESULT Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* pp1, DWORD* pn1, LPVOID* pp2, DWORD* pn2,
                 DWORD dwFlags) override;
    HRESULT Unlock(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) override;
    HRESULT Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags) override;
    HRESULT Stop() override;
    HRESULT SetVolume(LONG lVolume) override;
    HRESULT Restore() override;

private:
    ScriptedBuffer& m_core;
    On m_on;
};

// The one buffer behind both views: ring, reference count, play state and the region now locked.
// Its methods take the mutex themselves, so none may be called with it already held.
class ScriptedBuffer {
public:
    // The format is read through desc.lpwfxFormat, which therefore must not be null;
    // CreateSoundBuffer checks that first. The ring starts out zeroed.
    explicit ScriptedBuffer(const DSBUFFERDESC& desc)
        : m_base(*this, On::Buffer), m_buffer8(*this, On::Buffer8), m_size(desc.dwBufferBytes),
          m_ring(new BYTE[desc.dwBufferBytes]()), m_flags(desc.dwFlags), m_desc(desc), m_format(*desc.lpwfxFormat)
    {
        // The pointer belongs to the caller and may not outlive the creating call; the format
        // itself is kept in m_format.
        m_desc.lpwfxFormat = nullptr;
    }

    // A call on a released buffer: journalled as a fault, refused.
    bool Dead(Guard& guard, Op op, On on)
    {
        if (!m_released)
            return false;
        // The methods check this before Scripted, so a call on a released buffer uses up no rule
        // and waits in no latch.
        Fault(guard, std::string(Name(op)) + " on a released buffer (" + std::string(Name(on)) + ")");
        Log(op, on, Args{}, DSERR_INVALIDCALL, m_refs);
        return true;
    }

    // Turns a pointer into an offset that can be compared between runs; null and addresses outside
    // the ring, including the one just past its end, give -1.
    std::int64_t RingOffset(const void* p) const
    {
        const BYTE* b = static_cast<const BYTE*>(p);
        if (b == nullptr || b < m_ring.get() || b >= m_ring.get() + m_size)
            return -1;
        return b - m_ring.get();
    }

    HRESULT QueryInterface(On on, REFIID riid, void** ppv)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::QueryInterface, on))
            return DSERR_INVALIDCALL;
        // The journal gets this number in place of the identifier, with 0 for an interface the
        // buffer does not have. IUnknown leads to the base view whichever view was asked, so both
        // report the same identity.
        const std::int64_t which = riid == IID_IUnknown ? 1
                                   : riid == IID_IDirectSoundBuffer ? 2
                                   : riid == IID_IDirectSoundBuffer8 ? 3
                                                                      : 0;
        HRESULT hr = DS_OK;
        // Checked before Scripted, so a call without an output pointer is neither counted nor uses
        // up a rule.
        if (ppv == nullptr) {
            hr = E_POINTER;
        } else if (Scripted(guard, Op::QueryInterface, on, hr)) {
            *ppv = nullptr;
        } else if (which == 0) {
            *ppv = nullptr;
            hr = E_NOINTERFACE;
        } else {
            *ppv = which == 3 ? static_cast<void*>(static_cast<IDirectSoundBuffer8*>(&m_buffer8))
                              : static_cast<void*>(static_cast<IDirectSoundBuffer*>(&m_base));
            ++m_refs;
        }
        Log(Op::QueryInterface, on, Args{which}, hr, m_refs);
        return hr;
    }

    ULONG AddRef(On on)
    {
        Guard guard(S().mutex);
        ++S().counts[Index(Op::AddRef)];
        if (Dead(guard, Op::AddRef, on))
            return 0;
        ++m_refs;
        Log(Op::AddRef, on, Args{}, DS_OK, m_refs);
        return m_refs;
    }

    // Counts the call directly, so neither rules nor latches apply to it. Waiters are woken early
    // but can only go on once this method gives up the mutex, when the new count is in place.
    ULONG Release(On on)
    {
        Guard guard(S().mutex);
        ++S().counts[Index(Op::Release)];
        S().changed.notify_all();
        if (Dead(guard, Op::Release, on))
            return 0;
        if (--m_refs == 0) {
            // The memory stays until Reset, so a later call on this buffer is recorded as a fault
            // instead of touching freed storage.
            m_released = true;
            m_playing = false;
        }
        Log(Op::Release, on, Args{}, DS_OK, m_refs);
        return m_refs;
    }

    HRESULT GetCurrentPosition(On on, DWORD* pPlay, DWORD* pWrite)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::GetCurrentPosition, on))
            return DSERR_INVALIDCALL;
        HRESULT hr = DS_OK;
        // A scripted failure also writes 0 to both positions, so a caller that ignores the result
        // carries on from offset 0.
        if (Scripted(guard, Op::GetCurrentPosition, on, hr)) {
            if (pPlay != nullptr)
                *pPlay = 0;
            if (pWrite != nullptr)
                *pWrite = 0;
        } else {
            // The write cursor is reported equal to the play cursor.
            if (pPlay != nullptr)
                *pPlay = m_cursor;
            if (pWrite != nullptr)
                *pWrite = m_cursor;
        }
        Log(Op::GetCurrentPosition, on, Args{Flag(pPlay), Flag(pWrite)}, hr, m_refs);
        return hr;
    }

    HRESULT Lock(On on, DWORD dwOffset, DWORD dwBytes, LPVOID* pp1, DWORD* pn1, LPVOID* pp2, DWORD* pn2,
                 DWORD dwFlags)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::Lock, on))
            return DSERR_INVALIDCALL;
        HRESULT hr = DS_OK;
        // Clears the outputs that were given, so after a failed Lock no old pointer or size is
        // left in them.
        auto none = [&] {
            if (pp1 != nullptr)
                *pp1 = nullptr;
            if (pn1 != nullptr)
                *pn1 = 0;
            if (pp2 != nullptr)
                *pp2 = nullptr;
            if (pn2 != nullptr)
                *pn2 = 0;
        };
        DWORD n1 = 0;
        DWORD n2 = 0;
        if (Scripted(guard, Op::Lock, on, hr)) {
            none();
        } else if (dwOffset >= m_size || dwBytes == 0 || dwBytes > m_size || pp1 == nullptr || pn1 == nullptr ||
                   dwFlags != 0) {
            none();
            hr = DSERR_INVALIDPARAM;
        } else {
            // Compared with the room left up to the end, which avoids an overflow in offset plus
            // length. In a ring of 88200, offset 80000 with 9200 bytes gives 8200 here and leaves
            // 1000 for the piece at the start.
            n1 = dwBytes <= m_size - dwOffset ? dwBytes : m_size - dwOffset;
            n2 = dwBytes - n1;
            if (pp2 == nullptr || pn2 == nullptr)
                n2 = 0;  // no room for a second piece: only the first is handed out
            *pp1 = m_ring.get() + dwOffset;
            *pn1 = n1;
            if (pp2 != nullptr)
                *pp2 = n2 != 0 ? m_ring.get() : nullptr;
            if (pn2 != nullptr)
                *pn2 = n2;
            // A second Lock is noted as a fault but still succeeds, and its pieces replace the
            // remembered ones.
            if (m_locked)
                Fault(guard, "Lock while a region is still locked");
            m_locked = true;
            // Remembered because Unlock accepts only exactly these two pointers and sizes.
            m_p1 = m_ring.get() + dwOffset;
            m_n1 = n1;
            m_p2 = n2 != 0 ? m_ring.get() : nullptr;
            m_n2 = n2;
        }
        Log(Op::Lock, on, Args{dwOffset, dwBytes, dwFlags, n1, n2}, hr, m_refs);
        return hr;
    }

    HRESULT Unlock(On on, LPVOID p1, DWORD n1, LPVOID p2, DWORD n2)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::Unlock, on))
            return DSERR_INVALIDCALL;
        HRESULT hr = DS_OK;
        if (!Scripted(guard, Op::Unlock, on, hr)) {
            // All four values have to match the last Lock, with null and 0 for a second piece that
            // does not exist. After a mismatch or a scripted failure the region stays locked.
            if (!m_locked || p1 != m_p1 || n1 != m_n1 || p2 != m_p2 || n2 != m_n2) {
                Fault(guard, "Unlock with pieces Lock did not hand out");
                hr = DSERR_INVALIDPARAM;
            } else {
                m_locked = false;
            }
        }
        Log(Op::Unlock, on, Args{RingOffset(p1), n1, RingOffset(p2), n2}, hr, m_refs);
        return hr;
    }

    // Only notes that the buffer plays and whether it loops; no sound is made and the cursor stays
    // put. The priority is logged and otherwise ignored.
    HRESULT Play(On on, DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::Play, on))
            return DSERR_INVALIDCALL;
        HRESULT hr = DS_OK;
        if (!Scripted(guard, Op::Play, on, hr)) {
            if (dwReserved1 != 0) {
                hr = DSERR_INVALIDPARAM;
            } else {
                m_playing = true;
                m_looping = (dwFlags & DSBPLAY_LOOPING) != 0;
            }
        }
        Log(Op::Play, on, Args{dwReserved1, dwPriority, dwFlags}, hr, m_refs);
        return hr;
    }

    // Clears the playing flag alone; the looping flag and the cursor keep their values.
    HRESULT Stop(On on)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::Stop, on))
            return DSERR_INVALIDCALL;
        HRESULT hr = DS_OK;
        if (!Scripted(guard, Op::Stop, on, hr))
            m_playing = false;
        Log(Op::Stop, on, Args{}, hr, m_refs);
        return hr;
    }

    HRESULT SetVolume(On on, LONG lVolume)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::SetVolume, on))
            return DSERR_INVALIDCALL;
        HRESULT hr = DS_OK;
        if (!Scripted(guard, Op::SetVolume, on, hr)) {
            // The capability is checked before the range, so a buffer created without volume
            // control gives DSERR_CONTROLUNAVAIL even for a volume that is out of range.
            if ((m_flags & DSBCAPS_CTRLVOLUME) == 0)
                hr = DSERR_CONTROLUNAVAIL;
            else if (lVolume < DSBVOLUME_MIN || lVolume > DSBVOLUME_MAX)
                hr = DSERR_INVALIDPARAM;
            else
                m_volume = lVolume;
        }
        Log(Op::SetVolume, on, Args{lVolume}, hr, m_refs);
        return hr;
    }

    HRESULT Restore(On on)
    {
        Guard guard(S().mutex);
        if (Dead(guard, Op::Restore, on))
            return DSERR_INVALIDCALL;
        HRESULT hr = DS_OK;
        // The return value is not needed: a rule has already put its result in hr, and there is
        // nothing else to do. Restoring does not end a failure scripted for Lock, which lasts
        // until its own count runs out.
        Scripted(guard, Op::Restore, on, hr);
        Log(Op::Restore, on, Args{}, hr, m_refs);
        return hr;
    }

    BufferView<IDirectSoundBuffer> m_base;
    BufferView<IDirectSoundBuffer8> m_buffer8;
    const DWORD m_size;
    const std::unique_ptr<BYTE[]> m_ring;
    const DWORD m_flags;
    DSBUFFERDESC m_desc;
    WAVEFORMATEX m_format;
    ULONG m_refs = 1;
    bool m_released = false;
    bool m_playing = false;
    bool m_looping = false;
    LONG m_volume = 0;
    // Moves only through SetPlayCursor, so a test decides exactly how far playback has come.
    DWORD m_cursor = 0;
    bool m_locked = false;
    void* m_p1 = nullptr;
    DWORD m_n1 = 0;
    void* m_p2 = nullptr;
    DWORD m_n2 = 0;
};

// The forwarding methods are defined after ScriptedBuffer because they need its complete type.
template <class I>
HRESULT BufferView<I>::QueryInterface(REFIID riid, void** ppv) { return m_core.QueryInterface(m_on, riid, ppv); }
template <class I>
ULONG BufferView<I>::AddRef() { return m_core.AddRef(m_on); }
template <class I>
ULONG BufferView<I>::Release() { return m_core.Release(m_on); }
template <class I>
HRESULT BufferView<I>::GetCurrentPosition(DWORD* pPlay, DWORD* pWrite)
{
    return m_core.GetCurrentPosition(m_on, pPlay, pWrite);
}
template <class I>
HRESULT BufferView<I>::Lock(DWORD dwOffset, DWORD dwBytes, LPVOID* pp1, DWORD* pn1, LPVOID* pp2, DWORD* pn2,
                            DWORD dwFlags)
{
    return m_core.Lock(m_on, dwOffset, dwBytes, pp1, pn1, pp2, pn2, dwFlags);
}
template <class I>
HRESULT BufferView<I>::Unlock(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) { return m_core.Unlock(m_on, p1, n1, p2, n2); }
template <class I>
HRESULT BufferView<I>::Play(DWORD dwReserved1, DWORD dwPriority, DWORD dwFlags)
{
    return m_core.Play(m_on, dwReserved1, dwPriority, dwFlags);
}
template <class I>
HRESULT BufferView<I>::Stop() { return m_core.Stop(m_on); }
template <class I>
HRESULT BufferView<I>::SetVolume(LONG lVolume) { return m_core.SetVolume(m_on, lVolume); }
template <class I>
HRESULT BufferView<I>::Restore() { return m_core.Restore(m_on); }

// The device.

HRESULT ScriptedDevice::QueryInterface(REFIID riid, void** ppv)
{
    Guard guard(S().mutex);
    HRESULT hr = DS_OK;
    // A device answers only to IUnknown here; other identifiers get E_NOINTERFACE and leave the
    // count alone.
    if (ppv == nullptr) {
        hr = E_POINTER;
    } else if (Scripted(guard, Op::QueryInterface, On::Device, hr)) {
        *ppv = nullptr;
    } else if (riid == IID_IUnknown) {
        *ppv = static_cast<IDirectSound8*>(this);
        ++m_refs;
    } else {
        *ppv = nullptr;
        hr = E_NOINTERFACE;
    }
    Log(Op::QueryInterface, On::Device, Args{riid == IID_IUnknown ? 1 : 0}, hr, m_refs);
    return hr;
}

ULONG ScriptedDevice::AddRef()
{
    Guard guard(S().mutex);
    ++S().counts[Index(Op::AddRef)];
    if (m_released) {
        Fault(guard, "AddRef on a released device");
        return 0;
    }
    ++m_refs;
    Log(Op::AddRef, On::Device, Args{}, DS_OK, m_refs);
    return m_refs;
}

ULONG ScriptedDevice::Release()
{
    Guard guard(S().mutex);
    ++S().counts[Index(Op::Release)];
    S().changed.notify_all();
    if (m_released) {
        Fault(guard, "Release on a released device");
        Log(Op::Release, On::Device, Args{}, DSERR_INVALIDCALL, 0);
        return 0;
    }
    if (--m_refs == 0)
        m_released = true;
    Log(Op::Release, On::Device, Args{}, DS_OK, m_refs);
    return m_refs;
}

HRESULT ScriptedDevice::SetCooperativeLevel(HWND hwnd, DWORD dwLevel)
{
    Guard guard(S().mutex);
    HRESULT hr = DS_OK;
    if (m_released) {
        Fault(guard, "SetCooperativeLevel on a released device");
        hr = DSERR_INVALIDCALL;
    } else if (!Scripted(guard, Op::SetCooperativeLevel, On::Device, hr)) {
        // Accepts a window together with a level from 1 to 3, and stores both only on success.
        if (hwnd == nullptr || dwLevel == 0 || dwLevel > 3) {
            hr = DSERR_INVALIDPARAM;
        } else {
            m_window = hwnd;
            m_level = dwLevel;
        }
    }
    Log(Op::SetCooperativeLevel, On::Device, Args{static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(hwnd)), dwLevel},
        hr, m_refs);
    return hr;
}

// Beyond the permitted ranges, the derived fields have to agree: 2 channels of 16 bits need a
// block of 4 bytes, and at 44100 frames a second 176400 bytes a second.
bool FormatHonoured(const WAVEFORMATEX& f)
{
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nSamplesPerSec >= 100 &&
           f.nSamplesPerSec <= 200000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

HRESULT ScriptedDevice::CreateSoundBuffer(LPCDSBUFFERDESC pDesc, IDirectSoundBuffer** ppBuffer, IUnknown* pOuter)
{
    Guard guard(S().mutex);
    HRESULT hr = DS_OK;
    // Gathered before the checks, with 0 in place of fields behind a null descriptor, so a refused
    // call can be logged too.
    const Args args{pDesc != nullptr ? pDesc->dwFlags : 0, pDesc != nullptr ? pDesc->dwBufferBytes : 0, Flag(pOuter)};
    // The first matching branch decides the result, so a scripted failure wins over a bad
    // descriptor, and a bad descriptor over a bad format. Without DSBCAPS_CTRL3D the 3D algorithm
    // has to be GUID_NULL.
    if (m_released) {
        Fault(guard, "CreateSoundBuffer on a released device");
        hr = DSERR_INVALIDCALL;
    } else if (ppBuffer == nullptr) {
        hr = DSERR_INVALIDPARAM;
    } else if (Scripted(guard, Op::CreateSoundBuffer, On::Device, hr)) {
        *ppBuffer = nullptr;
    } else if (pOuter != nullptr) {
        *ppBuffer = nullptr;
        hr = DSERR_NOAGGREGATION;
    } else if (pDesc == nullptr || pDesc->dwSize != sizeof(DSBUFFERDESC) ||
               (pDesc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0 || pDesc->dwBufferBytes < DSBSIZE_MIN ||
               pDesc->dwBufferBytes > DSBSIZE_MAX || pDesc->lpwfxFormat == nullptr ||
               ((pDesc->dwFlags & DSBCAPS_CTRL3D) == 0 && !(pDesc->guid3DAlgorithm == GUID_NULL))) {
        *ppBuffer = nullptr;
        hr = DSERR_INVALIDPARAM;
    } else if (!FormatHonoured(*pDesc->lpwfxFormat)) {
        *ppBuffer = nullptr;
        hr = DSERR_BADFORMAT;
    } else {
        // The new buffer becomes the one that Newest finds. The caller receives the base interface
        // with one reference and gets the other through QueryInterface.
        S().buffers.push_back(std::make_unique<ScriptedBuffer>(*pDesc));
        *ppBuffer = &S().buffers.back()->m_base;
    }
    Log(Op::CreateSoundBuffer, On::Device, args, hr, m_refs);
    return hr;
}

// The buffer created last, even if it has been released since, or null when there is none. The
// caller holds the mutex.
ScriptedBuffer* Newest()
{
    return S().buffers.empty() ? nullptr : S().buffers.back().get();
}

}  // namespace

std::string_view Name(Op op)
{
    // The order has to follow Op, because the value of the operation is the index.
    static constexpr std::array<std::string_view, kOpCount> names{
        "DirectSoundCreate8", "SetCooperativeLevel", "CreateSoundBuffer", "QueryInterface", "AddRef",
        "Release",            "GetCurrentPosition",  "Lock",              "Unlock",         "Play",
        "Stop",               "SetVolume",           "Restore"};
    return names[static_cast<std::size_t>(op)];
}

std::string_view Name(On on)
{
    switch (on) {
    case On::Service: return "Service";
    case On::Device: return "Device";
    case On::Buffer: return "Buffer";
    case On::Buffer8: return "Buffer8";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// Writes one entry as text that tests compare literally, such as "Play@Buffer8(0,0,1)=0 refs 2".
// The result appears as a decimal number, and unused arguments are left out.
std::string Describe(const Call& call)
{
    // How many of args each operation uses, in the order of Op.
    static constexpr std::array<int, kOpCount> arity{2, 2, 3, 1, 0, 0, 2, 5, 4, 3, 0, 1, 0};
    std::ostringstream out;
    out << Name(call.op) << '@' << Name(call.on) << '(';
    for (int i = 0; i < arity[static_cast<std::size_t>(call.op)]; ++i)
        out << (i ? "," : "") << call.args[static_cast<std::size_t>(i)];
    out << ")=" << call.result << " refs " << call.refs << (call.threw ? " threw" : "");
    return out.str();
}

void Reset()
{
    State& s = S();
    // Receive the old objects, which are then destroyed at the end of the function, after the
    // mutex has been given up.
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    std::vector<std::unique_ptr<ScriptedBuffer>> buffers;
    {
        Guard guard(s.mutex);
        // A latch with a call waiting in it is opened, not cleared, since the call waits for open
        // and would otherwise never return; it resets the flags itself when it wakes.
        for (Latch& latch : s.latches)
            if (latch.held)
                latch.open = true;
            else
                latch = Latch{};
        s.rules = {};
        s.counts = {};
        s.journalling = true;
        s.journal.clear();
        s.faults.clear();
        devices.swap(s.devices);
        buffers.swap(s.buffers);
        s.changed.notify_all();
    }
}

// Replaces any earlier rule for the operation, a throwing one included. With times at 3 the next
// three calls fail and the fourth works normally.
void Fail(Op op, HRESULT hr, int times)
{
    Guard guard(S().mutex);
    S().rules[Index(op)] = Rule{hr, times, false};
}

// The chosen calls throw std::bad_alloc; E_OUTOFMEMORY is only what the journal shows for them.
void Throw(Op op, int times)
{
    Guard guard(S().mutex);
    S().rules[Index(op)] = Rule{E_OUTOFMEMORY, times, true};
}

// Removes the rule alone; the latch, the count and the journal of the operation stay.
void Clear(Op op)
{
    Guard guard(S().mutex);
    S().rules[Index(op)] = Rule{};
}

// Has to come before the call it is meant to catch. Calls already made do not count towards skip.
void Hold(Op op, int skip)
{
    Guard guard(S().mutex);
    Latch& latch = S().latches[Index(op)];
    latch.armed = true;
    latch.skip = skip;
    latch.open = false;
}

// Returns false if no call arrives in the latch within the timeout, so a test can fail instead of
// hanging.
bool AwaitHeld(Op op, int timeoutMs)
{
    Guard guard(S().mutex);
    Latch& latch = S().latches[Index(op)];
    return S().changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return latch.held; });
}

// Also disarms a latch that no call has reached yet, so later calls pass straight through.
void LetGo(Op op)
{
    Guard guard(S().mutex);
    Latch& latch = S().latches[Index(op)];
    latch.armed = false;
    if (latch.held)
        latch.open = true;
    S().changed.notify_all();
}

bool AwaitCalls(Op op, int count, int timeoutMs)
{
    Guard guard(S().mutex);
    // Counts run from the last Reset or ClearJournal. A counted call keeps the mutex until it
    // returns, unless it waits in a latch, so by the time this wakes the call has normally
    // finished.
    return S().changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [&] { return S().counts[Index(op)] >= count; });
}

void SetPlayCursor(DWORD pos)
{
    Guard guard(S().mutex);
    if (ScriptedBuffer* b = Newest())
        b->m_cursor = pos % b->m_size;
}

std::vector<Call> Journal()
{
    Guard guard(S().mutex);
    return S().journal;
}

// Rules, latches and faults are kept, so a fault from before the clearing still shows up at the
// end of a test.
void ClearJournal()
{
    Guard guard(S().mutex);
    S().journal.clear();
    S().counts = {};
}

void SetJournalling(bool on)
{
    Guard guard(S().mutex);
    S().journalling = on;
}

int Count(Op op)
{
    Guard guard(S().mutex);
    return S().counts[Index(op)];
}

std::vector<std::string> Faults()
{
    Guard guard(S().mutex);
    return S().faults;
}

DeviceState Device()
{
    Guard guard(S().mutex);
    if (S().devices.empty())
        return DeviceState{false, 0, false, nullptr, 0};
    const ScriptedDevice& d = *S().devices.back();
    return DeviceState{true, d.m_refs, d.m_released, d.m_window, d.m_level};
}

BufferState Buffer()
{
    Guard guard(S().mutex);
    const ScriptedBuffer* b = Newest();
    if (b == nullptr)
        return BufferState{};
    // The descriptor's format pointer is null here and the format is a separate field. The two
    // interface pointers carry no reference of their own, so the receiver must not release them.
    return BufferState{true,        b->m_refs,   b->m_released, b->m_playing,
                       b->m_looping, b->m_volume, b->m_cursor,   b->m_desc,
                       b->m_format,  const_cast<BufferView<IDirectSoundBuffer>*>(&b->m_base),
                       const_cast<BufferView<IDirectSoundBuffer8>*>(&b->m_buffer8)};
}

std::vector<BYTE> Ring()
{
    Guard guard(S().mutex);
    const ScriptedBuffer* b = Newest();
    if (b == nullptr)
        return {};
    return std::vector<BYTE>(b->m_ring.get(), b->m_ring.get() + b->m_size);
}

// The live storage, not a copy as Ring gives: reads and writes through it are not covered by the
// mutex, and it is valid only until Reset.
BYTE* RingMemory()
{
    Guard guard(S().mutex);
    ScriptedBuffer* b = Newest();
    return b != nullptr ? b->m_ring.get() : nullptr;
}

// Released devices are still in the list, so they are skipped rather than expected to be gone.
int LiveDevices()
{
    Guard guard(S().mutex);
    int n = 0;
    for (const auto& d : S().devices)
        n += d->m_released ? 0 : 1;
    return n;
}

int LiveBuffers()
{
    Guard guard(S().mutex);
    int n = 0;
    for (const auto& b : S().buffers)
        n += b->m_released ? 0 : 1;
    return n;
}

}  // namespace scripted

using namespace scripted;

// Has the name and signature of the DirectSound entry point, so code that links with this fake
// gets it without any change.
HRESULT DirectSoundCreate8(LPCGUID lpcGuidDevice, IDirectSound8** ppDS8, IUnknown* pUnkOuter)
{
    Guard guard(S().mutex);
    HRESULT hr = DS_OK;
    // Stays 0 for a call that creates nothing; a new device is logged with its first reference.
    ULONG refs = 0;
    if (ppDS8 == nullptr) {
        hr = DSERR_INVALIDPARAM;
    } else if (Scripted(guard, Op::DirectSoundCreate8, On::Service, hr)) {
        *ppDS8 = nullptr;
    } else if (pUnkOuter != nullptr) {
        *ppDS8 = nullptr;
        hr = DSERR_NOAGGREGATION;
    } else if (lpcGuidDevice != nullptr && !(*lpcGuidDevice == GUID_NULL)) {
        *ppDS8 = nullptr;
        hr = DSERR_NODRIVER;  // only the default device exists
    } else {
        S().devices.push_back(std::make_unique<ScriptedDevice>());
        *ppDS8 = S().devices.back().get();
        refs = 1;
    }
    Log(Op::DirectSoundCreate8, On::Service, Args{Flag(lpcGuidDevice), Flag(pUnkOuter)}, hr, refs);
    return hr;
}
