// MOVE.b/.w/.l and MOVEA.w/.l: every source mode to every destination mode.
#ifndef CHIPTOON_MOVEINSTRUCTIONS_H
#define CHIPTOON_MOVEINSTRUCTIONS_H

#include "M68000.h"

// A long MOVE sets its flags in two halves; a refused write stacks the SR
// of the point the microcode reached, which depends on the modes.
template <int Source, int Destination> void setFlagsBeforeRefusedLongWrite(M68000& cpu, ymu32 value, ymu16 statusBefore) {
  using namespace AddressingMode;
  const ymu16 original = cpu.sr;  // already holds the whole value's flags
  const ymu16 nzvc = StatusFlag::Negative | StatusFlag::Zero | StatusFlag::Overflow | StatusFlag::Carry;
  if constexpr (!isMemoryMode(Source)) {
    if constexpr (Destination == Indirect || Destination == PostIncrement) {
      cpu.sr = statusBefore;
    } else if constexpr (Destination == Displacement || Destination == Indexed) {
      // N and Z of the high word only; V and C as they were.
      cpu.sr = ymu16((statusBefore & ~(StatusFlag::Negative | StatusFlag::Zero)) |
                     ((value >> 16) == 0 ? StatusFlag::Zero : 0) | ((value & 0x80000000) ? StatusFlag::Negative : 0));
    }
  } else if constexpr (Destination == PreDecrement) {
    (void)original;  // the whole value's flags
  } else if constexpr (Destination == Indirect || Destination == PostIncrement || Destination == AbsoluteLong) {
    // N and Z of the low word.
    cpu.sr = ymu16((original & ~nzvc) | ((value & 0xffff) == 0 ? StatusFlag::Zero : 0) |
                   ((value & 0x8000) ? StatusFlag::Negative : 0));
  } else {
    // N and Z of the high word.
    cpu.sr = ymu16((original & ~nzvc) | ((value >> 16) == 0 ? StatusFlag::Zero : 0) |
                   ((value & 0x80000000) ? StatusFlag::Negative : 0));
  }
}

template <class Bus, int Size, int Source, int Destination> void move(M68000& cpu, Bus& bus) {
  using namespace AddressingMode;
  int sourceRegister = cpu.ird & 7;
  int destinationRegister = (cpu.ird >> 9) & 7;
  // The flags before the move, for the frame of a refused long write.
  const ymu8 formBefore = cpu.flagForm;
  const ymu32 sourceBefore = cpu.flagSource, resultBefore = cpu.flagResult;
  const ymu16 opcode = cpu.ird;
  ymu32 value = cpu.readSourceOperand<Source, Size>(bus, sourceRegister);
  if (cpu.operandFaulted<Source, Size, Bus>()) return;
  const auto flagsBeforeRefusedLongWrite = [&]() {
    const ymu16 statusBefore = cpu.statusWithFlagsOf(formBefore, sourceBefore, resultBefore);
    cpu.settleFlags();
    setFlagsBeforeRefusedLongWrite<Source, Destination>(cpu, value, statusBefore);
  };
  (void)flagsBeforeRefusedLongWrite;  // called by the long forms only
  if constexpr (Destination == AddressRegister) {
    if constexpr (Size == 2) value = ymu32(yms32(yms16(ymu16(value))));
    cpu.a[destinationRegister] = value;
    cpu.prefetch(bus);
  } else if constexpr (Destination == DataRegister) {
    cpu.setLogicalFlags<Size>(value);
    cpu.writeDataRegister<Size>(destinationRegister, value);
    cpu.prefetch(bus);
  } else if constexpr (Destination == PreDecrement) {
    // No idle cycle before the address, and the prefetch comes first.
    cpu.a[destinationRegister] -= destinationRegister == 7 && Size == 1 ? 2 : ymu32(Size);
    ymu32 address = cpu.a[destinationRegister];
    cpu.prefetch(bus);
    if (cpu.refused<Bus>()) return;
    cpu.setLogicalFlags<Size>(value);
    if constexpr (Size == 4) {
      cpu.writeLongLowFirst(bus, address, value);
      if (cpu.faulted()) {
        // Unlike the word form, the frame holds this opcode, not the prefetched one.
        cpu.fault.instruction = opcode;
        cpu.a[destinationRegister] += 4;
        flagsBeforeRefusedLongWrite();
      }
    } else {
      cpu.writeMemory<Size>(bus, address, value);
    }
  } else if constexpr (Destination == AbsoluteLong && isMemoryMode(Source)) {
    // After a memory source the address's low word is used straight from
    // the queue and refilled after the write.
    ymu32 high = cpu.readExtension(bus);
    if (cpu.refused<Bus>()) return;
    ymu32 address = (high << 16) | cpu.irc;
    cpu.setLogicalFlags<Size>(value);
    if (cpu.writeMemory<Size>(bus, address, value)) {
      if constexpr (Size == 4) flagsBeforeRefusedLongWrite();
      return;
    }
    cpu.readExtension(bus);
    if (cpu.refused<Bus>()) return;
    cpu.prefetch(bus);
  } else {
    ymu32 address = cpu.effectiveAddress<Destination, Size>(bus, destinationRegister);
    if (cpu.refused<Bus>()) return;
    cpu.setLogicalFlags<Size>(value);
    if (cpu.writeMemory<Size>(bus, address, value)) {
      if constexpr (Size == 4) flagsBeforeRefusedLongWrite();
      if constexpr (Destination == Indirect || Destination == PostIncrement) cpu.fault.stackedPc += 2;
      if constexpr (Destination == PostIncrement) cpu.a[destinationRegister] = address;
      return;
    }
    cpu.prefetch(bus);
  }
}

template <class Bus, int Size> constexpr InstructionHandler<Bus> moveHandler(int source, int destination) {
  return withAddressingMode(source, [destination](auto sourceMode) {
    return withAddressingMode(destination, [](auto destinationMode) {
      return &move<Bus, Size, decltype(sourceMode)::value, decltype(destinationMode)::value>;
    });
  });
}

template <class Bus> constexpr void registerMoveInstructions(DecodeTable<Bus>& table) {
  using namespace AddressingMode;
  const int sizeBits[3] = {0x1000, 0x3000, 0x2000};
  for (int sizeIndex = 0; sizeIndex < 3; ++sizeIndex) {
    for (int destinationField = 0; destinationField < 64; ++destinationField) {
      // The destination field is register << 3 | mode in the opcode.
      int destinationReg = destinationField >> 3, destinationModeBits = destinationField & 7;
      int destination = addressingModeOf(destinationModeBits << 3 | destinationReg);
      if (destination >= PcDisplacement) continue;
      if (destination == AddressRegister && sizeIndex == 0) continue;
      for (int sourceField = 0; sourceField < 64; ++sourceField) {
        int source = addressingModeOf(sourceField);
        if (source == Invalid || (source == AddressRegister && sizeIndex == 0)) continue;
        int opcode = sizeBits[sizeIndex] | destinationReg << 9 | destinationModeBits << 6 | sourceField;
        table.handlers[opcode] = sizeIndex == 0   ? moveHandler<Bus, 1>(source, destination)
                                 : sizeIndex == 1 ? moveHandler<Bus, 2>(source, destination)
                                                  : moveHandler<Bus, 4>(source, destination);
      }
    }
  }
}

#endif
