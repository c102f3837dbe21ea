/*
 * Turns the 68000 instruction at the start of a word buffer into assembler text, or tells how many
 * words it takes. Both entry points go through decodeInstruction, which runs a fresh Decoder over
 * the opcode: its top four bits pick a family method, which tests the narrower bit patterns first
 * and then builds the text from register fields and operand(). The methods share two pieces of
 * state, the reader's position in the extension words and the `valid` flag. Because each read
 * moves the position, operands must be decoded in the order their words lie in memory, even where
 * the text shows them in another order. A refused opcode ends up as a one-word dc.w.
 */
#include "Disassembler.h"

#include <cstdio>

namespace {

// Effective-address modes as bits, so that each instruction states the
// set of modes it accepts in one mask.
enum AddressingMode : unsigned {
    // The bit positions are part of the decoding: operand() shifts 1 by the mode field for modes 0
    // to 6, and by 7 plus the register field for mode 7. Reordering these values would make every
    // mask accept the wrong modes.
    dataRegisterMode = 1u << 0,
    addressRegisterMode = 1u << 1,
    indirectMode = 1u << 2,
    postIncrementMode = 1u << 3,
    preDecrementMode = 1u << 4,
    displacementMode = 1u << 5,
    indexMode = 1u << 6,
    absoluteShortMode = 1u << 7,
    absoluteLongMode = 1u << 8,
    pcDisplacementMode = 1u << 9,
    pcIndexMode = 1u << 10,
    immediateMode = 1u << 11,
};

constexpr unsigned anyMode = 0xfffu;
constexpr unsigned dataModes = anyMode & ~addressRegisterMode;
// Leaves out the PC-relative and immediate modes, which cannot be written to. The masks below
// narrow this one further: 0x1ff here, 0x1fd without address registers, 0x1fc for memory alone.
constexpr unsigned alterableModes = anyMode & ~(pcDisplacementMode | pcIndexMode | immediateMode);
constexpr unsigned dataAlterableModes = alterableModes & ~addressRegisterMode;
constexpr unsigned memoryAlterableModes = dataAlterableModes & ~dataRegisterMode;
// The modes that name a memory address without changing a register, hence neither postincrement
// nor predecrement. Used by lea, pea, jmp and jsr, and as the base of movem's two sets.
constexpr unsigned controlModes = indirectMode | displacementMode | indexMode | absoluteShortMode |
                                  absoluteLongMode | pcDisplacementMode | pcIndexMode;

enum class Size { byte, word, longword };

const char* sizeSuffix(Size size) {
    switch (size) {
        case Size::byte: return ".b";
        case Size::word: return ".w";
        default: return ".l";
    }
}

// The usual two-bit size field: 00 byte, 01 word, 10 long (11 is no size).
bool sizeFromField(unsigned field, Size& size) {
    // For field 3 `size` is left unassigned. Callers either test the result or have already dealt
    // with field 3 before they call.
    if (field == 0) size = Size::byte;
    else if (field == 1) size = Size::word;
    else if (field == 2) size = Size::longword;
    else return false;
    return true;
}

// Indexed by opcode bits 8-11. Entries 0 and 1 serve scc and dbcc only, since decodeBranch names
// those two conditions bra and bsr.
const char* const conditionNames[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                        "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};

std::string hex(ymu32 value) {
    char text[16];
    std::snprintf(text, sizeof text, "$%x", static_cast<unsigned>(value));
    return text;
}

std::string signedHex(yms32 value) {
    if (value >= 0) return hex(static_cast<ymu32>(value));
    // Negating in unsigned arithmetic avoids signed overflow for the lowest value; -8 gives "-$8".
    return "-" + hex(0u - static_cast<ymu32>(value));
}

std::string decimal(yms32 value) { return std::to_string(value); }

// The mask lets callers pass the opcode itself for the register in bits 0-2, or opcode >> 9 for
// the one in bits 9-11. For 0x3401 the shift gives 0x1a, and masking leaves d2.
std::string dataRegister(unsigned n) { return "d" + std::to_string(n & 7); }
std::string addressRegister(unsigned n) { return "a" + std::to_string(n & 7); }

// Reads extension words in order, never past the buffer; past its end it
// still counts the words the instruction needs (and yields zeros), so the
// length stays right and the caller knows the text is incomplete.
struct ExtensionReader {
    const ymu16* words;
    int available;
    // Starts at 1, because the opcode is words[0] and is consumed before any extension word.
    int used;  // words taken so far, opcode included
    ymu32 address;

    // The address of the next word to be read (PC-relative operands count
    // from their own extension word).
    ymu32 nextAddress() const { return address + 2u * static_cast<ymu32>(used); }
    // Meaningful only once the whole instruction is decoded, when `used` has reached its final
    // count.
    bool truncated() const { return used > available; }

    // The position advances even past the end, which is what lets truncated() notice the shortage
    // afterwards.
    ymu16 next() {
        const int index = used++;
        return index < available ? words[index] : 0;
    }
    ymu32 nextLong() {
        // The high word is read in its own statement because the operands of | have no fixed
        // evaluation order; two calls in one expression could swap the halves.
        const ymu32 high = next();
        return (high << 16) | next();
    }
};

// Decodes one instruction and is then done with: the reader cannot go back, and `valid` is never
// set to true again. Methods may carry on building text after an operand was refused, since
// decodeInstruction throws that text away.
struct Decoder {
    ExtensionReader reader;
    bool valid = true;

    // The effective address of `mode`/`reg`, or an invalid mark when the
    // mode is not in `allowed`.
    std::string operand(unsigned mode, unsigned reg, Size size, unsigned allowed) {
        unsigned modeBit;
        // Mode 7 uses its register field as a further mode number: register 4 gives bit 11,
        // immediate. Registers 5 to 7 name no mode, so they get no bit and fail against any mask.
        if (mode < 7) modeBit = 1u << mode;
        else if (reg <= 4) modeBit = 1u << (7 + reg);
        else modeBit = 0;
        // Checked before any extension word is taken, so a refused mode does not move the reader.
        if ((modeBit & allowed) == 0) {
            valid = false;
            return "?";
        }
        switch (mode) {
            case 0: return dataRegister(reg);
            case 1: return addressRegister(reg);
            case 2: return "(" + addressRegister(reg) + ")";
            case 3: return "(" + addressRegister(reg) + ")+";
            case 4: return "-(" + addressRegister(reg) + ")";
            case 5: {
                const yms16 displacement = static_cast<yms16>(reader.next());
                return "(" + signedHex(displacement) + "," + addressRegister(reg) + ")";
            }
            case 6: return indexed(addressRegister(reg), 0, false);
            default: break;
        }
        switch (reg) {
            case 0: {
                // A short absolute address is sign-extended to 32 bits: 0x8000 is shown as
                // $ffff8000.w, the address the processor uses.
                const ymu32 target = static_cast<ymu32>(static_cast<yms32>(static_cast<yms16>(reader.next())));
                return hex(target) + ".w";
            }
            case 1: return hex(reader.nextLong()) + ".l";
            case 2: {
                // Must be taken before next(), which moves the position. With the instruction at
                // 0x1000 and this as its first extension word, the base is 0x1002, and a
                // displacement of 0x10 shows as ($1012,pc).
                const ymu32 base = reader.nextAddress();
                const yms16 displacement = static_cast<yms16>(reader.next());
                return "(" + hex(base + static_cast<ymu32>(static_cast<yms32>(displacement))) + ",pc)";
            }
            case 3: return indexed("pc", reader.nextAddress(), true);
            // Only register 4 gets here, as 5 to 7 were refused by the mask test. This is the one
            // mode in which `size` matters: it decides how many words are read.
            default: return immediate(size);
        }
    }

    // (d8,base,xn.s) from a brief extension word. The 68000 ignores bits
    // 8-10 of that word (scale and format on later CPUs).
    std::string indexed(const std::string& base, ymu32 baseAddress, bool pcRelative) {
        // Bit 15 picks an address or a data register, bits 12-14 its number, bit 11 the long or
        // word index, and the low byte is a signed displacement. For example 0x9804 with base a0
        // gives ($4,a0,a1.l).
        const ymu16 extension = reader.next();
        const yms32 displacement = static_cast<yms8>(extension & 0xff);
        const unsigned indexRegister = (extension >> 12) & 7;
        std::string index = (extension & 0x8000) ? addressRegister(indexRegister) : dataRegister(indexRegister);
        index += (extension & 0x0800) ? ".l" : ".w";
        // The PC-relative form shows the resolved address rather than the distance; the index
        // register still has to be added to it at run time.
        const std::string shown = pcRelative ? hex(baseAddress + static_cast<ymu32>(displacement))
                                             : signedHex(displacement);
        return "(" + shown + "," + base + "," + index + ")";
    }

    std::string immediate(Size size) {
        switch (size) {
            // A byte immediate still occupies a whole extension word, of which only the low half
            // counts.
            case Size::byte: return "#" + hex(reader.next() & 0xffu);
            case Size::word: return "#" + hex(reader.next());
            default: return "#" + hex(reader.nextLong());
        }
    }

    std::string operandAt(ymu16 opcode, Size size, unsigned allowed) {
        return operand((opcode >> 3) & 7, opcode & 7, size, allowed);
    }

    // A branch or DBcc target: the displacement counts from the address
    // after the opcode.
    std::string branchTarget(ymu32 origin, yms32 displacement) {
        return hex(origin + static_cast<ymu32>(displacement));
    }

    std::string decode(ymu16 opcode) {
        // The three move sizes have an encoding of their own here, 1 byte, 2 long and 3 word,
        // unlike the two-bit field that sizeFromField reads.
        switch (opcode >> 12) {
            case 0x0: return decodeImmediateAndBits(opcode);
            case 0x1: return decodeMove(opcode, Size::byte);
            case 0x2: return decodeMove(opcode, Size::longword);
            case 0x3: return decodeMove(opcode, Size::word);
            case 0x4: return decodeMiscellaneous(opcode);
            case 0x5: return decodeQuickAndConditions(opcode);
            case 0x6: return decodeBranch(opcode);
            case 0x7: return decodeMoveQuick(opcode);
            case 0x8: return decodeOrDivide(opcode);
            case 0x9: return decodeAddSubtract(opcode, "sub");
            case 0xb: return decodeCompareExclusiveOr(opcode);
            case 0xc: return decodeAndMultiply(opcode);
            case 0xd: return decodeAddSubtract(opcode, "add");
            case 0xe: return decodeShift(opcode);
            default: return invalid();  // line A and line F
        }
    }

    std::string invalid() {
        valid = false;
        return "";
    }

    std::string decodeImmediateAndBits(ymu16 opcode) {
        const unsigned mode = (opcode >> 3) & 7;
        const unsigned bitOperation = (opcode >> 6) & 3;
        static const char* const bitNames[4] = {"btst", "bchg", "bclr", "bset"};
        if (opcode & 0x0100) {
            // Mode 1 would be an address register, which the bit instructions do not accept, so
            // movep takes those encodings and has to be tested first.
            if (mode == 1) {
                // movep: bit 7 gives the direction, bit 6 the size.
                const std::string name = (opcode & 0x40) ? "movep.l " : "movep.w ";
                const yms16 displacement = static_cast<yms16>(reader.next());
                const std::string memory = "(" + signedHex(displacement) + "," + addressRegister(opcode) + ")";
                const std::string reg = dataRegister(opcode >> 9);
                return (opcode & 0x80) ? name + reg + "," + memory : name + memory + "," + reg;
            }
            // btst only reads its operand, so it also takes PC-relative and immediate ones; the
            // other three write the result back and need an alterable destination.
            const unsigned allowed = bitOperation == 0 ? dataModes : dataAlterableModes;
            return std::string(bitNames[bitOperation]) + " " + dataRegister(opcode >> 9) + "," +
                   operandAt(opcode, Size::byte, allowed);
        }
        const unsigned kind = (opcode >> 9) & 7;
        if (kind == 4) {
            // With the bit number itself as an immediate, btst loses the immediate operand but
            // keeps the PC-relative modes.
            const unsigned allowed = bitOperation == 0 ? (dataModes & ~immediateMode) : dataAlterableModes;
            // Read ahead of the operand, as the bit number's word comes before the operand's own
            // extension words.
            const unsigned bitNumber = reader.next() & 0xffu;
            return std::string(bitNames[bitOperation]) + " #" + decimal(static_cast<yms32>(bitNumber)) + "," +
                   operandAt(opcode, Size::byte, allowed);
        }
        static const char* const immediateNames[8] = {"ori", "andi", "subi", "addi", nullptr, "eori", "cmpi", nullptr};
        const char* name = immediateNames[kind];
        if (name == nullptr) return invalid();  // moves (68010) and the like
        Size size;
        if (!sizeFromField((opcode >> 6) & 3, size)) return invalid();
        // ori, andi and eori to the condition codes or the status register.
        if ((opcode & 0x3f) == 0x3c && (kind == 0 || kind == 1 || kind == 5)) {
            if (size == Size::byte) return std::string(name) + ".b " + immediate(Size::byte) + ",ccr";
            if (size == Size::word) return std::string(name) + ".w " + immediate(Size::word) + ",sr";
            return invalid();
        }
        // Kept in a variable so that the immediate is read first. Calling both readers inside one
        // + chain would leave their order to the compiler.
        const std::string source = immediate(size);
        return std::string(name) + sizeSuffix(size) + " " + source + "," +
               operandAt(opcode, size, dataAlterableModes);
    }

    std::string decodeMove(ymu16 opcode, Size size) {
        // Address registers have no byte access, so move.b refuses them as a source, and movea.b
        // is refused below.
        const unsigned sourceModes = size == Size::byte ? dataModes : anyMode;
        const std::string source = operandAt(opcode, size, sourceModes);
        // The destination has its two fields the other way round from the source, register in bits
        // 9-11 above mode in bits 6-8, so operandAt() cannot be used for it.
        const unsigned destinationMode = (opcode >> 6) & 7;
        const unsigned destinationRegister = (opcode >> 9) & 7;
        if (destinationMode == 1) {
            if (size == Size::byte) return invalid();
            return std::string("movea") + sizeSuffix(size) + " " + source + "," + addressRegister(destinationRegister);
        }
        // Decoded after the source because its extension words follow the source's.
        const std::string destination = operand(destinationMode, destinationRegister, size, dataAlterableModes);
        return std::string("move") + sizeSuffix(size) + " " + source + "," + destination;
    }

    // MOVEM's register mask as ranges, "d0-d7/a0-a6". In the predecrement
    // form bit 0 stands for a7 and bit 15 for d0.
    static std::string registerList(ymu16 mask, bool reversed) {
        // Both mask layouts are first brought to one order. In the reversed form 0xc000 has bits
        // 15 and 14 set, which become bits 0 and 1 and print as d0-d1.
        unsigned ordered = 0;  // bit 0 = d0 ... bit 15 = a7
        for (unsigned bit = 0; bit < 16; ++bit)
            if (mask & (1u << bit)) ordered |= 1u << (reversed ? 15 - bit : bit);
        std::string list;
        // The data and address registers are scanned apart so that no range runs across them: a
        // normal mask of 0x0180 gives d7/a0.
        for (unsigned bank = 0; bank < 2; ++bank) {
            const char letter = bank == 0 ? 'd' : 'a';
            unsigned n = 0;
            while (n < 8) {
                if (!(ordered & (1u << (bank * 8 + n)))) {
                    ++n;
                    continue;
                }
                // Extends the run to the last consecutive register of this bank. A run of one is
                // printed without a dash.
                unsigned last = n;
                while (last + 1 < 8 && (ordered & (1u << (bank * 8 + last + 1)))) ++last;
                if (!list.empty()) list += "/";
                list += letter + std::to_string(n);
                if (last > n) list += std::string("-") + letter + std::to_string(last);
                n = last + 1;
            }
        }
        // An empty mask is still a valid encoding, so it gets a visible operand instead of a
        // blank.
        return list.empty() ? "#0" : list;
    }

    std::string decodeMiscellaneous(ymu16 opcode) {
        const unsigned mode = (opcode >> 3) & 7;
        const unsigned sizeField = (opcode >> 6) & 3;
        // Handled before the switch below, which relies on bit 8 being clear.
        if (opcode & 0x0100) {
            // lea and chk share the 0100 rrr1 xx pattern.
            if (sizeField == 3)
                return "lea " + operandAt(opcode, Size::longword, controlModes) + "," + addressRegister(opcode >> 9);
            if (sizeField == 2)
                return "chk.w " + operandAt(opcode, Size::word, dataModes) + "," + dataRegister(opcode >> 9);
            return invalid();
        }
        switch ((opcode >> 8) & 0xf) {
            case 0x0:
                if (sizeField == 3) return "move.w sr," + operandAt(opcode, Size::word, dataAlterableModes);
                return singleOperand(opcode, "negx");
            case 0x2:
                if (sizeField == 3) return invalid();  // move from ccr is 68010
                return singleOperand(opcode, "clr");
            case 0x4:
                if (sizeField == 3) return "move.w " + operandAt(opcode, Size::word, dataModes) + ",ccr";
                return singleOperand(opcode, "neg");
            case 0x6:
                if (sizeField == 3) return "move.w " + operandAt(opcode, Size::word, dataModes) + ",sr";
                return singleOperand(opcode, "not");
            case 0x8:
                if (sizeField == 0) return "nbcd " + operandAt(opcode, Size::byte, dataAlterableModes);
                if (sizeField == 1) {
                    // pea accepts no data register, so mode 0 is free for swap. The ext test below
                    // shares encodings with movem in the same way.
                    if (mode == 0) return "swap " + dataRegister(opcode);
                    return "pea " + operandAt(opcode, Size::longword, controlModes);
                }
                if (mode == 0) return std::string(sizeField == 2 ? "ext.w " : "ext.l ") + dataRegister(opcode);
                return movem(opcode, true);
            case 0xa:
                // Must come before tas, whose pattern this opcode also matches with an immediate
                // operand, which tas would refuse.
                if (opcode == 0x4afc) return "illegal";
                if (sizeField == 3) return "tas " + operandAt(opcode, Size::byte, dataAlterableModes);
                return singleOperand(opcode, "tst");
            case 0xc:
                if (sizeField >= 2) return movem(opcode, false);
                return invalid();  // mul.l and div.l are 68020
            case 0xe: return decodeControl(opcode);
            default: return invalid();
        }
    }

    std::string singleOperand(ymu16 opcode, const char* name) {
        Size size;
        if (!sizeFromField((opcode >> 6) & 3, size)) return invalid();
        return std::string(name) + sizeSuffix(size) + " " + operandAt(opcode, size, dataAlterableModes);
    }

    std::string movem(ymu16 opcode, bool toMemory) {
        const Size size = (opcode & 0x40) ? Size::longword : Size::word;
        // The mask directly follows the opcode in both directions, so it is read before the
        // address's extension words although the load form prints it last.
        const ymu16 mask = reader.next();
        const std::string name = std::string("movem") + sizeSuffix(size) + " ";
        if (toMemory) {
            // Storing needs a writable address and may predecrement; loading, below, may use
            // PC-relative addresses and postincrement instead.
            const unsigned allowed = (controlModes & alterableModes) | preDecrementMode;
            const bool predecrement = ((opcode >> 3) & 7) == 4;
            return name + registerList(mask, predecrement) + "," + operandAt(opcode, size, allowed);
        }
        const unsigned allowed = controlModes | postIncrementMode;
        return name + operandAt(opcode, size, allowed) + "," + registerList(mask, false);
    }

    std::string decodeControl(ymu16 opcode) {
        // Opcodes without a register field are matched whole; what remains is sorted by ranges of
        // the low byte. Gaps such as 0x4e74 fall through to invalid().
        switch (opcode) {
            case 0x4e70: return "reset";
            case 0x4e71: return "nop";
            case 0x4e72: return "stop " + immediate(Size::word);
            case 0x4e73: return "rte";
            case 0x4e75: return "rts";
            case 0x4e76: return "trapv";
            case 0x4e77: return "rtr";
            default: break;
        }
        const unsigned low = opcode & 0xff;
        if (low >= 0x40 && low < 0x50) return "trap #" + decimal(static_cast<yms32>(opcode & 0xf));
        if (low >= 0x50 && low < 0x58) {
            const yms16 displacement = static_cast<yms16>(reader.next());
            return "link " + addressRegister(opcode) + ",#" + signedHex(displacement);
        }
        if (low >= 0x58 && low < 0x60) return "unlk " + addressRegister(opcode);
        if (low >= 0x60 && low < 0x68) return "move.l " + addressRegister(opcode) + ",usp";
        if (low >= 0x68 && low < 0x70) return "move.l usp," + addressRegister(opcode);
        // The low six bits hold the effective address, so jsr spans 0x80-0xbf and jmp 0xc0-0xff.
        if (low >= 0x80 && low < 0xc0) return "jsr " + operandAt(opcode, Size::longword, controlModes);
        if (low >= 0xc0) return "jmp " + operandAt(opcode, Size::longword, controlModes);
        return invalid();
    }

    std::string decodeQuickAndConditions(ymu16 opcode) {
        const unsigned sizeField = (opcode >> 6) & 3;
        const char* condition = conditionNames[(opcode >> 8) & 0xf];
        // Size 3 marks the condition instructions. Within them, mode 1 means dbcc, since scc
        // cannot write to an address register.
        if (sizeField == 3) {
            if (((opcode >> 3) & 7) == 1) {
                // Taken before the displacement is read, so that it is the address right after the
                // opcode.
                const ymu32 origin = reader.nextAddress();
                const yms16 displacement = static_cast<yms16>(reader.next());
                return std::string("db") + condition + " " + dataRegister(opcode) + "," +
                       branchTarget(origin, displacement);
            }
            return std::string("s") + condition + " " + operandAt(opcode, Size::byte, dataAlterableModes);
        }
        Size size;
        // The result can be ignored: size 3 has returned above, so `size` is always set. The same
        // holds for the later calls that drop it.
        sizeFromField(sizeField, size);
        // Three bits cannot hold 8, so 0 stands for it: 0x5040 is addq.w #8,d0.
        const unsigned quick = ((opcode >> 9) & 7) == 0 ? 8 : (opcode >> 9) & 7;
        // Word and long forms may also adjust an address register, which the byte form may not.
        const unsigned allowed = size == Size::byte ? dataAlterableModes : alterableModes;
        return std::string((opcode & 0x0100) ? "subq" : "addq") + sizeSuffix(size) + " #" +
               decimal(static_cast<yms32>(quick)) + "," + operandAt(opcode, size, allowed);
    }

    std::string decodeBranch(ymu16 opcode) {
        const unsigned condition = (opcode >> 8) & 0xf;
        const std::string name = condition == 0 ? "bra" : condition == 1 ? "bsr" : std::string("b") + conditionNames[condition];
        const ymu32 origin = reader.nextAddress();
        const yms8 shortDisplacement = static_cast<yms8>(opcode & 0xff);
        // A zero byte means that the displacement is in the next word. Otherwise the byte is
        // signed and the instruction is one word long: 0x67fe at 0x1000 counts -2 from 0x1002 and
        // gives beq.s $1000.
        if (shortDisplacement != 0) return name + ".s " + branchTarget(origin, shortDisplacement);
        const yms16 displacement = static_cast<yms16>(reader.next());
        return name + ".w " + branchTarget(origin, displacement);
    }

    std::string decodeMoveQuick(ymu16 opcode) {
        if (opcode & 0x0100) return invalid();
        // The byte is sign-extended, so 0x70ff reads moveq #-1,d0.
        return "moveq #" + decimal(static_cast<yms8>(opcode & 0xff)) + "," + dataRegister(opcode >> 9);
    }

    // abcd/sbcd and addx/subx: registers or predecrement pairs.
    static std::string extendedPair(ymu16 opcode) {
        // Bit 3 chooses the memory form. In both forms the source is the low register field and
        // the destination the one in bits 9-11.
        if (opcode & 0x8)
            return "-(" + addressRegister(opcode) + "),-(" + addressRegister(opcode >> 9) + ")";
        return dataRegister(opcode) + "," + dataRegister(opcode >> 9);
    }

    // or/and/add/sub with a data register on one side: bit 8 clear is
    // <ea>,dn and set is dn,<ea>.
    std::string registerAndOperand(ymu16 opcode, const char* name, Size size, unsigned sourceModes) {
        const std::string reg = dataRegister(opcode >> 9);
        const std::string prefix = std::string(name) + sizeSuffix(size) + " ";
        // Only memory destinations are accepted here. With bit 8 set, the register modes encode
        // sbcd, abcd, exg, addx and subx, which the callers must pick out first.
        if (opcode & 0x0100) return prefix + reg + "," + operandAt(opcode, size, memoryAlterableModes);
        return prefix + operandAt(opcode, size, sourceModes) + "," + reg;
    }

    std::string decodeOrDivide(ymu16 opcode) {
        const unsigned sizeField = (opcode >> 6) & 3;
        if (sizeField == 3)
            return std::string((opcode & 0x0100) ? "divs.w " : "divu.w ") + operandAt(opcode, Size::word, dataModes) +
                   "," + dataRegister(opcode >> 9);
        // Matches bit 8 set, size 00 and mode 0 or 1; bit 3 stays out of the mask because
        // extendedPair() reads it.
        if ((opcode & 0x01f0) == 0x0100) return "sbcd " + extendedPair(opcode);
        Size size;
        sizeFromField(sizeField, size);
        return registerAndOperand(opcode, "or", size, dataModes);
    }

    std::string decodeAndMultiply(ymu16 opcode) {
        const unsigned sizeField = (opcode >> 6) & 3;
        if (sizeField == 3)
            return std::string((opcode & 0x0100) ? "muls.w " : "mulu.w ") + operandAt(opcode, Size::word, dataModes) +
                   "," + dataRegister(opcode >> 9);
        if ((opcode & 0x01f0) == 0x0100) return "abcd " + extendedPair(opcode);
        // These are the remaining register encodings with bit 8 set. The mixed form always puts
        // the data register first: 0xc18b is exg d0,a3.
        switch (opcode & 0x01f8) {
            case 0x0140: return "exg " + dataRegister(opcode >> 9) + "," + dataRegister(opcode);
            case 0x0148: return "exg " + addressRegister(opcode >> 9) + "," + addressRegister(opcode);
            case 0x0188: return "exg " + dataRegister(opcode >> 9) + "," + addressRegister(opcode);
            default: break;
        }
        Size size;
        sizeFromField(sizeField, size);
        return registerAndOperand(opcode, "and", size, dataModes);
    }

    std::string decodeAddSubtract(ymu16 opcode, const char* name) {
        const unsigned sizeField = (opcode >> 6) & 3;
        if (sizeField == 3) {
            // The address forms have no byte size, so bit 8 alone tells long from word.
            const Size size = (opcode & 0x0100) ? Size::longword : Size::word;
            return std::string(name) + "a" + sizeSuffix(size) + " " + operandAt(opcode, size, anyMode) + "," +
                   addressRegister(opcode >> 9);
        }
        Size size;
        sizeFromField(sizeField, size);
        // The mask leaves out the size bits, so addx and subx match in all three sizes; size 3 has
        // already returned as adda or suba.
        if ((opcode & 0x0130) == 0x0100) return std::string(name) + "x" + sizeSuffix(size) + " " + extendedPair(opcode);
        return registerAndOperand(opcode, name, size, size == Size::byte ? dataModes : anyMode);
    }

    std::string decodeCompareExclusiveOr(ymu16 opcode) {
        const unsigned sizeField = (opcode >> 6) & 3;
        if (sizeField == 3) {
            const Size size = (opcode & 0x0100) ? Size::longword : Size::word;
            return std::string("cmpa") + sizeSuffix(size) + " " + operandAt(opcode, size, anyMode) + "," +
                   addressRegister(opcode >> 9);
        }
        Size size;
        sizeFromField(sizeField, size);
        const std::string reg = dataRegister(opcode >> 9);
        if (!(opcode & 0x0100))
            return std::string("cmp") + sizeSuffix(size) + " " +
                   operandAt(opcode, size, size == Size::byte ? dataModes : anyMode) + "," + reg;
        // eor cannot write to an address register, so mode 1 is cmpm, with the source in the low
        // register field.
        if (((opcode >> 3) & 7) == 1)
            return std::string("cmpm") + sizeSuffix(size) + " (" + addressRegister(opcode) + ")+,(" +
                   addressRegister(opcode >> 9) + ")+";
        // Unlike or and and, eor may have a data register as its destination, hence the wider mask
        // in place of registerAndOperand().
        return std::string("eor") + sizeSuffix(size) + " " + reg + "," + operandAt(opcode, size, dataAlterableModes);
    }

    std::string decodeShift(ymu16 opcode) {
        static const char* const shiftNames[4] = {"as", "ls", "rox", "ro"};
        const char* direction = (opcode & 0x0100) ? "l" : "r";
        const unsigned sizeField = (opcode >> 6) & 3;
        if (sizeField == 3) {
            if (opcode & 0x0800) return invalid();  // bit fields are 68020
            // The memory form keeps the kind of shift in bits 9-10, where the register form has
            // its count; the register form keeps the kind in bits 3-4.
            return std::string(shiftNames[(opcode >> 9) & 3]) + direction + ".w " +
                   operandAt(opcode, Size::word, memoryAlterableModes);
        }
        Size size;
        sizeFromField(sizeField, size);
        const unsigned countField = (opcode >> 9) & 7;
        // Bit 5 makes the field a data register number. Otherwise it is a count from 1 to 8 with 0
        // meaning 8: 0xe148 is lsl.w #8,d0.
        const std::string count = (opcode & 0x20) ? dataRegister(countField)
                                                  : "#" + decimal(static_cast<yms32>(countField == 0 ? 8 : countField));
        return std::string(shiftNames[(opcode >> 3) & 3]) + direction + sizeSuffix(size) + " " + count + "," +
               dataRegister(opcode);
    }
};

struct Decoded {
    std::string text;
    int length;  // words the instruction needs, opcode included
    bool valid;
    bool truncated;
};

// Needs at least one word, as words[0] is read without a check; both callers make sure of that.
Decoded decodeInstruction(const ymu16* words, int wordCount, ymu32 address) {
    Decoder decoder{ExtensionReader{words, wordCount, 1, address}};
    std::string text = decoder.decode(words[0]);
    // Words that were read before the refusal are not counted: an invalid opcode has length 1, so
    // a caller stepping through code goes on at the very next word.
    if (!decoder.valid) return Decoded{"", 1, false, false};
    return Decoded{text, decoder.reader.used, true, decoder.reader.truncated()};
}

std::string dataWord(ymu16 word) {
    char text[16];
    std::snprintf(text, sizeof text, "dc.w $%04x", static_cast<unsigned>(word));
    return text;
}

}  // namespace

std::string disassemble(const ymu16* words, int wordCount, ymu32 address) {
    if (words == nullptr || wordCount < 1) return "; no words";
    const Decoded decoded = decodeInstruction(words, wordCount, address);
    if (!decoded.valid) return dataWord(words[0]);
    // The decoded text would show zeros for the words that are not there, so only the opcode is
    // given. The single word 0x303c, a move.w that needs an immediate, becomes "dc.w $303c ;
    // truncated".
    if (decoded.truncated) return dataWord(words[0]) + " ; truncated";
    return decoded.text;
}

int instructionLength(const ymu16* words, int wordCount) {
    if (words == nullptr || wordCount < 1) return 0;
    // One available word is enough, because the opcode alone decides both validity and length;
    // extension words are counted but not read from the buffer. The result can therefore exceed
    // `wordCount`. The address affects only the text, so 0 will do.
    return decodeInstruction(words, 1, 0).length;
}
