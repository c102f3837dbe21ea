// Speed of the Z80 core on a replay-like loop: emulated T-states per host
// second (the "emulated_Hz" counter) and the multiple of a 48K Spectrum's
// 3.5 MHz Z80 ("realtime_multiple").
#include <benchmark/benchmark.h>

#include <memory>

#include "Z80ReplayLoop.h"

namespace {

// The 48K Spectrum's CPU clock, 3,500,000 Hz (AY.md, the machines).
const ymu32 SPECTRUM_CPU_CLOCK = 3500000;

void z80ReplayLoop(benchmark::State& state) {
  auto ram = std::make_unique<z80bench::FlatRam>();
  Z80 cpu;
  z80bench::startReplayLoop(*ram, cpu);
  const ymu32 budget = ymu32(state.range(0));
  ymu64 emulated = 0;
  for (auto _ : state) {
    emulated += cpu.run(*ram, budget);
    benchmark::DoNotOptimize(ram->lastOut);
  }
  if (!z80bench::replayLoopRanClean(cpu)) state.SkipWithError("the replay loop left its code");
  state.counters["emulated_Hz"] = benchmark::Counter(double(emulated), benchmark::Counter::kIsRate);
  state.counters["realtime_multiple"] =
      benchmark::Counter(double(emulated) / SPECTRUM_CPU_CLOCK, benchmark::Counter::kIsRate);
}

}  // namespace

// A budget of 69,888 T-states is one frame of the 48K Spectrum.
BENCHMARK(z80ReplayLoop)->Arg(69888);
