// Speed of the STE's output stage on its full path: a 50,066 Hz stereo DMA
// level log (a change every 160 cycles, about every sample) with the LMC1992
// off its TOS state (tone shelves and a volume), mixed with a YM block.
// A tune that never touches the STE's sound skips the stage (no case here).
#include <benchmark/benchmark.h>

#include <vector>

#include "SndhTime.h"
#include "SteOutputStage.h"

namespace {

const yms32 BLOCK_SAMPLES = 4096;
// 8,021,247 / 50,066: the cycles between the DMA's samples at its top rate.
const ymu64 DMA_PERIOD_CYCLES = 160;

void SteStageStereo(benchmark::State& state) {
    SteOutputStage stage;
    SteSoundLog log;
    log.commands = {{0, LmcFunction::Bass, 10}, {0, LmcFunction::Treble, 3}, {0, LmcFunction::Master, 35}};
    stage.take(log);
    std::vector<ymsample> ym(BLOCK_SAMPLES);
    for (yms32 i = 0; i < BLOCK_SAMPLES; ++i) ym[size_t(i)] = ymsample((i * 37) % 8000 - 4000);
    std::vector<ymsample> stereo(2 * BLOCK_SAMPLES);
    ymu64 first = 1;
    for (auto _ : state) {
        state.PauseTiming();
        log.commands.clear();
        log.levels.clear();
        const ymu64 end = sampleStartCycle(first + BLOCK_SAMPLES);
        for (ymu64 cycle = sampleStartCycle(first); cycle < end; cycle += DMA_PERIOD_CYCLES) {
            log.levels.push_back({cycle, yms8(cycle % 200 - 100), yms8(100 - cycle % 200)});
        }
        stage.take(log);
        state.ResumeTiming();
        stage.render(ym.data(), first, BLOCK_SAMPLES, stereo.data());
        first += BLOCK_SAMPLES;
        benchmark::DoNotOptimize(stereo.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_sample"] = benchmark::Counter(double(state.iterations()) * BLOCK_SAMPLES,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(SteStageStereo);
