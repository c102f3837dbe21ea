// Speed of the 68000 core on a replay-like loop: emulated clock cycles per
// host second (the "emulated_Hz" counter) and the multiple of a real PAL
// ST's 8,021,247 Hz processor ("realtime_multiple").
#include <benchmark/benchmark.h>

#include <memory>

#include "CpuReplayLoop.h"

namespace {

const ymu32 ST_CPU_CLOCK = 8021247;

void cpuReplayLoop(benchmark::State& state) {
    auto ram = std::make_unique<cpubench::FlatRam>();
    M68000 cpu;
    cpubench::startReplayLoop(*ram, cpu);
    const ymu32 budget = ymu32(state.range(0));
    ymu64 emulated = 0;
    for (auto _ : state) {
        emulated += cpu.run(*ram, budget);
        benchmark::DoNotOptimize(cpu.d[4]);
    }
    if (!cpubench::replayLoopRanClean(cpu)) state.SkipWithError("the replay loop took an exception");
    state.counters["emulated_Hz"] = benchmark::Counter(double(emulated), benchmark::Counter::kIsRate);
    state.counters["realtime_multiple"] =
        benchmark::Counter(double(emulated) / ST_CPU_CLOCK, benchmark::Counter::kIsRate);
}

}  // namespace

// A budget of 160,256 cycles is one PAL frame of the ST.
BENCHMARK(cpuReplayLoop)->Arg(160256);
