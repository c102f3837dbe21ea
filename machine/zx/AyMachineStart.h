// The part of starting an .ay program that the Spectrum and the CPC share.
#pragma once

#include <string>

#include "AyPorts.h"
#include "AyProgram.h"
#include "AyTuneLife.h"
#include "Z80.h"
#include "ymTypes.h"

// A fresh CPU with the program's registers, its memory (AY.md 2), the AY
// reset with an empty log, and the tune's life begun on a clock of
// cpuClock T-states a second. False with the program's problem, nothing
// touched, when it cannot start. The machine resets its other devices.
inline bool startAyMachine(const AyProgram& program, std::string& error, Z80& cpu,
                           ymu8 (&memory)[AyProgram::MEMORY_SIZE], AyPorts& ay, AyTuneLife& tune, ymu32 cpuClock) {
  if (const char* problem = program.problem()) {
    error = problem;
    return false;
  }
  cpu = Z80();
  const bool stubIntact = program.buildMemory(memory);
  program.setStartRegisters(cpu);
  ay.reset();
  ay.writes.clear();
  tune.start(stubIntact, ymu64(AyTuneLife::INIT_SILENT_LIMIT_SECONDS) * cpuClock);
  return true;
}
