// Instructions on single bits and bytes: BTST, BCHG, BCLR and BSET (bit
// number in a register or an immediate word), MOVEP (a register to every
// other byte), Scc and TAS.
#ifndef CHIPTOON_BITINSTRUCTIONS_H
#define CHIPTOON_BITINSTRUCTIONS_H

#include <utility>

#include "M68000.h"

enum class BitOperation { Test, Change, Clear, Set };

constexpr ymu32 applyBitOperation(BitOperation operation, ymu32 value, ymu32 mask) {
  switch (operation) {
    case BitOperation::Change: return value ^ mask;
    case BitOperation::Clear: return value & ~mask;
    case BitOperation::Set: return value | mask;
    default: return value;
  }
}

// Internal cycles after the prefetch on a data register: the ALU works on
// the low word first, so a bit in the high word costs two more, and BCLR
// two more again.
constexpr int registerBitIdle(BitOperation operation, int bit) {
  if (operation == BitOperation::Test) return 2;
  int idle = bit < 16 ? 2 : 4;
  return operation == BitOperation::Clear ? idle + 2 : idle;
}

inline void setZeroFromBit(M68000& cpu, ymu32 value, ymu32 mask) {
  cpu.settleFlags();
  cpu.sr = ymu16((value & mask) ? cpu.sr & ~StatusFlag::Zero : cpu.sr | StatusFlag::Zero);
}

// `StaticNumber`: the bit number is the extension word, else the data
// register in bits 9-11. A register holds 32 bits, a byte in memory 8.
template <class Bus, BitOperation Operation, bool StaticNumber, int Mode> void bitInstruction(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  ymu32 number;
  if constexpr (StaticNumber) {
    number = cpu.readExtension(bus);
    if (cpu.refused<Bus>()) return;
  } else {
    number = cpu.d[(cpu.ird >> 9) & 7];
  }
  int reg = cpu.ird & 7;
  if constexpr (Mode == DataRegister) {
    int bit = int(number & 31);
    ymu32 mask = ymu32(1) << bit;
    setZeroFromBit(cpu, cpu.d[reg], mask);
    cpu.d[reg] = applyBitOperation(Operation, cpu.d[reg], mask);
    cpu.prefetch(bus);
    cpu.idle(registerBitIdle(Operation, bit));
  } else if constexpr (Mode == Immediate) {
    // BTST Dn,#data tests the immediate's low byte.
    ymu32 value = cpu.readExtension(bus);
    if (cpu.refused<Bus>()) return;
    setZeroFromBit(cpu, value, ymu32(1) << (number & 7));
    cpu.prefetch(bus);
    cpu.idle(2);
  } else {
    ymu32 mask = ymu32(1) << (number & 7);
    ymu32 address = cpu.effectiveAddress<Mode, 1>(bus, reg);
    if (cpu.refused<Bus>()) return;
    constexpr bool isPcRelative = Mode == PcDisplacement || Mode == PcIndexed;
    ymu32 value = cpu.readMemory<1>(bus, address, isPcRelative ? AddressSpace::Program : AddressSpace::Data);
    if (cpu.accessFaulted<1, Bus>()) return;
    setZeroFromBit(cpu, value, mask);
    cpu.prefetch(bus);
    if constexpr (Operation != BitOperation::Test) {
      if (cpu.refused<Bus>()) return;
      cpu.writeMemory<1>(bus, address, applyBitOperation(Operation, value, mask));
    }
  }
}

// MOVEP: the register's bytes, high first, at d16(An), +2, +4, +6.
template <class Bus, int Size, bool ToMemory> void movePeripheral(M68000& cpu, Bus& bus) {
  int dataReg = (cpu.ird >> 9) & 7;
  ymu32 address = cpu.a[cpu.ird & 7] + ymu32(yms32(yms16(cpu.readExtension(bus))));
  if (cpu.refused<Bus>()) return;
  if constexpr (ToMemory) {
    for (int shift = Size * 8 - 8; shift >= 0; shift -= 8, address += 2) {
      cpu.writeMemory<1>(bus, address, cpu.d[dataReg] >> shift);
      if (cpu.accessFaulted<1, Bus>()) return;
    }
  } else {
    ymu32 value = 0;
    for (int i = 0; i < Size; ++i, address += 2) {
      value = value << 8 | cpu.readMemory<1>(bus, address);
      if (cpu.accessFaulted<1, Bus>()) return;
    }
    cpu.writeDataRegister<Size>(dataReg, value);
  }
  cpu.prefetch(bus);
}

// Scc: all ones or all zeros; a memory operand is read before it is written.
template <class Bus, int Condition, int Mode> void setOnCondition(M68000& cpu, Bus& bus) {
  const bool holds = cpu.conditionNow<Condition>();
  const ymu32 value = holds ? 0xff : 0;
  int reg = cpu.ird & 7;
  if constexpr (Mode == AddressingMode::DataRegister) {
    cpu.writeDataRegister<1>(reg, value);
    cpu.prefetch(bus);
    if (holds) cpu.idle(2);
  } else {
    ymu32 address = cpu.effectiveAddress<Mode, 1>(bus, reg);
    if (cpu.refused<Bus>()) return;
    cpu.readMemory<1>(bus, address);
    if (cpu.accessFaulted<1, Bus>()) return;
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.writeMemory<1>(bus, address, value);
  }
}

// TAS: flags from the byte, then bit 7 set; on memory one indivisible
// read-modify-write cycle (read, two internal cycles, write) before the prefetch.
template <class Bus, int Mode> void testAndSet(M68000& cpu, Bus& bus) {
  int reg = cpu.ird & 7;
  if constexpr (Mode == AddressingMode::DataRegister) {
    cpu.setLogicalFlags<1>(cpu.d[reg]);
    cpu.d[reg] |= 0x80;
    cpu.prefetch(bus);
  } else {
    ymu32 address = cpu.effectiveAddress<Mode, 1>(bus, reg);
    if (cpu.refused<Bus>()) return;
    ymu32 value = cpu.readMemory<1>(bus, address);
    if (cpu.accessFaulted<1, Bus>()) return;
    cpu.setLogicalFlags<1>(value);
    cpu.idle(2);
    cpu.writeMemory<1>(bus, address, value | 0x80);
    if (cpu.accessFaulted<1, Bus>()) return;
    cpu.prefetch(bus);
  }
}

template <class Bus, bool StaticNumber> constexpr void registerBitOperations(DecodeTable<Bus>& table, int base) {
  using namespace AddressingMode;
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (mode == Invalid || mode == AddressRegister) continue;
    withAddressingMode(mode, [&](auto m) {
      constexpr int M = decltype(m)::value;
      // BTST reads any data operand but #data only with a register bit number.
      if constexpr (!(StaticNumber && M == Immediate))
        table.handlers[base | field] = &bitInstruction<Bus, BitOperation::Test, StaticNumber, M>;
      if constexpr (M < PcDisplacement) {
        table.handlers[base | 0x40 | field] = &bitInstruction<Bus, BitOperation::Change, StaticNumber, M>;
        table.handlers[base | 0x80 | field] = &bitInstruction<Bus, BitOperation::Clear, StaticNumber, M>;
        table.handlers[base | 0xc0 | field] = &bitInstruction<Bus, BitOperation::Set, StaticNumber, M>;
      }
      return 0;
    });
  }
}

template <class Bus, int Condition> constexpr void registerSetOnCondition(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (mode == AddressRegister || mode >= PcDisplacement) continue;  // An is DBcc
    table.handlers[0x50c0 | Condition << 8 | field] = withAddressingMode(mode, [](auto m) {
      return InstructionHandler<Bus>(&setOnCondition<Bus, Condition, decltype(m)::value>);
    });
  }
}

template <class Bus, int... Conditions>
constexpr void registerSetForEveryCondition(DecodeTable<Bus>& table, std::integer_sequence<int, Conditions...>) {
  (registerSetOnCondition<Bus, Conditions>(table), ...);
}

template <class Bus> constexpr void registerBitInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  for (int reg = 0; reg < 8; ++reg) registerBitOperations<Bus, false>(table, 0x0100 | reg << 9);
  registerBitOperations<Bus, true>(table, 0x0800);
  for (int dataReg = 0; dataReg < 8; ++dataReg) {
    for (int addressReg = 0; addressReg < 8; ++addressReg) {
      int registers = dataReg << 9 | addressReg;
      table.handlers[0x0108 | registers] = &movePeripheral<Bus, 2, false>;
      table.handlers[0x0148 | registers] = &movePeripheral<Bus, 4, false>;
      table.handlers[0x0188 | registers] = &movePeripheral<Bus, 2, true>;
      table.handlers[0x01c8 | registers] = &movePeripheral<Bus, 4, true>;
    }
  }
  registerSetForEveryCondition(table, std::make_integer_sequence<int, 16>{});
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (mode == AddressRegister || mode >= PcDisplacement) continue;  // 0x4afc is ILLEGAL
    table.handlers[0x4ac0 | field] = withAddressingMode(mode, [](auto m) {
      return InstructionHandler<Bus>(&testAndSet<Bus, decltype(m)::value>);
    });
  }
}

#endif
