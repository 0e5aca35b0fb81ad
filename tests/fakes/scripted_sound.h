// A sound service kept in memory, for tests. It implements every call of
// platform/sound/sound_service.h (and defines the interface identifiers), so a test
// binary links it instead of the real backend. Nothing plays: the play cursor moves
// only when the test moves it.
//
// What the test can do, through the functions below:
//   - script any operation to fail with a given result, or to throw std::bad_alloc,
//     for its next N calls or for good;
//   - hold a call of an operation at its start (a latch) until it lets it go;
//   - set the play cursor, read the ring's bytes, the volume and the playing state;
//   - read the journal: every call in order, with its interface, arguments, result,
//     the object's reference count after it and the calling thread;
//   - read the faults: breaches of the contract the service saw (a call on a released
//     object, an Unlock that does not match the Lock, and so on).
//
// Threads: every function here and every service call may come from any thread at any
// time; one mutex guards the whole state. A held call waits without holding it.
// Ring bytes are written by the caller through Lock's pieces without that mutex:
// read them (Ring) only while no pass can be writing (its thread held or ended).
//
// Objects: released objects stay in memory, marked released, until Reset or the end of
// the process, so a late call is journalled as a fault instead of crashing. The
// inspection functions look at the newest device and the newest buffer.
#pragma once

#include "platform/sound/sound_service.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace scripted {

enum class Op {
    DirectSoundCreate8,
    SetCooperativeLevel,
    CreateSoundBuffer,
    QueryInterface,
    AddRef,
    Release,
    GetCurrentPosition,
    Lock,
    Unlock,
    Play,
    Stop,
    SetVolume,
    Restore,
};
inline constexpr int kOpCount = 13;
std::string_view Name(Op op);

// The interface a call came through.
enum class On { Service, Device, Buffer, Buffer8 };
std::string_view Name(On on);

// One journalled call. args, by operation (unused ones are 0):
//   DirectSoundCreate8   device guid given (0/1), outer given (0/1)
//   SetCooperativeLevel  window (as a number), level
//   CreateSoundBuffer    dwFlags, dwBufferBytes, outer given (0/1)
//   QueryInterface       1 IID_IUnknown, 2 IID_IDirectSoundBuffer, 3 IID_IDirectSoundBuffer8, 0 other
//   GetCurrentPosition   play cursor given, write cursor given
//   Lock                 offset, bytes, flags, first piece's size, second piece's size
//   Unlock               first piece's ring offset (-1 if null or foreign), its size,
//                        second piece's ring offset (-1 ditto), its size
//   Play                 reserved, priority, flags
//   SetVolume            volume
//   AddRef, Release, Stop, Restore: none
struct Call {
    Op op;
    On on;
    std::array<std::int64_t, 5> args;
    HRESULT result;  // the call's result; DS_OK for AddRef and Release
    ULONG refs;      // the object's reference count after the call (0 for the service)
    bool threw;      // the call threw std::bad_alloc instead of running
    std::thread::id thread;
    // Unique to the calling thread for the process's life; unlike the id, never reused
    // by a thread started after that one ended.
    std::uint64_t threadSerial;
};
// E.g. "Lock@Buffer8(80000,9200,0,8200,1000)=0 refs 2": the arguments the operation
// uses, its result, the count after it.
std::string Describe(const Call& call);

// Forgets everything: script, latches (a held call is let go), journal, faults, and
// frees the objects of earlier tests. Call it before a test, once no thread uses them.
void Reset();

// The next `times` calls of op (times = kForGood: every call until Clear) do nothing and
// return hr, out pointers set to null and sizes to 0. AddRef and Release cannot fail.
inline constexpr int kForGood = -1;
void Fail(Op op, HRESULT hr, int times = 1);
// The next `times` calls of op throw std::bad_alloc, journalled with threw set.
void Throw(Op op, int times = 1);
// Ends the failures and throws scripted for op.
void Clear(Op op);

// Latch: the call of op after `skip` further calls waits at its start until LetGo(op).
void Hold(Op op, int skip = 0);
// True once a call of op is waiting in the latch; false when the time ran out.
bool AwaitHeld(Op op, int timeoutMs = 10000);
// Lets the waiting call go on (or disarms a latch no call has reached yet).
void LetGo(Op op);

// Waits until op has been called `count` times since the last Reset or ClearJournal
// (counted even when journalling is off); false when the time ran out.
bool AwaitCalls(Op op, int count, int timeoutMs = 10000);

// Lock follows the piece rules of sound_service.h; flags other than 0 are refused
// (DSERR_INVALIDPARAM), and a region that wraps with no second out pointer hands out
// the first piece only. GetCurrentPosition reports the write cursor equal to the play
// cursor. Unlock must give back the pieces of the last Lock (else a fault).

// The newest buffer's play cursor (taken modulo the ring's size).
void SetPlayCursor(DWORD pos);

std::vector<Call> Journal();
void ClearJournal();
// Off: calls are counted but not journalled (for benchmarks).
void SetJournalling(bool on);
int Count(Op op);  // calls of op since the last Reset or ClearJournal
std::vector<std::string> Faults();

struct DeviceState {
    bool exists;  // a device has been created since Reset
    ULONG refs;
    bool released;
    HWND window;  // as given to SetCooperativeLevel
    DWORD level;
};
DeviceState Device();

struct BufferState {
    bool exists;  // a buffer has been created since Reset
    ULONG refs;   // one count for both interfaces
    bool released;
    bool playing;
    bool looping;
    LONG volume;
    DWORD playCursor;
    DSBUFFERDESC description;  // as given, with lpwfxFormat set to null
    WAVEFORMATEX format;       // copy of *description.lpwfxFormat
    IDirectSoundBuffer* base;  // the two views handed out (QueryInterface gives the same ones)
    IDirectSoundBuffer8* buffer8;
};
BufferState Buffer();

// The newest buffer's ring: a copy, and its memory itself (null when there is none).
std::vector<BYTE> Ring();
BYTE* RingMemory();

// Objects not yet released.
int LiveDevices();
int LiveBuffers();

}  // namespace scripted
