#include "AmstradCpc.h"

#include "AyMachineStart.h"
#include "ymConstants.h"

// The CPC's PSG runs at 1 MHz from the same crystal as its 4 MHz Z80 (AY.md 3.2).
static_assert(AMSTRAD_CPC_AY_CLOCK * 4 == AmstradCpc::CPU_CLOCK, "the PSG runs at a quarter of the CPU's clock");

AmstradCpc::AmstradCpc()
    : interruptPeriod(TSTATES_PER_FRAME), nextInterruptTstate(TSTATES_PER_FRAME), interrupts(0) {
  bus.tune = &tune;
}

bool AmstradCpc::start(const AyProgram& program, std::string& error, CpcInterruptRate rate) {
  if (!startAyMachine(program, error, cpu, bus.memory, bus.ay, tune, CPU_CLOCK)) return false;
  bus.ppi.reset();
  interruptPeriod = rate == CpcInterruptRate::GateArray ? GATE_ARRAY_INTERRUPT_TSTATES : TSTATES_PER_FRAME;
  nextInterruptTstate = interruptPeriod;
  interrupts = 0;
  return true;
}

void AmstradCpc::passEvents() {
  // The request stays until accepted (AY.md 3.2); one that finds another still held merges with it.
  bool raised = false;
  while (cpu.tstates >= nextInterruptTstate) {
    nextInterruptTstate += interruptPeriod;
    ++interrupts;
    raised = true;
  }
  if (raised) cpu.requestInterrupt();
}

void AmstradCpc::runUntil(ymu64 target) {
  while (cpu.tstates < target) {
    if (tune.ended()) {
      cpu.tstates = target;
      passEvents();
      break;
    }
    const ymu64 stop = nextInterruptTstate < target ? nextInterruptTstate : target;
    if (cpu.halted && !cpu.pendingPrefix && !cpu.nmiPending && !cpu.interruptAcceptable()) {
      // Nothing wakes the CPU before the event: its 4 T-state M1s at once
      // (each starts on a bus slot, so none waits).
      const ymu64 cycles = (stop - cpu.tstates + Z80Timing::HaltCycle - 1) / Z80Timing::HaltCycle;
      cpu.tstates += cycles * Z80Timing::HaltCycle;
      cpu.refreshCount = ymu8(cpu.refreshCount + cycles);
    } else if (stop > cpu.tstates) {
      // Short stretches: Z80::run on a bus with wait states steps a HALT's
      // M1s one by one, so a CPU that halts inside one gets to the jump above soon.
      const ymu64 left = stop - cpu.tstates;
      cpu.run(bus, ymu32(left < ymu64(HALT_CHECK_TSTATES) ? left : ymu64(HALT_CHECK_TSTATES)));
    }
    passEvents();
    tune.review(cpu);
  }
}

void AmstradCpc::takeAyWrites(std::vector<AyRegisterWrite>& into) {
  into.clear();
  into.swap(bus.ay.writes);
}
