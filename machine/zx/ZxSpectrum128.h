// The ZX Spectrum 128 as the .ay players have it (AY.md 2 and 3.1): a flat
// 64 KiB of RAM set up by the players' convention, the AY behind its
// partially decoded ports, the beeper on the ULA's port, and the frame
// interrupt, a 32 T-state request every 70,908 T-states.
//
// runUntil() runs the Z80 in stretches (Z80::run) to the next device event
// (the interrupt request rising or falling) or the target, so the request
// is seen at its exact T-states; a halted CPU jumps to the next event. The
// AY writes and the beeper's level changes collect in bus.ay.writes and
// bus.beeper.changes with their T-states, counted from the stub's first
// instruction (the start of init); the engine drains them.
//
// An engine: start() for a song (again to restart or seek back),
// runUntil() to each T-state it renders to, takeAyWrites() and
// takeBeeperChanges() after each run, ended() / message() to end the song,
// and bus.firstFamily to see whether the tune is the CPC's.
#ifndef CHIPTOON_ZXSPECTRUM128_H
#define CHIPTOON_ZXSPECTRUM128_H

#include <string>
#include <vector>

#include "AyPortFamily.h"
#include "AyPorts.h"
#include "AyProgram.h"
#include "AyTuneLife.h"
#include "Z80.h"
#include "ZxBeeper.h"
#include "ymTypes.h"

// Port decoding of the 128 (AY.md 3.1): the address lines each device looks at.
namespace Spectrum128Port {
enum : ymu16 {
  AY_MASK = 0xC002,    // A15, A14, A1
  AY_SELECT = 0xC000,  // FFFDh and its aliases: select (read: the selected register)
  AY_DATA = 0x8000,    // BFFDh and its aliases: write the selected register
  PAGING_MASK = 0x8002,
  PAGING = 0x0000,     // 7FFDh: the 128's paging; an .ay is a flat 64 KiB, so ignored
  ULA_MASK = 0x0001,
  ULA = 0x0000,        // any even port: bit 4 the speaker
};
}  // namespace Spectrum128Port

struct Spectrum128Bus {
  // The data bus floats high during an interrupt acknowledge (AY.md 2), so
  // IM 2 reads its vector at I x 256 + FFh and IM 0 runs RST 38h.
  enum : ymu8 { ACKNOWLEDGE_BYTE = 0xFF };

  ymu8 memory[AyProgram::MEMORY_SIZE];
  AyPorts ay;
  ZxBeeper beeper;
  AyTuneLife* tune;          // told of Init's return and of sound
  AyPortFamily firstFamily;  // the first family written (libgme's rule, AY.md 3.2)
  ymu64 pagingWrites;        // writes to 7FFDh and its aliases, ignored

  Spectrum128Bus() : tune(nullptr), firstFamily(AyPortFamily::Undecided), pagingWrites(0) {}

  ymu8 read(ymu16 address, ymu64 tstate) {
    if (address == AyProgram::INIT_RETURN_ADDRESS && tune->watchingInitReturn) tune->initReturned(tstate);
    return memory[ymu32(address)];  // unsigned: the index needs no sign extension
  }
  void write(ymu16 address, ymu8 value, ymu64) { memory[ymu32(address)] = value; }
  // The selected register at the AY's select port; FFh everywhere else,
  // the ULA's keyboard included (AY.md 3.1: other values break beeper tunes).
  ymu8 in(ymu16 port, ymu64) {
    if ((port & Spectrum128Port::AY_MASK) == Spectrum128Port::AY_SELECT) return ay.read();
    return AyPorts::FLOATING_BUS;
  }
  // Inline, as beeper tunes write the ULA tens of thousands of times a second.
  void out(ymu16 port, ymu8 value, ymu64 tstate) {
    using namespace Spectrum128Port;
    bool speakerChanged = false;
    // The devices decode their own lines, so one address may reach several.
    if ((port & AY_MASK) == AY_SELECT) {
      ay.select(value);
    } else if ((port & AY_MASK) == AY_DATA) {
      ay.write(value, tstate);
      tune->sounded = true;
    } else if ((port & PAGING_MASK) == PAGING) {
      ++pagingWrites;
    }
    if ((port & ULA_MASK) == ULA) {
      speakerChanged = beeper.write(value, tstate);
      if (speakerChanged) tune->sounded = true;
    }
    if (firstFamily == AyPortFamily::Undecided) firstFamily = ayPortFamilyOfWrite(port, value, speakerChanged);
  }
  ymu8 acknowledgeInterrupt(ymu64) { return ACKNOWLEDGE_BYTE; }
};

// The same bus once nothing watches for Init's return (every stretch after
// it): the read path without the test for the stub's return address. A view,
// so that the Z80's fast path holds its pointer in a register.
struct Spectrum128PlayingBus {
  enum { COPIED_INTO_RUN = 1 };
  Spectrum128Bus* bus;

  ymu8 read(ymu16 address, ymu64) const { return bus->memory[ymu32(address)]; }
  void write(ymu16 address, ymu8 value, ymu64 tstate) const { bus->write(address, value, tstate); }
  ymu8 in(ymu16 port, ymu64 tstate) const { return bus->in(port, tstate); }
  void out(ymu16 port, ymu8 value, ymu64 tstate) const { bus->out(port, value, tstate); }
  ymu8 acknowledgeInterrupt(ymu64 tstate) const { return bus->acknowledgeInterrupt(tstate); }
};

struct ZxSpectrum128 {
  // The 128's timing (AY.md 3.1): 228 T-states a line, 311 lines a frame.
  enum : ymu32 {
    CPU_CLOCK = 3546900,
    TSTATES_PER_LINE = 228,
    LINES_PER_FRAME = 311,
    TSTATES_PER_FRAME = TSTATES_PER_LINE * LINES_PER_FRAME,  // 70,908: 50.02 Hz
    // How long the ULA holds INT (AY.md 2: 32 T-states, given for the 48K);
    // a DI across it loses that frame's interrupt.
    INTERRUPT_LENGTH = 32,
  };

  Z80 cpu;
  Spectrum128Bus bus;
  AyTuneLife tune;
  ymu64 nextFrameTstate;  // when the next request rises
  ymu64 requestEndTstate; // when the raised request falls
  ymu64 frames;           // requests raised so far

  ZxSpectrum128();
  // The bus points at this machine's tune state: a copy would point at the original's.
  ZxSpectrum128(const ZxSpectrum128&) = delete;
  ZxSpectrum128& operator=(const ZxSpectrum128&) = delete;

  // Sets memory and the registers up for the program (AY.md 2), resets the
  // AY, empties the logs and the clock. False with a message when the
  // program cannot start.
  bool start(const AyProgram& program, std::string& error);
  // Runs to tstate (at most one instruction past it). After the tune ends
  // the clock moves on and the CPU stays still.
  void runUntil(ymu64 tstate);
  ymu64 tstate() const { return cpu.tstates; }
  bool ended() const { return tune.ended(); }
  bool faulted() const { return tune.phase == AyTunePhase::Faulted; }
  std::string message() const { return tune.message(); }
  // Move the logs into `into` (cleared first).
  void takeAyWrites(std::vector<AyRegisterWrite>& into);
  void takeBeeperChanges(std::vector<BeeperChange>& into);

private:
  void passEvents();
};

#endif
