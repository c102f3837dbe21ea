// An .ay program from any bytes, run on the Spectrum 128 or the CPC for a
// bounded number of T-states in slices, the logs drained after each.
//
// Input: a flags byte (bit 0 the CPC, bit 1 its Gate Array's 300 Hz
// interrupt), HiReg, LoReg, then Stack, Init, Interrupt and the block's
// address as big-endian words, then the block's bytes (cut at 64 KiB by
// the machine).
//
// Whatever the program does, the machine must stay inside its memory (the
// sanitizers watch), every run must end at its target (at most one
// instruction later), every AY write must name a register 0..15 and every
// beeper change flip the level, at T-states that never go back and lie in
// the run that made them, and an ended tune must say why.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "AmstradCpc.h"
#include "ZxSpectrum128.h"

namespace {

// Two and a half Spectrum frames: two calls of the interrupt routine after
// an Init that returns at once, a few milliseconds under the sanitizers.
const ymu64 BUDGET_TSTATES = 180000;
const int SLICES = 6;
// The longest instruction (DD CB d op, INC (IX+d)) takes 23 T-states, the
// CPC's bus slots stretch it to 24 plus the acknowledge's slot.
const ymu64 MAX_OVERSHOOT = 32;
const size_t HEADER = 3 + 4 * 2;

ymu16 bigEndian16(const uint8_t* p) { return ymu16(p[0] << 8 | p[1]); }

void checkAyWrites(const std::vector<AyRegisterWrite>& writes, ymu64 from, ymu64 to, ymu64& last) {
  for (const AyRegisterWrite& write : writes) {
    if (write.reg >= AyPorts::REGISTER_COUNT) abort();
    if (write.tstate < from || write.tstate > to || write.tstate < last) abort();
    last = write.tstate;
  }
}

template <class Machine> void checkRun(Machine& machine, ymu64 target) {
  machine.runUntil(target);
  if (machine.tstate() < target || machine.tstate() > target + MAX_OVERSHOOT) abort();
  if (machine.ended() == machine.message().empty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HEADER) return 0;
  const bool cpc = data[0] & 1;
  const CpcInterruptRate rate = (data[0] & 2) ? CpcInterruptRate::GateArray : CpcInterruptRate::Frame;
  const AyMemoryBlock block{bigEndian16(data + 9), data + HEADER, ymu32(size - HEADER)};
  const AyProgram program{cpc ? AyMachineType::AmstradCpc : AyMachineType::Spectrum128,
                          &block,
                          1,
                          bigEndian16(data + 3),
                          bigEndian16(data + 5),
                          bigEndian16(data + 7),
                          data[1],
                          data[2]};
  std::string error;
  std::vector<AyRegisterWrite> writes;
  ymu64 lastWrite = 0;
  if (cpc) {
    static thread_local AmstradCpc machine;
    if (!machine.start(program, error, rate)) {
      if (error.empty()) abort();
      return 0;
    }
    for (int slice = 1; slice <= SLICES; ++slice) {
      const ymu64 before = machine.tstate(), target = BUDGET_TSTATES * slice / SLICES;
      checkRun(machine, target);
      machine.takeAyWrites(writes);
      checkAyWrites(writes, before, machine.tstate(), lastWrite);
    }
    return 0;
  }
  static thread_local ZxSpectrum128 machine;
  if (!machine.start(program, error)) {
    if (error.empty()) abort();
    return 0;
  }
  std::vector<BeeperChange> changes;
  ymu8 level = 0;
  ymu64 lastChange = 0;
  for (int slice = 1; slice <= SLICES; ++slice) {
    const ymu64 before = machine.tstate(), target = BUDGET_TSTATES * slice / SLICES;
    checkRun(machine, target);
    machine.takeAyWrites(writes);
    checkAyWrites(writes, before, machine.tstate(), lastWrite);
    machine.takeBeeperChanges(changes);
    for (const BeeperChange& change : changes) {
      if (change.level != (level ^ 1)) abort();
      if (change.tstate < before || change.tstate > machine.tstate() || change.tstate < lastChange) abort();
      level = change.level;
      lastChange = change.tstate;
    }
  }
  if (machine.frames != BUDGET_TSTATES / ZxSpectrum128::TSTATES_PER_FRAME) abort();
  return 0;
}
