// The CB, ED and indexed-CB (DD CB d op, FD CB d op) groups: one handler
// per opcode, decoded from its fields at compile time as in
// Z80Instructions.h.
#ifndef CHIPTOON_Z80PREFIXEDINSTRUCTIONS_H
#define CHIPTOON_Z80PREFIXEDINSTRUCTIONS_H

#include "Z80Instructions.h"

// RLC RRC RL RR SLA SRA SLL SRL by code 0-7; SLL (undocumented) shifts a 1 in.
template <int Operation> CHIPTOON_Z80_INLINE ymu8 z80RotateShift(Z80& cpu, ymu8 value) {
  ymu8 carry, result;
  const ymu8 carryIn = ymu8(cpu.f & Z80Flag::Carry);
  if constexpr (Operation == 0) carry = ymu8(value >> 7), result = ymu8(value << 1 | carry);
  else if constexpr (Operation == 1) carry = ymu8(value & 1), result = ymu8(value >> 1 | carry << 7);
  else if constexpr (Operation == 2) carry = ymu8(value >> 7), result = ymu8(value << 1 | carryIn);
  else if constexpr (Operation == 3) carry = ymu8(value & 1), result = ymu8(value >> 1 | carryIn << 7);
  else if constexpr (Operation == 4) carry = ymu8(value >> 7), result = ymu8(value << 1);
  else if constexpr (Operation == 5) carry = ymu8(value & 1), result = ymu8(value >> 1 | (value & 0x80));
  else if constexpr (Operation == 6) carry = ymu8(value >> 7), result = ymu8(value << 1 | 1);
  else carry = ymu8(value & 1), result = ymu8(value >> 1);
  cpu.setFlags(ymu8(z80Flags.signZeroXyParity[result] | carry));
  return result;
}

// BIT n: Z and P/V when the bit is clear, S when bit 7 is set; X and Y
// come from `xySource` (the register, or MEMPTR's high byte for memory).
template <int Bit> CHIPTOON_Z80_INLINE void z80TestBit(Z80& cpu, ymu8 value, ymu8 xySource) {
  using namespace Z80Flag;
  const ymu8 tested = ymu8(value & (1 << Bit));
  cpu.setFlags(ymu8((cpu.f & Carry) | HalfCarry | (xySource & XY) | (tested ? (tested & Sign) : (Zero | ParityOverflow))));
}

// The result of a CB operation other than BIT on a value.
template <int Opcode> CHIPTOON_Z80_INLINE ymu8 z80CbResult(Z80& cpu, ymu8 value) {
  constexpr int x = Opcode >> 6, y = (Opcode >> 3) & 7;
  if constexpr (x == 0) return z80RotateShift<y>(cpu, value);
  else if constexpr (x == 2) return ymu8(value & ~(1 << y));
  else return ymu8(value | (1 << y));
}

template <class Bus, int Opcode> CHIPTOON_Z80_INLINE void z80Cb(Z80& cpu, Bus& bus) {
  constexpr int x = Opcode >> 6, y = (Opcode >> 3) & 7, z = Opcode & 7;
  cpu.q = 0;
  if constexpr (z == 6) {
    const ymu16 address = cpu.hl();
    const ymu8 value = cpu.readByte(bus, address);
    cpu.idle(1);
    if constexpr (x == 1) z80TestBit<y>(cpu, value, ymu8(cpu.wz >> 8));
    else cpu.writeByte(bus, address, z80CbResult<Opcode>(cpu, value));
  } else {
    ymu8& target = z80Register<z, 0>(cpu);
    if constexpr (x == 1) z80TestBit<y>(cpu, target, target);
    else target = z80CbResult<Opcode>(cpu, target);
  }
}

// DD CB d op / FD CB d op at WZ = IX+d: every opcode works on memory; those
// that name a register other than (HL) also copy the result into it
// (undocumented), and every BIT is BIT n,(IX+d).
template <class Bus, int Opcode> CHIPTOON_Z80_INLINE void z80IndexedCb(Z80& cpu, Bus& bus) {
  constexpr int x = Opcode >> 6, y = (Opcode >> 3) & 7, z = Opcode & 7;
  cpu.q = 0;
  const ymu16 address = cpu.wz;
  const ymu8 value = cpu.readByte(bus, address);
  cpu.idle(1);
  if constexpr (x == 1) {
    z80TestBit<y>(cpu, value, ymu8(address >> 8));
  } else {
    const ymu8 result = z80CbResult<Opcode>(cpu, value);
    cpu.writeByte(bus, address, result);
    if constexpr (z != 6) z80Register<z, 0>(cpu) = result;
  }
}

// A repeat goes back to the instruction: 5 more T-states, WZ its address
// + 1, and X and Y from bits 13 and 11 of that address.
CHIPTOON_Z80_INLINE ymu8 z80RepeatBlock(Z80& cpu, ymu8 flags) {
  cpu.idle(5);
  cpu.pc = ymu16(cpu.pc - 2);
  cpu.wz = ymu16(cpu.pc + 1);
  return ymu8((flags & ~Z80Flag::XY) | ((cpu.pc >> 8) & Z80Flag::XY));
}

// LDI LDD LDIR LDDR, CPI CPD CPIR CPDR, INI IND INIR INDR, OUTI OUTD OTIR OTDR.
template <class Bus, int Opcode> CHIPTOON_Z80_INLINE void z80Block(Z80& cpu, Bus& bus) {
  using namespace Z80Flag;
  constexpr int y = (Opcode >> 3) & 7, z = Opcode & 7;
  constexpr bool isDecrement = (y & 1) != 0, isRepeat = y >= 6;
  constexpr ymu16 step = isDecrement ? 0xffff : 1;
  if constexpr (z == 0) {
    const ymu8 value = cpu.readByte(bus, cpu.hl());
    cpu.writeByte(bus, cpu.de(), value);
    cpu.idle(2);
    cpu.setHl(ymu16(cpu.hl() + step));
    cpu.setDe(ymu16(cpu.de() + step));
    cpu.setBc(ymu16(cpu.bc() - 1));
    const ymu8 sum = ymu8(value + cpu.a);
    ymu8 flags = ymu8((cpu.f & (Sign | Zero | Carry)) | (cpu.bc() != 0 ? ParityOverflow : 0) | (sum & X) |
                      ((sum << 4) & Y));
    if (isRepeat && cpu.bc() != 0) flags = z80RepeatBlock(cpu, flags);
    cpu.setFlags(flags);
  } else if constexpr (z == 1) {
    const ymu8 value = cpu.readByte(bus, cpu.hl());
    cpu.idle(5);
    const ymu8 result = ymu8(cpu.a - value);
    const ymu8 halfCarry = ymu8((cpu.a ^ value ^ result) & HalfCarry);
    const ymu8 adjusted = ymu8(result - (halfCarry ? 1 : 0));
    cpu.setHl(ymu16(cpu.hl() + step));
    cpu.setBc(ymu16(cpu.bc() - 1));
    cpu.wz = ymu16(cpu.wz + step);
    ymu8 flags = ymu8((cpu.f & Carry) | (z80Flags.signZeroXy[result] & (Sign | Zero)) | halfCarry |
                      (cpu.bc() != 0 ? ParityOverflow : 0) | Subtract | (adjusted & X) | ((adjusted << 4) & Y));
    if (isRepeat && cpu.bc() != 0 && result != 0) flags = z80RepeatBlock(cpu, flags);
    cpu.setFlags(flags);
  } else {
    cpu.idle(1);
    ymu8 value;
    unsigned sum;
    if constexpr (z == 2) {
      // INI: the port is BC with B before its decrement.
      value = cpu.input(bus, cpu.bc());
      cpu.wz = ymu16(cpu.bc() + step);
      cpu.writeByte(bus, cpu.hl(), value);
      cpu.b = ymu8(cpu.b - 1);
      cpu.setHl(ymu16(cpu.hl() + step));
      sum = unsigned(value) + ymu8(cpu.c + step);
    } else {
      // OUTI: B is decremented before it goes out on the port's high byte.
      value = cpu.readByte(bus, cpu.hl());
      cpu.b = ymu8(cpu.b - 1);
      cpu.output(bus, cpu.bc(), value);
      cpu.wz = ymu16(cpu.bc() + step);
      cpu.setHl(ymu16(cpu.hl() + step));
      sum = unsigned(value) + cpu.l;
    }
    const ymu8 b = cpu.b;
    ymu8 flags = ymu8(z80Flags.signZeroXy[b] | ((value & 0x80) ? Subtract : 0) | (sum > 0xff ? HalfCarry | Carry : 0) |
                      z80Parity(ymu8((sum & 7) ^ b)));
    if (isRepeat && b != 0) {
      flags = z80RepeatBlock(cpu, flags);
      // An interrupted repeat also leaves H and P/V as the next iteration's
      // B update computes them.
      ymu8 parity = ymu8(flags & ParityOverflow);
      if (flags & Carry) {
        if (value & 0x80) {
          parity ^= ymu8(z80Parity(ymu8((b - 1) & 7)) ^ ParityOverflow);
          flags = ymu8((flags & ~HalfCarry) | ((b & 0x0f) == 0x00 ? HalfCarry : 0));
        } else {
          parity ^= ymu8(z80Parity(ymu8((b + 1) & 7)) ^ ParityOverflow);
          flags = ymu8((flags & ~HalfCarry) | ((b & 0x0f) == 0x0f ? HalfCarry : 0));
        }
      } else {
        parity ^= ymu8(z80Parity(ymu8(b & 7)) ^ ParityOverflow);
      }
      flags = ymu8((flags & ~ParityOverflow) | parity);
    }
    cpu.setFlags(flags);
  }
}

template <class Bus, int Opcode> CHIPTOON_Z80_INLINE void z80Ed(Z80& cpu, Bus& bus) {
  using namespace Z80Flag;
  constexpr int x = Opcode >> 6, y = (Opcode >> 3) & 7, z = Opcode & 7, p = y >> 1, q = y & 1;
  cpu.q = 0;
  if constexpr (x == 1) {
    if constexpr (z == 0) {  // IN r,(C); ED 70 only sets the flags
      const ymu16 port = cpu.bc();
      const ymu8 value = cpu.input(bus, port);
      cpu.wz = ymu16(port + 1);
      cpu.setFlags(ymu8((cpu.f & Carry) | z80Flags.signZeroXyParity[value]));
      if constexpr (y != 6) z80Register<y, 0>(cpu) = value;
    } else if constexpr (z == 1) {  // OUT (C),r; ED 71 writes 0 (NMOS)
      const ymu16 port = cpu.bc();
      if constexpr (y == 6) cpu.output(bus, port, 0);
      else cpu.output(bus, port, z80Register<y, 0>(cpu));
      cpu.wz = ymu16(port + 1);
    } else if constexpr (z == 2) {  // SBC HL,rr  ADC HL,rr
      cpu.idle(7);
      z80AddWithCarry16<q == 0>(cpu, z80ReadPair<p, 0>(cpu));
    } else if constexpr (z == 3) {  // LD (nn),rr  LD rr,(nn)
      const ymu16 address = cpu.fetchWord(bus);
      cpu.wz = ymu16(address + 1);
      if constexpr (q == 0) cpu.writeWord(bus, address, z80ReadPair<p, 0>(cpu));
      else z80WritePair<p, 0>(cpu, cpu.readWord(bus, address));
    } else if constexpr (z == 4) {  // NEG, and its duplicates
      const ymu8 value = cpu.a;
      cpu.a = 0;
      z80Arithmetic<2>(cpu, value);
    } else if constexpr (z == 5) {  // RETN, RETI and duplicates: IFF2 back into IFF1
      cpu.pc = cpu.wz = cpu.pop(bus);
      cpu.iff1 = cpu.iff2;
      cpu.attend();
    } else if constexpr (z == 6) {  // IM 0 / 1 / 2 (y 0, 1, 4, 5: 0; 2, 6: 1; 3, 7: 2)
      cpu.im = (y & 3) <= 1 ? 0 : (y & 3) - 1;
    } else {
      if constexpr (y == 0) {
        cpu.idle(1);
        cpu.i = cpu.a;
      } else if constexpr (y == 1) {
        cpu.idle(1);
        cpu.setRefresh(cpu.a);
      } else if constexpr (y == 2 || y == 3) {  // LD A,I  LD A,R: P/V is IFF2
        cpu.idle(1);
        cpu.a = y == 2 ? cpu.i : cpu.refresh();
        cpu.setFlags(ymu8((cpu.f & Carry) | z80Flags.signZeroXy[cpu.a] | (cpu.iff2 ? ParityOverflow : 0)));
        cpu.ldAirJustRun = true;
        cpu.attend();
      } else if constexpr (y == 4 || y == 5) {  // RRD  RLD
        const ymu16 address = cpu.hl();
        const ymu8 value = cpu.readByte(bus, address);
        cpu.idle(4);
        ymu8 written;
        if constexpr (y == 4) {
          written = ymu8(cpu.a << 4 | value >> 4);
          cpu.a = ymu8((cpu.a & 0xf0) | (value & 0x0f));
        } else {
          written = ymu8(value << 4 | (cpu.a & 0x0f));
          cpu.a = ymu8((cpu.a & 0xf0) | value >> 4);
        }
        cpu.writeByte(bus, address, written);
        cpu.wz = ymu16(address + 1);
        cpu.setFlags(ymu8((cpu.f & Carry) | z80Flags.signZeroXyParity[cpu.a]));
      }
      // ED 77, ED 7F: 8-T NOPs
    }
  } else if constexpr (x == 2 && y >= 4 && z <= 3) {
    z80Block<Bus, Opcode>(cpu, bus);
  }
  // Every other ED opcode is an 8-T NOP.
}

#endif
