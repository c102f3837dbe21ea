// The unprefixed opcodes, and the same after DD or FD: one handler per
// opcode and index register, `z80Main<Bus, Opcode, Index>`, decoded from
// the opcode's fields at compile time (x = bits 7-6, y = bits 5-3, z = bits
// 2-0, p = y >> 1, q = y & 1, as in the Z80's own encoding). Index 0 is HL,
// 1 IX and 2 IY. Also the operations the prefixed groups share.
#ifndef CHIPTOON_Z80INSTRUCTIONS_H
#define CHIPTOON_Z80INSTRUCTIONS_H

#include "Z80Flags.h"

// --- Registers by their code in the opcode ---

// The 8-bit register of code 0-7 but 6 (B C D E H L - A); after DD or FD,
// H and L are the index register's halves.
template <int Code, int Index> CHIPTOON_Z80_INLINE ymu8& z80Register(Z80& cpu) {
  static_assert(Code != 6, "(HL) is a memory operand");
  if constexpr (Code == 0) return cpu.b;
  else if constexpr (Code == 1) return cpu.c;
  else if constexpr (Code == 2) return cpu.d;
  else if constexpr (Code == 3) return cpu.e;
  else if constexpr (Code == 4) return Index == 0 ? cpu.h : Index == 1 ? cpu.ixh : cpu.iyh;
  else if constexpr (Code == 5) return Index == 0 ? cpu.l : Index == 1 ? cpu.ixl : cpu.iyl;
  else return cpu.a;
}

// Register pairs by code: 0 BC, 1 DE, 2 HL (IX, IY), 3 SP, 4 AF.
namespace Z80Pair {
enum : int { BC, DE, HL, SP, AF };
}
template <int Pair, int Index> CHIPTOON_Z80_INLINE ymu16 z80ReadPair(const Z80& cpu) {
  if constexpr (Pair == Z80Pair::BC) return cpu.bc();
  else if constexpr (Pair == Z80Pair::DE) return cpu.de();
  else if constexpr (Pair == Z80Pair::HL) return Index == 0 ? cpu.hl() : Index == 1 ? cpu.ix() : cpu.iy();
  else if constexpr (Pair == Z80Pair::SP) return cpu.sp;
  else return cpu.af();
}
template <int Pair, int Index> CHIPTOON_Z80_INLINE void z80WritePair(Z80& cpu, ymu16 value) {
  if constexpr (Pair == Z80Pair::BC) cpu.setBc(value);
  else if constexpr (Pair == Z80Pair::DE) cpu.setDe(value);
  else if constexpr (Pair == Z80Pair::HL) {
    if constexpr (Index == 0) cpu.setHl(value);
    else if constexpr (Index == 1) cpu.setIx(value);
    else cpu.setIy(value);
  } else if constexpr (Pair == Z80Pair::SP) cpu.sp = value;
  else cpu.setAf(value);
}

// The address of a memory operand: (HL), or (IX+d) / (IY+d) with the
// displacement read and, when `Wait`, its 5 internal T-states.
template <int Index, bool Wait = true, class Bus> CHIPTOON_Z80_INLINE ymu16 z80OperandAddress(Z80& cpu, Bus& bus) {
  if constexpr (Index == 0) {
    return cpu.hl();
  } else {
    const yms8 displacement = yms8(cpu.fetchByte(bus));
    cpu.wz = ymu16(z80ReadPair<Z80Pair::HL, Index>(cpu) + displacement);
    if constexpr (Wait) cpu.idle(5);
    return cpu.wz;
  }
}

// The condition of code 0-7: NZ Z NC C PO PE P M.
template <int Condition> CHIPTOON_Z80_INLINE bool z80ConditionHolds(const Z80& cpu) {
  constexpr ymu8 flags[4] = {Z80Flag::Zero, Z80Flag::Carry, Z80Flag::ParityOverflow, Z80Flag::Sign};
  const bool isSet = (cpu.f & flags[Condition >> 1]) != 0;
  return (Condition & 1) ? isSet : !isSet;
}

// --- Operations shared by the groups ---

// ADD ADC SUB SBC AND XOR OR CP of A with a value, by code 0-7.
template <int Operation> CHIPTOON_Z80_INLINE void z80Arithmetic(Z80& cpu, ymu8 value) {
  using namespace Z80Flag;
  const unsigned before = cpu.a;
  if constexpr (Operation == 0 || Operation == 1) {
    const unsigned carry = Operation == 1 ? (cpu.f & Carry) : 0;
    const unsigned sum = before + value + carry;
    cpu.a = ymu8(sum);
    cpu.setFlags(ymu8(z80Flags.signZeroXy[ymu8(sum)] | z80HalfOverflowCarry(before, value, sum)));
  } else if constexpr (Operation == 2 || Operation == 3 || Operation == 7) {
    const unsigned carry = Operation == 3 ? (cpu.f & Carry) : 0;
    const unsigned difference = before - value - carry;
    const ymu8 result = ymu8(difference);
    const ymu8 carries = ymu8(z80HalfOverflowCarry(before, value, difference) | Subtract);
    // CP leaves A alone and takes X and Y from the operand.
    if constexpr (Operation == 7) {
      cpu.setFlags(ymu8((z80Flags.signZeroXy[result] & (Sign | Zero)) | (value & XY) | carries));
    } else {
      cpu.setFlags(ymu8(z80Flags.signZeroXy[result] | carries));
      cpu.a = result;
    }
  } else if constexpr (Operation == 4) {
    cpu.a = ymu8(before & value);
    cpu.setFlags(ymu8(z80Flags.signZeroXyParity[cpu.a] | HalfCarry));
  } else if constexpr (Operation == 5) {
    cpu.a = ymu8(before ^ value);
    cpu.setFlags(z80Flags.signZeroXyParity[cpu.a]);
  } else {
    cpu.a = ymu8(before | value);
    cpu.setFlags(z80Flags.signZeroXyParity[cpu.a]);
  }
}

CHIPTOON_Z80_INLINE ymu8 z80Increment(Z80& cpu, ymu8 value) {
  const ymu8 result = ymu8(value + 1);
  cpu.setFlags(ymu8((cpu.f & Z80Flag::Carry) | z80Flags.increment[result]));
  return result;
}

CHIPTOON_Z80_INLINE ymu8 z80Decrement(Z80& cpu, ymu8 value) {
  const ymu8 result = ymu8(value - 1);
  cpu.setFlags(ymu8((cpu.f & Z80Flag::Carry) | z80Flags.decrement[result]));
  return result;
}

// ADD HL,rr (IX, IY): S, Z and P/V kept; H from bit 11, X and Y from the high byte.
CHIPTOON_Z80_INLINE ymu16 z80Add16(Z80& cpu, ymu16 left, ymu16 right) {
  using namespace Z80Flag;
  const ymu32 sum = ymu32(left) + right;
  cpu.wz = ymu16(left + 1);
  cpu.setFlags(ymu8((cpu.f & (Sign | Zero | ParityOverflow)) | ((sum >> 8) & XY) |
                    (((left ^ right ^ sum) >> 8) & HalfCarry) | (sum >> 16)));
  return ymu16(sum);
}

// ADC HL,rr and SBC HL,rr: every flag from the 16-bit result.
template <bool IsSubtract> CHIPTOON_Z80_INLINE void z80AddWithCarry16(Z80& cpu, ymu16 right) {
  using namespace Z80Flag;
  const ymu32 left = cpu.hl();
  const ymu32 carry = cpu.f & Carry;
  const ymu32 result = IsSubtract ? left - right - carry : left + right + carry;
  const ymu32 overflow = IsSubtract ? (left ^ right) & (left ^ result) : ~(left ^ right) & (left ^ result);
  cpu.wz = ymu16(left + 1);
  cpu.setHl(ymu16(result));
  cpu.setFlags(ymu8(((result >> 8) & (Sign | XY)) | ((result & 0xffff) == 0 ? Zero : 0) |
                    (((left ^ right ^ result) >> 8) & HalfCarry) | ((overflow >> 13) & ParityOverflow) |
                    (IsSubtract ? Subtract : 0) | ((result >> 16) & Carry)));
}

// --- The unprefixed group ---

template <class Bus, int Opcode, int Index> CHIPTOON_Z80_INLINE void z80Main(Z80& cpu, Bus& bus) {
  using namespace Z80Flag;
  constexpr int x = Opcode >> 6, y = (Opcode >> 3) & 7, z = Opcode & 7, p = y >> 1, q = y & 1;
  // SCF and CCF read the Q of the instruction before; every other one starts it afresh.
  if constexpr (Opcode != 0x37 && Opcode != 0x3f) cpu.q = 0;

  if constexpr (x == 0) {
    if constexpr (z == 0) {
      if constexpr (y == 0) {
        // NOP
      } else if constexpr (y == 1) {
        const ymu16 swap = cpu.af();
        cpu.setAf(cpu.af2);
        cpu.af2 = swap;
      } else if constexpr (y == 2) {  // DJNZ e
        cpu.idle(1);
        const yms8 offset = yms8(cpu.fetchByte(bus));
        if (--cpu.b != 0) {
          cpu.idle(5);
          cpu.pc = cpu.wz = ymu16(cpu.pc + offset);
        }
      } else {  // JR e, JR cc,e
        const yms8 offset = yms8(cpu.fetchByte(bus));
        if (y == 3 || z80ConditionHolds<(y - 4) & 3>(cpu)) {
          cpu.idle(5);
          cpu.pc = cpu.wz = ymu16(cpu.pc + offset);
        }
      }
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {  // LD rr,nn
        z80WritePair<p, Index>(cpu, cpu.fetchWord(bus));
      } else {  // ADD HL,rr
        cpu.idle(7);
        z80WritePair<Z80Pair::HL, Index>(
            cpu, z80Add16(cpu, z80ReadPair<Z80Pair::HL, Index>(cpu), z80ReadPair<p, Index>(cpu)));
      }
    } else if constexpr (z == 2) {
      if constexpr (p <= 1) {  // LD (BC),A  LD (DE),A  LD A,(BC)  LD A,(DE)
        const ymu16 address = p == 0 ? cpu.bc() : cpu.de();
        if constexpr (q == 0) {
          cpu.writeByte(bus, address, cpu.a);
          cpu.wz = ymu16(cpu.a << 8 | ((address + 1) & 0xff));
        } else {
          cpu.a = cpu.readByte(bus, address);
          cpu.wz = ymu16(address + 1);
        }
      } else {
        const ymu16 address = cpu.fetchWord(bus);
        cpu.wz = ymu16(address + 1);
        if constexpr (p == 2 && q == 0) {
          cpu.writeWord(bus, address, z80ReadPair<Z80Pair::HL, Index>(cpu));
        } else if constexpr (p == 2) {
          z80WritePair<Z80Pair::HL, Index>(cpu, cpu.readWord(bus, address));
        } else if constexpr (q == 0) {  // LD (nn),A
          cpu.writeByte(bus, address, cpu.a);
          cpu.wz = ymu16(cpu.a << 8 | ((address + 1) & 0xff));
        } else {
          cpu.a = cpu.readByte(bus, address);
        }
      }
    } else if constexpr (z == 3) {  // INC rr, DEC rr
      cpu.idle(2);
      z80WritePair<p, Index>(cpu, ymu16(z80ReadPair<p, Index>(cpu) + (q == 0 ? 1 : 0xffff)));
    } else if constexpr (z == 4 || z == 5) {  // INC r, DEC r
      if constexpr (y == 6) {
        const ymu16 address = z80OperandAddress<Index>(cpu, bus);
        const ymu8 value = cpu.readByte(bus, address);
        cpu.idle(1);
        cpu.writeByte(bus, address, z == 4 ? z80Increment(cpu, value) : z80Decrement(cpu, value));
      } else {
        ymu8& target = z80Register<y, Index>(cpu);
        target = z == 4 ? z80Increment(cpu, target) : z80Decrement(cpu, target);
      }
    } else if constexpr (z == 6) {  // LD r,n
      if constexpr (y == 6) {
        // LD (IX+d),n reads n before its 2 internal T-states.
        const ymu16 address = z80OperandAddress<Index, false>(cpu, bus);
        const ymu8 value = cpu.fetchByte(bus);
        if constexpr (Index != 0) cpu.idle(2);
        cpu.writeByte(bus, address, value);
      } else {
        z80Register<y, Index>(cpu) = cpu.fetchByte(bus);
      }
    } else {
      const ymu8 a = cpu.a, flags = cpu.f;
      if constexpr (y <= 3) {  // RLCA RRCA RLA RRA
        ymu8 carry, result;
        if constexpr (y == 0) carry = ymu8(a >> 7), result = ymu8(a << 1 | carry);
        else if constexpr (y == 1) carry = ymu8(a & 1), result = ymu8(a >> 1 | carry << 7);
        else if constexpr (y == 2) carry = ymu8(a >> 7), result = ymu8(a << 1 | (flags & Carry));
        else carry = ymu8(a & 1), result = ymu8(a >> 1 | (flags & Carry) << 7);
        cpu.a = result;
        cpu.setFlags(ymu8((flags & (Sign | Zero | ParityOverflow)) | (result & XY) | carry));
      } else if constexpr (y == 4) {  // DAA
        ymu8 correction = 0;
        bool carry = (flags & Carry) != 0;
        if ((flags & HalfCarry) || (a & 0x0f) > 9) correction = 0x06;
        if (carry || a > 0x99) {
          correction |= 0x60;
          carry = true;
        }
        bool halfCarry;
        if (flags & Subtract) {
          halfCarry = (flags & HalfCarry) && (a & 0x0f) < 6;
          cpu.a = ymu8(a - correction);
        } else {
          halfCarry = (a & 0x0f) > 9;
          cpu.a = ymu8(a + correction);
        }
        cpu.setFlags(ymu8(z80Flags.signZeroXyParity[cpu.a] | (halfCarry ? HalfCarry : 0) | (flags & Subtract) |
                          (carry ? Carry : 0)));
      } else if constexpr (y == 5) {  // CPL
        cpu.a = ymu8(~a);
        cpu.setFlags(ymu8((flags & (Sign | Zero | ParityOverflow | Carry)) | (cpu.a & XY) | HalfCarry | Subtract));
      } else {
        // SCF, CCF: X and Y are A's when the instruction before wrote F,
        // else A's OR F's (Zilog NMOS).
        const ymu8 xy = ymu8(((cpu.q ^ flags) | a) & XY);
        const ymu8 kept = ymu8(flags & (Sign | Zero | ParityOverflow));
        if constexpr (y == 6) cpu.setFlags(ymu8(kept | xy | Carry));
        else cpu.setFlags(ymu8(kept | xy | ((flags & Carry) ? HalfCarry : Carry)));
      }
    }
  } else if constexpr (x == 1) {
    if constexpr (y == 6 && z == 6) {  // HALT: pc stays past it, the CPU runs NOPs there
      cpu.halted = true;
      cpu.attend();
    } else if constexpr (z == 6) {  // LD r,(HL): with (IX+d), H and L stay themselves
      z80Register<y, 0>(cpu) = cpu.readByte(bus, z80OperandAddress<Index>(cpu, bus));
    } else if constexpr (y == 6) {
      const ymu16 address = z80OperandAddress<Index>(cpu, bus);
      cpu.writeByte(bus, address, z80Register<z, 0>(cpu));
    } else {
      z80Register<y, Index>(cpu) = z80Register<z, Index>(cpu);
    }
  } else if constexpr (x == 2) {  // ALU A,r
    if constexpr (z == 6) z80Arithmetic<y>(cpu, cpu.readByte(bus, z80OperandAddress<Index>(cpu, bus)));
    else z80Arithmetic<y>(cpu, z80Register<z, Index>(cpu));
  } else {
    if constexpr (z == 0) {  // RET cc
      cpu.idle(1);
      if (z80ConditionHolds<y>(cpu)) cpu.pc = cpu.wz = cpu.pop(bus);
    } else if constexpr (z == 1) {
      if constexpr (q == 0) {  // POP rr
        z80WritePair<p == 3 ? Z80Pair::AF : p, Index>(cpu, cpu.pop(bus));
      } else if constexpr (p == 0) {  // RET
        cpu.pc = cpu.wz = cpu.pop(bus);
      } else if constexpr (p == 1) {  // EXX
        const ymu16 bc = cpu.bc(), de = cpu.de(), hl = cpu.hl();
        cpu.setBc(cpu.bc2), cpu.setDe(cpu.de2), cpu.setHl(cpu.hl2);
        cpu.bc2 = bc, cpu.de2 = de, cpu.hl2 = hl;
      } else if constexpr (p == 2) {  // JP (HL)
        cpu.pc = z80ReadPair<Z80Pair::HL, Index>(cpu);
      } else {  // LD SP,HL
        cpu.idle(2);
        cpu.sp = z80ReadPair<Z80Pair::HL, Index>(cpu);
      }
    } else if constexpr (z == 2) {  // JP cc,nn
      const ymu16 target = cpu.fetchWord(bus);
      cpu.wz = target;
      if (z80ConditionHolds<y>(cpu)) cpu.pc = target;
    } else if constexpr (z == 3) {
      if constexpr (y == 0) {  // JP nn
        cpu.pc = cpu.wz = cpu.fetchWord(bus);
      } else if constexpr (y == 1) {
        // CB: a prefix, its own entry in the table
      } else if constexpr (y == 2) {  // OUT (n),A
        const ymu8 port = cpu.fetchByte(bus);
        cpu.output(bus, ymu16(cpu.a << 8 | port), cpu.a);
        cpu.wz = ymu16(cpu.a << 8 | ((port + 1) & 0xff));
      } else if constexpr (y == 3) {  // IN A,(n)
        const ymu16 port = ymu16(cpu.a << 8 | cpu.fetchByte(bus));
        cpu.a = cpu.input(bus, port);
        cpu.wz = ymu16(port + 1);
      } else if constexpr (y == 4) {  // EX (SP),HL: reads SP, SP+1, writes SP+1, then SP
        const ymu16 value = z80ReadPair<Z80Pair::HL, Index>(cpu);
        const ymu8 low = cpu.readByte(bus, cpu.sp);
        const ymu8 high = cpu.readByte(bus, ymu16(cpu.sp + 1));
        cpu.idle(1);
        cpu.writeByte(bus, ymu16(cpu.sp + 1), ymu8(value >> 8));
        cpu.writeByte(bus, cpu.sp, ymu8(value));
        cpu.idle(2);
        cpu.wz = ymu16(high << 8 | low);
        z80WritePair<Z80Pair::HL, Index>(cpu, cpu.wz);
      } else if constexpr (y == 5) {  // EX DE,HL: never the index registers
        const ymu16 de = cpu.de();
        cpu.setDe(cpu.hl());
        cpu.setHl(de);
      } else if constexpr (y == 6) {  // DI
        cpu.iff1 = cpu.iff2 = false;
      } else {  // EI: takes effect after the next instruction
        cpu.iff1 = cpu.iff2 = true;
        cpu.eiJustRun = true;
        cpu.attend();
      }
    } else if constexpr (z == 4) {  // CALL cc,nn
      const ymu16 target = cpu.fetchWord(bus);
      cpu.wz = target;
      if (z80ConditionHolds<y>(cpu)) {
        cpu.idle(1);
        cpu.push(bus, cpu.pc);
        cpu.pc = target;
      }
    } else if constexpr (z == 5) {
      if constexpr (q == 0) {  // PUSH rr
        cpu.idle(1);
        cpu.push(bus, z80ReadPair<p == 3 ? Z80Pair::AF : p, Index>(cpu));
      } else if constexpr (p == 0) {  // CALL nn
        const ymu16 target = cpu.fetchWord(bus);
        cpu.idle(1);
        cpu.push(bus, cpu.pc);
        cpu.pc = cpu.wz = target;
      } else {
        // DD, ED, FD: prefixes, their own entries in the table
      }
    } else if constexpr (z == 6) {  // ALU A,n
      z80Arithmetic<y>(cpu, cpu.fetchByte(bus));
    } else {  // RST p
      cpu.idle(1);
      cpu.push(bus, cpu.pc);
      cpu.pc = cpu.wz = ymu16(y * 8);
    }
  }
}

#endif
