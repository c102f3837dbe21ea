// Host instructions per emulated Z80 instruction on the benchmarks'
// replay-like loop. The count of emulated instructions comes from a first
// run stepped one instruction at a time (not measured); the measured run
// then executes the same instructions through run() with the same budget.
// The case's argument is the budget in T-states; it prints the count of
// emulated instructions on standard output.
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "CallgrindCase.h"
#include "Z80ReplayLoop.h"

namespace {

void runZ80ReplayLoop(yms32 budget) {
  auto ram = std::make_unique<z80bench::FlatRam>();
  Z80 cpu;
  z80bench::startReplayLoop(*ram, cpu);
  ymu64 instructions = 0;
  while (cpu.tstates < ymu64(budget)) {
    cpu.step(*ram);
    instructions++;
  }
  z80bench::startReplayLoop(*ram, cpu);
  beginMeasure();
  const ymu32 used = cpu.run(*ram, ymu32(budget));
  endMeasure();
  if (!z80bench::replayLoopRanClean(cpu)) {
    fprintf(stderr, "z80-replay-loop: the loop left its code\n");
    exit(1);
  }
  printf("%llu instructions in %u T-states\n", (unsigned long long)instructions, used);
}

const CallgrindCase z80ReplayLoop("z80-replay-loop", runZ80ReplayLoop);

}  // namespace
