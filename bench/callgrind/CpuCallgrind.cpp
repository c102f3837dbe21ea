// Host instructions per emulated 68000 instruction on the benchmarks'
// replay-like loop. The count of emulated instructions comes from a first
// run stepped one instruction at a time (not measured); the measured run
// then executes the same instructions through run() with the same budget.
// The case's argument is the budget in clock cycles; it prints the count
// of emulated instructions on standard output for bench.sh to divide by.
#include <stdio.h>
#include <stdlib.h>

#include <memory>

#include "CallgrindCase.h"
#include "CpuReplayLoop.h"

namespace {

void runCpuReplayLoop(yms32 budget) {
    auto ram = std::make_unique<cpubench::FlatRam>();
    M68000 cpu;
    cpubench::startReplayLoop(*ram, cpu);
    ymu64 instructions = 0;
    const ymu64 start = cpu.cycles;
    while (cpu.cycles - start < ymu64(budget)) {
        cpu.step(*ram);
        instructions++;
    }
    cpubench::startReplayLoop(*ram, cpu);
    beginMeasure();
    ymu32 used = cpu.run(*ram, ymu32(budget));
    endMeasure();
    if (!cpubench::replayLoopRanClean(cpu)) {
        fprintf(stderr, "cpu-replay-loop: the loop took an exception\n");
        exit(1);
    }
    printf("%llu instructions in %u cycles\n", (unsigned long long)instructions, used);
}

const CallgrindCase cpuReplayLoop("cpu-replay-loop", runCpuReplayLoop);

}  // namespace
