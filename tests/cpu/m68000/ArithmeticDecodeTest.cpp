// The decode table against the disassembler's knowledge of the 68000's
// opcodes: every opcode of the arithmetic family has a handler, and no
// opcode the 68000 lacks (an arithmetic opcode with a refused mode, say
// `cmpi` on a PC-relative operand or `addq.b` to An) escapes the
// illegal-instruction exception. The vectors only show the opcodes they hold.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "OpcodeTable.h"

namespace {

TEST(ArithmeticDecode, EveryArithmeticOpcodeHasAHandler) {
  const std::set<std::string> family = {"add",  "adda", "addi", "addq", "addx", "sub",  "suba",
                                        "subi", "subq", "subx", "cmp",  "cmpa", "cmpi", "cmpm",
                                        "neg",  "negx", "clr",  "not",  "tst"};
  int familyOpcodes = 0, missing = 0;
  for (int opcode = 0; opcode < 65536; ++opcode) {
    const std::string text = disassembleOpcode(ymu16(opcode));
    if (!family.count(mnemonicOf(text))) continue;
    ++familyOpcodes;
    if (raisesOpcodeException(ymu16(opcode)) && missing++ < 5)
      ADD_FAILURE() << "no handler for " << text;
  }
  EXPECT_EQ(missing, 0);
  // 19 instructions in all their sizes and modes; a disassembler that named
  // none would make the loop above pass by itself.
  EXPECT_GT(familyOpcodes, 10000);
}

TEST(ArithmeticDecode, OpcodesThe68000LacksStayIllegal) {
  int wrong = 0;
  for (int opcode = 0; opcode < 65536; ++opcode) {
    const std::string text = disassembleOpcode(ymu16(opcode));
    if (text.compare(0, 5, "dc.w ") != 0) continue;
    if (!raisesOpcodeException(ymu16(opcode)) && wrong++ < 5) ADD_FAILURE() << "a handler for " << text;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
