#include "ZxSpectrum128.h"

#include "AyMachineStart.h"
#include "ymConstants.h"

// The 128 feeds its AY the Z80's clock halved (AY.md 3.1).
static_assert(SPECTRUM_128_AY_CLOCK * 2 == ZxSpectrum128::CPU_CLOCK, "the AY runs at half the CPU's clock");

ZxSpectrum128::ZxSpectrum128() : nextFrameTstate(TSTATES_PER_FRAME), requestEndTstate(0), frames(0) {
  bus.tune = &tune;
}

bool ZxSpectrum128::start(const AyProgram& program, std::string& error) {
  if (!startAyMachine(program, error, cpu, bus.memory, bus.ay, tune, CPU_CLOCK)) return false;
  bus.beeper = ZxBeeper();
  bus.firstFamily = AyPortFamily::Undecided;
  bus.pagingWrites = 0;
  // The first request comes a frame after the start (the stub's DI would lose one at 0).
  nextFrameTstate = TSTATES_PER_FRAME;
  requestEndTstate = 0;
  frames = 0;
  return true;
}

void ZxSpectrum128::passEvents() {
  while (cpu.tstates >= nextFrameTstate) {
    requestEndTstate = nextFrameTstate + INTERRUPT_LENGTH;
    nextFrameTstate += TSTATES_PER_FRAME;
    ++frames;
  }
  // A stretch ends at most one instruction (23 T-states) past an event, so a
  // request that rose there is still up; one that stopped at its end is down.
  const bool requestUp = cpu.tstates < requestEndTstate;
  if (requestUp != cpu.interruptLine) cpu.setInterruptLine(requestUp);
}

void ZxSpectrum128::runUntil(ymu64 target) {
  while (cpu.tstates < target) {
    if (tune.ended()) {
      // The CPU stays still; only time passes.
      cpu.tstates = target;
      passEvents();
      break;
    }
    const ymu64 event = cpu.interruptLine ? requestEndTstate : nextFrameTstate;
    const ymu64 stop = event < target ? event : target;
    // Each stretch is at most a frame, so its budget fits 32 bits.
    if (stop > cpu.tstates) {
      const ymu32 budget = ymu32(stop - cpu.tstates);
      if (tune.watchingInitReturn) {
        cpu.run(bus, budget);
      } else {
        Spectrum128PlayingBus playing{&bus};
        cpu.run(playing, budget);
      }
    }
    passEvents();
    tune.review(cpu);
  }
}

void ZxSpectrum128::takeAyWrites(std::vector<AyRegisterWrite>& into) {
  into.clear();
  into.swap(bus.ay.writes);
}

void ZxSpectrum128::takeBeeperChanges(std::vector<BeeperChange>& into) {
  into.clear();
  into.swap(bus.beeper.changes);
}
