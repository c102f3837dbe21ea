// MOVEM.w and MOVEM.l: a register list to memory and memory to a list.
#ifndef CHIPTOON_MOVEMINSTRUCTIONS_H
#define CHIPTOON_MOVEMINSTRUCTIONS_H

#include <utility>

#include "M68000.h"

// A refused access stacks the pc of the point reached: past the mask.
inline void stackPcAfterRefusedTransfer(M68000& cpu) { cpu.fault.stackedPc += 2; }

// The listed registers of one half of the mask (eight bits), in bit order,
// unrolled so that each register is at a fixed place: `transfer` until it
// returns false; returns whether every transfer ran.
template <bool IsReversed, class Transfer, int... Bits>
CHIPTOON_M68000_INLINE bool forEachListedInHalf(ymu32* half, ymu32 bits, Transfer& transfer,
                                                std::integer_sequence<int, Bits...>) {
  return ((!(bits & (1u << Bits)) || transfer(half[IsReversed ? 7 - Bits : Bits])) && ...);
}

// Calls `transfer(register)` for each register of the mask, lowest bit
// first, until it returns false; returns whether every transfer ran. Bit 0
// is D0 and bit 15 A7, or with `IsReversed` (the -(An) list) bit 0 is A7 and
// bit 15 D0. The two halves are visited apart, each from its own array,
// and an empty half costs one test.
template <bool IsReversed, class Transfer>
CHIPTOON_M68000_INLINE bool forEachListed(M68000& cpu, ymu16 mask, Transfer transfer) {
  ymu32* const lowHalf = IsReversed ? cpu.a : cpu.d;
  ymu32* const highHalf = IsReversed ? cpu.d : cpu.a;
  const auto eightBits = std::make_integer_sequence<int, 8>{};
  const ymu32 low = mask & 0xffu, high = ymu32(mask) >> 8;
  if (low && !forEachListedInHalf<IsReversed>(lowHalf, low, transfer, eightBits)) return false;
  return !high || forEachListedInHalf<IsReversed>(highHalf, high, transfer, eightBits);
}

// Every address of a transfer has the parity of the first, so an odd one
// faults at the first access and the loops test only for refusals. The
// loops count time on a local clock, stored back once after them.

// Registers to memory. The mask's bit 0 is D0 and bit 15 A7, except with
// -(An), where the list is stored downwards and bit 0 is A7. -(An) stores
// An's value from before the instruction, and writes An once at the end.
template <class Bus, int Size, int Mode> void moveRegistersToMemory(M68000& cpu, Bus& bus) {
  const int reg = cpu.ird & 7;
  const ymu16 mask = cpu.readExtension(bus);
  if (cpu.refused<Bus>()) return;
  const AddressSpace space = AddressSpace::Data;
  if constexpr (Mode == AddressingMode::PreDecrement) {
    ymu32 address = cpu.a[reg];
    if (mask != 0 && (address & 1)) {
      cpu.raiseAddressError(address - 2, false, space);  // a long's low word is written first
      return stackPcAfterRefusedTransfer(cpu);
    }
    ymu64 clock = cpu.cycles;
    const bool isWhole = forEachListed<true>(cpu, mask, [&](ymu32 value) {
      address -= Size;
      if constexpr (Size == 2)
        cpu.writeEvenMemoryAt<2>(bus, address, value, space, clock);
      else
        cpu.writeEvenLongLowFirstAt(bus, address, value, space, clock);
      return !cpu.refused<Bus>();
    });
    cpu.cycles = clock;
    if (!isWhole) return stackPcAfterRefusedTransfer(cpu);
    cpu.a[reg] = address;
  } else {
    ymu32 address = cpu.effectiveAddress<Mode, Size>(bus, reg);
    if (cpu.refused<Bus>()) return;
    if (mask != 0 && (address & 1)) {
      cpu.raiseAddressError(address, false, space);
      return stackPcAfterRefusedTransfer(cpu);
    }
    ymu64 clock = cpu.cycles;
    const bool isWhole = forEachListed<false>(cpu, mask, [&](ymu32 value) {
      cpu.writeEvenMemoryAt<Size>(bus, address, value, space, clock);
      address += Size;
      return !cpu.refused<Bus>();
    });
    cpu.cycles = clock;
    if (!isWhole) return stackPcAfterRefusedTransfer(cpu);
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
  if (cpu.refused<Bus>()) return;
  ymu32 address;
  if constexpr (Mode == PostIncrement)
    address = cpu.a[reg];
  else
    address = cpu.effectiveAddress<Mode, Size>(bus, reg);
  if (cpu.refused<Bus>()) return;
  const AddressSpace space = Mode == PcDisplacement || Mode == PcIndexed ? AddressSpace::Program : AddressSpace::Data;
  if (address & 1) {
    // The first read faults: a listed register's, or the word past an empty list.
    cpu.raiseAddressError(address, true, space);
    if (mask != 0) stackPcAfterRefusedTransfer(cpu);
    return;
  }
  ymu64 clock = cpu.cycles;
  const bool isWhole = forEachListed<false>(cpu, mask, [&](ymu32& listed) {
    ymu32 value = cpu.readEvenMemoryAt<Size>(bus, address, space, clock);
    if (cpu.refused<Bus>()) return false;
    listed = Size == 2 ? ymu32(yms32(yms16(ymu16(value)))) : value;
    address += Size;
    return true;
  });
  cpu.cycles = clock;
  if (!isWhole) return stackPcAfterRefusedTransfer(cpu);
  cpu.readEvenMemory<2>(bus, address, space);
  if (cpu.refused<Bus>()) return;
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
