// MULU, MULS, DIVU, DIVS and CHK: word operands against a data register,
// with the data-dependent time of the multiplier and divider, the
// zero-divide trap (vector 5), the CHK trap (vector 6) and divide overflow.
#ifndef CHIPTOON_MULTIPLYDIVIDEINSTRUCTIONS_H
#define CHIPTOON_MULTIPLYDIVIDEINSTRUCTIONS_H

#include "M68000.h"

// The multiplier takes two more cycles for each step that adds: MULU adds
// for each 1 bit of the source, MULS (Booth's recoding) for each change
// between neighbouring bits of the source, with a 0 below bit 0.
constexpr int unsignedMultiplyIdle(ymu16 source) {
  int ones = 0;
  for (ymu32 bits = source; bits; bits &= bits - 1) ++ones;
  return 34 + 2 * ones;
}
constexpr int signedMultiplyIdle(ymu16 source) {
  ymu32 changes = (ymu32(source) ^ (ymu32(source) << 1)) & 0xffff;
  int count = 0;
  for (; changes; changes &= changes - 1) ++count;
  return 34 + 2 * count;
}

template <class Bus, bool Signed, int Mode> void multiply(M68000& cpu, Bus& bus) {
  ymu16 source = ymu16(cpu.readSourceOperand<Mode, 2>(bus, cpu.ird & 7));
  if (cpu.operandFaulted<Mode, 2, Bus>()) return;
  int reg = (cpu.ird >> 9) & 7;
  ymu32 product;
  if constexpr (Signed)
    product = ymu32(yms32(yms16(source)) * yms32(yms16(ymu16(cpu.d[reg]))));
  else
    product = ymu32(source) * (cpu.d[reg] & 0xffff);
  cpu.d[reg] = product;
  cpu.setLogicalFlags<4>(product);
  cpu.prefetch(bus);
  cpu.idle(Signed ? signedMultiplyIdle(source) : unsignedMultiplyIdle(source));
}

// Division by zero traps with the address of the next instruction in the
// frame, after 38 cycles plus the operand's. C is cleared; N, Z and V, left
// undefined by Motorola, are cleared too. No vector has a zero divisor, so
// the unit tests hold these.
template <class Bus> void raiseZeroDivide(M68000& cpu, Bus& bus) {
  cpu.settleFlags();
  cpu.sr &= ymu16(~(StatusFlag::Negative | StatusFlag::Zero | StatusFlag::Overflow | StatusFlag::Carry));
  cpu.idle(4);
  cpu.enterException(bus, ExceptionVector::ZeroDivide, cpu.pc - 2, 4);
}

// An overflowing quotient leaves the register as it was and sets N and V.
inline void setDivideOverflowFlags(M68000& cpu) {
  cpu.settleFlags();
  cpu.sr = ymu16((cpu.sr & ~(StatusFlag::Zero | StatusFlag::Carry)) | StatusFlag::Negative | StatusFlag::Overflow);
}

// Internal cycles of DIVU after the operand: 15 steps of shift and subtract,
// each 0, 2 or 4 cycles longer as the bit shifted out forces the
// subtraction, the subtraction fits, or it does not.
constexpr int unsignedDivideIdle(ymu32 dividend, ymu16 divisor) {
  if ((dividend >> 16) >= divisor) return 6;  // overflow is found before the steps
  int steps = 38;
  const ymu32 shiftedDivisor = ymu32(divisor) << 16;
  for (int i = 0; i < 15; ++i) {
    bool topBit = (dividend & 0x80000000) != 0;
    dividend <<= 1;
    if (topBit) {
      dividend -= shiftedDivisor;
    } else {
      steps += 2;
      if (dividend >= shiftedDivisor) {
        dividend -= shiftedDivisor;
        --steps;
      }
    }
  }
  return steps * 2 - 4;
}

// Internal cycles of DIVS: the signs set up, the magnitudes' overflow test,
// then one step per 0 among the absolute quotient's 15 high bits.
constexpr int signedDivideIdle(ymu32 dividend, ymu16 divisor) {
  int steps = 6;
  const bool negativeDividend = (dividend & 0x80000000) != 0;
  const bool negativeDivisor = (divisor & 0x8000) != 0;
  if (negativeDividend) ++steps;
  const ymu32 absoluteDividend = negativeDividend ? 0u - dividend : dividend;
  const ymu32 absoluteDivisor = negativeDivisor ? 0x10000u - divisor : divisor;
  if ((absoluteDividend >> 16) >= absoluteDivisor) return (steps + 2) * 2 - 4;
  ymu32 absoluteQuotient = absoluteDividend / absoluteDivisor;
  steps += 55;
  if (!negativeDivisor) steps += negativeDividend ? 1 : -1;
  for (int i = 0; i < 15; ++i) {
    if (!(absoluteQuotient & 0x8000)) ++steps;
    absoluteQuotient <<= 1;
  }
  return steps * 2 - 4;
}

template <class Bus, int Mode> void divideUnsigned(M68000& cpu, Bus& bus) {
  ymu16 divisor = ymu16(cpu.readSourceOperand<Mode, 2>(bus, cpu.ird & 7));
  if (cpu.operandFaulted<Mode, 2, Bus>()) return;
  if (divisor == 0) return raiseZeroDivide(cpu, bus);
  int reg = (cpu.ird >> 9) & 7;
  ymu32 dividend = cpu.d[reg];
  cpu.idle(unsignedDivideIdle(dividend, divisor));
  ymu32 quotient = dividend / divisor;
  if (quotient > 0xffff) {
    setDivideOverflowFlags(cpu);
  } else {
    ymu32 remainder = dividend % divisor;
    cpu.d[reg] = remainder << 16 | quotient;
    cpu.setLogicalFlags<2>(quotient);
  }
  cpu.prefetch(bus);
}

template <class Bus, int Mode> void divideSigned(M68000& cpu, Bus& bus) {
  ymu16 divisor = ymu16(cpu.readSourceOperand<Mode, 2>(bus, cpu.ird & 7));
  if (cpu.operandFaulted<Mode, 2, Bus>()) return;
  if (divisor == 0) return raiseZeroDivide(cpu, bus);
  int reg = (cpu.ird >> 9) & 7;
  ymu32 dividend = cpu.d[reg];
  cpu.idle(signedDivideIdle(dividend, divisor));
  // In 64 bits: -2^31 / -1 does not fit in 32.
  yms64 quotient = yms64(yms32(dividend)) / yms16(divisor);
  if (quotient < -32768 || quotient > 32767) {
    setDivideOverflowFlags(cpu);
  } else {
    yms64 remainder = yms64(yms32(dividend)) % yms16(divisor);
    cpu.d[reg] = ymu32(remainder) << 16 | (ymu32(quotient) & 0xffff);
    cpu.setLogicalFlags<2>(ymu32(quotient));
  }
  cpu.prefetch(bus);
}

// CHK: traps when Dn < 0 or Dn > the bound. The microcode first tests the
// bound's comparison (its N or V), then the sign of Dn, two cycles later.
template <class Bus, int Mode> void checkBounds(M68000& cpu, Bus& bus) {
  ymu16 bound = ymu16(cpu.readSourceOperand<Mode, 2>(bus, cpu.ird & 7));
  if (cpu.operandFaulted<Mode, 2, Bus>()) return;
  ymu16 value = ymu16(cpu.d[(cpu.ird >> 9) & 7]);
  ymu16 difference = ymu16(bound - value);
  bool differenceNegative = (difference & 0x8000) != 0;
  bool differenceOverflows = ((bound ^ value) & (bound ^ difference) & 0x8000) != 0;
  bool valueNegative = (value & 0x8000) != 0;
  cpu.settleFlags();
  cpu.sr = ymu16((cpu.sr & ~(StatusFlag::Negative | StatusFlag::Zero | StatusFlag::Overflow | StatusFlag::Carry)) |
                 (valueNegative ? StatusFlag::Negative : 0) | (value == 0 ? StatusFlag::Zero : 0));
  if (differenceNegative || differenceOverflows) {
    cpu.idle(4);
    cpu.enterException(bus, ExceptionVector::Chk, cpu.pc - 2, 4);
  } else if (valueNegative) {
    cpu.idle(6);
    cpu.enterException(bus, ExceptionVector::Chk, cpu.pc - 2, 4);
  } else {
    cpu.idle(6);
    cpu.prefetch(bus);
  }
}

template <class Bus> struct WordSourceHandlers {
  InstructionHandler<Bus> mulu, muls, divu, divs, chk;
};

template <class Bus> constexpr void registerMultiplyDivideInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  for (int field = 0; field < 64; ++field) {
    int mode = addressingModeOf(field);
    if (mode == Invalid || mode == AddressRegister) continue;
    auto handlers = withAddressingMode(mode, [](auto m) {
      constexpr int M = decltype(m)::value;
      return WordSourceHandlers<Bus>{&multiply<Bus, false, M>, &multiply<Bus, true, M>, &divideUnsigned<Bus, M>,
                                     &divideSigned<Bus, M>, &checkBounds<Bus, M>};
    });
    for (int reg = 0; reg < 8; ++reg) {
      table.handlers[0xc0c0 | reg << 9 | field] = handlers.mulu;
      table.handlers[0xc1c0 | reg << 9 | field] = handlers.muls;
      table.handlers[0x80c0 | reg << 9 | field] = handlers.divu;
      table.handlers[0x81c0 | reg << 9 | field] = handlers.divs;
      table.handlers[0x4180 | reg << 9 | field] = handlers.chk;
    }
  }
}

#endif
