// LEA and PEA: the address of a control operand, into An or onto the stack.
#ifndef CHIPTOON_ADDRESSINSTRUCTIONS_H
#define CHIPTOON_ADDRESSINSTRUCTIONS_H

#include "M68000.h"

constexpr bool isControlMode(int mode) {
  using namespace AddressingMode;
  return mode == Indirect || (mode >= Displacement && mode <= PcIndexed);
}

template <class Bus, int Mode> void loadEffectiveAddress(M68000& cpu, Bus& bus) {
  ymu32 address = cpu.effectiveAddress<Mode, 4>(bus, cpu.ird & 7);
  if (cpu.refused<Bus>()) return;
  // The indexed sum takes two more cycles here than on a memory access.
  if constexpr (Mode == AddressingMode::Indexed || Mode == AddressingMode::PcIndexed) cpu.idle(2);
  cpu.a[(cpu.ird >> 9) & 7] = address;
  cpu.prefetch(bus);
}

// After an absolute address the push comes before the last prefetch; after
// the other modes, the prefetch first.
template <class Bus, int Mode> void pushEffectiveAddress(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  constexpr bool pushesFirst = Mode == AbsoluteShort || Mode == AbsoluteLong;
  ymu32 address = cpu.effectiveAddress<Mode, 4>(bus, cpu.ird & 7);
  if (cpu.refused<Bus>()) return;
  if constexpr (Mode == Indexed || Mode == PcIndexed) cpu.idle(2);
  if constexpr (!pushesFirst) {
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
  }
  cpu.a[7] -= 4;
  cpu.writeMemory<4>(bus, cpu.a[7], address);
  if constexpr (pushesFirst) {
    if (cpu.faulted()) return;
    cpu.prefetch(bus);
  }
}

template <class Bus> constexpr void registerAddressInstructions(DecodeTable<Bus>& table) {
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (!isControlMode(mode)) continue;
    InstructionHandler<Bus> load = withAddressingMode(mode, [](auto m) { return &loadEffectiveAddress<Bus, decltype(m)::value>; });
    InstructionHandler<Bus> push = withAddressingMode(mode, [](auto m) { return &pushEffectiveAddress<Bus, decltype(m)::value>; });
    for (int reg = 0; reg < 8; ++reg) table.handlers[0x41c0 | reg << 9 | field] = load;
    table.handlers[0x4840 | field] = push;
  }
}

#endif
