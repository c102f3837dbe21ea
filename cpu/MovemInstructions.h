// MOVEM.w and MOVEM.l: a register list to memory and memory to a list.
#ifndef CHIPTOON_MOVEMINSTRUCTIONS_H
#define CHIPTOON_MOVEMINSTRUCTIONS_H

#include "M68000.h"

// A refused access stacks the pc of the point reached: past the mask.
inline void stackPcAfterRefusedTransfer(M68000& cpu) { cpu.fault.stackedPc += 2; }

// Registers to memory. The mask's bit 0 is D0 and bit 15 A7, except with
// -(An), where the list is stored downwards and bit 0 is A7. -(An) stores
// An's value from before the instruction, and writes An once at the end.
template <class Bus, int Size, int Mode> void moveRegistersToMemory(M68000& cpu, Bus& bus) {
  const int reg = cpu.ird & 7;
  const ymu16 mask = cpu.readExtension(bus);
  if (cpu.faulted()) return;
  if constexpr (Mode == AddressingMode::PreDecrement) {
    ymu32 address = cpu.a[reg];
    for (int bit = 0; bit < 16; ++bit) {
      if (!((mask >> bit) & 1)) continue;
      const ymu32 value = bit < 8 ? cpu.a[7 - bit] : cpu.d[15 - bit];
      address -= Size;
      if constexpr (Size == 2)
        cpu.writeMemory<2>(bus, address, value);
      else
        cpu.writeLongLowFirst(bus, address, value);
      if (cpu.faulted()) return stackPcAfterRefusedTransfer(cpu);
    }
    cpu.a[reg] = address;
  } else {
    ymu32 address = cpu.effectiveAddress<Mode, Size>(bus, reg);
    if (cpu.faulted()) return;
    for (int bit = 0; bit < 16; ++bit) {
      if (!((mask >> bit) & 1)) continue;
      cpu.writeMemory<Size>(bus, address, bit < 8 ? cpu.d[bit] : cpu.a[bit - 8]);
      if (cpu.faulted()) return stackPcAfterRefusedTransfer(cpu);
      address += Size;
    }
  }
  cpu.prefetch(bus);
}

// Memory to registers, words sign-extended to the whole register. The
// processor reads one word past the list. With (An)+ the final address
// replaces An, even when An is in the list.
template <class Bus, int Size, int Mode> void moveMemoryToRegisters(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  const int reg = cpu.ird & 7;
  const ymu16 mask = cpu.readExtension(bus);
  if (cpu.faulted()) return;
  ymu32 address;
  if constexpr (Mode == PostIncrement)
    address = cpu.a[reg];
  else
    address = cpu.effectiveAddress<Mode, Size>(bus, reg);
  if (cpu.faulted()) return;
  const FunctionCode space = Mode == PcDisplacement || Mode == PcIndexed ? cpu.programSpace() : cpu.dataSpace();
  for (int bit = 0; bit < 16; ++bit) {
    if (!((mask >> bit) & 1)) continue;
    ymu32 value = cpu.readMemory<Size>(bus, address, space);
    if (cpu.faulted()) return stackPcAfterRefusedTransfer(cpu);
    if constexpr (Size == 2) value = ymu32(yms32(yms16(ymu16(value))));
    (bit < 8 ? cpu.d[bit] : cpu.a[bit - 8]) = value;
    address += Size;
  }
  cpu.readMemory<2>(bus, address, space);
  if (cpu.faulted()) return;
  if constexpr (Mode == PostIncrement) cpu.a[reg] = address;
  cpu.prefetch(bus);
}

template <class Bus> constexpr void registerMovemInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  for (int field = 0; field < 64; ++field) {
    const int mode = addressingModeOf(field);
    const bool isControl = mode == Indirect || (mode >= Displacement && mode <= PcIndexed);
    if ((isControl && mode < PcDisplacement) || mode == PreDecrement) {
      table.handlers[0x4880 | field] =
          withAddressingMode(mode, [](auto m) { return &moveRegistersToMemory<Bus, 2, decltype(m)::value>; });
      table.handlers[0x48c0 | field] =
          withAddressingMode(mode, [](auto m) { return &moveRegistersToMemory<Bus, 4, decltype(m)::value>; });
    }
    if (isControl || mode == PostIncrement) {
      table.handlers[0x4c80 | field] =
          withAddressingMode(mode, [](auto m) { return &moveMemoryToRegisters<Bus, 2, decltype(m)::value>; });
      table.handlers[0x4cc0 | field] =
          withAddressingMode(mode, [](auto m) { return &moveMemoryToRegisters<Bus, 4, decltype(m)::value>; });
    }
  }
}

#endif
