// The status register and the system: MOVE from SR, MOVE to SR and CCR,
// MOVE to and from USP, RTE, LINK, UNLK, TRAP, TRAPV, STOP and RESET,
// with the privilege violation of the supervisor-only ones in user mode.
#ifndef CHIPTOON_SYSTEMINSTRUCTIONS_H
#define CHIPTOON_SYSTEMINSTRUCTIONS_H

#include "BranchInstructions.h"
#include "M68000.h"

// In user mode a supervisor instruction raises the privilege violation
// instead of running (and so is not traced). Returns true if it did.
template <class Bus> bool refusedInUserMode(M68000& cpu, Bus& bus) {
  if (cpu.supervisor()) return false;
  cpu.enterException(bus, ExceptionVector::PrivilegeViolation, cpu.pc - 4, 4);
  return true;
}

template <class Bus, int Mode> void moveFromStatusRegister(M68000& cpu, Bus& bus) {
  const int reg = cpu.ird & 7;
  cpu.settleFlags();
  if constexpr (Mode == AddressingMode::DataRegister) {
    cpu.prefetch(bus);
    cpu.idle(2);
    cpu.writeDataRegister<2>(reg, cpu.sr);
  } else {
    // The destination is read before it is written.
    ymu32 address, unused;
    if (!cpu.readOperandToModify<Mode, 2>(bus, address, unused)) return;
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.writeMemory<2>(bus, address, cpu.sr);
  }
}

// MOVE to CCR (IsWhole false) and MOVE to SR: after the operand, the queue
// is fetched again from the word after the instruction's last one read.
template <class Bus, int Mode, bool IsWhole> void moveToStatusRegister(M68000& cpu, Bus& bus) {
  if constexpr (IsWhole) {
    if (refusedInUserMode(cpu, bus)) return;
  }
  ymu16 value = ymu16(cpu.readSourceOperand<Mode, 2>(bus, cpu.ird & 7));
  if (cpu.operandFaulted<Mode, 2, Bus>()) return;
  cpu.idle(4);
  if constexpr (IsWhole)
    cpu.setStatusRegister(value);
  else {
    cpu.settleFlags();
    cpu.sr = ymu16((cpu.sr & 0xff00) | (value & 0x1f));
  }
  cpu.pc -= 2;
  cpu.ird = cpu.readProgramWord(bus);
  if (cpu.faulted()) return;
  cpu.irc = cpu.readProgramWord(bus);
}

// MOVE An,USP (ToUsp) and MOVE USP,An.
template <class Bus, bool ToUsp> void moveUserStackPointer(M68000& cpu, Bus& bus) {
  if (refusedInUserMode(cpu, bus)) return;
  const int reg = cpu.ird & 7;
  if constexpr (ToUsp)
    cpu.usp = cpu.a[reg];
  else
    cpu.a[reg] = cpu.usp;
  cpu.prefetch(bus);
}

// RTE: SR, then the return address, from the supervisor stack; the new SR
// may switch to the user stack before the jump's fetches.
template <class Bus> void returnFromException(M68000& cpu, Bus& bus) {
  if (refusedInUserMode(cpu, bus)) return;
  ymu16 status = ymu16(cpu.readMemory<2>(bus, cpu.a[7]));
  if (cpu.faulted()) return;
  ymu32 target = cpu.readMemory<4>(bus, cpu.a[7] + 2);
  if (cpu.faulted()) return;
  cpu.a[7] += 6;
  const ymu32 afterInstruction = cpu.pc - 2;
  cpu.setStatusRegister(status);
  jumpTo(cpu, bus, target, afterInstruction);
}

template <class Bus> void link(M68000& cpu, Bus& bus) {
  const int reg = cpu.ird & 7;
  ymu32 displacement = ymu32(yms32(yms16(cpu.readExtension(bus))));
  if (cpu.refused<Bus>()) return;
  const ymu32 saved = cpu.a[reg];  // LINK A7 pushes A7 as it was
  cpu.a[7] -= 4;
  cpu.writeMemory<4>(bus, cpu.a[7], saved);
  if (cpu.faulted()) return;
  cpu.a[reg] = cpu.a[7];
  cpu.a[7] += displacement;
  cpu.prefetch(bus);
}

template <class Bus> void unlink(M68000& cpu, Bus& bus) {
  const int reg = cpu.ird & 7;
  ymu32 value = cpu.readMemory<4>(bus, cpu.a[reg]);
  if (cpu.faulted()) {
    cpu.fault.stackedPc += 2;  // the frame holds the next instruction's address
    return;
  }
  cpu.a[7] = cpu.a[reg] + 4;
  cpu.a[reg] = value;
  cpu.prefetch(bus);
}

template <class Bus> void trap(M68000& cpu, Bus& bus) {
  cpu.enterException(bus, ymu8(ExceptionVector::Trap + (cpu.ird & 15)), cpu.pc - 2, 4);
}

// TRAPV prefetches first; its exception has no leading idle time. When it
// traps, that prefetch is already in supervisor program space, as the
// vectors' bus cycles show.
template <class Bus> void trapOnOverflow(M68000& cpu, Bus& bus) {
  cpu.settleFlags();
  if (!(cpu.sr & StatusFlag::Overflow)) {
    cpu.prefetch(bus);
    return;
  }
  const ymu16 status = cpu.sr;
  cpu.setStatusRegister(ymu16(status | StatusFlag::Supervisor));
  cpu.prefetch(bus);
  cpu.setStatusRegister(status);
  if (cpu.faulted()) return;
  cpu.enterException(bus, ExceptionVector::Trapv, cpu.pc - 4, 0);
}

// STOP loads SR and waits, the queue untouched, pc at the next instruction,
// until an interrupt above the new mask or a trace.
template <class Bus> void stop(M68000& cpu, Bus& bus) {
  if (refusedInUserMode(cpu, bus)) return;
  cpu.setStatusRegister(cpu.irc);
  cpu.idle(4);
  cpu.stopUntilInterrupt();
}

// RESET drives the reset line for 124 cycles: every device restarts.
template <class Bus> void resetExternalDevices(M68000& cpu, Bus& bus) {
  if (refusedInUserMode(cpu, bus)) return;
  cpu.idle(4);
  bus.resetDevices();
  cpu.idle(124);
  cpu.prefetch(bus);
}

template <class Bus> constexpr void registerSystemInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (mode == Invalid || mode == AddressRegister) continue;
    table.handlers[0x44c0 | field] =
        withAddressingMode(mode, [](auto m) { return &moveToStatusRegister<Bus, decltype(m)::value, false>; });
    table.handlers[0x46c0 | field] =
        withAddressingMode(mode, [](auto m) { return &moveToStatusRegister<Bus, decltype(m)::value, true>; });
    if (mode < PcDisplacement)
      table.handlers[0x40c0 | field] =
          withAddressingMode(mode, [](auto m) { return &moveFromStatusRegister<Bus, decltype(m)::value>; });
  }
  for (int reg = 0; reg < 8; ++reg) {
    table.handlers[0x4e50 | reg] = &link<Bus>;
    table.handlers[0x4e58 | reg] = &unlink<Bus>;
    table.handlers[0x4e60 | reg] = &moveUserStackPointer<Bus, true>;
    table.handlers[0x4e68 | reg] = &moveUserStackPointer<Bus, false>;
  }
  for (int vector = 0; vector < 16; ++vector) table.handlers[0x4e40 | vector] = &trap<Bus>;
  table.handlers[0x4e70] = &resetExternalDevices<Bus>;
  table.handlers[0x4e72] = &stop<Bus>;
  table.handlers[0x4e73] = &returnFromException<Bus>;
  table.handlers[0x4e76] = &trapOnOverflow<Bus>;
}

#endif
