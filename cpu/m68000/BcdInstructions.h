// ABCD, SBCD and NBCD: decimal bytes with the extend bit, as register
// pairs, -(Ay),-(Ax) pairs and (for NBCD) any alterable data operand.
// Z is only ever cleared; N and V follow the corrected result in the way
// the processor's adder leaves them.
#ifndef CHIPTOON_BCDINSTRUCTIONS_H
#define CHIPTOON_BCDINSTRUCTIONS_H

#include "M68000.h"

// The corrected byte and the flags the decimal adder produces.
struct BcdResult {
  ymu8 value;
  bool carry, overflow;
};

// The binary sum, then +6 for each digit that carried out or exceeds 9.
// V is set when the correction carried the binary sum's bit 7 from 0 to 1.
constexpr BcdResult bcdAdd(ymu8 source, ymu8 destination, bool extend) {
  ymu32 sum = ymu32(source) + destination + (extend ? 1 : 0);
  ymu32 digitCarries = ((ymu32(source) & destination) | (~sum & (ymu32(source) | destination))) & 0x88;
  ymu32 digitsOverNine = (((sum + 0x66) ^ sum) & 0x110) >> 1;
  ymu32 needs = digitCarries | digitsOverNine;
  ymu32 correction = needs - (needs >> 2);  // 6 for each digit that needs it
  ymu32 result = sum + correction;
  return {ymu8(result), ((digitCarries | (sum & ~result)) & 0x80) != 0, ((~sum & result) & 0x80) != 0};
}

// The binary difference, then -6 for each digit that borrowed.
// V is set when the correction took the binary difference's bit 7 from 1 to 0.
constexpr BcdResult bcdSubtract(ymu8 source, ymu8 destination, bool extend) {
  ymu32 difference = ymu32(destination) - source - (extend ? 1 : 0);
  ymu32 digitBorrows = ((~ymu32(destination) & source) | (difference & ~(ymu32(destination) ^ source))) & 0x88;
  ymu32 correction = digitBorrows - (digitBorrows >> 2);
  ymu32 result = difference - correction;
  return {ymu8(result), ((digitBorrows | (~difference & result)) & 0x80) != 0,
          ((difference & ~result) & 0x80) != 0};
}

inline void setBcdFlags(M68000& cpu, BcdResult result) {
  cpu.settleFlags();
  ymu16 sr = ymu16(cpu.sr & ~(StatusFlag::Extend | StatusFlag::Negative | StatusFlag::Overflow | StatusFlag::Carry));
  if (result.value) sr &= ymu16(~StatusFlag::Zero);
  if (result.carry) sr |= StatusFlag::Extend | StatusFlag::Carry;
  if (result.overflow) sr |= StatusFlag::Overflow;
  if (result.value & 0x80) sr |= StatusFlag::Negative;
  cpu.sr = sr;
}

inline bool bcdExtendIn(const M68000& cpu) { return (cpu.statusWithExtend() & StatusFlag::Extend) != 0; }

template <bool Subtract> BcdResult bcdOperation(ymu8 source, ymu8 destination, bool extend) {
  return Subtract ? bcdSubtract(source, destination, extend) : bcdAdd(source, destination, extend);
}

template <class Bus, bool Subtract> void bcdRegisters(M68000& cpu, Bus& bus) {
  int destination = (cpu.ird >> 9) & 7;
  BcdResult result = bcdOperation<Subtract>(ymu8(cpu.d[cpu.ird & 7]), ymu8(cpu.d[destination]), bcdExtendIn(cpu));
  setBcdFlags(cpu, result);
  cpu.writeDataRegister<1>(destination, result.value);
  cpu.prefetch(bus);
  cpu.idle(2);
}

// -(Ay),-(Ax): one internal cycle pair covers both decrements.
template <class Bus, bool Subtract> void bcdPredecrement(M68000& cpu, Bus& bus) {
  int sourceReg = cpu.ird & 7, destinationReg = (cpu.ird >> 9) & 7;
  cpu.idle(2);
  cpu.a[sourceReg] -= sourceReg == 7 ? 2 : 1;
  ymu8 source = ymu8(cpu.readMemory<1>(bus, cpu.a[sourceReg]));
  if (cpu.accessFaulted<1, Bus>()) return;
  cpu.a[destinationReg] -= destinationReg == 7 ? 2 : 1;
  ymu32 address = cpu.a[destinationReg];
  ymu8 destination = ymu8(cpu.readMemory<1>(bus, address));
  if (cpu.accessFaulted<1, Bus>()) return;
  BcdResult result = bcdOperation<Subtract>(source, destination, bcdExtendIn(cpu));
  setBcdFlags(cpu, result);
  cpu.prefetch(bus);
  if (cpu.refused<Bus>()) return;
  cpu.writeMemory<1>(bus, address, result.value);
}

template <class Bus, int Mode> void negateDecimal(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  int reg = cpu.ird & 7;
  if constexpr (Mode == DataRegister) {
    BcdResult result = bcdSubtract(ymu8(cpu.d[reg]), 0, bcdExtendIn(cpu));
    setBcdFlags(cpu, result);
    cpu.writeDataRegister<1>(reg, result.value);
    cpu.prefetch(bus);
    cpu.idle(2);
  } else {
    ymu32 address = cpu.effectiveAddress<Mode, 1>(bus, reg);
    if (cpu.refused<Bus>()) return;
    ymu8 operand = ymu8(cpu.readMemory<1>(bus, address));
    if (cpu.accessFaulted<1, Bus>()) return;
    BcdResult result = bcdSubtract(operand, 0, bcdExtendIn(cpu));
    setBcdFlags(cpu, result);
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.writeMemory<1>(bus, address, result.value);
  }
}

template <class Bus> constexpr void registerBcdInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      table.handlers[0xc100 | x << 9 | y] = &bcdRegisters<Bus, false>;
      table.handlers[0xc108 | x << 9 | y] = &bcdPredecrement<Bus, false>;
      table.handlers[0x8100 | x << 9 | y] = &bcdRegisters<Bus, true>;
      table.handlers[0x8108 | x << 9 | y] = &bcdPredecrement<Bus, true>;
    }
  }
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (mode == AddressRegister || mode >= PcDisplacement) continue;
    table.handlers[0x4800 | field] = withAddressingMode(mode, [](auto m) {
      return InstructionHandler<Bus>(&negateDecimal<Bus, decltype(m)::value>);
    });
  }
}

#endif
