/*
 * Turns the bytes of one Z80 instruction into its text and length by splitting the opcode into bit
 * fields that index small name tables. The entry point strips a DD or FD prefix, then hands the
 * opcode to the decoder for the unprefixed, CB or ED group. Operand bytes come through one shared
 * reader in instruction order, so its count of bytes used ends up as the length. Running out of
 * bytes doesn't stop decoding: the reader supplies zeros and sets a flag, which the entry point
 * checks before it returns any text.
 */
#include "Z80Disassembler.h"

#include <cstdio>

namespace {

const char* const registerNames[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
const char* const pairNames[4] = {"bc", "de", "hl", "sp"};
// Same codes as pairNames but for code 3, which is AF in PUSH and POP and SP elsewhere.
const char* const pushPairNames[4] = {"bc", "de", "hl", "af"};
const char* const conditionNames[8] = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
const char* const arithmeticNames[8] = {"add a,", "adc a,", "sub ", "sbc a,", "and ", "xor ", "or ", "cp "};
const char* const rotateNames[8] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"};
const char* const accumulatorNames[8] = {"rlca", "rrca", "rla", "rra", "daa", "cpl", "scf", "ccf"};
// Row is y - 4 (increment, decrement, then their repeating forms), column is z.
const char* const blockNames[4][4] = {{"ldi", "cpi", "ini", "outi"},
                                      {"ldd", "cpd", "ind", "outd"},
                                      {"ldir", "cpir", "inir", "otir"},
                                      {"lddr", "cpdr", "indr", "otdr"}};
// Entry 0 is HL, so pair(2) needs no special case when there is no prefix.
const char* const indexNames[3] = {"hl", "ix", "iy"};

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "$%x", value);
  return text;
}

// Reads the instruction's bytes in order, never past the buffer; an
// instruction that needs more marks the reader cut off.
struct ByteReader {
  const ymu8* bytes;
  int count;
  int used;
  bool isCutOff;

  ymu8 next() {
    // The flag stays set once raised and `used` stops at count, so later reads also give 0.
    if (used >= count) {
      isCutOff = true;
      return 0;
    }
    return bytes[used++];
  }
  unsigned word() {
    // The low byte is read in its own statement because the operands of | have no fixed order of
    // evaluation.
    const unsigned low = next();
    return low | unsigned(next()) << 8;
  }
};

// The instruction after its DD or FD (index 1, 2) or none (0).
struct Decoder {
  // A reference, so the bytes read here show in the caller's `used`.
  ByteReader& in;
  ymu16 address;
  int index;
  bool hasDisplacement = false;
  int displacement = 0;

  // (IX+d) with the displacement read once, where the instruction has it.
  std::string memoryOperand() {
    if (index == 0) return "(hl)";
    if (!hasDisplacement) {
      displacement = int(yms8(in.next()));
      hasDisplacement = true;
    }
    std::string text = std::string("(") + indexNames[index];
    // The sign is written apart from the magnitude: FDh gives -$3, 80h gives -$80, and 0 gives
    // +$0.
    if (displacement < 0) text += "-" + hex(unsigned(-displacement));
    else text += "+" + hex(unsigned(displacement));
    return text + ")";
  }
  // Register of code 0-7; H and L become the index halves unless the
  // instruction also has a memory operand.
  std::string reg(int code, bool hasMemoryOperand = false) {
    if (code == 6) return memoryOperand();
    // With a memory operand H and L keep their names: DD 66 05 is `ld h,(ix+$5)`, while DD 65 is
    // `ld ixh,ixl`.
    if (index != 0 && !hasMemoryOperand && (code == 4 || code == 5))
      return std::string(indexNames[index]) + (code == 4 ? "h" : "l");
    return registerNames[code];
  }
  std::string pair(int code) { return code == 2 ? indexNames[index] : pairNames[code]; }
  std::string relativeTarget() {
    // The offset must be read before `used` is, since the jump counts from the end of the
    // instruction. At $1000, 18 FE gives $1000 + 2 - 2 = $1000. The cast wraps the target to 16
    // bits.
    const int offset = int(yms8(in.next()));
    return hex(ymu16(address + in.used + offset));
  }

  // Expects an opcode other than CB, DD, ED and FD, which have no cases of their own here and
  // would come out as other instructions.
  std::string main(int opcode) {
    // For example 3Eh is x = 0, y = 7, z = 6, which reads as `ld a,` and an immediate byte.
    const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7, p = y >> 1, q = y & 1;
    if (x == 0) {
      switch (z) {
        case 0:
          if (y == 0) return "nop";
          if (y == 1) return "ex af,af'";
          if (y == 2) return "djnz " + relativeTarget();
          if (y == 3) return "jr " + relativeTarget();
          return std::string("jr ") + conditionNames[y - 4] + "," + relativeTarget();
        case 1:
          if (q == 0) return "ld " + pair(p) + "," + hex(in.word());
          return "add " + pair(2) + "," + pair(p);
        case 2: {
          static const char* const forms[4] = {"(bc)", "(de)", nullptr, nullptr};
          if (p < 2) return q == 0 ? std::string("ld ") + forms[p] + ",a" : std::string("ld a,") + forms[p];
          const std::string target = "(" + hex(in.word()) + ")";
          const std::string reg = p == 2 ? pair(2) : "a";
          return q == 0 ? "ld " + target + "," + reg : "ld " + reg + "," + target;
        }
        case 3: return (q == 0 ? "inc " : "dec ") + pair(p);
        case 4: return "inc " + reg(y);
        case 5: return "dec " + reg(y);
        case 6: {
          // Kept as a separate step so that the displacement is consumed before the immediate: DD
          // 36 05 12 is `ld (ix+$5),$12`.
          const std::string target = reg(y);
          return "ld " + target + "," + hex(in.next());
        }
        default: return accumulatorNames[y];
      }
    }
    if (x == 1) {
      // Tested before any operand is formed, as code 6 after DD or FD would consume a displacement
      // that HALT doesn't have.
      if (y == 6 && z == 6) return "halt";
      const bool hasMemoryOperand = y == 6 || z == 6;
      const std::string target = reg(y, hasMemoryOperand);
      return "ld " + target + "," + reg(z, hasMemoryOperand);
    }
    if (x == 2) return arithmeticNames[y] + reg(z);
    switch (z) {
      case 0: return std::string("ret ") + conditionNames[y];
      case 1:
        if (q == 0) return "pop " + (p == 2 ? pair(2) : std::string(pushPairNames[p]));
        if (p == 0) return "ret";
        if (p == 1) return "exx";
        if (p == 2) return "jp (" + pair(2) + ")";
        return "ld sp," + pair(2);
      case 2: return std::string("jp ") + conditionNames[y] + "," + hex(in.word());
      case 3:
        switch (y) {
          case 0: return "jp " + hex(in.word());
          case 2: return "out (" + hex(in.next()) + "),a";
          case 3: return "in a,(" + hex(in.next()) + ")";
          case 4: return "ex (sp)," + pair(2);
          // Fixed names, since DD and FD don't change this instruction.
          case 5: return "ex de,hl";
          case 6: return "di";
          default: return "ei";
        }
      case 4: return std::string("call ") + conditionNames[y] + "," + hex(in.word());
      case 5:
        if (q == 0) return "push " + (p == 2 ? pair(2) : std::string(pushPairNames[p]));
        return "call " + hex(in.word());
      case 6: return arithmeticNames[y] + hex(in.next());
      default: return "rst " + hex(unsigned(y * 8));
    }
  }

  std::string cb(int opcode, const std::string& operand, bool copiesToRegister) {
    const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7;
    // Only the indexed forms copy the result to a register; BIT (x = 1) has no result to copy, and
    // z = 6 means memory only.
    const std::string copy = copiesToRegister && z != 6 && x != 1 ? std::string(",") + registerNames[z] : "";
    if (x == 0) return std::string(rotateNames[y]) + " " + operand + copy;
    static const char* const names[4] = {"", "bit", "res", "set"};
    return std::string(names[x]) + " " + std::to_string(y) + "," + operand + copy;
  }

  std::string ed(int opcode) {
    const int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7, p = y >> 1, q = y & 1;
    // ED B0 has y = 6 and z = 0, so it picks row 2, column 0: `ldir`.
    if (x == 2 && y >= 4 && z <= 3) return blockNames[y - 4][z];
    if (x != 1) return "nop*";
    switch (z) {
      // Code 6 would name (hl) in the register table, so it is handled apart here and in the OUT
      // below.
      case 0: return y == 6 ? "in f,(c)" : std::string("in ") + registerNames[y] + ",(c)";
      case 1: return y == 6 ? "out (c),0" : std::string("out (c),") + registerNames[y];
      case 2: return std::string(q == 0 ? "sbc" : "adc") + " hl," + pairNames[p];
      case 3: {
        const std::string target = "(" + hex(in.word()) + ")";
        return q == 0 ? "ld " + target + "," + pairNames[p] : std::string("ld ") + pairNames[p] + "," + target;
      }
      case 4: return "neg";
      case 5: return y == 1 ? "reti" : "retn";
      case 6: {
        static const char* const modes[8] = {"0", "0", "1", "2", "0", "0", "1", "2"};
        return std::string("im ") + modes[y];
      }
      default: {
        static const char* const names[8] = {"ld i,a", "ld r,a", "ld a,i", "ld a,r", "rrd", "rld", "nop*", "nop*"};
        return names[y];
      }
    }
  }
};

bool isIndexPrefix(ymu8 byte) { return byte == 0xdd || byte == 0xfd; }

}  // namespace

Z80Disassembly disassembleZ80(const ymu8* bytes, int count, ymu16 address) {
  // A negative count becomes 0, so the first read already reports the cut-off.
  ByteReader in{bytes, count < 0 ? 0 : count, 0, false};
  int opcode = in.next();
  if (in.isCutOff) return {0, "; cut off"};
  int index = 0;
  if (isIndexPrefix(ymu8(opcode))) {
    // Saved because `opcode` is about to be overwritten with the byte after the prefix.
    const int prefix = opcode;
    opcode = in.next();
    if (in.isCutOff) return {0, "; cut off"};
    // Another prefix follows: this one has no effect of its own.
    if (isIndexPrefix(ymu8(opcode)) || opcode == 0xed) return {1, prefix == 0xdd ? "db $dd" : "db $fd"};
    index = prefix == 0xdd ? 1 : 2;
  }
  Decoder decoder{in, address, index};
  std::string text;
  if (opcode == 0xcb) {
    if (index != 0) {
      // In DD CB d op the displacement comes before the operation byte, so the operand has to be
      // formed first. DD CB 05 00 gives `rlc (ix+$5),b` with length 4.
      const std::string operand = decoder.memoryOperand();
      const int operation = in.next();
      text = decoder.cb(operation, operand, true);
    } else {
      const int operation = in.next();
      text = decoder.cb(operation, registerNames[operation & 7], false);
    }
  } else if (opcode == 0xed) {
    text = decoder.ed(in.next());
  } else {
    text = decoder.main(opcode);
  }
  // One check covers every operand read above; text built from the substituted zeros is dropped
  // here.
  if (in.isCutOff) return {0, "; cut off"};
  return {in.used, text};
}
