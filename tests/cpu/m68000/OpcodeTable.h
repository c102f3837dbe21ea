// Reading the decode table one opcode at a time, against the disassembler:
// the tests of each instruction family scan all 65536 opcodes this way, to
// find a handler on an opcode the 68000 lacks or a missing one.
#ifndef CHIPTOON_TESTS_OPCODETABLE_H
#define CHIPTOON_TESTS_OPCODETABLE_H

#include <string>

#include "Disassembler.h"
#include "M68000.h"

// Reads NOP everywhere, so every prefetch is one; nothing else answers.
struct NopBus {
  ymu16 readWord(ymu32, FunctionCode, ymu64) { return 0x4e71; }
  ymu8 readByte(ymu32, FunctionCode, ymu64) { return 0; }
  void writeWord(ymu32, ymu16, FunctionCode, ymu64) {}
  void writeByte(ymu32, ymu8, FunctionCode, ymu64) {}
  bool busError() { return false; }
  int acknowledgeInterrupt(int, ymu64) { return -1; }
  void resetDevices() {}
};

// The opcode as the disassembler reads it, with distinct extension words
// after it so that an operand's text shows which word it took.
inline std::string disassembleOpcode(ymu16 opcode) {
  const ymu16 words[5] = {opcode, 0x0010, 0x0020, 0x0030, 0x0040};
  return disassemble(words, 5, 0x1000);
}

// "add" of "add.w d0,d1", "dc" of "dc.w $a000".
inline std::string mnemonicOf(const std::string& text) { return text.substr(0, text.find_first_of(". ")); }

inline InstructionHandler<NopBus> decodedHandler(ymu16 opcode) { return decodeTable<NopBus>.handlers[opcode]; }

inline const InstructionHandler<NopBus> illegalInstructionHandler =
    &raiseOpcodeException<NopBus, ExceptionVector::IllegalInstruction>;

// The opcode goes to one of the three exceptions of a word the 68000 does
// not run: the illegal instruction, line A or line F.
inline bool raisesOpcodeException(ymu16 opcode) {
  const InstructionHandler<NopBus> handler = decodedHandler(opcode);
  return handler == illegalInstructionHandler ||
         handler == &raiseOpcodeException<NopBus, ExceptionVector::LineA> ||
         handler == &raiseOpcodeException<NopBus, ExceptionVector::LineF>;
}

#endif
