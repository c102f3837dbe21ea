// The arithmetic family: ADD, ADDA, ADDI, ADDQ, ADDX, SUB, SUBA, SUBI,
// SUBQ, SUBX, CMP, CMPA, CMPI, CMPM, NEG, NEGX, CLR, NOT and TST, each
// specialised by size and addressing mode.
#ifndef CHIPTOON_ARITHMETICINSTRUCTIONS_H
#define CHIPTOON_ARITHMETICINSTRUCTIONS_H

#include "M68000.h"

namespace ArithmeticOperation {
enum : int { Add, Subtract, Compare };
}

// X, N, Z, V and C of destination + source (+ extend) or destination -
// source (- extend). `isExtended` is the ADDX/SUBX/NEGX rule: Z is only
// ever cleared, so a multi-precision chain keeps it across words.
template <int Size, bool IsSubtraction, bool IsExtended>
CHIPTOON_M68000_INLINE ymu16 arithmeticFlags(ymu16 status, ymu32 source, ymu32 destination, ymu32 result) {
  constexpr ymu32 mask = OperandSize<Size>::mask, sign = OperandSize<Size>::sign;
  source &= mask;
  destination &= mask;
  result &= mask;
  ymu32 carry, overflow;
  if constexpr (IsSubtraction) {
    carry = ((source & ~destination) | (result & ~destination) | (source & result)) & sign;
    overflow = (source ^ destination) & (result ^ destination) & sign;
  } else {
    carry = ((source & destination) | (~result & (source | destination))) & sign;
    overflow = (source ^ result) & (destination ^ result) & sign;
  }
  ymu16 flags = ymu16((carry ? StatusFlag::Carry | StatusFlag::Extend : 0) | (overflow ? StatusFlag::Overflow : 0) |
                      ((result & sign) ? StatusFlag::Negative : 0));
  if constexpr (IsExtended) {
    if (result == 0) flags |= status & StatusFlag::Zero;
  } else {
    if (result == 0) flags |= StatusFlag::Zero;
  }
  return flags;
}

// destination op source; sets the flags (X untouched by a compare) and
// returns the result, which a compare does not store.
template <int Operation, int Size> CHIPTOON_M68000_INLINE ymu32 operateAndSetFlags(M68000& cpu, ymu32 source, ymu32 destination) {
  using namespace ArithmeticOperation;
  // The operands shifted up to bit 31: N, Z, V and C are left to be derived
  // (FlagForm); X, which only a compare leaves alone, is left pending.
  constexpr int shift = 32 - 8 * Size;
  const ymu32 alignedSource = source << shift, alignedDestination = destination << shift;
  const ymu32 result = Operation == Add ? alignedDestination + alignedSource : alignedDestination - alignedSource;
  cpu.flagSource = alignedSource;
  cpu.flagResult = result;
  cpu.flagForm = Operation == Add ? FlagForm::Add : FlagForm::Subtract;
  if constexpr (Operation != Compare) {
    const bool carry = Operation == Add ? result < alignedSource : alignedSource > alignedDestination;
    cpu.extendPending = ymu8(EXTEND_PENDING | ymu8(carry));
  }
  return result >> shift;
}

// ADDX, SUBX and NEGX: destination op source op X.
template <bool IsSubtraction, int Size>
CHIPTOON_M68000_INLINE ymu32 operateWithExtend(M68000& cpu, ymu32 source, ymu32 destination) {
  constexpr ymu16 xnzvc =
      StatusFlag::Extend | StatusFlag::Negative | StatusFlag::Zero | StatusFlag::Overflow | StatusFlag::Carry;
  cpu.settleExtend();
  // Only Z of the flags before is read: an unsettled form's Z is its result's.
  const ymu16 zeroBefore = cpu.flagForm == FlagForm::Settled ? ymu16(cpu.sr & StatusFlag::Zero)
                                                             : ymu16(cpu.flagResult == 0 ? StatusFlag::Zero : 0);
  ymu32 extend = (cpu.sr & StatusFlag::Extend) ? 1 : 0;
  ymu32 result = IsSubtraction ? destination - source - extend : destination + source + extend;
  cpu.sr = ymu16((cpu.sr & ~xnzvc) | arithmeticFlags<Size, IsSubtraction, true>(zeroBefore, source, destination, result));
  cpu.flagForm = FlagForm::Settled;
  return result;
}

// ADD, SUB, CMP <ea>,Dn.
template <class Bus, int Operation, int Size, int Mode> void arithmeticToDataRegister(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  ymu32 source = cpu.readSourceOperand<Mode, Size>(bus, cpu.ird & 7);
  if (cpu.operandFaulted<Mode, Size, Bus>()) return;
  int reg = (cpu.ird >> 9) & 7;
  ymu32 result = operateAndSetFlags<Operation, Size>(cpu, source, cpu.d[reg]);
  if constexpr (Operation != ArithmeticOperation::Compare) cpu.writeDataRegister<Size>(reg, result);
  cpu.prefetch(bus);
  if constexpr (Size == 4) {
    // A long result costs internal time after the prefetch: 2 cycles after
    // a memory source, 4 after a register or an immediate; CMP always 2.
    if constexpr (Operation == ArithmeticOperation::Compare || isMemoryMode(Mode))
      cpu.idle(2);
    else
      cpu.idle(4);
  }
}

// ADDA, SUBA, CMPA <ea>,An: a word source is sign-extended, the whole register used.
template <class Bus, int Operation, int Size, int Mode> void arithmeticToAddressRegister(M68000& cpu, Bus& bus) {
  ymu32 source = cpu.readSourceOperand<Mode, Size>(bus, cpu.ird & 7);
  if (cpu.operandFaulted<Mode, Size, Bus>()) return;
  if constexpr (Size == 2) source = ymu32(yms32(yms16(ymu16(source))));
  int reg = (cpu.ird >> 9) & 7;
  if constexpr (Operation == ArithmeticOperation::Add) {
    cpu.a[reg] += source;
  } else if constexpr (Operation == ArithmeticOperation::Subtract) {
    cpu.a[reg] -= source;
  } else {
    operateAndSetFlags<ArithmeticOperation::Compare, 4>(cpu, source, cpu.a[reg]);
  }
  cpu.prefetch(bus);
  // The 32-bit sum's internal time: CMPA 2; ADDA/SUBA 4, but 2 for a long
  // memory source.
  if constexpr (Operation == ArithmeticOperation::Compare)
    cpu.idle(2);
  else if constexpr (Size == 2 || !isMemoryMode(Mode))
    cpu.idle(4);
  else
    cpu.idle(2);
}

// ADD, SUB Dn,<ea> to memory.
template <class Bus, int Operation, int Size, int Mode> void arithmeticToMemory(M68000& cpu, Bus& bus) {
  ymu32 address, destination;
  if (!cpu.readOperandToModify<Mode, Size>(bus, address, destination)) return;
  ymu32 result = operateAndSetFlags<Operation, Size>(cpu, cpu.d[(cpu.ird >> 9) & 7], destination);
  cpu.prefetch(bus);
  if (cpu.refused<Bus>()) return;
  cpu.writeModifiedOperand<Size>(bus, address, result);
}

// ADDI, SUBI, CMPI #imm,<ea>.
template <class Bus, int Operation, int Size, int Mode> void arithmeticImmediate(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  ymu32 source = cpu.readOperand<Immediate, Size>(bus, 0);
  if (cpu.refused<Bus>()) return;
  if constexpr (Mode == DataRegister) {
    int reg = cpu.ird & 7;
    ymu32 result = operateAndSetFlags<Operation, Size>(cpu, source, cpu.d[reg]);
    if constexpr (Operation != ArithmeticOperation::Compare) cpu.writeDataRegister<Size>(reg, result);
    cpu.prefetch(bus);
    if constexpr (Size == 4) cpu.idle(Operation == ArithmeticOperation::Compare ? 2 : 4);
  } else {
    ymu32 address, destination;
    if (!cpu.readOperandToModify<Mode, Size>(bus, address, destination)) return;
    ymu32 result = operateAndSetFlags<Operation, Size>(cpu, source, destination);
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    if constexpr (Operation != ArithmeticOperation::Compare) cpu.writeModifiedOperand<Size>(bus, address, result);
  }
}

// ADDQ, SUBQ #1..8,<ea>. On An the whole register changes and no flag does.
// `Data` is the value 1-8 where the handler is compiled for it (the
// register forms, a handler for each), or 0 to read it from the opcode.
template <class Bus, int Operation, int Size, int Mode, int Data = 0> void arithmeticQuick(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  const ymu32 data = (cpu.ird >> 9) & 7;
  const ymu32 source = Data != 0 ? ymu32(Data) : data == 0 ? 8 : data;  // 0 encodes 8
  if constexpr (Mode == DataRegister) {
    int reg = cpu.ird & 7;
    cpu.writeDataRegister<Size>(reg, operateAndSetFlags<Operation, Size>(cpu, source, cpu.d[reg]));
    cpu.prefetch(bus);
    if constexpr (Size == 4) cpu.idle(4);
  } else if constexpr (Mode == AddressRegister) {
    int reg = cpu.ird & 7;
    cpu.a[reg] = Operation == ArithmeticOperation::Add ? cpu.a[reg] + source : cpu.a[reg] - source;
    cpu.prefetch(bus);
    cpu.idle(4);
  } else {
    ymu32 address, destination;
    if (!cpu.readOperandToModify<Mode, Size>(bus, address, destination)) return;
    ymu32 result = operateAndSetFlags<Operation, Size>(cpu, source, destination);
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.writeModifiedOperand<Size>(bus, address, result);
  }
}

// ADDX, SUBX Dy,Dx.
template <class Bus, bool IsSubtraction, int Size> void extendedOnRegisters(M68000& cpu, Bus& bus) {
  int reg = (cpu.ird >> 9) & 7;
  cpu.writeDataRegister<Size>(reg, operateWithExtend<IsSubtraction, Size>(cpu, cpu.d[cpu.ird & 7], cpu.d[reg]));
  cpu.prefetch(bus);
  if constexpr (Size == 4) cpu.idle(4);
}

// A -(An) operand of ADDX/SUBX: a long is read low word first, the
// register stepping down a word at a time.
template <int Size, class Bus> ymu32 readPredecrementedOperand(M68000& cpu, Bus& bus, int reg) {
  if constexpr (Size == 4) {
    cpu.a[reg] -= 2;
    ymu32 low = cpu.readMemory<2>(bus, cpu.a[reg]);
    if (cpu.faulted()) {
      cpu.a[reg] += 2;  // a refused first read leaves the register as it was
      return 0;
    }
    cpu.a[reg] -= 2;
    ymu32 high = cpu.readMemory<2>(bus, cpu.a[reg]);
    return high << 16 | low;
  } else {
    cpu.a[reg] -= reg == 7 && Size == 1 ? 2 : ymu32(Size);
    return cpu.readMemory<Size>(bus, cpu.a[reg]);
  }
}

// ADDX, SUBX -(Ay),-(Ax).
template <class Bus, bool IsSubtraction, int Size> void extendedOnMemory(M68000& cpu, Bus& bus) {
  int sourceReg = cpu.ird & 7, destinationReg = (cpu.ird >> 9) & 7;
  cpu.idle(2);
  ymu32 source = readPredecrementedOperand<Size>(cpu, bus, sourceReg);
  if (cpu.faulted()) {
    cpu.fault.stackedPc += 2;  // the frame holds the next instruction's address
    return;
  }
  ymu32 destination = readPredecrementedOperand<Size>(cpu, bus, destinationReg);
  if (cpu.faulted()) {
    cpu.fault.stackedPc += 2;
    return;
  }
  ymu32 address = cpu.a[destinationReg];
  ymu32 result = operateWithExtend<IsSubtraction, Size>(cpu, source, destination);
  if constexpr (Size == 4) {
    // The low word goes out before the prefetch, the high word after it.
    cpu.writeMemory<2>(bus, address + 2, result & 0xffff);
    if (cpu.faulted()) return;
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.writeMemory<2>(bus, address, result >> 16);
  } else {
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.writeMemory<Size>(bus, address, result);
  }
}

// CMPM (Ay)+,(Ax)+. On a refused read the frame holds the next
// instruction's address; a refused source read leaves Ay one word on, of
// either size, and a refused destination read leaves Ax as it was.
template <class Bus, int Size> void compareMemory(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  const int sourceReg = cpu.ird & 7;
  const ymu32 sourceAddress = cpu.a[sourceReg];
  ymu32 source = cpu.readOperand<PostIncrement, Size>(bus, sourceReg);
  if (cpu.faulted()) {
    cpu.fault.stackedPc += 2;
    cpu.a[sourceReg] = sourceAddress + 2;
    return;
  }
  const int destinationReg = (cpu.ird >> 9) & 7;
  const ymu32 destinationAddress = cpu.a[destinationReg];
  ymu32 destination = cpu.readOperand<PostIncrement, Size>(bus, destinationReg);
  if (cpu.faulted()) {
    cpu.fault.stackedPc += 2;
    cpu.a[destinationReg] = destinationAddress;
    return;
  }
  operateAndSetFlags<ArithmeticOperation::Compare, Size>(cpu, source, destination);
  cpu.prefetch(bus);
}

namespace UnaryOperation {
enum : int { NegateWithExtend, Clear, Negate, Complement };
}

template <int Operation, int Size> ymu32 operateUnary(M68000& cpu, ymu32 value) {
  using namespace UnaryOperation;
  if constexpr (Operation == NegateWithExtend) {
    return operateWithExtend<true, Size>(cpu, value, 0);
  } else if constexpr (Operation == Negate) {
    return operateAndSetFlags<ArithmeticOperation::Subtract, Size>(cpu, value, 0);
  } else if constexpr (Operation == Clear) {
    cpu.setLogicalFlags<Size>(0);
    return 0;
  } else {
    cpu.setLogicalFlags<Size>(~value);
    return ~value;
  }
}

// NEGX, CLR, NEG, NOT <ea>. CLR reads its memory operand too.
template <class Bus, int Operation, int Size, int Mode> void unaryOperation(M68000& cpu, Bus& bus) {
  if constexpr (Mode == AddressingMode::DataRegister) {
    int reg = cpu.ird & 7;
    cpu.writeDataRegister<Size>(reg, operateUnary<Operation, Size>(cpu, cpu.d[reg] & OperandSize<Size>::mask));
    cpu.prefetch(bus);
    if constexpr (Size == 4) cpu.idle(2);
  } else {
    ymu32 address, value;
    if (!cpu.readOperandToModify<Mode, Size>(bus, address, value)) return;
    ymu32 result = operateUnary<Operation, Size>(cpu, value);
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.writeModifiedOperand<Size>(bus, address, result);
  }
}

// TST <ea>.
template <class Bus, int Size, int Mode> void test(M68000& cpu, Bus& bus) {
  ymu32 value = cpu.readSourceOperand<Mode, Size>(bus, cpu.ird & 7);
  if (cpu.operandFaulted<Mode, Size, Bus>()) return;
  cpu.setLogicalFlags<Size>(value);
  cpu.prefetch(bus);
}

constexpr bool isDataAlterableMode(int mode) {
  return mode == AddressingMode::DataRegister || (mode >= AddressingMode::Indirect && mode <= AddressingMode::AbsoluteLong);
}

// Picks Handler<Bus, Operation, Size, Mode> for a run-time size (1, 2, 4) and mode.
template <class Bus, template <class, int, int, int> class Handler, int Operation>
constexpr InstructionHandler<Bus> arithmeticHandler(int size, int mode) {
  return withAddressingMode(mode, [size](auto m) -> InstructionHandler<Bus> {
    constexpr int Mode = decltype(m)::value;
    if (size == 1) return &Handler<Bus, Operation, 1, Mode>::run;
    if (size == 2) return &Handler<Bus, Operation, 2, Mode>::run;
    return &Handler<Bus, Operation, 4, Mode>::run;
  });
}

// Adapters from the handler templates to one shape, for arithmeticHandler.
template <class Bus, int Operation, int Size, int Mode> struct ToDataRegister {
  static void run(M68000& cpu, Bus& bus) { arithmeticToDataRegister<Bus, Operation, Size, Mode>(cpu, bus); }
};
template <class Bus, int Operation, int Size, int Mode> struct ToAddressRegister {
  static void run(M68000& cpu, Bus& bus) { arithmeticToAddressRegister<Bus, Operation, Size, Mode>(cpu, bus); }
};
template <class Bus, int Operation, int Size, int Mode> struct ToMemory {
  static void run(M68000& cpu, Bus& bus) { arithmeticToMemory<Bus, Operation, Size, Mode>(cpu, bus); }
};
template <class Bus, int Operation, int Size, int Mode> struct WithImmediate {
  static void run(M68000& cpu, Bus& bus) { arithmeticImmediate<Bus, Operation, Size, Mode>(cpu, bus); }
};
template <class Bus, int Operation, int Size, int Mode> struct WithQuick {
  static void run(M68000& cpu, Bus& bus) { arithmeticQuick<Bus, Operation, Size, Mode>(cpu, bus); }
};
// ADDQ, SUBQ on Dn or An for the opcode's data field (0 meaning 8).
template <class Bus, int Operation, int Size, int Mode> constexpr InstructionHandler<Bus> quickOnRegister(int dataField) {
  switch (dataField) {
    case 1: return &arithmeticQuick<Bus, Operation, Size, Mode, 1>;
    case 2: return &arithmeticQuick<Bus, Operation, Size, Mode, 2>;
    case 3: return &arithmeticQuick<Bus, Operation, Size, Mode, 3>;
    case 4: return &arithmeticQuick<Bus, Operation, Size, Mode, 4>;
    case 5: return &arithmeticQuick<Bus, Operation, Size, Mode, 5>;
    case 6: return &arithmeticQuick<Bus, Operation, Size, Mode, 6>;
    case 7: return &arithmeticQuick<Bus, Operation, Size, Mode, 7>;
    default: return &arithmeticQuick<Bus, Operation, Size, Mode, 8>;
  }
}
template <class Bus, int Operation> constexpr InstructionHandler<Bus> quickHandler(int size, int mode, int dataField) {
  using namespace AddressingMode;
  if (mode == DataRegister) {
    if (size == 1) return quickOnRegister<Bus, Operation, 1, DataRegister>(dataField);
    if (size == 2) return quickOnRegister<Bus, Operation, 2, DataRegister>(dataField);
    return quickOnRegister<Bus, Operation, 4, DataRegister>(dataField);
  }
  if (mode == AddressRegister) {
    // The whole register changes whatever the size.
    if (size == 2) return quickOnRegister<Bus, Operation, 2, AddressRegister>(dataField);
    return quickOnRegister<Bus, Operation, 4, AddressRegister>(dataField);
  }
  return arithmeticHandler<Bus, WithQuick, Operation>(size, mode);
}

template <class Bus, int Operation, int Size, int Mode> struct Unary {
  static void run(M68000& cpu, Bus& bus) { unaryOperation<Bus, Operation, Size, Mode>(cpu, bus); }
};
template <class Bus, int Operation, int Size, int Mode> struct Test {
  static void run(M68000& cpu, Bus& bus) { test<Bus, Size, Mode>(cpu, bus); }
};

template <class Bus> constexpr void registerArithmeticInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  using namespace ArithmeticOperation;
  const int sizes[3] = {1, 2, 4};
  for (int field = 0; field < 64; ++field) {
    const int mode = addressingModeOf(field);
    if (mode == Invalid) continue;
    for (int sizeIndex = 0; sizeIndex < 3; ++sizeIndex) {
      const int size = sizes[sizeIndex];
      const int sizeBits = sizeIndex << 6;
      for (int reg = 0; reg < 8; ++reg) {
        const int regBits = reg << 9;
        // ADD, SUB, CMP <ea>,Dn; no byte operand from An.
        if (!(mode == AddressRegister && size == 1)) {
          table.handlers[0xd000 | regBits | sizeBits | field] = arithmeticHandler<Bus, ToDataRegister, Add>(size, mode);
          table.handlers[0x9000 | regBits | sizeBits | field] =
              arithmeticHandler<Bus, ToDataRegister, Subtract>(size, mode);
          table.handlers[0xb000 | regBits | sizeBits | field] =
              arithmeticHandler<Bus, ToDataRegister, Compare>(size, mode);
        }
        // ADD, SUB Dn,<ea> on memory; its register forms are ADDX and SUBX.
        if (isMemoryMode(mode) && mode < PcDisplacement) {
          table.handlers[0xd100 | regBits | sizeBits | field] = arithmeticHandler<Bus, ToMemory, Add>(size, mode);
          table.handlers[0x9100 | regBits | sizeBits | field] = arithmeticHandler<Bus, ToMemory, Subtract>(size, mode);
        }
        // ADDQ, SUBQ: alterable destinations, An not for bytes.
        if ((isDataAlterableMode(mode) || (mode == AddressRegister && size != 1))) {
          table.handlers[0x5000 | regBits | sizeBits | field] = quickHandler<Bus, Add>(size, mode, reg);
          table.handlers[0x5100 | regBits | sizeBits | field] = quickHandler<Bus, Subtract>(size, mode, reg);
        }
      }
      if (isDataAlterableMode(mode)) {
        table.handlers[0x0600 | sizeBits | field] = arithmeticHandler<Bus, WithImmediate, Add>(size, mode);
        table.handlers[0x0400 | sizeBits | field] = arithmeticHandler<Bus, WithImmediate, Subtract>(size, mode);
        table.handlers[0x0c00 | sizeBits | field] = arithmeticHandler<Bus, WithImmediate, Compare>(size, mode);
        table.handlers[0x4000 | sizeBits | field] =
            arithmeticHandler<Bus, Unary, UnaryOperation::NegateWithExtend>(size, mode);
        table.handlers[0x4200 | sizeBits | field] = arithmeticHandler<Bus, Unary, UnaryOperation::Clear>(size, mode);
        table.handlers[0x4400 | sizeBits | field] = arithmeticHandler<Bus, Unary, UnaryOperation::Negate>(size, mode);
        table.handlers[0x4600 | sizeBits | field] =
            arithmeticHandler<Bus, Unary, UnaryOperation::Complement>(size, mode);
        table.handlers[0x4a00 | sizeBits | field] = arithmeticHandler<Bus, Test, 0>(size, mode);
      }
    }
    // ADDA, SUBA, CMPA <ea>,An.
    for (int reg = 0; reg < 8; ++reg) {
      const int regBits = reg << 9;
      table.handlers[0xd0c0 | regBits | field] = arithmeticHandler<Bus, ToAddressRegister, Add>(2, mode);
      table.handlers[0xd1c0 | regBits | field] = arithmeticHandler<Bus, ToAddressRegister, Add>(4, mode);
      table.handlers[0x90c0 | regBits | field] = arithmeticHandler<Bus, ToAddressRegister, Subtract>(2, mode);
      table.handlers[0x91c0 | regBits | field] = arithmeticHandler<Bus, ToAddressRegister, Subtract>(4, mode);
      table.handlers[0xb0c0 | regBits | field] = arithmeticHandler<Bus, ToAddressRegister, Compare>(2, mode);
      table.handlers[0xb1c0 | regBits | field] = arithmeticHandler<Bus, ToAddressRegister, Compare>(4, mode);
    }
  }
  // ADDX, SUBX and CMPM: x in bits 9-11, y in bits 0-2.
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      const int registers = x << 9 | y;
      table.handlers[0xd100 | registers] = &extendedOnRegisters<Bus, false, 1>;
      table.handlers[0xd140 | registers] = &extendedOnRegisters<Bus, false, 2>;
      table.handlers[0xd180 | registers] = &extendedOnRegisters<Bus, false, 4>;
      table.handlers[0x9100 | registers] = &extendedOnRegisters<Bus, true, 1>;
      table.handlers[0x9140 | registers] = &extendedOnRegisters<Bus, true, 2>;
      table.handlers[0x9180 | registers] = &extendedOnRegisters<Bus, true, 4>;
      table.handlers[0xd108 | registers] = &extendedOnMemory<Bus, false, 1>;
      table.handlers[0xd148 | registers] = &extendedOnMemory<Bus, false, 2>;
      table.handlers[0xd188 | registers] = &extendedOnMemory<Bus, false, 4>;
      table.handlers[0x9108 | registers] = &extendedOnMemory<Bus, true, 1>;
      table.handlers[0x9148 | registers] = &extendedOnMemory<Bus, true, 2>;
      table.handlers[0x9188 | registers] = &extendedOnMemory<Bus, true, 4>;
      table.handlers[0xb108 | registers] = &compareMemory<Bus, 1>;
      table.handlers[0xb148 | registers] = &compareMemory<Bus, 2>;
      table.handlers[0xb188 | registers] = &compareMemory<Bus, 4>;
    }
  }
}

#endif
