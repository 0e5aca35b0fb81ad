// The oscillator per sample beside its floor (one double sin and one store per sample),
// and one pump pass of 882 bytes (10 ms of sound) over the scripted buffer.
#include "engine/SineOscillator.h"
#include "engine/TonePlayer.h"
#include "tests/fakes/scripted_sound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Seconds per sample, shown beside the time per call.
void CountSamples(benchmark::State& state, std::int64_t samples)
{
    state.SetItemsProcessed(state.iterations() * samples);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(samples),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_GenerateSine(benchmark::State& state)
{
    const auto samples = state.range(0);
    std::vector<std::int16_t> area(static_cast<std::size_t>(samples));
    g_fSinePhase = 0.0f;
    for (auto _ : state) {
        GenerateSine(area.data(), static_cast<DWORD>(samples * 2), 1000.0f);
        benchmark::DoNotOptimize(area.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state, samples);
}
BENCHMARK(BM_GenerateSine)->Arg(441)->Arg(44100);

// The floor: what any sine oscillator pays per sample.
void BM_SinFloor(benchmark::State& state)
{
    const auto samples = state.range(0);
    std::vector<double> area(static_cast<std::size_t>(samples));
    double phase = 0.0;
    const double increment = 0.14247585833072662;
    for (auto _ : state) {
        for (std::int64_t i = 0; i < samples; ++i) {
            area[static_cast<std::size_t>(i)] = std::sin(phase);
            phase += increment;
        }
        if (phase > 1000.0)
            phase = 0.0;
        benchmark::DoNotOptimize(area.data());
        benchmark::ClobberMemory();
    }
    CountSamples(state, samples);
}
BENCHMARK(BM_SinFloor)->Arg(441)->Arg(44100);

// One pass as the pump makes it every 10 ms: the cursor has moved 882 bytes.
void BM_PumpPass(benchmark::State& state)
{
    scripted::Reset();
    IDirectSound8* pDevice = nullptr;
    DirectSoundCreate8(nullptr, &pDevice, nullptr);
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), 0x408A, TONE_RING_BYTES, 0, &wfx, GUID_NULL};
    IDirectSoundBuffer* pBase = nullptr;
    pDevice->CreateSoundBuffer(&desc, &pBase, nullptr);
    void* p = nullptr;
    pBase->QueryInterface(IID_IDirectSoundBuffer8, &p);
    IDirectSoundBuffer8* pBuffer8 = static_cast<IDirectSoundBuffer8*>(p);
    scripted::SetJournalling(false);

    CTonePlayer player(&pBuffer8, 1000.0f);
    player.m_pfnFill = GenerateSine;
    DWORD dwCursor = 0;
    for (auto _ : state) {
        dwCursor = (dwCursor + 882) % TONE_RING_BYTES;
        scripted::SetPlayCursor(dwCursor);
        benchmark::DoNotOptimize(player.Pump());
    }
    state.SetBytesProcessed(state.iterations() * 882);

    pBuffer8->Release();
    pBase->Release();
    pDevice->Release();
}
BENCHMARK(BM_PumpPass);

}  // namespace

BENCHMARK_MAIN();
