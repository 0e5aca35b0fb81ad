// One pump pass through the sound service itself: the writer's GetCurrentPosition, Lock
// of 10 ms (882 bytes), the oscillator's fill and Unlock, on a playing buffer of SDL's
// dummy output (no server, no card, its real callback thread).
//
//   BM_ContinuingPasses        two passes, each beginning where the last one ended, as
//                              the pump's do
//   BM_PassThenNewWritersPass  one such pass, then one at offset 0, as a new player's
//                              first pass begins, away from where the last one ended
//
// The difference of the two is what a new player's first region costs beyond a pass.
#include "engine/SineOscillator.h"
#include "platform/sound/outputs.h"
#include "platform/sound/sound_service.h"
#include "tests/sound/program_buffer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr DWORD kPass = 882;

// A looping buffer as the program makes it, playing on SDL's dummy output.
class PlayingBuffer {
public:
    PlayingBuffer()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::sound::set_output_choice("sdl");
        if (DirectSoundCreate8(nullptr, &m_device, nullptr) != DS_OK)
            return;
        m_device->SetCooperativeLevel(humbird::test::some_window(), DSSCL_NORMAL);
        humbird::test::BufferRequest request;
        if (m_device->CreateSoundBuffer(&request.desc, &m_buffer, nullptr) != DS_OK)
            return;
        m_buffer->SetVolume(-2000);
        m_buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
    ~PlayingBuffer()
    {
        if (m_buffer) {
            m_buffer->Stop();
            m_buffer->Release();
        }
        if (m_device)
            m_device->Release();
    }
    PlayingBuffer(const PlayingBuffer&) = delete;
    PlayingBuffer& operator=(const PlayingBuffer&) = delete;

    IDirectSoundBuffer* get() const { return m_buffer; }

private:
    IDirectSound8* m_device = nullptr;
    IDirectSoundBuffer* m_buffer = nullptr;
};

// One pass of kPass bytes from `offset`, as the pump makes it; false when refused.
bool Pass(IDirectSoundBuffer* buffer, DWORD offset)
{
    DWORD play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    benchmark::DoNotOptimize(play);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    if (buffer->Lock(offset, kPass, &p1, &n1, &p2, &n2, 0) != DS_OK)
        return false;
    GenerateSine(static_cast<std::int16_t*>(p1), n1, 1000.0f);
    if (p2)
        GenerateSine(static_cast<std::int16_t*>(p2), n2, 1000.0f);
    return buffer->Unlock(p1, n1, p2, n2) == DS_OK;
}

// Two passes an iteration, the same work either way: the second continues the first
// (`seam` false) or is a new writer's, at offset 0 (`seam` true; the first then
// continues the last iteration's second, which ended at kPass).
void TwoPasses(benchmark::State& state, bool seam)
{
    PlayingBuffer buffer;
    if (!buffer.get()) {
        state.SkipWithError("no buffer on SDL's dummy output");
        return;
    }
    DWORD write = seam ? kPass : 0;
    for (auto _ : state) {
        if (!Pass(buffer.get(), write) || !Pass(buffer.get(), seam ? 0 : write + kPass)) {
            state.SkipWithError("Lock or Unlock refused");
            break;
        }
        if (!seam)
            write = (write + 2 * kPass) % humbird::test::kRingBytes;
    }
    state.SetBytesProcessed(state.iterations() * 2 * kPass);
}

void BM_ContinuingPasses(benchmark::State& state) { TwoPasses(state, false); }
BENCHMARK(BM_ContinuingPasses);

void BM_PassThenNewWritersPass(benchmark::State& state) { TwoPasses(state, true); }
BENCHMARK(BM_PassThenNewWritersPass);

}  // namespace

BENCHMARK_MAIN();
