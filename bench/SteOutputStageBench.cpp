// Speed of the STE's output stage over a 50,066 Hz DMA level log (a change
// every 160 cycles, about every sample) mixed with a YM block:
//   SteStageStereo  the full path: the LMC1992 off its TOS state (tone
//                   shelves and a volume), stereo output;
//   SteStageFlat    TOS's state (flat shelves, 0 dB), mono output as the
//                   engine renders by default; argument 0: left and right
//                   levels apart, 1: the same level on both (mono DMA).
// A tune that never touches the STE's sound skips the stage (no case here).
#include <benchmark/benchmark.h>

#include <vector>

#include "SndhTime.h"
#include "SteOutputStage.h"

namespace {

const yms32 BLOCK_SAMPLES = 4096;
// 8,021,247 / 50,066: the cycles between the DMA's samples at its top rate.
const ymu64 DMA_PERIOD_CYCLES = 160;

// Renders block after block, the DMA levels of each block handed over untimed.
template <class Render>
void runBlocks(benchmark::State& state, SteOutputStage& stage, bool alike, Render render) {
    SteSoundLog log;
    std::vector<ymsample> ym(BLOCK_SAMPLES);
    for (yms32 i = 0; i < BLOCK_SAMPLES; ++i) ym[size_t(i)] = ymsample((i * 37) % 8000 - 4000);
    std::vector<ymsample> out(2 * BLOCK_SAMPLES);
    ymu64 first = 1;
    for (auto _ : state) {
        state.PauseTiming();
        log.commands.clear();
        log.levels.clear();
        const ymu64 end = sampleStartCycle(first + BLOCK_SAMPLES);
        for (ymu64 cycle = sampleStartCycle(first); cycle < end; cycle += DMA_PERIOD_CYCLES) {
            const yms8 left = yms8(cycle % 200 - 100);
            log.levels.push_back({cycle, left, alike ? left : yms8(100 - cycle % 200)});
        }
        stage.take(log);
        state.ResumeTiming();
        render(ym.data(), first, out.data());
        first += BLOCK_SAMPLES;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] = benchmark::Counter(double(state.iterations()) * BLOCK_SAMPLES,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SteStageStereo(benchmark::State& state) {
    SteOutputStage stage;
    SteSoundLog log;
    log.commands = {{0, LmcFunction::Bass, 10}, {0, LmcFunction::Treble, 3}, {0, LmcFunction::Master, 35}};
    stage.take(log);
    runBlocks(state, stage, false, [&stage](const ymsample* ym, ymu64 first, ymsample* out) {
        stage.render(ym, first, BLOCK_SAMPLES, out);
    });
}

void SteStageFlat(benchmark::State& state) {
    SteOutputStage stage;
    runBlocks(state, stage, state.range(0) != 0, [&stage](const ymsample* ym, ymu64 first, ymsample* out) {
        stage.renderMono(ym, first, BLOCK_SAMPLES, out);
    });
}

}  // namespace

BENCHMARK(SteStageStereo);
BENCHMARK(SteStageFlat)->Arg(0)->Arg(1);
