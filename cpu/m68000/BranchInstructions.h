// Program flow: Bcc (BRA included), BSR, DBcc, JMP, JSR, RTS and RTR.
#ifndef CHIPTOON_BRANCHINSTRUCTIONS_H
#define CHIPTOON_BRANCHINSTRUCTIONS_H

#include <utility>

#include "M68000.h"

// The first fetch at a jump's target: the new opcode. An odd target is an
// address error before any fetch; the frame's pc is `stackedPc`, which
// depends on the instruction. Returns false on a fault.
template <class Bus> CHIPTOON_M68000_INLINE bool fetchAtJumpTarget(M68000& cpu, Bus& bus, ymu32 target, ymu32 stackedPc) {
  if (target & 1) {
    cpu.raiseAddressError(target, true, AddressSpace::Program);
    cpu.fault.stackedPc = stackedPc;
    return false;
  }
  cpu.pc = target;
  cpu.ird = cpu.readNextProgramWord(bus);
  return !cpu.refused<Bus>();  // the target is even: only the bus can refuse
}

// The second fetch, at the even target's next word: the queue is full again.
template <class Bus> CHIPTOON_M68000_INLINE void finishJump(M68000& cpu, Bus& bus) { cpu.irc = cpu.readNextProgramWord(bus); }

template <class Bus> CHIPTOON_M68000_INLINE void jumpTo(M68000& cpu, Bus& bus, ymu32 target, ymu32 stackedPc) {
  if (fetchAtJumpTarget(cpu, bus, target, stackedPc)) finishJump(cpu, bus);
}

// Bcc and BRA with an 8-bit (IsWord false) or a 16-bit displacement.
template <class Bus, int Condition, bool IsWord> void branchConditionally(M68000& cpu, Bus& bus) {
  if (cpu.conditionNow<Condition>()) {
    cpu.idle(2);
    ymu32 displacement = IsWord ? ymu32(yms32(yms16(cpu.irc))) : ymu32(yms32(yms8(ymu8(cpu.ird))));
    jumpTo(cpu, bus, cpu.pc - 2 + displacement, cpu.pc - 2);
    return;
  }
  cpu.idle(4);
  if constexpr (IsWord) {
    cpu.readExtension(bus);
    if (cpu.refused<Bus>()) return;
  }
  cpu.prefetch(bus);
}

template <class Bus, bool IsWord> void branchToSubroutine(M68000& cpu, Bus& bus) {
  ymu32 displacement = IsWord ? ymu32(yms32(yms16(cpu.irc))) : ymu32(yms32(yms8(ymu8(cpu.ird))));
  ymu32 target = cpu.pc - 2 + displacement;
  ymu32 returnAddress = IsWord ? cpu.pc : cpu.pc - 2;
  cpu.idle(2);
  cpu.a[7] -= 4;
  cpu.writeMemory<4>(bus, cpu.a[7], returnAddress);
  if (cpu.faulted()) return;
  // The return address is already pushed: the frame holds the target.
  jumpTo(cpu, bus, target, target);
}

// DBcc: the target is fetched before the counter is written, so an odd
// target leaves the counter as it was.
template <class Bus, int Condition> void decrementAndBranch(M68000& cpu, Bus& bus) {
  if (cpu.conditionNow<Condition>()) {
    cpu.idle(4);
    cpu.readExtension(bus);
    if (cpu.refused<Bus>()) return;
    cpu.prefetch(bus);
    return;
  }
  const int reg = cpu.ird & 7;
  const ymu16 counter = ymu16(cpu.d[reg] - 1);
  const ymu32 target = cpu.pc - 2 + ymu32(yms32(yms16(cpu.irc)));
  const ymu32 afterInstruction = cpu.pc;
  cpu.idle(2);
  if (!fetchAtJumpTarget(cpu, bus, target, cpu.pc)) return;
  cpu.writeDataRegister<2>(reg, counter);
  if (counter != 0xffff) {
    finishJump(cpu, bus);
    return;
  }
  // The count ran out: the fetched target is dropped and the queue refills
  // after the displacement.
  cpu.pc = afterInstruction;  // even, as pc is within the queue's run
  cpu.ird = cpu.readNextProgramWord(bus);
  if (cpu.refused<Bus>()) return;
  cpu.irc = cpu.readNextProgramWord(bus);
}

// The target of JMP and JSR. The last extension word is used from the
// queue and not refilled: the jump's fetches replace it.
template <class Bus, int Mode> ymu32 controlTarget(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  const int reg = cpu.ird & 7;
  if constexpr (Mode == Indirect) {
    (void)bus;
    return cpu.a[reg];
  } else if constexpr (Mode == Displacement) {
    cpu.idle(2);
    return cpu.a[reg] + ymu32(yms32(yms16(cpu.irc)));
  } else if constexpr (Mode == Indexed) {
    cpu.idle(6);
    return cpu.a[reg] + briefExtensionIndex(cpu, cpu.irc);
  } else if constexpr (Mode == AbsoluteShort) {
    cpu.idle(2);
    return ymu32(yms32(yms16(cpu.irc)));
  } else if constexpr (Mode == AbsoluteLong) {
    ymu32 high = cpu.readExtension(bus);
    return high << 16 | cpu.irc;
  } else if constexpr (Mode == PcDisplacement) {
    cpu.idle(2);
    return cpu.pc - 2 + ymu32(yms32(yms16(cpu.irc)));
  } else {
    cpu.idle(6);
    return cpu.pc - 2 + briefExtensionIndex(cpu, cpu.irc);
  }
}

// The address of the instruction after JMP or JSR: pc, or pc - 2 without
// an extension word (the frame of an odd target holds the same).
template <int Mode> ymu32 addressAfterJump(const M68000& cpu) {
  return Mode == AddressingMode::Indirect ? cpu.pc - 2 : cpu.pc;
}

// An odd JMP target stacks the address of the word after the opcode.
template <class Bus, int Mode> void jump(M68000& cpu, Bus& bus) {
  const ymu32 afterOpcode = cpu.pc - 2;
  ymu32 target = controlTarget<Bus, Mode>(cpu, bus);
  if (cpu.refused<Bus>()) return;
  jumpTo(cpu, bus, target, afterOpcode);
}

// JSR fetches the target's first word, pushes the return address, then
// fetches the second.
template <class Bus, int Mode> void jumpToSubroutine(M68000& cpu, Bus& bus) {
  ymu32 target = controlTarget<Bus, Mode>(cpu, bus);
  if (cpu.refused<Bus>()) return;
  ymu32 returnAddress = addressAfterJump<Mode>(cpu);
  if (!fetchAtJumpTarget(cpu, bus, target, returnAddress)) return;
  cpu.a[7] -= 4;
  cpu.writeMemory<4>(bus, cpu.a[7], returnAddress);
  if (cpu.faulted()) return;
  finishJump(cpu, bus);
}

template <class Bus> void returnFromSubroutine(M68000& cpu, Bus& bus) {
  ymu32 target = cpu.readMemory<4>(bus, cpu.a[7]);
  if (cpu.faulted()) return;
  cpu.a[7] += 4;
  jumpTo(cpu, bus, target, cpu.pc - 2);
}

// RTR: the condition codes, then the return address.
template <class Bus> void returnAndRestoreConditionCodes(M68000& cpu, Bus& bus) {
  ymu16 codes = ymu16(cpu.readMemory<2>(bus, cpu.a[7]));
  if (cpu.faulted()) return;
  ymu32 target = cpu.readMemory<4>(bus, cpu.a[7] + 2);
  if (cpu.faulted()) return;
  cpu.a[7] += 6;
  cpu.settleFlags();
  cpu.sr = ymu16((cpu.sr & 0xff00) | (codes & 0x1f));
  jumpTo(cpu, bus, target, cpu.pc - 2);
}

template <class Bus, int Condition> constexpr void registerConditionalBranches(DecodeTable<Bus>& table) {
  for (int displacement = 0; displacement < 256; ++displacement) {
    int opcode = 0x6000 | Condition << 8 | displacement;
    if constexpr (Condition == 1) {
      table.handlers[opcode] = displacement == 0 ? &branchToSubroutine<Bus, true> : &branchToSubroutine<Bus, false>;
    } else {
      table.handlers[opcode] = displacement == 0 ? &branchConditionally<Bus, Condition, true>
                                                 : &branchConditionally<Bus, Condition, false>;
    }
  }
  for (int reg = 0; reg < 8; ++reg) table.handlers[0x50c8 | Condition << 8 | reg] = &decrementAndBranch<Bus, Condition>;
}

template <class Bus, int... Conditions>
constexpr void registerBranchesForEveryCondition(DecodeTable<Bus>& table, std::integer_sequence<int, Conditions...>) {
  (registerConditionalBranches<Bus, Conditions>(table), ...);
}

template <class Bus> constexpr void registerBranchInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  registerBranchesForEveryCondition(table, std::make_integer_sequence<int, 16>{});
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (mode != Indirect && (mode < Displacement || mode > PcIndexed)) continue;
    table.handlers[0x4ec0 | field] = withAddressingMode(mode, [](auto m) { return &jump<Bus, decltype(m)::value>; });
    table.handlers[0x4e80 | field] =
        withAddressingMode(mode, [](auto m) { return &jumpToSubroutine<Bus, decltype(m)::value>; });
  }
  table.handlers[0x4e75] = &returnFromSubroutine<Bus>;
  table.handlers[0x4e77] = &returnAndRestoreConditionCodes<Bus>;
}

#endif
