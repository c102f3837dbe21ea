// The decode table against the disassembler for the logic and shift
// families: the vectors only run valid opcodes, so a handler registered on
// an opcode the 68000 lacks (AND from an address register, a memory shift
// of a PC-relative operand, ANDI.l to CCR) would go unseen there. Every
// opcode the disassembler reads as one of these instructions has a handler,
// and every opcode it reads as a data word raises the illegal-instruction
// exception.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "Disassembler.h"
#include "M68000.h"

namespace {

struct SilentBus {
  ymu16 readWord(ymu32, FunctionCode, ymu64) { return 0; }
  ymu8 readByte(ymu32, FunctionCode, ymu64) { return 0; }
  void writeWord(ymu32, ymu16, FunctionCode, ymu64) {}
  void writeByte(ymu32, ymu8, FunctionCode, ymu64) {}
  bool busError() { return false; }
  int acknowledgeInterrupt(int, ymu64) { return -1; }
  void resetDevices() {}
};

std::string mnemonicOf(const std::string& text) { return text.substr(0, text.find_first_of(". ")); }

const std::set<std::string> logicAndShiftMnemonics = {"and", "andi", "or",  "ori", "eor",  "eori", "asl",
                                                      "asr", "lsl",  "lsr", "rol", "ror", "roxl", "roxr"};

TEST(LogicShiftDecode, EveryOpcodeOfTheFamiliesHasAHandlerAndNoOther) {
  const InstructionHandler<SilentBus> illegal =
      &raiseOpcodeException<SilentBus, ExceptionVector::IllegalInstruction>;
  int familyOpcodes = 0;
  for (int opcode = 0; opcode < 0x10000; ++opcode) {
    const int top = opcode >> 12;
    if (top == 0xa || top == 0xf) continue;  // line A and line F have their own exceptions
    const ymu16 words[5] = {ymu16(opcode), 0x0010, 0x0020, 0x0030, 0x0040};
    const std::string text = disassemble(words, 5, 0x1000);
    const InstructionHandler<SilentBus> handler = decodeTable<SilentBus>.handlers[opcode];
    if (logicAndShiftMnemonics.count(mnemonicOf(text))) {
      ++familyOpcodes;
      EXPECT_NE(handler, illegal) << text;
    } else if (mnemonicOf(text) == "dc") {
      char opcodeText[8];
      std::snprintf(opcodeText, sizeof opcodeText, "$%04x", opcode);
      EXPECT_EQ(handler, illegal) << opcodeText << " is not a 68000 instruction";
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

}  // namespace
