// The 68000 disassembler: a table of encodings (words at an address) and
// the Motorola text each one reads as, covering every instruction family
// and addressing mode; then the opcodes the 68000 lacks, short buffers, the
// lengths, and all 65,536 opcodes with random extension words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "Disassembler.h"

namespace {

// Words laid at the very end of a readable page, followed by a page that
// cannot be read: reading one word past them stops the test at once, in
// any build, sanitizers or not.
struct GuardedWords {
    ymu8* pages = nullptr;
    size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));

    GuardedWords() {
        void* mapped = mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        pages = static_cast<ymu8*>(mapped);
        if (mprotect(pages + pageSize, pageSize, PROT_NONE) != 0) {
            munmap(pages, 2 * pageSize);
            pages = nullptr;
        }
    }
    ~GuardedWords() {
        if (pages != nullptr) munmap(pages, 2 * pageSize);
    }
    GuardedWords(const GuardedWords&) = delete;
    GuardedWords& operator=(const GuardedWords&) = delete;

    // A copy of the first `count` words that ends at the unreadable page.
    const ymu16* place(const ymu16* words, int count) {
        ymu16* start = reinterpret_cast<ymu16*>(pages + pageSize) - count;
        std::memcpy(start, words, sizeof(ymu16) * static_cast<size_t>(count));
        return start;
    }
};

struct DisassemblyCase {
    std::vector<ymu16> words;
    ymu32 address;
    const char* text;
};

std::string disassembleCase(const DisassemblyCase& c) {
    return disassemble(c.words.data(), static_cast<int>(c.words.size()), c.address);
}

void expectCases(const std::vector<DisassemblyCase>& cases) {
    for (const DisassemblyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << c.words[0] << " at $" << c.address);
        EXPECT_EQ(disassembleCase(c), c.text);
        // Every word of the case belongs to the instruction.
        EXPECT_EQ(instructionLength(c.words.data(), static_cast<int>(c.words.size())),
                  static_cast<int>(c.words.size()));
    }
}

TEST(Disassembler, EveryInstructionFamilyAndMode) {
    const std::vector<DisassemblyCase> cases = {
        // Immediate arithmetic, to ccr and sr, on each data-alterable mode.
        {{0x0000, 0x0012}, 0x0, "ori.b #$12,d0"},
        {{0x0051, 0x1234}, 0x4, "ori.w #$1234,(a1)"},
        {{0x00a2, 0x1234, 0x5678}, 0x8, "ori.l #$12345678,-(a2)"},
        {{0x003c, 0x001f}, 0xe, "ori.b #$1f,ccr"},
        {{0x007c, 0x2700}, 0x12, "ori.w #$2700,sr"},
        {{0x023c, 0x00fe}, 0x16, "andi.b #$fe,ccr"},
        {{0x027c, 0xf8ff}, 0x1a, "andi.w #$f8ff,sr"},
        {{0x0a3c, 0x0001}, 0x1e, "eori.b #$1,ccr"},
        {{0x0a7c, 0x0700}, 0x22, "eori.w #$700,sr"},
        {{0x02ab, 0xffff, 0x0000, 0x0008}, 0x26, "andi.l #$ffff0000,($8,a3)"},
        {{0x045c, 0x0005}, 0x2e, "subi.w #$5,(a4)+"},
        {{0x0635, 0x0080, 0x2012}, 0x32, "addi.b #$80,($12,a5,d2.w)"},
        {{0x0ab8, 0x8000, 0x0000, 0x1234}, 0x38, "eori.l #$80000000,$1234.w"},
        {{0x0c79, 0x7fff, 0x0012, 0x3456}, 0x40, "cmpi.w #$7fff,$123456.l"},
        // Bit operations: static numbers (an extension word) and dynamic (a register).
        {{0x0800, 0x0003}, 0x48, "btst #3,d0"},
        {{0x0847, 0x001f}, 0x4c, "bchg #31,d7"},
        {{0x0890, 0x0000}, 0x50, "bclr #0,(a0)"},
        {{0x08ee, 0x0007, 0xfffe}, 0x54, "bset #7,(-$2,a6)"},
        {{0x083a, 0x0002, 0x0010}, 0x5a, "btst #2,($6e,pc)"},
        {{0x0302}, 0x60, "btst d1,d2"},
        {{0x075c}, 0x62, "bchg d3,(a4)+"},
        {{0x0ba6}, 0x64, "bclr d5,-(a6)"},
        {{0x0ff8, 0xfa07}, 0x66, "bset d7,$fffffa07.w"},
        {{0x013c, 0x0055}, 0x6a, "btst d0,#$55"},
        {{0x013b, 0x1820}, 0x6e, "btst d0,($90,pc,d1.l)"},
        // MOVEP in both directions and both sizes.
        {{0x0308, 0x0004}, 0x72, "movep.w ($4,a0),d1"},
        {{0x0549, 0xfff8}, 0x76, "movep.l (-$8,a1),d2"},
        {{0x078a, 0x0000}, 0x7a, "movep.w d3,($0,a2)"},
        {{0x09cb, 0x7ffe}, 0x7e, "movep.l d4,($7ffe,a3)"},
        // MOVE and MOVEA: every source mode, extension words of source then destination.
        {{0x1200}, 0x82, "move.b d0,d1"},
        {{0x3208}, 0x84, "move.w a0,d1"},
        {{0x2f18}, 0x86, "move.l (a0)+,-(a7)"},
        {{0x14d1}, 0x88, "move.b (a1),(a2)+"},
        {{0x396b, 0x8000, 0x7fff}, 0x8a, "move.w (-$8000,a3),($7fff,a4)"},
        {{0x2db5, 0xe87f, 0x7080}, 0x90, "move.l ($7f,a5,a6.l),(-$80,a6,d7.w)"},
        {{0x33f8, 0x8240, 0x00fa, 0x0000}, 0x96, "move.w $ffff8240.w,$fa0000.l"},
        {{0x203c, 0xdead, 0xbeef}, 0x9e, "move.l #$deadbeef,d0"},
        {{0x10bc, 0x0042}, 0xa4, "move.b #$42,(a0)"},
        {{0x303a, 0x0010}, 0xa8, "move.w ($ba,pc),d0"},
        {{0x323b, 0x00fc}, 0xac, "move.w ($aa,pc,d0.w),d1"},
        {{0x3240}, 0xb0, "movea.w d0,a1"},
        {{0x247c, 0x0001, 0x2345}, 0xb2, "movea.l #$12345,a2"},
        {{0x284b}, 0xb8, "movea.l a3,a4"},
        // Single-operand group, MOVE to and from SR/CCR.
        {{0x4000}, 0xba, "negx.b d0"},
        {{0x4050}, 0xbc, "negx.w (a0)"},
        {{0x40a1}, 0xbe, "negx.l -(a1)"},
        {{0x40c0}, 0xc0, "move.w sr,d0"},
        {{0x40d0}, 0xc2, "move.w sr,(a0)"},
        {{0x4201}, 0xc4, "clr.b d1"},
        {{0x425a}, 0xc6, "clr.w (a2)+"},
        {{0x42b8, 0x0100}, 0xc8, "clr.l $100.w"},
        {{0x4402}, 0xcc, "neg.b d2"},
        {{0x4493}, 0xce, "neg.l (a3)"},
        {{0x44c0}, 0xd0, "move.w d0,ccr"},
        {{0x44fc, 0x001f}, 0xd2, "move.w #$1f,ccr"},
        {{0x4643}, 0xd6, "not.w d3"},
        {{0x46ac, 0x0004}, 0xd8, "not.l ($4,a4)"},
        {{0x46c1}, 0xdc, "move.w d1,sr"},
        {{0x46fc, 0x2300}, 0xde, "move.w #$2300,sr"},
        // NBCD, SWAP, PEA, EXT.
        {{0x4800}, 0xe2, "nbcd d0"},
        {{0x4821}, 0xe4, "nbcd -(a1)"},
        {{0x4845}, 0xe6, "swap d5"},
        {{0x4850}, 0xe8, "pea (a0)"},
        {{0x487a, 0x0010}, 0xea, "pea ($fc,pc)"},
        {{0x4878, 0x1234}, 0xee, "pea $1234.w"},
        {{0x4881}, 0xf2, "ext.w d1"},
        {{0x48c2}, 0xf4, "ext.l d2"},
        // MOVEM: the predecrement list runs backwards in the mask.
        {{0x48e7, 0xfffe}, 0xf6, "movem.l d0-d7/a0-a6,-(a7)"},
        {{0x4cdf, 0x7fff}, 0xfa, "movem.l (a7)+,d0-d7/a0-a6"},
        {{0x4890, 0x0a15}, 0xfe, "movem.w d0/d2/d4/a1/a3,(a0)"},
        {{0x4c90, 0x8002}, 0x102, "movem.w (a0),d1/a7"},
        {{0x4cfa, 0x0003, 0x0010}, 0x106, "movem.l ($11a,pc),d0-d1"},
        {{0x48f8, 0x0438, 0x1000}, 0x10c, "movem.l d3-d5/a2,$1000.w"},
        {{0x48a1, 0x00c0}, 0x112, "movem.w a0-a1,-(a1)"},
        {{0x4cf1, 0x0180, 0x0004}, 0x116, "movem.l ($4,a1,d0.w),d7/a0"},
        // TST, TAS, ILLEGAL.
        {{0x4a00}, 0x11c, "tst.b d0"},
        {{0x4a50}, 0x11e, "tst.w (a0)"},
        {{0x4aa7}, 0x120, "tst.l -(a7)"},
        {{0x4ac4}, 0x122, "tas d4"},
        {{0x4ad5}, 0x124, "tas (a5)"},
        {{0x4afc}, 0x126, "illegal"},
        // TRAP, LINK, UNLK, MOVE USP.
        {{0x4e40}, 0x128, "trap #0"},
        {{0x4e4f}, 0x12a, "trap #15"},
        {{0x4e56, 0xfff8}, 0x12c, "link a6,#-$8"},
        {{0x4e55, 0x0100}, 0x130, "link a5,#$100"},
        {{0x4e5e}, 0x134, "unlk a6"},
        {{0x4e60}, 0x136, "move.l a0,usp"},
        {{0x4e69}, 0x138, "move.l usp,a1"},
        // Control without operands, STOP.
        {{0x4e70}, 0x13a, "reset"},
        {{0x4e71}, 0x13c, "nop"},
        {{0x4e72, 0x2700}, 0x13e, "stop #$2700"},
        {{0x4e73}, 0x142, "rte"},
        {{0x4e75}, 0x144, "rts"},
        {{0x4e76}, 0x146, "trapv"},
        {{0x4e77}, 0x148, "rtr"},
        // JSR, JMP, LEA, CHK.
        {{0x4e90}, 0x14a, "jsr (a0)"},
        {{0x4ea9, 0x0010}, 0x14c, "jsr ($10,a1)"},
        {{0x4eb8, 0x1234}, 0x150, "jsr $1234.w"},
        {{0x4eb9, 0x1234, 0x5678}, 0x154, "jsr $12345678.l"},
        {{0x4efa, 0x0010}, 0x15a, "jmp ($16c,pc)"},
        {{0x4efb, 0x0002}, 0x15e, "jmp ($162,pc,d0.w)"},
        {{0x43d0}, 0x162, "lea (a0),a1"},
        {{0x47ea, 0x1234}, 0x164, "lea ($1234,a2),a3"},
        {{0x49fa, 0x0010}, 0x168, "lea ($17a,pc),a4"},
        {{0x4ff9, 0x0001, 0x2345}, 0x16c, "lea $12345.l,a7"},
        {{0x4181}, 0x172, "chk.w d1,d0"},
        {{0x4f90}, 0x174, "chk.w (a0),d7"},
        {{0x45bc, 0x0064}, 0x176, "chk.w #$64,d2"},
        // ADDQ and SUBQ, 0 in the field meaning 8.
        {{0x5244}, 0x17a, "addq.w #1,d4"},
        {{0x5000}, 0x17c, "addq.b #8,d0"},
        {{0x5688}, 0x17e, "addq.l #3,a0"},
        {{0x514f}, 0x180, "subq.w #8,a7"},
        {{0x5391}, 0x182, "subq.l #1,(a1)"},
        {{0x551a}, 0x184, "subq.b #2,(a2)+"},
        // Scc on each of the sixteen conditions.
        {{0x50c0}, 0x186, "st d0"},
        {{0x51d0}, 0x188, "sf (a0)"},
        {{0x52c1}, 0x18a, "shi d1"},
        {{0x53e2}, 0x18c, "sls -(a2)"},
        {{0x54c3}, 0x18e, "scc d3"},
        {{0x55c3}, 0x190, "scs d3"},
        {{0x56ec, 0x0004}, 0x192, "sne ($4,a4)"},
        {{0x57f8, 0x0010}, 0x196, "seq $10.w"},
        {{0x58c0}, 0x19a, "svc d0"},
        {{0x59c0}, 0x19c, "svs d0"},
        {{0x5ac0}, 0x19e, "spl d0"},
        {{0x5bc0}, 0x1a0, "smi d0"},
        {{0x5cc0}, 0x1a2, "sge d0"},
        {{0x5dc0}, 0x1a4, "slt d0"},
        {{0x5ec0}, 0x1a6, "sgt d0"},
        {{0x5fc0}, 0x1a8, "sle d0"},
        // DBcc on each condition, targets from the displacement word.
        {{0x50c8, 0xfffe}, 0x1aa, "dbt d0,$1aa"},
        {{0x51c9, 0xfffe}, 0x1ae, "dbf d1,$1ae"},
        {{0x52ca, 0x00fe}, 0x1b2, "dbhi d2,$2b2"},
        {{0x53cb, 0xfefe}, 0x1b6, "dbls d3,$b6"},
        {{0x54c8, 0xfffe}, 0x1ba, "dbcc d0,$1ba"},
        {{0x55c8, 0xfffe}, 0x1be, "dbcs d0,$1be"},
        {{0x56c8, 0xfffe}, 0x1c2, "dbne d0,$1c2"},
        {{0x57c8, 0xfffe}, 0x1c6, "dbeq d0,$1c6"},
        {{0x58c8, 0xfffe}, 0x1ca, "dbvc d0,$1ca"},
        {{0x59c8, 0xfffe}, 0x1ce, "dbvs d0,$1ce"},
        {{0x5ac8, 0xfffe}, 0x1d2, "dbpl d0,$1d2"},
        {{0x5bc8, 0xfffe}, 0x1d6, "dbmi d0,$1d6"},
        {{0x5cc8, 0xfffe}, 0x1da, "dbge d0,$1da"},
        {{0x5dc8, 0xfffe}, 0x1de, "dblt d0,$1de"},
        {{0x5ec8, 0xfffe}, 0x1e2, "dbgt d0,$1e2"},
        {{0x5fcf, 0xfffe}, 0x1e6, "dble d7,$1e6"},
        // Bcc, BRA and BSR, short and word displacements.
        {{0x600e}, 0x1ea, "bra.s $1fa"},
        {{0x6000, 0x0ffe}, 0x1ec, "bra.w $11ec"},
        {{0x61ee}, 0x1f0, "bsr.s $1e0"},
        {{0x6100, 0xeffe}, 0x1f2, "bsr.w $fffff1f2"},
        {{0x6202}, 0x1f6, "bhi.s $1fa"},
        {{0x6300, 0x0002}, 0x1f8, "bls.w $1fc"},
        {{0x6402}, 0x1fc, "bcc.s $200"},
        {{0x6502}, 0x1fe, "bcs.s $202"},
        {{0x6602}, 0x200, "bne.s $204"},
        {{0x6702}, 0x202, "beq.s $206"},
        {{0x6802}, 0x204, "bvc.s $208"},
        {{0x6902}, 0x206, "bvs.s $20a"},
        {{0x6a02}, 0x208, "bpl.s $20c"},
        {{0x6b02}, 0x20a, "bmi.s $20e"},
        {{0x6c02}, 0x20c, "bge.s $210"},
        {{0x6d02}, 0x20e, "blt.s $212"},
        {{0x6e02}, 0x210, "bgt.s $214"},
        {{0x6f02}, 0x212, "ble.s $216"},
        // MOVEQ sign-extends its byte.
        {{0x7000}, 0x214, "moveq #0,d0"},
        {{0x7eff}, 0x216, "moveq #-1,d7"},
        {{0x767f}, 0x218, "moveq #127,d3"},
        {{0x7880}, 0x21a, "moveq #-128,d4"},
        // DIVU/DIVS, SBCD, OR.
        {{0x80c1}, 0x21c, "divu.w d1,d0"},
        {{0x84fc, 0x000a}, 0x21e, "divu.w #$a,d2"},
        {{0x87d0}, 0x222, "divs.w (a0),d3"},
        {{0x89fa, 0x0010}, 0x224, "divs.w ($236,pc),d4"},
        {{0x8101}, 0x228, "sbcd d1,d0"},
        {{0x8109}, 0x22a, "sbcd -(a1),-(a0)"},
        {{0x8200}, 0x22c, "or.b d0,d1"},
        {{0x8450}, 0x22e, "or.w (a0),d2"},
        {{0x0083, 0x0000, 0x0001}, 0x230, "ori.l #$1,d3"},
        {{0x8911}, 0x236, "or.b d4,(a1)"},
        {{0x8b62}, 0x238, "or.w d5,-(a2)"},
        {{0x8dab, 0x0010}, 0x23a, "or.l d6,($10,a3)"},
        // SUB, SUBA, SUBX.
        {{0x9200}, 0x23e, "sub.b d0,d1"},
        {{0x9448}, 0x240, "sub.w a0,d2"},
        {{0x96ba, 0x0010}, 0x242, "sub.l ($254,pc),d3"},
        {{0x9954}, 0x246, "sub.w d4,(a4)"},
        {{0x9bb8, 0x1234}, 0x248, "sub.l d5,$1234.w"},
        {{0x92c0}, 0x24c, "suba.w d0,a1"},
        {{0x9ffc, 0x0001, 0x0000}, 0x24e, "suba.l #$10000,a7"},
        {{0x9300}, 0x254, "subx.b d0,d1"},
        {{0x9742}, 0x256, "subx.w d2,d3"},
        {{0x9388}, 0x258, "subx.l -(a0),-(a1)"},
        // CMP, CMPA, CMPM, EOR.
        {{0xb200}, 0x25a, "cmp.b d0,d1"},
        {{0xb248}, 0x25c, "cmp.w a0,d1"},
        {{0xb298}, 0x25e, "cmp.l (a0)+,d1"},
        {{0x0c45, 0x1234}, 0x260, "cmpi.w #$1234,d5"},
        {{0xb2c0}, 0x264, "cmpa.w d0,a1"},
        {{0xb5d0}, 0x266, "cmpa.l (a0),a2"},
        {{0xb308}, 0x268, "cmpm.b (a0)+,(a1)+"},
        {{0xb74a}, 0x26a, "cmpm.w (a2)+,(a3)+"},
        {{0xbb8c}, 0x26c, "cmpm.l (a4)+,(a5)+"},
        {{0xb101}, 0x26e, "eor.b d0,d1"},
        {{0xb553}, 0x270, "eor.w d2,(a3)"},
        {{0xb9a5}, 0x272, "eor.l d4,-(a5)"},
        // MULU/MULS, ABCD, AND, EXG.
        {{0xc2c0}, 0x274, "mulu.w d0,d1"},
        {{0xc4fc, 0xffff}, 0x276, "mulu.w #$ffff,d2"},
        {{0xc7d0}, 0x27a, "muls.w (a0),d3"},
        {{0xc9e1}, 0x27c, "muls.w -(a1),d4"},
        {{0xc101}, 0x27e, "abcd d1,d0"},
        {{0xc109}, 0x280, "abcd -(a1),-(a0)"},
        {{0xc200}, 0x282, "and.b d0,d1"},
        {{0xc450}, 0x284, "and.w (a0),d2"},
        {{0x0283, 0xff00, 0xff00}, 0x286, "andi.l #$ff00ff00,d3"},
        {{0xc919}, 0x28c, "and.b d4,(a1)+"},
        {{0xcbb2, 0x3010}, 0x28e, "and.l d5,($10,a2,d3.w)"},
        {{0xc141}, 0x292, "exg d0,d1"},
        {{0xc149}, 0x294, "exg a0,a1"},
        {{0xc58b}, 0x296, "exg d2,a3"},
        // ADD, ADDA, ADDX.
        {{0xd200}, 0x298, "add.b d0,d1"},
        {{0xd248}, 0x29a, "add.w a0,d1"},
        {{0xd290}, 0x29c, "add.l (a0),d1"},
        {{0xd513}, 0x29e, "add.b d2,(a3)"},
        {{0xd95d}, 0x2a0, "add.w d4,(a5)+"},
        {{0xdda7}, 0x2a2, "add.l d6,-(a7)"},
        {{0xd2c0}, 0x2a4, "adda.w d0,a1"},
        {{0xd5d8}, 0x2a6, "adda.l (a0)+,a2"},
        {{0xd7fc, 0x0000, 0x0010}, 0x2a8, "adda.l #$10,a3"},
        {{0xd300}, 0x2ae, "addx.b d0,d1"},
        {{0xd348}, 0x2b0, "addx.w -(a0),-(a1)"},
        {{0xd782}, 0x2b2, "addx.l d2,d3"},
        // Shifts and rotates by a count, by a register, and of a memory word.
        {{0xe200}, 0x2b4, "asr.b #1,d0"},
        {{0xe141}, 0x2b6, "asl.w #8,d1"},
        {{0xe88a}, 0x2b8, "lsr.l #4,d2"},
        {{0xe50b}, 0x2ba, "lsl.b #2,d3"},
        {{0xe654}, 0x2bc, "roxr.w #3,d4"},
        {{0xeb95}, 0x2be, "roxl.l #5,d5"},
        {{0xec1e}, 0x2c0, "ror.b #6,d6"},
        {{0xef5f}, 0x2c2, "rol.w #7,d7"},
        {{0xe0a1}, 0x2c4, "asr.l d0,d1"},
        {{0xe523}, 0x2c6, "asl.b d2,d3"},
        {{0xe86d}, 0x2c8, "lsr.w d4,d5"},
        {{0xedaf}, 0x2ca, "lsl.l d6,d7"},
        {{0xe031}, 0x2cc, "roxr.b d0,d1"},
        {{0xe372}, 0x2ce, "roxl.w d1,d2"},
        {{0xe4bb}, 0x2d0, "ror.l d2,d3"},
        {{0xe73c}, 0x2d2, "rol.b d3,d4"},
        {{0xe0d0}, 0x2d4, "asr.w (a0)"},
        {{0xe1d9}, 0x2d6, "asl.w (a1)+"},
        {{0xe2e2}, 0x2d8, "lsr.w -(a2)"},
        {{0xe3eb, 0x0004}, 0x2da, "lsl.w ($4,a3)"},
        {{0xe4f4, 0x0010}, 0x2de, "roxr.w ($10,a4,d0.w)"},
        {{0xe5f8, 0x1234}, 0x2e2, "roxl.w $1234.w"},
        {{0xe6f9, 0x1234, 0x5678}, 0x2e6, "ror.w $12345678.l"},
        {{0xe7d7}, 0x2ec, "rol.w (a7)"},
    };
    expectCases(cases);
}

TEST(Disassembler, OperandDetails) {
    const std::vector<DisassemblyCase> cases = {
        // PC-relative targets count from the extension word's own address.
        {{0x303a, 0xfffe}, 0xfc0000, "move.w ($fc0000,pc),d0"},
        {{0x41fa, 0x8000}, 0xfc0024, "lea ($fb8026,pc),a0"},
        {{0x4cfb, 0x0101, 0x9ef0}, 0xfc0014, "movem.l ($fc0008,pc,a1.l),d0/a0"},
        // A second operand's PC-relative word sits after the first's.
        {{0x083a, 0x0002, 0x0010}, 0x5a, "btst #2,($6e,pc)"},
        // An address register as the index; bits 8-10 of the brief word
        // (scale on later CPUs) change nothing on the 68000.
        {{0x3030, 0x8000}, 0x0, "move.w ($0,a0,a0.w),d0"},
        {{0x3030, 0x8700}, 0x0, "move.w ($0,a0,a0.w),d0"},
        {{0x3030, 0x78f0}, 0x0, "move.w (-$10,a0,d7.l),d0"},
        // A byte immediate takes the low byte of its word.
        {{0x0000, 0x12ff}, 0x0, "ori.b #$ff,d0"},
        // Absolute short addresses are sign-extended.
        {{0x4a78, 0x7fff}, 0x0, "tst.w $7fff.w"},
        {{0x4a78, 0x8000}, 0x0, "tst.w $ffff8000.w"},
        {{0x0839, 0x0007, 0x00ff, 0xfa01}, 0x0, "btst #7,$fffa01.l"},
        // Branches: a zero word displacement, an odd short target, DBcc
        // with the most negative displacement, a target that wraps.
        {{0x6100, 0x0000}, 0xfc001a, "bsr.w $fc001c"},
        {{0x60ff}, 0xfc001e, "bra.s $fc001f"},
        {{0x51c8, 0x8000}, 0xfc0020, "dbf d0,$fb8022"},
        {{0x6000, 0xfffc}, 0x0, "bra.w $fffffffe"},
        {{0x4e4e}, 0x0, "trap #14"},
        // MOVEM: an empty list, and a list split at every other register.
        {{0x48e7, 0x0000}, 0x0, "movem.l #0,-(a7)"},
        {{0x4cd8, 0xaaaa}, 0x0, "movem.l (a0)+,d1/d3/d5/d7/a1/a3/a5/a7"},
        {{0x48e0, 0xaaaa}, 0x0, "movem.l d0/d2/d4/d6/a0/a2/a4/a6,-(a0)"},
        {{0x48a7, 0x8001}, 0x0, "movem.w d0/a7,-(a7)"},
        // Long absolute source and destination: five words.
        {{0x23f9, 0x0001, 0x0002, 0x0003, 0x0004}, 0x0, "move.l $10002.l,$30004.l"},
    };
    expectCases(cases);
}

// Opcodes the 68000 does not have, or that use a mode the instruction
// refuses, read as data words.
TEST(Disassembler, OpcodesThe68000LacksAreDataWords) {
    const struct {
        ymu16 opcode;
        const char* why;
    } cases[] = {
        {0xa000, "line A"},
        {0xf000, "line F"},
        {0x4e74, "rtd (68010)"},
        {0x4e7a, "movec (68010)"},
        {0x0e00, "moves (68010)"},
        {0x42c0, "move from ccr (68010)"},
        {0x49c0, "extb.l (68020)"},
        {0x4808, "link.l (68020)"},
        {0x4c00, "mul.l (68020)"},
        {0xe8c0, "bit field (68020)"},
        {0x4100, "chk.l (68020)"},
        {0x00c0, "immediate size 11"},
        {0x00bc, "ori.l to ccr"},
        {0x7100, "moveq with bit 8 set"},
        {0x1040, "movea.b"},
        {0x1008, "move.b from an address register"},
        {0x39c0, "move to an immediate"},
        {0x303d, "mode 7, register 5"},
        {0x303f, "mode 7, register 7"},
        {0x4ec0, "jmp d0"},
        {0x41d8, "lea (a0)+"},
        {0x4ce0, "movem to registers from -(a0)"},
        {0x48d8, "movem to memory at (a0)+"},
        {0x0c7a, "cmpi on a PC-relative operand"},
        {0x44c8, "move a0 to ccr"},
        {0x4a08, "tst.b a0"},
        {0x5008, "addq.b to an address register"},
        {0xd008, "add.b from an address register"},
        {0xe0c0, "memory shift of a data register"},
        {0x0848, "bchg #n,a0"},
        {0x087a, "bchg #n on a PC-relative operand"},
        {0x083c, "btst #n,#imm"},
        {0x4e00, "unused control opcode"},
    };
    for (const auto& c : cases) {
        const ymu16 words[5] = {c.opcode, 0x0010, 0x0020, 0x0030, 0x0040};
        char expected[16];
        std::snprintf(expected, sizeof expected, "dc.w $%04x", static_cast<unsigned>(c.opcode));
        EXPECT_EQ(disassemble(words, 5, 0x1000), expected) << c.why;
        EXPECT_EQ(instructionLength(words, 5), 1) << c.why;
    }
}

TEST(Disassembler, ShortBuffersGiveTheOpcodeAlone) {
    const struct {
        std::vector<ymu16> words;
        const char* text;
    } cases[] = {
        {{0x203c, 0x1234}, "dc.w $203c ; truncated"},          // move.l #imm needs three words
        {{0x48e7}, "dc.w $48e7 ; truncated"},                  // movem without its mask
        {{0x6000}, "dc.w $6000 ; truncated"},                  // bra.w without its displacement
        {{0x23f9, 0x0001, 0x0002, 0x0003}, "dc.w $23f9 ; truncated"},  // one word short of five
        {{0x4e71}, "nop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disassemble(c.words.data(), static_cast<int>(c.words.size()), 0), c.text);
    }
    const ymu16 nop = 0x4e71;
    EXPECT_EQ(disassemble(&nop, 0, 0), "; no words");
    EXPECT_EQ(disassemble(nullptr, 4, 0), "; no words");
    EXPECT_EQ(instructionLength(&nop, 0), 0);
}

TEST(Disassembler, LengthsFollowFromTheOpcode) {
    const struct {
        ymu16 opcode;
        int length;
    } cases[] = {
        {0x4e71, 1},  // nop
        {0x6002, 1},  // bra.s
        {0x6000, 2},  // bra.w
        {0x203c, 3},  // move.l #imm,d0
        {0x103c, 2},  // move.b #imm,d0
        {0x23f9, 5},  // move.l abs.l,abs.l
        {0x0839, 4},  // btst #n,abs.l
        {0x0cb9, 5},  // cmpi.l #imm,abs.l
        {0x48e7, 2},  // movem.l list,-(a7)
        {0x4cfb, 3},  // movem.l (d8,pc,xn),list
        {0x4e72, 2},  // stop #imm
        {0x51c8, 2},  // dbf
        {0xa000, 1},  // line A
    };
    for (const auto& c : cases) {
        // The length needs the opcode only: one word is enough to ask.
        EXPECT_EQ(instructionLength(&c.opcode, 1), c.length) << std::hex << c.opcode;
    }
}

// Every opcode with random extension words: some text, a length of one to
// five words, the same text whatever lies past the words it may read, and
// "truncated" exactly when the buffer is shorter than the instruction.
TEST(Disassembler, AllOpcodesStayWithinTheirWords) {
    GuardedWords guarded;
    ASSERT_NE(guarded.pages, nullptr);
    std::mt19937 random(20261218);
    int dataWords = 0;
    for (unsigned opcode = 0; opcode < 0x10000; ++opcode) {
        ymu16 words[8];
        words[0] = static_cast<ymu16>(opcode);
        for (int i = 1; i < 8; ++i) words[i] = static_cast<ymu16>(random());
        const ymu32 address = random() & ~1u;
        const int length = instructionLength(words, 8);
        ASSERT_GE(length, 1) << std::hex << opcode;
        ASSERT_LE(length, 5) << std::hex << opcode;
        const std::string text = disassemble(guarded.place(words, length), length, address);
        ASSERT_FALSE(text.empty()) << std::hex << opcode;
        ASSERT_EQ(text.find("truncated"), std::string::npos) << std::hex << opcode << ": " << text;
        ASSERT_EQ(text.find('?'), std::string::npos) << std::hex << opcode << ": " << text;
        const bool isDataWord = text.compare(0, 5, "dc.w ") == 0;
        if (isDataWord) {
            ++dataWords;
            ASSERT_EQ(length, 1) << std::hex << opcode;
        }
        // Line A and line F trap on the 68000: no instruction there.
        if ((opcode >> 12) == 0xa || (opcode >> 12) == 0xf) {
            ASSERT_TRUE(isDataWord) << text;
        }
        // Words past the instruction change nothing.
        ymu16 changed[8];
        std::memcpy(changed, words, sizeof changed);
        for (int i = length; i < 8; ++i) changed[i] = static_cast<ymu16>(~changed[i]);
        ASSERT_EQ(disassemble(changed, 8, address), text) << std::hex << opcode;
        // The same instruction in a buffer that stops early, right before
        // the unreadable page.
        char truncated[32];
        std::snprintf(truncated, sizeof truncated, "dc.w $%04x ; truncated", opcode);
        for (int available = 1; available < length; ++available) {
            ASSERT_EQ(disassemble(guarded.place(words, available), available, address), truncated)
                << std::hex << opcode;
        }
        ASSERT_EQ(instructionLength(guarded.place(words, 1), 1), length) << std::hex << opcode;
    }
    // The 68000's map has 45,816 opcodes in use: 8,192 of the 19,720 left
    // are line A and line F. (Counted against an independent disassembler
    // restricted to the 68000, less its coprocessor and 68020 forms and
    // its acceptance of subq.b to an address register.)
    EXPECT_EQ(dataWords, 19720);
}

}  // namespace
