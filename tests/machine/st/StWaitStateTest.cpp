// Instruction and interrupt times on the ST's bus (ATARI-ST.md §11): RAM
// and the shifter's palette on the 4-clock grid, the YM2149's 4 once per
// instruction, the MFP's 4 per access, the ACIA's 6 per access and its wait
// for E, the FDC/DMA's 4, and the acknowledges of the MFP and the VBL.
//
// Each case runs on a real AtariSt, stepping the CPU through its
// instructions and a closing `nop`; its time is the CPU's cycle count
// across them less the nop's 4, so a wait that the next instruction's first
// fetch pays for the grid counts for the case, as the document counts it.
// Beside each case: the bare 68000's time (PRM) and how the ST's follows
// from the Yacht order of its bus cycles (np fetch, nr/nw data, n 2 idle).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtariSt.h"
#include "StProgram.h"

namespace {

using namespace stprogram;

const ymu32 DATA = 0x3C000;  // RAM the indexed operands read and write
const ymu32 YM = 0xFF8800, MFP_SCR = 0xFFFA27, MFP_ISRA = 0xFFFA0F, ACIA = 0xFFFC00;
const ymu32 PALETTE = 0xFF8240, VIDEO_BASE_HIGH = 0xFF8200, DMA_MODE = 0xFF8606;
// Test code copied into the ROM, far from the OS's routines: ROM fetches keep no grid.
const ymu32 ROM_CODE_OFFSET = 0x20000;
const ymu64 NOP_CYCLES = 4;
const ymu16 ILLEGAL = 0x4AFC;
// After startProgram's queue fill from RAM (fetch 0-4, 2 idle, fetch waits
// to 8-12); from the ROM it takes the bare 10.
const ymu64 FIRST_CYCLE = 12, ROM_QUEUE_FILL = 10;

struct TimedCase {
    const char* name;
    const char* source;  // the instructions timed; the nop and an illegal follow
    int instructions;
    ymu32 a0;            // the device register under test (a1 holds the YM)
    ymu64 bare;          // the 68000's own time, for the record
    ymu64 st;            // the time on the ST
    ymu64 start = FIRST_CYCLE;  // the clock at the first instruction
    bool inRom = false;
};

// Runs the case's instructions and the nop; returns their time less the nop's.
ymu64 timeOf(const TimedCase& test, ymu32 ymAddress = YM) {
    std::vector<ymu8> code;
    std::string error;
    const ymu32 base = test.inRom ? StMemory::ROM_BASE + ROM_CODE_OFFSET : LOAD;
    EXPECT_TRUE(m68kasm::assemble(withEquates(std::string(test.source) + "\n nop\n illegal\n"), base, code, error))
        << error;
    AtariSt st;
    st.reset(false, LOAD + 0x1000);
    if (test.inRom)
        st.bus.memory.loadRom(ROM_CODE_OFFSET, code.data(), ymu32(code.size()));
    else
        st.bus.memory.loadRam(LOAD, code.data(), ymu32(code.size()));
    st.startProgram(base, 0x2700);
    EXPECT_EQ(st.cpu.cycles, test.inRom ? ROM_QUEUE_FILL : FIRST_CYCLE);
    M68000& cpu = st.cpu;
    cpu.d[0] = 1;
    cpu.d[1] = 2;  // an even index, unequal to d0
    cpu.d[2] = 0;
    cpu.a[0] = test.a0;
    cpu.a[1] = ymAddress;
    cpu.a[3] = cpu.a[4] = cpu.a[5] = DATA;
    cpu.cycles = test.start;
    for (int step = 0; step <= test.instructions; ++step) cpu.step(st.bus);
    EXPECT_FALSE(cpu.faulted());
    EXPECT_EQ(cpu.ird, ILLEGAL) << "the case ran other instructions than it names";
    return cpu.cycles - test.start - NOP_CYCLES;
}

void expectTimes(const std::vector<TimedCase>& cases) {
    if (!m68kasm::assemblerInstalled()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
    for (const TimedCase& test : cases) EXPECT_EQ(timeOf(test), test.st) << test.name << " (bare " << test.bare << ")";
}

// §11.2's worked examples, each from the grid and followed by a fetch.
TEST(StWaitStates, TheWorkedExamplesOfTheGrid) {
    expectTimes({
        {"nop", "nop", 1, 0, 4, 4},
        // np n: the next fetch is due at 6, runs at 8.
        {"exg d0,d1", "exg d0,d1", 1, 0, 6, 8},
        {"exg + exg", "exg d0,d1\n exg d2,d3", 2, 0, 12, 16},
        // n np nr np: the leading idle step pushes the first fetch to 4.
        {"move.w 0(a4,d2.w),d1", "move.w 0(a4,d2.w),d1", 1, 0, 14, 16},
        {"add.l 0(a4,d2.w),a1", "add.l 0(a4,d2.w),a1", 1, 0, 20, 24},
        {"move.w 0(a4,d2.w),(a4)", "move.w 0(a4,d2.w),(a4)", 1, 0, 18, 20},
        // The pair: lsl's 10 idle clocks and the index's 2 end on the grid.
        {"lsl.w #4,d1 + move.w 0(a4,d2.w),d1", "lsl.w #4,d1\n move.w 0(a4,d2.w),d1", 2, 0, 28, 28},
        {"lsl.w #4,d1 + move.w 0(a4,d2.w),0(a4,d2.w)", "lsl.w #4,d1\n move.w 0(a4,d2.w),0(a4,d2.w)", 2, 0, 38, 40},
        {"add.l 0(a5,d1.w),d0 + move.b 7(a5,d1.w),d5", "add.l 0(a5,d1.w),d0\n move.b 7(a5,d1.w),d5", 2, 0, 34, 36},
        {"exg d3,d4 + move.l 0(a3,d1.w),a4", "exg d3,d4\n move.l 0(a3,d1.w),a4", 2, 0, 24, 24},
        // bne.s taken is n np np: its idle step fills cmp.l's gap.
        {"cmp.l d0,d1 + bne.s taken", "cmp.l d0,d1\n bne.s 1f\n illegal\n1:", 2, 0, 16, 16},
    });
}

// Counted by hand from the Yacht order: move.w d0,(a0) is nw np (8, on the
// grid throughout); lsl.l #1,d0 is np and 6 idle clocks (10, so the next
// fetch waits 2).
TEST(StWaitStates, AMoveToMemoryAndALongShiftAloneAndInPairs) {
    expectTimes({
        {"move.w d0,(a0)", "move.w d0,(a0)", 1, DATA, 8, 8},
        {"lsl.l #1,d0", "lsl.l #1,d0", 1, 0, 10, 12},
        {"move.w + move.w", "move.w d0,(a0)\n move.w d0,(a0)", 2, DATA, 16, 16},
        // The second shift's fetch waits from 10 to 12; it ends at 22 and the nop's fetch waits to 24.
        {"lsl.l + lsl.l", "lsl.l #1,d0\n lsl.l #1,d0", 2, 0, 20, 24},
        // The write is due at 10 and runs at 12-16; the fetch 16-20.
        {"lsl.l + move.w", "lsl.l #1,d0\n move.w d0,(a0)", 2, DATA, 18, 20},
        // 8, then lsl ends at 18: the next fetch waits to 20.
        {"move.w + lsl.l", "move.w d0,(a0)\n lsl.l #1,d0", 2, DATA, 18, 20},
        // A pair: the index's idle step (10-12) fills the gap: fetch 12-16, read 16-20, fetch 20-24.
        {"lsl.l + move.w 0(a4,d2.w),d1", "lsl.l #1,d0\n move.w 0(a4,d2.w),d1", 2, 0, 24, 24},
        // Two off-grid instructions from a start at 4n+2: exg's fetch is due at 4n+2 and waits 2.
        {"exg from 4n+2", "exg d0,d1", 1, 0, 6, 10, FIRST_CYCLE + 2},
    });
}

// §11.3's YM2149 figures, measured on an STF with a1 at $FF8800, $FF8801 or
// $FF8802 (the word forms at the even ones): 4 once per instruction, MOVEM
// 4 more at its 5th, 9th and 13th word, a read-modify-write's read and
// write each.
TEST(StWaitStates, TheYmPaysOncePerInstruction) {
    if (!m68kasm::assemblerInstalled()) GTEST_SKIP() << "m68k-linux-gnu-as is not installed";
    const std::vector<TimedCase> byteCases = {
        {"move.b d1,(a1)", "move.b d1,(a1)", 1, 0, 8, 12},
        {"movep.w d1,0(a1)", "movep.w d1,0(a1)", 1, 0, 16, 20},
        {"movep.l d1,0(a1)", "movep.l d1,0(a1)", 1, 0, 24, 28},
        {"clr.b (a1)", "clr.b (a1)", 1, 0, 12, 20},  // read and write both pay
        // Each instruction pays its own 4.
        {"move.b d1,(a1) twice", "move.b d1,(a1)\n move.b d1,(a1)", 2, 0, 16, 24},
        // A read pays as a write does: nr np, the read 4 late.
        {"move.b (a1),d1", "move.b (a1),d1", 1, 0, 8, 12},
    };
    const std::vector<TimedCase> wordCases = {
        {"move.w d1,(a1)", "move.w d1,(a1)", 1, 0, 8, 12},  // one bus cycle for both bytes
        {"move.l d1,(a1)", "move.l d1,(a1)", 1, 0, 12, 16},
        {"movem.l of 1 register", "movem.l d0,(a1)", 1, 0, 16, 20},
        {"movem.l of 2", "movem.l d0-d1,(a1)", 1, 0, 24, 28},
        {"movem.l of 3", "movem.l d0-d2,(a1)", 1, 0, 32, 40},
        {"movem.l of 4", "movem.l d0-d3,(a1)", 1, 0, 40, 48},
        {"movem.l of 5", "movem.l d0-d4,(a1)", 1, 0, 48, 60},
        {"movem.l of 6", "movem.l d0-d5,(a1)", 1, 0, 56, 68},
        {"movem.l of 7", "movem.l d0-d6,(a1)", 1, 0, 64, 80},
        {"movem.l of 8", "movem.l d0-d7,(a1)", 1, 0, 72, 88},
    };
    // A write to $FF8801/$FF8803 pays only if the instruction reached no
    // $FF8800/$FF8802: move.b (a1),1(a1) is nr np nw np (16), its read 4 late.
    struct AddressedCase {
        ymu32 a1;
        ymu64 st;
    } oddWrites[] = {
        {0xFF8800, 20},  // reads $FF8800, writes $FF8801: free
        {0xFF8802, 20},  // reads $FF8802, writes $FF8803: free
        {0xFF8801, 24},  // reads $FF8801, writes $FF8802: the write pays again
    };
    const TimedCase oddWrite = {"move.b (a1),1(a1)", "move.b (a1),1(a1)", 1, 0, 16, 0};
    for (const AddressedCase& test : oddWrites)
        EXPECT_EQ(timeOf(oddWrite, test.a1), test.st) << oddWrite.name << " at $" << std::hex << test.a1;
    for (ymu32 address : {0xFF8800u, 0xFF8801u, 0xFF8802u}) {
        for (const TimedCase& test : byteCases)
            EXPECT_EQ(timeOf(test, address), test.st) << test.name << " at $" << std::hex << address;
        if (address & 1) continue;  // a word at an odd address is an address error
        for (const TimedCase& test : wordCases)
            EXPECT_EQ(timeOf(test, address), test.st) << test.name << " at $" << std::hex << address;
    }
}

// §11.3: the MFP adds 4 to every register access, so a bclr on one (read,
// then write) pays 8; §11.1: the FDC/DMA registers add 4.
TEST(StWaitStates, TheMfpAndTheDmaPayPerAccess) {
    expectTimes({
        {"move.b d1,(a0) to the MFP", "move.b d1,(a0)", 1, MFP_SCR, 8, 12},
        {"move.b (a0),d1 from the MFP", "move.b (a0),d1", 1, MFP_SCR, 8, 12},
        {"movep.w d1,0(a0) to the MFP", "movep.w d1,0(a0)", 1, MFP_SCR, 16, 24},
        // np np nr np nw: 20, and 4 for the read and 4 for the write.
        {"bclr #5,$FFFA0F.w", "bclr #5,0xFFFFFA0F:w", 1, MFP_ISRA, 20, 28},
        {"move.w d1,(a0) to the DMA mode", "move.w d1,(a0)", 1, DMA_MODE, 8, 12},
        {"move.w (a0),d1 from the DMA mode", "move.w (a0),d1", 1, DMA_MODE, 8, 12},
        // The other video registers keep no grid and add nothing.
        {"move.w d1,(a0) to the video base", "move.w d1,(a0)", 1, VIDEO_BASE_HIGH, 8, 8},
    });
}

// Code in the ROM keeps no grid, so only the operand's own timing shows:
// exg (6), then move.w's write due at 6. To RAM, the palette or the
// resolution register it waits to 8 and ends at 12, then the ROM fetch
// ends at 16; to the video base register the write runs at 6-10 and the
// fetch at 10-14.
TEST(StWaitStates, RomCodeRunsOffTheGridWhileRamAndThePaletteKeepIt) {
    expectTimes({
        {"exg + nop in ROM", "exg d0,d1\n nop", 2, 0, 10, 10, FIRST_CYCLE, true},
        {"exg + move.w to RAM from ROM", "exg d0,d1\n move.w d1,(a0)", 2, DATA, 14, 16, FIRST_CYCLE, true},
        {"exg + move.w to the palette from ROM", "exg d0,d1\n move.w d1,(a0)", 2, PALETTE, 14, 16, FIRST_CYCLE, true},
        {"exg + move.w to $FF8260 from ROM", "exg d0,d1\n move.w d1,(a0)", 2, PALETTE + 0x20, 14, 16, FIRST_CYCLE,
         true},
        {"exg + move.w to the video base from ROM", "exg d0,d1\n move.w d1,(a0)", 2, VIDEO_BASE_HIGH, 14, 14,
         FIRST_CYCLE, true},
    });
}

// §11.3's ACIA figures with a0 at $FFFC00: an access takes 10 cycles (6 more
// than a bus cycle) and the instruction's first access waits n = 0..8 for E
// (CPU / 10, a period starting at cycle 0); the next fetch from RAM then
// waits for the grid. The start cycle sets n: the access at clock c waits
// (10 - c mod 10) mod 10.
TEST(StWaitStates, TheAciaWaitsForTheEClockOncePerInstruction) {
    expectTimes({
        // move.b (a0),d2 = 14 + n: the read first.
        {"move.b (a0),d2, n = 0", "move.b (a0),d2", 1, ACIA, 8, 16, 20},  // 14, the fetch to 16
        {"move.b (a0),d2, n = 6", "move.b (a0),d2", 1, ACIA, 8, 20, 24},  // 20
        {"move.b (a0),d2, n = 2", "move.b (a0),d2", 1, ACIA, 8, 16, 28},  // 16
        {"move.b (a0),d2, n = 8", "move.b (a0),d2", 1, ACIA, 8, 24, 32},  // 22, to 24
        {"move.b (a0),d2, n = 4", "move.b (a0),d2", 1, ACIA, 8, 20, 36},  // 18, to 20
        {"move.w (a0),d2, n = 0", "move.w (a0),d2", 1, ACIA, 8, 16, 20},
        // move.l = 24 + n: the second read needs no wait, E is met.
        {"move.l (a0),d2, n = 0", "move.l (a0),d2", 1, ACIA, 12, 24, 20},
        {"move.l (a0),d2, n = 8", "move.l (a0),d2", 1, ACIA, 12, 32, 32},
        // movep: the extension fetch first, so the first read is at start + 4.
        // From 36: the read at 40, n = 0: 28, on the grid.
        {"movep.w 0(a0),d2, n = 0", "movep.w 0(a0),d2", 1, ACIA, 16, 28, 36},
        // From 20: the read at 24, n = 6: 34, to 36.
        {"movep.w 0(a0),d2, n = 6", "movep.w 0(a0),d2", 1, ACIA, 16, 36, 20},
        {"movep.l 0(a0),d2, n = 0", "movep.l 0(a0),d2", 1, ACIA, 24, 48, 36},
        {"movep.l 0(a0),d2, n = 6", "movep.l 0(a0),d2", 1, ACIA, 24, 56, 20},  // 54, to 56
        // Each instruction waits for E again: 16 (n = 0), then from 36 n = 4: 18, to 20.
        {"move.b (a0),d2 twice", "move.b (a0),d2\n move.b (a0),d2", 2, ACIA, 16, 36, 20},
    });
}

// §11.4: an interrupt entry on the ST, with the handler in RAM and the
// entry begun on the grid: 6 idle, the push of pc low waits 2 (8-12), the
// acknowledge, 4 idle, two pushes and the vector's two words on the grid,
// the fetch, 2 idle and a fetch that waits 2.
struct InterruptRig {
    AtariSt st;
    static constexpr ymu32 HANDLER = LOAD + 0x100;

    explicit InterruptRig(ymu32 vectorAddress) {
        st.reset(false, LOAD + 0x1000);
        const ymu8 nops[] = {0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71, 0x4E, 0x71};
        for (ymu32 offset = 0; offset < 0x200; offset += sizeof nops) st.bus.memory.loadRam(LOAD + offset, nops, sizeof nops);
        st.bus.memory.setRamLong(vectorAddress, HANDLER);
        st.startProgram(LOAD, 0x2300);
    }
    // The entry's cycles, taken by the next step.
    ymu64 entry() {
        EXPECT_TRUE(st.cpu.interruptPending());
        const ymu64 before = st.cpu.cycles;
        st.cpu.step(st.bus);
        EXPECT_EQ(st.cpu.pc, HANDLER + 4);  // the queue refilled from the handler
        return st.cpu.cycles - before;
    }
};

// The MFP's vectored acknowledge takes 12 (Hatari, not measured): 56 in all
// (a bare 68000: 44).
TEST(StWaitStates, TheMfpInterruptEntryTakes56) {
    InterruptRig rig(0x134);  // Timer A at TOS's vector base $100
    AtariSt& st = rig.st;
    Mfp68901& mfp = st.bus.mfp;
    const ymu64 now = st.cpu.cycles;
    mfp.writeByte(2 * Mfp68901::IERA + 1, 0x20, now);
    mfp.writeByte(2 * Mfp68901::IMRA + 1, 0x20, now);
    mfp.writeByte(2 * Mfp68901::TADR + 1, 1, now);
    mfp.writeByte(2 * Mfp68901::TACR + 1, 1, now);  // a time-out every 4 timer clocks
    // The nops run on the grid until the request reaches the CPU.
    for (int step = 0; step < 100 && !st.cpu.interruptPending(); ++step) {
        st.cpu.step(st.bus);
        mfp.runUntil(st.cpu.cycles);
        st.cpu.setInterruptLevel(st.bus.interruptLevel());
    }
    ASSERT_EQ(st.cpu.cycles % 4, 0u);
    EXPECT_EQ(rig.entry(), 56u);
    EXPECT_EQ(st.cpu.sr & 0x0700, 0x0600);
}

// The VBL's autovectored acknowledge waits for E, then takes 10: the entry
// takes 56 to 64 by the clock's position. The acknowledge is due at start +
// 12; it waits w = 0, 8, 6, 4, 2 for (start + 12) mod 10 = 0, 2, 4, 6, 8,
// ends at start + 22 + w, and the push after 4 idle waits for the grid.
TEST(StWaitStates, TheVblEntryTakes56To64ByTheClock) {
    struct VblCase {
        ymu64 start;
        ymu64 entry;
    } cases[] = {
        // (start + 12) mod 10, w, the acknowledge's end and the push after 4 idle clocks:
        {20, 64},  // 2, w = 8: ends at start + 30, the push waits from 34 to 36
        {24, 60},  // 6, w = 4: start + 26, the push at 30 waits to 32
        {28, 56},  // 0, w = 0: start + 22, the push at 26 waits to 28
        {32, 60},  // 4, w = 6: start + 28, the push at 32
        {36, 56},  // 8, w = 2: start + 24, the push at 28
        {40, 64},  // 2 again: the pattern repeats every 20 cycles
    };
    for (const VblCase& test : cases) {
        InterruptRig rig(0x70);
        rig.st.bus.vblRequested = true;
        rig.st.cpu.setInterruptLevel(rig.st.bus.interruptLevel());
        rig.st.cpu.cycles = test.start;
        EXPECT_EQ(rig.entry(), test.entry) << "from cycle " << test.start;
        EXPECT_FALSE(rig.st.bus.vblRequested);
    }
}

}  // namespace
