// The decode table against the disassembler's knowledge of the 68000's
// opcodes: every opcode of the arithmetic family has a handler, and no
// opcode the 68000 lacks (an arithmetic opcode with a refused mode, say
// `cmpi` on a PC-relative operand or `addq.b` to An) escapes the
// illegal-instruction exception. The vectors only show the opcodes they hold.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Disassembler.h"
#include "M68000.h"

namespace {

struct NoBus {
  ymu16 readWord(ymu32, FunctionCode, ymu64) { return 0; }
  ymu8 readByte(ymu32, FunctionCode, ymu64) { return 0; }
  void writeWord(ymu32, ymu16, FunctionCode, ymu64) {}
  void writeByte(ymu32, ymu8, FunctionCode, ymu64) {}
  bool busError() { return false; }
  int acknowledgeInterrupt(int, ymu64) { return -1; }
  void resetDevices() {}
};

std::string mnemonicOf(const std::string& text) { return text.substr(0, text.find_first_of(". ")); }

bool raisesOpcodeException(ymu16 opcode) {
  const InstructionHandler<NoBus> handler = decodeTable<NoBus>.handlers[opcode];
  return handler == &raiseOpcodeException<NoBus, ExceptionVector::IllegalInstruction> ||
         handler == &raiseOpcodeException<NoBus, ExceptionVector::LineA> ||
         handler == &raiseOpcodeException<NoBus, ExceptionVector::LineF>;
}

TEST(ArithmeticDecode, EveryArithmeticOpcodeHasAHandler) {
  const std::set<std::string> family = {"add",  "adda", "addi", "addq", "addx", "sub",  "suba",
                                        "subi", "subq", "subx", "cmp",  "cmpa", "cmpi", "cmpm",
                                        "neg",  "negx", "clr",  "not",  "tst"};
  int familyOpcodes = 0, missing = 0;
  for (int opcode = 0; opcode < 65536; ++opcode) {
    const ymu16 words[5] = {ymu16(opcode), 0x0010, 0x0020, 0x0030, 0x0040};
    if (!family.count(mnemonicOf(disassemble(words, 5, 0x1000)))) continue;
    ++familyOpcodes;
    if (raisesOpcodeException(ymu16(opcode)) && missing++ < 5)
      ADD_FAILURE() << "no handler for " << disassemble(words, 5, 0x1000);
  }
  EXPECT_EQ(missing, 0);
  // 19 instructions in all their sizes and modes; a disassembler that named
  // none would make the loop above pass by itself.
  EXPECT_GT(familyOpcodes, 10000);
}

TEST(ArithmeticDecode, OpcodesThe68000LacksStayIllegal) {
  int wrong = 0;
  for (int opcode = 0; opcode < 65536; ++opcode) {
    const ymu16 words[5] = {ymu16(opcode), 0x0010, 0x0020, 0x0030, 0x0040};
    const std::string text = disassemble(words, 5, 0x1000);
    if (text.compare(0, 5, "dc.w ") != 0) continue;
    if (!raisesOpcodeException(ymu16(opcode)) && wrong++ < 5) ADD_FAILURE() << "a handler for " << text;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
