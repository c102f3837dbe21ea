// The Amstrad CPC as an .ay player would have it (AY.md 2 and 3.2): the
// same flat 64 KiB set up by the players' convention, a Z80 at 4 MHz whose
// every memory and I/O cycle the Gate Array aligns to whole microseconds,
// the AY-3-8912 at 1 MHz behind the PPI, no beeper, and an interrupt
// request held until the CPU accepts it, once a frame (the .ay format's
// 1/50 s) or at the Gate Array's 300 Hz.
//
// runUntil() runs the Z80 in stretches to the next interrupt request or
// the target; a halted CPU jumps to the next event. The AY writes collect
// in bus.ay.writes with their T-states from the stub's first instruction.
// The same members as ZxSpectrum128 (without the beeper), so an engine can
// hold either.
#ifndef CHIPTOON_AMSTRADCPC_H
#define CHIPTOON_AMSTRADCPC_H

#include <string>
#include <vector>

#include "AyPorts.h"
#include "AyProgram.h"
#include "AyTuneLife.h"
#include "CpcPsgPpi.h"
#include "Z80.h"
#include "ymTypes.h"

// Which interrupt the CPC's machine gives the tune.
enum class CpcInterruptRate : ymu8 {
  Frame,      // one a frame of 19,968 us, the once-per-1/50 s call the .ay format fixes (the default)
  GateArray,  // every 52 lines, six a frame (300.48 Hz), as the hardware raises them
};

struct AmstradCpcBus {
  // Every 4th T-state the Gate Array lets the CPU at the bus (AY.md 3.2): a
  // memory cycle waits until its T2 falls there, an I/O cycle until its TW
  // does, one T-state later in the cycle. Fetches and memory cycles then
  // start on multiples of 4, I/O cycles one T-state before one.
  enum : ymu32 { BUS_SLOT = 4, MEMORY_SLOT_PHASE = 0, IO_SLOT_PHASE = 3 };
  // Nothing drives the data bus during the acknowledge: FFh, as AY.md 2 has the
  // players answer (IM 2 reads I x 256 + FFh, IM 0 runs RST 38h).
  enum : ymu8 { ACKNOWLEDGE_BYTE = 0xFF };

  ymu8 memory[AyProgram::MEMORY_SIZE];
  AyPorts ay;
  CpcPsgPpi ppi;
  AyTuneLife* tune;

  AmstradCpcBus() : tune(nullptr) {}

  ymu8 read(ymu16 address, ymu64 tstate) {
    if (address == AyProgram::INIT_RETURN_ADDRESS && tune->watchingInitReturn) tune->initReturned(tstate);
    return memory[address];
  }
  void write(ymu16 address, ymu8 value, ymu64) { memory[address] = value; }
  ymu8 in(ymu16 port, ymu64) {
    if ((port & CpcPpiPort::SELECT_MASK) != CpcPpiPort::SELECTED) return AyPorts::FLOATING_BUS;
    return ppi.read(ymu8((port >> CpcPpiPort::PORT_SHIFT) & CpcPpiPort::PORT_MASK), ay);
  }
  void out(ymu16 port, ymu8 value, ymu64 tstate) {
    if ((port & CpcPpiPort::SELECT_MASK) != CpcPpiPort::SELECTED) return;  // Gate Array, CRTC...: no sound
    if (ppi.write(ymu8((port >> CpcPpiPort::PORT_SHIFT) & CpcPpiPort::PORT_MASK), value, ay, tstate))
      tune->sounded = true;
  }
  ymu8 acknowledgeInterrupt(ymu64) { return ACKNOWLEDGE_BYTE; }
  ymu32 contendedCycles(Z80Cycle kind, ymu16, ymu64 tstate) {
    const bool io = kind == Z80Cycle::In || kind == Z80Cycle::Out;
    const ymu32 phase = io ? IO_SLOT_PHASE : MEMORY_SLOT_PHASE;
    return ymu32(phase - tstate) & (BUS_SLOT - 1);
  }
};

struct AmstradCpc {
  enum : ymu32 {
    CPU_CLOCK = 4000000,  // the Z80's clock (AY.md 3.2)
    // The Gate Array counts 64 us lines and raises INT every 52 (AY.md 3.2).
    TSTATES_PER_LINE = 256,
    LINES_PER_INTERRUPT = 52,
    GATE_ARRAY_INTERRUPT_TSTATES = TSTATES_PER_LINE * LINES_PER_INTERRUPT,  // 13,312
    INTERRUPTS_PER_FRAME = 6,
    TSTATES_PER_FRAME = GATE_ARRAY_INTERRUPT_TSTATES * INTERRUPTS_PER_FRAME,  // 79,872: 50.08 Hz
    // The longest stretch, after which a halted CPU jumps to the next event (chosen: a
    // stretch's cost against the HALT's M1s stepped before the jump).
    HALT_CHECK_TSTATES = 1024,
  };

  Z80 cpu;
  AmstradCpcBus bus;
  AyTuneLife tune;
  ymu32 interruptPeriod;
  ymu64 nextInterruptTstate;
  ymu64 interrupts;  // requests raised so far

  AmstradCpc();
  AmstradCpc(const AmstradCpc&) = delete;
  AmstradCpc& operator=(const AmstradCpc&) = delete;

  bool start(const AyProgram& program, std::string& error, CpcInterruptRate rate = CpcInterruptRate::Frame);
  void runUntil(ymu64 tstate);
  ymu64 tstate() const { return cpu.tstates; }
  bool ended() const { return tune.ended(); }
  bool faulted() const { return tune.phase == AyTunePhase::Faulted; }
  std::string message() const { return tune.message(); }
  void takeAyWrites(std::vector<AyRegisterWrite>& into);

private:
  void passEvents();
};

#endif
