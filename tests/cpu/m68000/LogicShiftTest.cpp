// What the vectors of the logic and shift families cannot show.
// - The decode table against the disassembler: the vectors only run valid
//   opcodes, so a handler registered on an opcode the 68000 lacks (AND from
//   an address register, a memory shift of a PC-relative operand, ANDI.l to
//   CCR) would go unseen there. Every opcode the disassembler reads as one
//   of these instructions has a handler, and every opcode it reads as a
//   data word raises the illegal-instruction exception.
// - Every register shift count, 0 to 63, against the shifts done one step
//   at a time as the processor's manual defines them, with 2 cycles a step:
//   random vectors hit only some counts for each size and kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "OpcodeTable.h"

namespace {

const std::set<std::string> logicAndShiftMnemonics = {"and", "andi", "or",  "ori", "eor",  "eori", "asl",
                                                      "asr", "lsl",  "lsr", "rol", "ror", "roxl", "roxr"};

TEST(LogicShift, EveryOpcodeOfTheFamiliesHasAHandlerAndNoOther) {
  int familyOpcodes = 0;
  for (int opcode = 0; opcode < 0x10000; ++opcode) {
    const int top = opcode >> 12;
    if (top == 0xa || top == 0xf) continue;  // line A and line F have their own exceptions
    const std::string text = disassembleOpcode(ymu16(opcode));
    const InstructionHandler<NopBus> handler = decodedHandler(ymu16(opcode));
    if (logicAndShiftMnemonics.count(mnemonicOf(text))) {
      ++familyOpcodes;
      EXPECT_NE(handler, illegalInstructionHandler) << text;
    } else if (mnemonicOf(text) == "dc") {
      char opcodeText[8];
      std::snprintf(opcodeText, sizeof opcodeText, "$%04x", opcode);
      EXPECT_EQ(handler, illegalInstructionHandler) << opcodeText << " is not a 68000 instruction";
    }
  }
  // AND/OR: 8 registers x 3 sizes x (11 sources + 7 destinations); EOR:
  // 8 x 3 x 8; ANDI/ORI/EORI: 3 x 3 x 8, plus CCR and SR; shifts: 8 kinds
  // x (8 counts x 8 registers x 3 sizes x 2 count sources + the memory words).
  const int memoryAlterable = 5 * 8 + 2;  // (An), (An)+, -(An), d16, d8 per register, abs.w, abs.l
  const int dataSources = 8 + memoryAlterable + 3;  // Dn, memory, d16(PC), d8(PC), #imm
  const int andOr = 2 * 8 * 3 * (dataSources + memoryAlterable);
  const int exclusiveOr = 8 * 3 * (8 + memoryAlterable);
  const int immediates = 3 * (3 * (8 + memoryAlterable) + 2);
  const int shifts = 8 * (8 * 8 * 3 * 2 + memoryAlterable);
  EXPECT_EQ(familyOpcodes, andOr + exclusiveOr + immediates + shifts);
}

struct Shifted {
  ymu32 value;
  ymu16 sr;
};

// One bit at a time. Kind: 0 arithmetic, 1 logical, 2 through X, 3 rotate.
Shifted shiftOneStepAtATime(int kind, bool left, int size, ymu32 value, int count, ymu16 sr) {
  const ymu32 mask = size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffff;
  const ymu32 sign = mask ^ (mask >> 1);
  bool extend = (sr & StatusFlag::Extend) != 0, carry = kind == 2 && extend, overflow = false;
  value &= mask;
  for (int step = 0; step < count; ++step) {
    const bool out = left ? (value & sign) != 0 : (value & 1) != 0;
    const bool in = kind == 2 ? extend : kind == 3 ? out : false;
    if (left) {
      value = ((value << 1) | (in ? 1 : 0)) & mask;
      if (kind == 0 && ((value & sign) != 0) != out) overflow = true;
    } else {
      const bool top = kind == 0 ? (value & sign) != 0 : in;
      value = (value >> 1) | (top ? sign : 0);
    }
    carry = out;
    if (kind != 3) extend = out;
  }
  ymu16 flags = ymu16((extend ? StatusFlag::Extend : 0) | ((value & sign) ? StatusFlag::Negative : 0) |
                      (value == 0 ? StatusFlag::Zero : 0) | (overflow ? StatusFlag::Overflow : 0) |
                      (carry ? StatusFlag::Carry : 0));
  return {value, ymu16((sr & 0xffe0) | flags)};
}

TEST(LogicShift, EveryRegisterCountMatchesTheStepwiseShift) {
  const char* const kindNames[4] = {"as", "ls", "rox", "ro"};
  const ymu32 patterns[] = {0x00000000, 0x00000001, 0x80000000, 0xffffffff, 0x55555555,
                            0xaaaaaaaa, 0x7f00ff80, 0x00c00003, 0x40000080, 0x12345678};
  NopBus bus;
  int failures = 0;
  for (int kind = 0; kind < 4; ++kind)
    for (int left = 0; left < 2; ++left)
      for (int sizeBits = 0; sizeBits < 3; ++sizeBits)
        for (int count = 0; count < 64; ++count)
          for (ymu32 pattern : patterns)
            for (ymu16 extend : {ymu16(0), ymu16(StatusFlag::Extend)}) {
              const int size = 1 << sizeBits;
              // lsl.w d1,d0 and the like; d1 holds the count under bits the processor ignores.
              const ymu16 opcode = ymu16(0xe020 | 1 << 9 | left << 8 | sizeBits << 6 | kind << 3);
              M68000 cpu;
              cpu.ird = opcode;
              cpu.irc = 0x4e71;
              cpu.pc = 0x1004;
              cpu.d[0] = pattern;
              cpu.d[1] = 0xabcdef00u | ymu32(count) | 0x40;
              const ymu16 srBefore = ymu16(StatusFlag::Supervisor | extend | StatusFlag::Overflow | StatusFlag::Carry);
              cpu.sr = srBefore;
              cpu.step(bus);
              const Shifted expected = shiftOneStepAtATime(kind, left, size, pattern, count, srBefore);
              const ymu32 mask = size == 1 ? 0xff : size == 2 ? 0xffff : 0xffffffff;
              const ymu32 expectedRegister = (pattern & ~mask) | expected.value;  // bits above the size kept
              const ymu64 expectedCycles = ymu64((size == 4 ? 8 : 6) + 2 * count);
              if (cpu.d[0] != expectedRegister || cpu.sr != expected.sr || cpu.cycles != expectedCycles) {
                if (++failures <= 10)
                  ADD_FAILURE() << kindNames[kind] << (left ? "l" : "r") << "." << "bwl"[sizeBits]
                                << " by " << count << " of $" << std::hex << pattern << " with X=" << (extend != 0)
                                << ": d0 $" << cpu.d[0] << " sr $" << cpu.sr << " in " << std::dec << cpu.cycles
                                << " cycles; expected $" << std::hex << expectedRegister << " sr $" << expected.sr
                                << " in " << std::dec << expectedCycles;
              }
            }
  EXPECT_EQ(failures, 0);
}

}  // namespace
