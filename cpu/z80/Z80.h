// The Zilog Z80 (NMOS) as a plain value: the registers, the latches the
// undocumented flags show (MEMPTR, Q), the interrupt state and a T-state
// count, run against any Bus type given as a template parameter, so that
// every access inlines.
//
// A Bus has
//   ymu8 read(ymu16 address, ymu64 tstate);              memory, opcode fetches included
//   void write(ymu16 address, ymu8 value, ymu64 tstate);
//   ymu8 in(ymu16 port, ymu64 tstate);                  the whole 16-bit port address
//   void out(ymu16 port, ymu8 value, ymu64 tstate);
//   ymu8 acknowledgeInterrupt(ymu64 tstate);            the data bus byte of an INT acknowledge
// and may declare
//   ymu32 contendedCycles(Z80Cycle kind, ymu16 address, ymu64 tstate);
// called before each memory or I/O cycle (and each halted M1), returning the
// wait T-states that cycle gets; a bus without it costs nothing. The tstate
// handed to the bus is the T-state at which the cycle starts. A bus that is
// only a view of another (a pointer, copied at no cost, its state all
// behind the pointer) may declare `enum { COPIED_INTO_RUN = 1 };`: run()'s
// fast path then works on a copy of it, whose pointer stays in a register
// where a stored byte (which may alias anything) would reload it.
//
// Conventions for the instruction handlers (Z80Instructions.h,
// Z80PrefixedInstructions.h): a handler is
// `template <class Bus, ...> void name(Z80& cpu, Bus& bus)`, entered with its
// opcode fetched (the prefixes too: R counted, 4 T each) and pc past it. Every
// access advances `tstates` by its cycle's length; `idle(n)` counts internal
// T-states, placed where the chip has them so that each access happens at
// its own T-state. A handler that writes F uses `setFlags`, which also sets Q;
// one that changes what comes next (HALT, EI, ...) calls `attend()`.
// Handlers are always inlined: run()'s fast path (Z80Decode.h) places them
// all in one function working on a copy of the CPU, so it must never hand
// that copy's address to anything that is not inlined.
#ifndef CHIPTOON_Z80_H
#define CHIPTOON_Z80_H

#include <type_traits>
#include <utility>

#include "ymTypes.h"

#define CHIPTOON_Z80_INLINE inline __attribute__((always_inline))

// The flag bits of F (Zilog's Z80 CPU User Manual, "Flags"; X and Y are the
// undocumented copies of bits 3 and 5).
namespace Z80Flag {
enum : ymu8 {
  Carry = 0x01,
  Subtract = 0x02,
  ParityOverflow = 0x04,
  X = 0x08,
  HalfCarry = 0x10,
  Y = 0x20,
  Zero = 0x40,
  Sign = 0x80,
  XY = X | Y
};
}

// What a bus cycle is, for a bus that adds wait states per kind.
enum class Z80Cycle : ymu8 { Fetch, Read, Write, In, Out };

// Fixed addresses of the interrupt responses (Z80 CPU User Manual,
// "Interrupt Response").
namespace Z80Vector {
enum : ymu16 { Nmi = 0x0066, Mode1 = 0x0038 };
}

// Durations in T-states of the interrupt responses (Z80 CPU User Manual,
// "Interrupt Response": the acknowledge M1 has two wait states).
namespace Z80Timing {
enum : ymu32 {
  AcknowledgeCycle = 7,  // the INT acknowledge M1: 4 + 2 automatic wait states + 1
  NmiCycle = 5,          // the NMI's M1, its opcode ignored
  HaltCycle = 4,         // one M1 of the halted CPU's internal NOP
};
}

template <class Bus, class = void> struct Z80BusContends : std::false_type {};
template <class Bus, class = void> struct Z80BusCopiedIntoRun : std::false_type {};
template <class Bus>
struct Z80BusCopiedIntoRun<Bus, std::enable_if_t<Bus::COPIED_INTO_RUN != 0>> : std::true_type {};
template <class Bus>
struct Z80BusContends<Bus, std::void_t<decltype(std::declval<Bus&>().contendedCycles(Z80Cycle::Read, ymu16(0),
                                                                                     ymu64(0)))>>
    : std::true_type {};

// A register pair and its two halves in one storage, so that the pair
// costs one access as much as each half does (type punning through a union,
// which GCC and Clang define); the halves' order follows the host's.
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define CHIPTOON_Z80_PAIR(pair, high, low) \
  union {                                \
    ymu16 pair;                          \
    struct {                             \
      ymu8 high, low;                    \
    };                                   \
  }
#else
#define CHIPTOON_Z80_PAIR(pair, high, low) \
  union {                                \
    ymu16 pair;                          \
    struct {                             \
      ymu8 low, high;                    \
    };                                   \
  }
#endif

struct Z80 {
  ymu8 a, f;
  CHIPTOON_Z80_PAIR(bcPair, b, c);
  CHIPTOON_Z80_PAIR(dePair, d, e);
  CHIPTOON_Z80_PAIR(hlPair, h, l);
  CHIPTOON_Z80_PAIR(ixPair, ixh, ixl);
  CHIPTOON_Z80_PAIR(iyPair, iyh, iyl);
  ymu16 af2, bc2, de2, hl2;  // the alternate set, AF' BC' DE' HL'
  ymu16 sp, pc;
  ymu16 wz;  // MEMPTR, the internal address latch BIT n,(HL) shows in X and Y
  ymu8 i;
  // R as a free-running count of M1 cycles, its bit 7 kept apart: R is
  // (refreshCount & 7Fh) | refreshBit7 (`refresh()`), so an M1 costs one increment.
  ymu8 refreshCount, refreshBit7;
  bool iff1, iff2;
  ymu8 im;  // interrupt mode 0, 1 or 2
  ymu8 q;   // F as written by the last instruction, 0 if it left F alone (SCF/CCF read it)
  bool eiJustRun;      // the last instruction was EI: INT waits one more instruction
  bool ldAirJustRun;   // the last instruction was LD A,I or LD A,R: an INT accepted now clears P/V
  bool halted;         // after HALT: M1 cycles of NOPs at pc (past the HALT) until an interrupt
  ymu8 pendingPrefix;  // 1 (DD) or 2 (FD) when a prefix followed another: its instruction is next
  bool interruptLine;       // the INT input, held by the machine
  bool interruptRequested;  // an INT request that stays until accepted
  bool nmiPending;          // an NMI edge not yet taken
  // Whether the next step must leave the fast path: any of the fields
  // above that change what comes next. Kept by updateAttention() and set by
  // the handlers that change them (attend()).
  bool needsAttention;
  ymu64 tstates;  // T-states since creation
  // Where run()'s fast path stops: the budget's end, or 0 once something
  // needs attention, so that one comparison per instruction covers both.
  ymu64 fastPathEnd;

  // A CPU as after RESET: pc, I, R and the IFFs 0, IM 0, the rest FFh.
  Z80();

  // Whole instructions (and interrupt entries) until at least `budget`
  // T-states are used; returns the T-states used. A halted CPU with no
  // interrupt to take uses the rest of the budget at once, in whole M1s.
  template <class Bus> ymu32 run(Bus& bus, ymu32 budget);
  // Exactly one instruction (with its prefixes), one interrupt entry or one
  // halted M1.
  template <class Bus> void step(Bus& bus);

  // INT as a level: accepted at an instruction's end while held and IFF1 is 1.
  void setInterruptLine(bool isAsserted) {
    interruptLine = isAsserted;
    updateAttention();
  }
  // An INT request held until the CPU accepts it.
  void requestInterrupt() {
    interruptRequested = true;
    updateAttention();
  }
  // An NMI edge: taken at the current instruction's end.
  void requestNmi() {
    nmiPending = true;
    attend();
  }
  // For the handlers that change what comes next (HALT, EI, ...): leaves
  // the fast path after this instruction.
  void attend() {
    needsAttention = true;
    fastPathEnd = 0;
  }
  void updateAttention() {
    needsAttention = pendingPrefix != 0 || nmiPending || halted || eiJustRun || ldAirJustRun ||
                     (iff1 && (interruptLine || interruptRequested));
  }

  // R: 7 bits counting M1 cycles, bit 7 as LD R,A left it.
  ymu8 refresh() const { return ymu8((refreshCount & 0x7f) | refreshBit7); }
  void setRefresh(ymu8 value) {
    refreshCount = value;
    refreshBit7 = ymu8(value & 0x80);
  }

  ymu16 af() const { return ymu16(a << 8 | f); }
  ymu16 bc() const { return bcPair; }
  ymu16 de() const { return dePair; }
  ymu16 hl() const { return hlPair; }
  ymu16 ix() const { return ixPair; }
  ymu16 iy() const { return iyPair; }
  void setAf(ymu16 value) { a = ymu8(value >> 8), f = ymu8(value); }
  void setBc(ymu16 value) { bcPair = value; }
  void setDe(ymu16 value) { dePair = value; }
  void setHl(ymu16 value) { hlPair = value; }
  void setIx(ymu16 value) { ixPair = value; }
  void setIy(ymu16 value) { iyPair = value; }

  // --- Operations for the instruction handlers ---
  void setFlags(ymu8 value) { f = q = value; }
  void idle(ymu32 count) { tstates += count; }
  void countRefresh() { ++refreshCount; }

  template <class Bus> CHIPTOON_Z80_INLINE void waitFor(Bus& bus, Z80Cycle kind, ymu16 address) {
    if constexpr (Z80BusContends<Bus>::value) tstates += bus.contendedCycles(kind, address, tstates);
  }
  // An M1: the opcode at pc, 4 T, R counted.
  template <class Bus> CHIPTOON_Z80_INLINE ymu8 fetchOpcode(Bus& bus) {
    waitFor(bus, Z80Cycle::Fetch, pc);
    const ymu8 opcode = bus.read(pc, tstates);
    pc = ymu16(pc + 1);
    tstates += 4;
    countRefresh();
    return opcode;
  }
  template <class Bus> CHIPTOON_Z80_INLINE ymu8 readByte(Bus& bus, ymu16 address) {
    waitFor(bus, Z80Cycle::Read, address);
    const ymu8 value = bus.read(address, tstates);
    tstates += 3;
    return value;
  }
  template <class Bus> CHIPTOON_Z80_INLINE void writeByte(Bus& bus, ymu16 address, ymu8 value) {
    waitFor(bus, Z80Cycle::Write, address);
    bus.write(address, value, tstates);
    tstates += 3;
  }
  // An operand byte at pc.
  template <class Bus> CHIPTOON_Z80_INLINE ymu8 fetchByte(Bus& bus) {
    const ymu8 value = readByte(bus, pc);
    pc = ymu16(pc + 1);
    return value;
  }
  template <class Bus> CHIPTOON_Z80_INLINE ymu16 fetchWord(Bus& bus) {
    const ymu8 low = fetchByte(bus);
    return ymu16(fetchByte(bus) << 8 | low);
  }
  template <class Bus> CHIPTOON_Z80_INLINE ymu16 readWord(Bus& bus, ymu16 address) {
    const ymu8 low = readByte(bus, address);
    return ymu16(readByte(bus, ymu16(address + 1)) << 8 | low);
  }
  template <class Bus> CHIPTOON_Z80_INLINE void writeWord(Bus& bus, ymu16 address, ymu16 value) {
    writeByte(bus, address, ymu8(value));
    writeByte(bus, ymu16(address + 1), ymu8(value >> 8));
  }
  // A push writes the high byte first, at SP - 1.
  template <class Bus> CHIPTOON_Z80_INLINE void push(Bus& bus, ymu16 value) {
    sp = ymu16(sp - 1);
    writeByte(bus, sp, ymu8(value >> 8));
    sp = ymu16(sp - 1);
    writeByte(bus, sp, ymu8(value));
  }
  template <class Bus> CHIPTOON_Z80_INLINE ymu16 pop(Bus& bus) {
    const ymu16 value = readWord(bus, sp);
    sp = ymu16(sp + 2);
    return value;
  }
  template <class Bus> CHIPTOON_Z80_INLINE ymu8 input(Bus& bus, ymu16 port) {
    waitFor(bus, Z80Cycle::In, port);
    const ymu8 value = bus.in(port, tstates);
    tstates += 4;
    return value;
  }
  template <class Bus> CHIPTOON_Z80_INLINE void output(Bus& bus, ymu16 port, ymu8 value) {
    waitFor(bus, Z80Cycle::Out, port);
    bus.out(port, value, tstates);
    tstates += 4;
  }

  // One instruction from pc, prefixes included, without the interrupt checks.
  template <class Bus> CHIPTOON_Z80_INLINE void executeInstruction(Bus& bus);
  // The slow path of step(): a pending prefix's instruction, NMI, INT, a
  // halted M1, or an instruction after EI / LD A,I / LD A,R.
  template <class Bus> void serviceAttention(Bus& bus);
  template <class Bus> void enterNmi(Bus& bus);
  template <class Bus> void enterInterrupt(Bus& bus);
  bool interruptAcceptable() const { return iff1 && !eiJustRun && (interruptLine || interruptRequested); }
};

inline Z80::Z80()
    : a(0xff), f(0xff), bcPair(0xffff), dePair(0xffff), hlPair(0xffff), ixPair(0xffff), iyPair(0xffff), af2(0xffff), bc2(0xffff), de2(0xffff), hl2(0xffff), sp(0xffff), pc(0), wz(0), i(0), refreshCount(0), refreshBit7(0),
      iff1(false), iff2(false), im(0), q(0), eiJustRun(false), ldAirJustRun(false), halted(false),
      pendingPrefix(0), interruptLine(false), interruptRequested(false), nmiPending(false),
      needsAttention(false), tstates(0), fastPathEnd(0) {}

#include "Z80Decode.h"

template <class Bus> CHIPTOON_Z80_INLINE void Z80::executeInstruction(Bus& bus) {
  const ymu8 opcode = fetchOpcode(bus);
  z80ExecuteGroup<Bus, 0>(*this, bus, opcode);
}

template <class Bus> void Z80::enterNmi(Bus& bus) {
  nmiPending = false;
  halted = false;
  eiJustRun = ldAirJustRun = false;
  // The NMI's M1 reads and ignores the opcode at pc.
  waitFor(bus, Z80Cycle::Fetch, pc);
  tstates += Z80Timing::NmiCycle;
  countRefresh();
  iff1 = false;
  push(bus, pc);
  pc = wz = Z80Vector::Nmi;
}

template <class Bus> void Z80::enterInterrupt(Bus& bus) {
  interruptRequested = false;
  halted = false;
  if (ldAirJustRun) f = ymu8(f & ~Z80Flag::ParityOverflow);  // the NMOS quirk: P/V read as 0
  ldAirJustRun = false;
  waitFor(bus, Z80Cycle::Fetch, pc);
  const ymu8 busByte = bus.acknowledgeInterrupt(tstates);
  tstates += Z80Timing::AcknowledgeCycle;
  countRefresh();
  iff1 = iff2 = false;
  push(bus, pc);
  if (im == 2) {
    // The vector table entry at I x 256 + the bus byte holds the routine's address.
    pc = wz = readWord(bus, ymu16(i << 8 | busByte));
  } else if (im == 1 || (busByte & 0xc7) != 0xc7) {
    // Mode 1, and mode 0 with a byte that is not an RST, restart at 38h.
    pc = wz = Z80Vector::Mode1;
  } else {
    pc = wz = ymu16(busByte & 0x38);  // mode 0 executing the RST on the bus
  }
}

template <class Bus> void Z80::serviceAttention(Bus& bus) {
  if (pendingPrefix) {
    const int index = pendingPrefix;
    pendingPrefix = 0;
    const ymu8 opcode = fetchOpcode(bus);
    if (index == 1)
      z80ExecuteGroup<Bus, 1>(*this, bus, opcode);
    else
      z80ExecuteGroup<Bus, 2>(*this, bus, opcode);
  } else if (nmiPending) {
    enterNmi(bus);
  } else if (interruptAcceptable()) {
    enterInterrupt(bus);
  } else if (halted) {
    waitFor(bus, Z80Cycle::Fetch, pc);
    tstates += Z80Timing::HaltCycle;
    countRefresh();
  } else {
    eiJustRun = ldAirJustRun = false;
    executeInstruction(bus);
  }
  updateAttention();
}

template <class Bus> void Z80::step(Bus& bus) {
  updateAttention();  // the fields may have been set directly since the last call
  if (needsAttention)
    serviceAttention(bus);
  else
    executeInstruction(bus);
}

template <class Bus> ymu32 Z80::run(Bus& bus, ymu32 budget) {
  const ymu64 start = tstates, end = start + budget;
  updateAttention();
  for (;;) {
    fastPathEnd = needsAttention ? 0 : end;
    z80RunFastPath(*this, bus);
    if (tstates >= end) break;
    if constexpr (!Z80BusContends<Bus>::value) {
      if (halted && !pendingPrefix && !nmiPending && !interruptAcceptable()) {
        // Nothing can wake the CPU within this run: its remaining M1s at once.
        const ymu64 cycles = (end - tstates + Z80Timing::HaltCycle - 1) / Z80Timing::HaltCycle;
        tstates += cycles * Z80Timing::HaltCycle;
        refreshCount = ymu8(refreshCount + cycles);
        break;
      }
    }
    serviceAttention(bus);
  }
  return ymu32(tstates - start);
}

#endif
