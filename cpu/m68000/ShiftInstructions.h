// The shifts and rotates ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR: on a
// data register by an immediate count (1-8) or by a register's count
// (modulo 64), and on a memory word by one.
#ifndef CHIPTOON_SHIFTINSTRUCTIONS_H
#define CHIPTOON_SHIFTINSTRUCTIONS_H

#include "M68000.h"

// In the order of the opcode's type field.
namespace ShiftKind {
enum : int { Arithmetic, Logical, RotateThroughExtend, Rotate };
}

// The value shifted `count` times, with the flags set as the processor
// leaves them. Computed in one step; `count` may exceed the operand's width.
template <int Kind, bool Left, int Size> CHIPTOON_M68000_INLINE ymu32 shiftValue(M68000& cpu, ymu32 value, int count) {
  using namespace StatusFlag;
  constexpr int bits = Size * 8;
  constexpr ymu64 mask = OperandSize<Size>::mask;
  const ymu64 operand = value & mask;
  const bool extend = Kind == ShiftKind::RotateThroughExtend && (cpu.statusWithExtend() & Extend) != 0;
  ymu64 result = operand;
  bool carry = false;
  bool overflow = false;
  bool carryToExtend = count != 0;  // a zero count leaves X alone
  if constexpr (Kind == ShiftKind::Rotate) {
    carryToExtend = false;
    const int turns = count % bits;
    if (turns != 0)
      result = (Left ? (operand << turns) | (operand >> (bits - turns)) : (operand >> turns) | (operand << (bits - turns))) &
               mask;
    if (count != 0) carry = Left ? (result & 1) != 0 : (result >> (bits - 1)) != 0;
  } else if constexpr (Kind == ShiftKind::RotateThroughExtend) {
    // X joins the operand as one more bit; a zero count copies X to C.
    const int turns = count % (bits + 1);
    const ymu64 wideMask = (ymu64(1) << (bits + 1)) - 1;
    const ymu64 wide = (extend ? ymu64(1) << bits : 0) | operand;
    const ymu64 rotated =
        (Left ? (wide << turns) | (wide >> (bits + 1 - turns)) : (wide >> turns) | (wide << (bits + 1 - turns))) &
        wideMask;
    result = rotated & mask;
    carry = (rotated >> bits) != 0;
    carryToExtend = true;
  } else if (count != 0) {
    if constexpr (Left) {
      result = count < bits ? (operand << count) & mask : 0;
      carry = count <= bits && ((operand >> (bits - count)) & 1) != 0;
      if constexpr (Kind == ShiftKind::Arithmetic) {
        // V: the sign bit changed at some point: the top count+1 bits differ.
        if (count < bits) {
          const ymu64 top = operand >> (bits - 1 - count);
          overflow = top != 0 && top != (ymu64(2) << count) - 1;
        } else {
          overflow = operand != 0;
        }
      }
    } else {
      const bool negative = Kind == ShiftKind::Arithmetic && (operand >> (bits - 1)) != 0;
      if (count < bits) {
        result = operand >> count;
        if (negative) result |= mask & ~(mask >> count);
        carry = ((operand >> (count - 1)) & 1) != 0;
      } else {
        result = negative ? mask : 0;
        carry = count == bits ? (operand >> (bits - 1)) != 0 : negative;
      }
    }
  }
  // N, Z, V and C left to be derived, X pending (a zero count keeps it).
  cpu.flagResult = ymu32(result) << (32 - bits);
  cpu.flagSource = (overflow ? Overflow : 0) | (carry ? Carry : 0);
  cpu.flagForm = FlagForm::Shift;
  if (carryToExtend) cpu.extendPending = ymu8(EXTEND_PENDING | ymu8(carry));
  return ymu32(result);
}

// Dn shifted by an immediate 1-8 (`ImmediateCount`, from the count field,
// 0 meaning 8: a handler for each, so the shift is compiled for its count)
// or, with ImmediateCount 0, by Dm modulo 64; each step takes 2 internal cycles.
template <class Bus, int Kind, bool Left, int Size, int ImmediateCount> void shiftDataRegister(M68000& cpu, Bus& bus) {
  const int count = ImmediateCount != 0 ? ImmediateCount : int(cpu.d[(cpu.ird >> 9) & 7] & 63);
  const int reg = cpu.ird & 7;
  cpu.writeDataRegister<Size>(reg, shiftValue<Kind, Left, Size>(cpu, cpu.d[reg], count));
  cpu.prefetch(bus);
  cpu.idle((Size == 4 ? 4 : 2) + 2 * count);
}

// A memory word shifted by one: read, the next opcode fetched, then the write.
template <class Bus, int Kind, bool Left, int Mode> void shiftMemory(M68000& cpu, Bus& bus) {
  ymu32 address, value;
  if (!cpu.readOperandToModify<Mode, 2>(bus, address, value)) return;
  ymu32 result = shiftValue<Kind, Left, 2>(cpu, value, 1);
  cpu.prefetch(bus);
  if (cpu.refused<Bus>()) return;
  cpu.writeModifiedOperand<2>(bus, address, result);
}

template <class Bus, int Kind, bool Left, int Size> constexpr InstructionHandler<Bus> immediateShiftHandler(int countField) {
  switch (countField) {
    case 1: return &shiftDataRegister<Bus, Kind, Left, Size, 1>;
    case 2: return &shiftDataRegister<Bus, Kind, Left, Size, 2>;
    case 3: return &shiftDataRegister<Bus, Kind, Left, Size, 3>;
    case 4: return &shiftDataRegister<Bus, Kind, Left, Size, 4>;
    case 5: return &shiftDataRegister<Bus, Kind, Left, Size, 5>;
    case 6: return &shiftDataRegister<Bus, Kind, Left, Size, 6>;
    case 7: return &shiftDataRegister<Bus, Kind, Left, Size, 7>;
    default: return &shiftDataRegister<Bus, Kind, Left, Size, 8>;
  }
}

template <class Bus, int Kind, bool Left> constexpr void registerShiftDirection(DecodeTable<Bus>& table) {
  const int direction = Left ? 0x100 : 0;
  for (int countField = 0; countField < 8; ++countField) {
    for (int reg = 0; reg < 8; ++reg) {
      const int opcode = 0xe000 | countField << 9 | direction | Kind << 3 | reg;
      table.handlers[opcode | 0x00] = immediateShiftHandler<Bus, Kind, Left, 1>(countField);
      table.handlers[opcode | 0x40] = immediateShiftHandler<Bus, Kind, Left, 2>(countField);
      table.handlers[opcode | 0x80] = immediateShiftHandler<Bus, Kind, Left, 4>(countField);
      table.handlers[opcode | 0x20] = &shiftDataRegister<Bus, Kind, Left, 1, 0>;
      table.handlers[opcode | 0x60] = &shiftDataRegister<Bus, Kind, Left, 2, 0>;
      table.handlers[opcode | 0xa0] = &shiftDataRegister<Bus, Kind, Left, 4, 0>;
    }
  }
  for (int field = 0; field < 64; ++field) {
    const int mode = addressingModeOf(field);
    if (mode < AddressingMode::Indirect || mode > AddressingMode::AbsoluteLong) continue;
    table.handlers[0xe0c0 | Kind << 9 | direction | field] =
        withAddressingMode(mode, [](auto m) { return &shiftMemory<Bus, Kind, Left, decltype(m)::value>; });
  }
}

template <class Bus> constexpr void registerShiftInstructions(DecodeTable<Bus>& table) {
  registerShiftDirection<Bus, ShiftKind::Arithmetic, false>(table);
  registerShiftDirection<Bus, ShiftKind::Arithmetic, true>(table);
  registerShiftDirection<Bus, ShiftKind::Logical, false>(table);
  registerShiftDirection<Bus, ShiftKind::Logical, true>(table);
  registerShiftDirection<Bus, ShiftKind::RotateThroughExtend, false>(table);
  registerShiftDirection<Bus, ShiftKind::RotateThroughExtend, true>(table);
  registerShiftDirection<Bus, ShiftKind::Rotate, false>(table);
  registerShiftDirection<Bus, ShiftKind::Rotate, true>(table);
}

#endif
