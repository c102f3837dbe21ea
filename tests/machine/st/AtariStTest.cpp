// The machine with programs that need only MOVE, MOVEA, LEA, NOP and the
// exceptions: registers read back by 68000 code, the YM's ports, the faults
// that end a program, and the OS's calls entered as a TRAP enters them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtariSt.h"
#include "OsRom.h"
#include "StProgram.h"
#include "mfpTimerClock.h"

namespace {

using namespace stprogram;

// Every MFP register written and read back by the CPU, in one program.
TEST(AtariStMfp, EveryRegisterReadsBackAsTheChipShowsIt) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    move.b #0x0F,DDR
    move.b #0x00,GPDR
    move.b GPDR,RESULTS+0
    move.b DDR,RESULTS+1
    move.b #0x55,AER
    move.b AER,RESULTS+2
    move.b #0x21,IERA
    move.b IERA,RESULTS+3
    move.b #0x30,IERB
    move.b IERB,RESULTS+4
    move.b #0xFF,IPRA
    move.b IPRA,RESULTS+5
    move.b #0xFF,IPRB
    move.b IPRB,RESULTS+6
    move.b #0xFF,ISRA
    move.b ISRA,RESULTS+7
    move.b #0xFF,ISRB
    move.b ISRB,RESULTS+8
    move.b #0x21,IMRA
    move.b IMRA,RESULTS+9
    move.b #0x30,IMRB
    move.b IMRB,RESULTS+10
    move.b #0x40,VR
    move.b VR,RESULTS+11
    move.b #0x7B,TADR
    move.b TADR,RESULTS+12
    move.b #0x10,TACR
    move.b TACR,RESULTS+13
    move.b #0x00,TBDR
    move.b TBDR,RESULTS+14
    move.b #0x00,TBCR
    move.b TBCR,RESULTS+15
    move.b #0xC0,TCDR
    move.b TCDR,RESULTS+16
    move.b #0x3A,TDDR
    move.b TDDR,RESULTS+17
    move.b #0x00,TCDCR
    move.b TCDCR,RESULTS+18
    move.b #0x11,SCR
    move.b #0x22,UCR
    move.b #0x33,RSR
    move.b #0x44,TSR
    move.b #0x55,UDR
    move.b SCR,RESULTS+19
    move.b UCR,RESULTS+20
    move.b RSR,RESULTS+21
    move.b TSR,RESULTS+22
    move.b UDR,RESULTS+23
    move.l IERA-1,RESULTS+24
    move.b IERA-1,RESULTS+28
    illegal
)", code);
    AtariSt st;
    runProgram(st, code);
    ASSERT_EQ(st.fault.kind, MachineFault::IllegalInstruction) << st.faultMessage();
    struct Case {
        const char* what;
        ymu8 expected;
    };
    const Case cases[] = {
        {"GPDR: outputs from GPDR, inputs idle high", 0xF0},
        {"DDR", 0x0F},
        {"AER", 0x55},
        {"IERA", 0x21},
        {"IERB", 0x30},
        {"IPRA: writing 1 bits sets none", 0x00},
        {"IPRB", 0x00},
        {"ISRA: writing 1 bits sets none", 0x00},
        {"ISRB", 0x00},
        {"IMRA", 0x21},
        {"IMRB", 0x30},
        {"VR", 0x40},
        {"TADR of a stopped timer: the data written", 0x7B},
        {"TACR: the output reset bit", 0x10},
        {"TBDR: 256 reads as 0", 0x00},
        {"TBCR", 0x00},
        {"TCDR", 0xC0},
        {"TDDR", 0x3A},
        {"TCDCR", 0x00},
        {"SCR", 0x11},
        {"UCR", 0x22},
        {"RSR", 0x33},
        {"TSR", 0x44},
        {"UDR", 0x55},
        {"long at $FFFA06: even byte", 0x00},
        {"long at $FFFA06: IERA", 0x21},
        {"long at $FFFA06: even byte", 0x00},
        {"long at $FFFA06: IERB", 0x30},
        {"byte at an even address", 0x00},
    };
    for (ymu32 index = 0; index < sizeof cases / sizeof cases[0]; ++index)
        EXPECT_EQ(resultByte(st, index), cases[index].expected) << cases[index].what;
}

// A timer that times out with the CPU's mask at 7: the pending bit shows,
// writing 0 to it clears it, and so does disabling the channel.
TEST(AtariStMfp, PendingBitsSetByTimeoutsClearWithZeroBitsAndWithTheEnable) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    move.b #0x20,IERA
    move.b #0x20,IMRA
    move.b #40,TADR
    move.b #2,TACR            | divide by 10: a time-out every 400 timer-clock edges
    move.b TADR,RESULTS+0
    .rept 400
    move.l d0,d1              | 4 cycles each: past the first time-out
    .endr
    move.b TADR,RESULTS+1
    move.b #0,TACR
    move.b IPRA,RESULTS+2
    move.b #0xDF,IPRA
    move.b IPRA,RESULTS+3
    move.b #40,TADR
    move.b #2,TACR
    .rept 400
    move.l d0,d1
    .endr
    move.b #0,TACR
    move.b IPRA,RESULTS+4
    move.b #0x00,IERA
    move.b IPRA,RESULTS+5
    illegal
)", code);
    AtariSt st;
    runProgram(st, code);
    ASSERT_EQ(st.fault.kind, MachineFault::IllegalInstruction) << st.faultMessage();
    EXPECT_EQ(resultByte(st, 0), 40);  // read before the first prescale period ends
    EXPECT_LT(resultByte(st, 1), 40);  // counting down again after the reload
    EXPECT_GT(resultByte(st, 1), 0);
    EXPECT_EQ(resultByte(st, 2), 0x20);
    EXPECT_EQ(resultByte(st, 3), 0x00);
    EXPECT_EQ(resultByte(st, 4), 0x20);
    EXPECT_EQ(resultByte(st, 5), 0x00);
    EXPECT_EQ(st.cpu.sr & 0x0700, 0x0700);  // masked: the request never reached the CPU's level
}

struct ExpectedWrite {
    ymu8 reg;
    ymu8 value;
    ymu64 cyclesAfterPrevious;  // 0 for the first
};

// The select latch, its shadows and mirrors, word and long writes (the
// chip is on the upper byte), registers 14 and 15 kept, and a select of 16
// that loses the next write. The ports' addresses fit absolute short
// ($8800.w, as tunes write them), so the cycle gaps follow those timings
// with the YM's 4 once per instruction (ATARI-ST.md §11.3): move.b/move.w
// #,abs.w take 20 cycles and write after 12; move.l #,abs.w takes 28 and
// writes its low word (the data port) after 20; a read into RESULTS
// (absolute long) takes 28.
TEST(AtariStYm, TheSelectLatchAndMirrorsAsTheCpuWritesThem) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    move.b #7,YM_SELECT
    move.b #0x3F,YM_DATA
    move.b #8,YM_SELECT+1
    move.b #0x0A,YM_DATA+1
    move.w #0x0900,YM_SELECT
    move.w #0x0B00,YM_DATA
    move.l #0x0A000C00,YM_SELECT
    move.l #0x01000200,YM_SELECT+4
    move.b #2,YM_SELECT+0xF8
    move.b #0x55,YM_SELECT+0xFA
    move.b YM_SELECT,RESULTS+0
    move.b #1,YM_SELECT
    move.b YM_SELECT,RESULTS+1
    move.b #16,YM_SELECT
    move.b #0x77,YM_DATA
    move.b YM_SELECT,RESULTS+2
    move.b #14,YM_SELECT
    move.b #0x40,YM_DATA
    move.b #15,YM_SELECT
    move.b #0x99,YM_DATA
    move.b #14,YM_SELECT
    move.b YM_SELECT,RESULTS+3
    move.b YM_DATA,RESULTS+4
    move.w YM_SELECT,RESULTS+6
    illegal
)", code);
    AtariSt st;
    runProgram(st, code);
    ASSERT_EQ(st.fault.kind, MachineFault::IllegalInstruction) << st.faultMessage();
    const ExpectedWrite expected[] = {
        {7, 0x3F, 0},
        {8, 0x0A, 8 + 20 + 12},     // the odd shadows
        {9, 0x0B, 8 + 20 + 12},     // words: their upper bytes
        {10, 0x0C, 8 + 20},         // one long: select, then data 4 cycles later
        {1, 0x02, 8 + 20},          // the same pair at the first mirror
        {2, 0x55, 8 + 20 + 12},     // the last mirror
        {14, 0x40, 8 + 3 * 28 + 4 * 20 + 12},  // three reads, three selects and the lost write between
        {15, 0x99, 8 + 20 + 12},
    };
    const std::vector<YmRegisterWrite>& writes = st.bus.ym.writes;
    ASSERT_EQ(writes.size(), sizeof expected / sizeof expected[0]);
    for (size_t index = 0; index < writes.size(); ++index) {
        EXPECT_EQ(writes[index].reg, expected[index].reg) << "write " << index;
        EXPECT_EQ(writes[index].value, expected[index].value) << "write " << index;
        if (index > 0) {
            EXPECT_EQ(writes[index].cycle - writes[index - 1].cycle, expected[index].cyclesAfterPrevious)
                << "write " << index;
        }
    }
    EXPECT_EQ(resultByte(st, 0), 0x55);  // read just after writing it: the whole byte
    EXPECT_EQ(resultByte(st, 1), 0x02);  // register 1 keeps 4 bits
    EXPECT_EQ(resultByte(st, 2), 0xFF);  // a select of 16 reads no register
    EXPECT_EQ(resultByte(st, 3), 0x40);  // port A kept
    EXPECT_EQ(resultByte(st, 4), 0xFF);  // the data port does not read back
    EXPECT_EQ(resultWord(st, 3), 0x40FF);  // a word read: the register in the upper byte
}

struct FaultCase {
    const char* name;
    const char* program;
    ymu16 sr;
    MachineFault kind;
    ymu32 address;       // the access's address (bus and address errors)
    ymu32 pcFirst;       // the reported pc lies in [pcFirst, pcLast] from LOAD
    ymu32 pcLast;
    const char* message;  // a part of the message
};

// Each fault that ends a tune, reported with its kind and addresses.
TEST(AtariStFault, EachFaultIsReportedWithItsAddress) {
    const FaultCase cases[] = {
        {"illegal instruction", "    nop\n    illegal\n", 0x2700, MachineFault::IllegalInstruction, 0, 2, 2,
         "illegal instruction at $040002"},
        {"Falcon crossbar write", "    move.b d0,0xFFFF8930\n", 0x2700, MachineFault::BusError, 0xFF8930, 0, 6,
         "$FF8930"},
        {"ROM write", "    nop\n    move.w d0,0xE02980\n", 0x2700, MachineFault::BusError, 0xE02980, 2, 8, "$E02980"},
        {"a tune's write to the OS's call port", "    move.w #1,0xE3FFF0\n", 0x2700, MachineFault::BusError,
         0xE3FFF0, 0, 8, "$E3FFF0"},
        {"read past the RAM", "    move.l 0x50672E,d0\n", 0x2700, MachineFault::BusError, 0x50672E, 0, 6, "$50672E"},
        {"I/O in user mode", "    move.b d0,YM_SELECT\n", 0x0700, MachineFault::BusError, 0xFF8800, 0, 6, "$FF8800"},
        {"odd word write", "    move.w d0,0x50001\n", 0x2700, MachineFault::AddressError, 0x050001, 0, 6,
         "odd address $050001"},
        {"double fault", "    movea.l #0xC00000,%a7\n    move.b d0,0xFFFF8930\n", 0x2700, MachineFault::Halted, 0, 0,
         0x40, "halted"},
        {"line A", "    .word 0xA000\n", 0x2700, MachineFault::LineA, 0, 0, 0, "line-A opcode at $040000"},
        {"line F", "    nop\n    .word 0xF200\n", 0x2700, MachineFault::LineF, 0, 2, 2, "line-F"},
    };
    for (const FaultCase& fault : cases) {
        SCOPED_TRACE(fault.name);
        std::vector<ymu8> code;
        ASSEMBLE_PROGRAM_OR_SKIP(fault.program, code);
        AtariSt st;
        start(st, code, fault.sr);
        runToEnd(st, 100000);
        ASSERT_TRUE(st.faulted());
        EXPECT_EQ(st.fault.kind, fault.kind) << st.faultMessage();
        if (fault.kind == MachineFault::BusError || fault.kind == MachineFault::AddressError) {
            EXPECT_EQ(st.fault.address, fault.address);
        }
        if (fault.kind != MachineFault::Halted) {
            EXPECT_GE(st.fault.pc, LOAD + fault.pcFirst);
            EXPECT_LE(st.fault.pc, LOAD + fault.pcLast);
        }
        EXPECT_NE(st.faultMessage().find(fault.message), std::string::npos) << st.faultMessage();
        EXPECT_TRUE(st.os.osCalls.empty());  // a tune's write to the port is no call
        // A fault ends the tune: time moves on, the CPU stays where it stopped.
        const ymu32 pc = st.cpu.pc;
        st.runUntil(st.cycle() + 1000000);
        EXPECT_EQ(st.cpu.pc, pc);
    }
}

// A bus error the tune handles itself is no fault: its handler runs.
TEST(AtariStFault, ABusErrorWithTheTunesOwnHandlerRunsTheHandler) {
    std::vector<ymu8> code;
    ASSEMBLE_PROGRAM_OR_SKIP(R"(
    move.l #handler,VECTOR_BUS_ERROR
    move.b d0,0xFFFF8930
    nop
handler:
    move.l 2(%a7),RESULTS     | the frame's access address
    move.b #1,RESULTS+4
    illegal
)", code);
    AtariSt st;
    runProgram(st, code);
    EXPECT_EQ(st.fault.kind, MachineFault::IllegalInstruction) << st.faultMessage();
    EXPECT_EQ(resultLong(st, 0) & 0xFFFFFF, 0xFF8930u);
    EXPECT_EQ(resultByte(st, 4), 1);
}

// --- The OS's calls, entered as TRAP #n enters them ---

// A machine idling in a program that loops through its own illegal-
// instruction handler (no branch needed), ready to take calls.
struct OsCaller {
    AtariSt st;
    bool ready = false;

    void prepare(const std::vector<ymu8>& code) {
        start(st, code);
        st.runUntil(st.cycle() + 1);  // the program's first instruction: its illegal-instruction vector
        ready = true;
    }
    // Pushes the argument words (function number first in the list, so on
    // top), makes the frame TRAP #trap would make from a caller in user or
    // supervisor mode, and runs the handler's first instruction: the call.
    ymu32 call(int trap, const std::vector<ymu16>& words, bool fromUser = false) {
        M68000& cpu = st.cpu;
        StMemory& memory = st.bus.memory;
        ymu32 stack = fromUser ? cpu.usp : cpu.a[7];
        stack -= 2 * ymu32(words.size());
        for (size_t index = 0; index < words.size(); ++index) memory.setRamWord(stack + 2 * ymu32(index), words[index]);
        ymu32 frame;
        if (fromUser) {
            cpu.usp = stack;
            frame = cpu.a[7] - 6;
        } else {
            frame = stack - 6;
        }
        memory.setRamWord(frame, fromUser ? 0x0300 : 0x2300);
        memory.setRamLong(frame + 2, LOAD);
        cpu.a[7] = frame;
        cpu.pc = memory.ramLong(4 * (32 + ymu32(trap)));
        cpu.fillQueue(st.bus);
        st.runUntil(st.cycle() + 1);
        const ymu32 result = cpu.d[0];
        // Back to the caller, as the handler's rte would.
        cpu.a[7] = frame + 6;
        if (fromUser) {
            cpu.usp = stack + 2 * ymu32(words.size());
        } else {
            cpu.a[7] += 2 * ymu32(words.size());
        }
        return result;
    }
};

std::vector<ymu16> withLong(std::vector<ymu16> words, ymu32 value) {
    words.push_back(ymu16(value >> 16));
    words.push_back(ymu16(value));
    return words;
}

const ymu32 NONE = 0xFFFFFFFFu;

std::vector<ymu8> idleProgram() {
    // move.l #loop,$10.w / loop: movea.l #$2F000,a7 / illegal
    return {0x21, 0xFC, 0x00, 0x04, 0x00, 0x0A, 0x00, 0x10, 0x4E, 0x71, 0x2E, 0x7C, 0x00, 0x02, 0xF0, 0x00, 0x4A, 0xFC};
}

TEST(AtariStOs, MallocBumpsFromTheEndOfTheImageIn16ByteSteps) {
    OsCaller os;
    os.prepare(idleProgram());
    const ymu32 imageEnd = LOAD + ymu32(idleProgram().size());
    const ymu32 first = (imageEnd + FREE_RAM_GAP + 15) & ~15u;
    EXPECT_EQ(os.call(1, withLong({72}, 20000)), first);
    EXPECT_EQ(os.call(1, withLong({72}, 1112)), first + 20000);
    EXPECT_EQ(os.call(1, withLong({72}, 1)), first + 20000 + 1120);  // 1,112 rounded up to 16
    const ymu32 next = first + 20000 + 1120 + 16;
    EXPECT_EQ(os.call(1, withLong({72}, NONE)), StOs::SCREEN_BASE - next);  // the largest free block
    EXPECT_EQ(os.call(1, withLong({72}, StOs::SCREEN_BASE)), 0u);          // does not fit
    EXPECT_EQ(os.call(1, withLong({72}, 16), true), next);                     // arguments on the user stack
    EXPECT_EQ(os.call(1, withLong({72}, 0)), next + 16);
    EXPECT_EQ(os.st.bus.memory.ramLong(MEMBOT), first);
    ASSERT_EQ(os.st.os.osCalls.size(), 1u);
    EXPECT_EQ(os.st.os.osCalls[0].trap, 1);
    EXPECT_EQ(os.st.os.osCalls[0].function, 72);
    EXPECT_EQ(os.st.os.osCalls[0].calls, 7u);
    EXPECT_TRUE(os.st.os.osCalls[0].handled);
    EXPECT_FALSE(os.st.faulted());
}

TEST(AtariStOs, GemdosVersionSuperAndTheCallsItLacks) {
    OsCaller os;
    os.prepare(idleProgram());
    EXPECT_EQ(os.call(1, {48}), ymu32(StOs::GEMDOS_VERSION));
    EXPECT_EQ(os.call(1, withLong({32}, 1)), 0xFFFFFFFFu);  // Super(1) from supervisor mode
    EXPECT_EQ(os.call(1, withLong({32}, 1), true), 0u);     // ... and from user mode
    EXPECT_EQ(os.call(1, withLong({61}, 0)), ymu32(yms32(StOs::EINVFN)));  // Fopen: not provided
    EXPECT_EQ(os.call(1, {0}), ymu32(yms32(StOs::EINVFN)));                 // Pterm0
    bool sawFopen = false;
    for (const OsCallCount& count : os.st.os.osCalls)
        if (count.trap == 1 && count.function == 61) sawFopen = !count.handled && count.calls == 1;
    EXPECT_TRUE(sawFopen);
}

// Super(0) from user mode: the caller goes on in supervisor mode on its own stack.
TEST(AtariStOs, SuperFromUserModeMovesTheFrameToTheCallersStack) {
    OsCaller os;
    os.prepare(idleProgram());
    M68000& cpu = os.st.cpu;
    StMemory& memory = os.st.bus.memory;
    const ymu32 userStack = cpu.usp - 6;  // after the pushed arguments
    memory.setRamWord(userStack, 32);
    memory.setRamLong(userStack + 2, 0);
    cpu.usp = userStack;
    const ymu32 frame = cpu.a[7] - 6;
    memory.setRamWord(frame, 0x0300);
    memory.setRamLong(frame + 2, LOAD + 0x100);
    cpu.a[7] = frame;
    cpu.pc = OsRom::address(OsRom::GEMDOS);
    cpu.fillQueue(os.st.bus);
    os.st.runUntil(os.st.cycle() + 1);
    EXPECT_EQ(cpu.d[0], frame + 6);             // the old supervisor stack
    EXPECT_EQ(cpu.a[7], userStack - 6);         // the frame now on the caller's stack
    EXPECT_EQ(memory.ramWord(cpu.a[7]), 0x2300);  // with S set for the rte
    EXPECT_EQ(memory.ramLong(cpu.a[7] + 2), LOAD + 0x100);
}

TEST(AtariStOs, XbtimerProgramsTheTimerItsVectorAndItsChannel) {
    OsCaller os;
    os.prepare(idleProgram());
    const Mfp68901& mfp = os.st.bus.mfp;
    // Xbtimer(3 = D, control 1, data 58, handler): TCDCR's Timer C field kept.
    os.st.bus.mfp.writeByte(2 * Mfp68901::TCDCR + 1, 0x50, os.st.cycle());
    EXPECT_EQ(os.call(14, withLong({31, 3, 1, 58}, 0x41234)), 0u);
    EXPECT_EQ(mfp.registerValue(Mfp68901::TCDCR), 0x51);
    EXPECT_EQ(mfp.registerValue(Mfp68901::TDDR), 58);
    EXPECT_EQ(os.st.bus.memory.ramLong(0x110), 0x41234u);
    EXPECT_EQ(mfp.registerValue(Mfp68901::IERB) & 0x10, 0x10);
    EXPECT_EQ(mfp.registerValue(Mfp68901::IMRB) & 0x10, 0x10);
    // Xbtimer(0 = A, 5, 200, handler), then the stop call the archive makes: (0, 0, 0, 0).
    os.call(14, withLong({31, 0, 5, 200}, 0x41300));
    EXPECT_EQ(mfp.registerValue(Mfp68901::TACR), 5);
    EXPECT_EQ(os.st.bus.memory.ramLong(0x134), 0x41300u);
    EXPECT_EQ(mfp.registerValue(Mfp68901::IERA) & 0x20, 0x20);
    os.call(14, withLong({31, 0, 0, 0}, 0));
    EXPECT_EQ(mfp.registerValue(Mfp68901::TACR), 0);
    // Timer C: its field, D's kept.
    os.call(14, withLong({31, 2, 7, 192}, 0x41400));
    EXPECT_EQ(mfp.registerValue(Mfp68901::TCDCR), 0x71);
    EXPECT_EQ(mfp.registerValue(Mfp68901::TCDR), 192);
    EXPECT_EQ(os.st.bus.memory.ramLong(0x114), 0x41400u);
    // A timer number past D changes nothing.
    os.call(14, withLong({31, 4, 1, 1}, 0x41500));
    EXPECT_EQ(mfp.registerValue(Mfp68901::TCDCR), 0x71);
}

TEST(AtariStOs, TheCheapXbiosAndBiosCalls) {
    OsCaller os;
    os.prepare(idleProgram());
    StMemory& memory = os.st.bus.memory;
    const Mfp68901& mfp = os.st.bus.mfp;
    EXPECT_EQ(os.call(14, {2}), ymu32(StOs::SCREEN_BASE));  // Physbase
    EXPECT_EQ(os.call(14, {3}), ymu32(StOs::SCREEN_BASE));  // Logbase
    EXPECT_EQ(os.call(14, {4}), 0u);                            // Getrez: low
    // Giaccess(data, register | $80) writes; without $80 reads.
    EXPECT_EQ(os.call(14, {28, 0x3F, 0x87}), 0x3Fu);
    EXPECT_EQ(os.call(14, {28, 0x00, 0x07}), 0x3Fu);
    ASSERT_EQ(os.st.bus.ym.writes.size(), 1u);
    EXPECT_EQ(os.st.bus.ym.writes[0].reg, 7);
    EXPECT_EQ(os.st.bus.ym.writes[0].value, 0x3F);
    // Ongibit / Offgibit on port A, from the $07 that TOS leaves there.
    os.call(14, {30, 0x24});
    EXPECT_EQ(os.st.bus.ym.registers[14], 0x27);
    os.call(14, {29, 0xFB});
    EXPECT_EQ(os.st.bus.ym.registers[14], 0x23);
    // Mfpint(channel 6, vector); Jenabint / Jdisint(13).
    os.call(14, withLong({13, 6}, 0x42000));
    EXPECT_EQ(memory.ramLong(0x118), 0x42000u);
    os.call(14, {27, 13});
    EXPECT_EQ(mfp.registerValue(Mfp68901::IERA), 0x20);
    EXPECT_EQ(mfp.registerValue(Mfp68901::IMRA), 0x20);
    os.call(14, {26, 13});
    EXPECT_EQ(mfp.registerValue(Mfp68901::IERA), 0x00);
    EXPECT_EQ(mfp.registerValue(Mfp68901::IMRA), 0x00);
    // Setexc(vector, address): the old one back; -1 only asks.
    const ymu32 old = memory.ramLong(0x114);
    EXPECT_EQ(os.call(13, withLong({5, 0x45}, 0x43000)), old);
    EXPECT_EQ(os.call(13, withLong({5, 0x45}, NONE)), 0x43000u);
    EXPECT_EQ(memory.ramLong(0x114), 0x43000u);
    // A call the XBIOS lacks answers 0, and so does a trap with no OS behind it.
    os.st.cpu.d[0] = 0x1234;
    EXPECT_EQ(os.call(14, {64}), 0u);
    os.st.cpu.d[0] = 0x1234;
    EXPECT_EQ(os.call(5, {}), 0u);
    bool sawTrap5 = false, sawXbios64 = false;
    for (const OsCallCount& count : os.st.os.osCalls) {
        if (count.trap == 5) sawTrap5 = !count.handled;
        if (count.trap == 14 && count.function == 64) sawXbios64 = !count.handled;
    }
    EXPECT_TRUE(sawTrap5);
    EXPECT_TRUE(sawXbios64);
    EXPECT_FALSE(os.st.faulted());
}

// Supexec(routine): the call leaves the CPU at the ROM stub that calls the
// routine and then returns from the trap.
TEST(AtariStOs, SupexecCallsTheRoutineThroughTheRom) {
    OsCaller os;
    os.prepare(idleProgram());
    os.call(14, withLong({38}, 0x41000));
    EXPECT_EQ(os.st.cpu.a[0], 0x41000u);
    EXPECT_EQ(os.st.cpu.pc, OsRom::address(OsRom::SUPERVISOR_CALL) + 4);  // the queue holds jsr (a0)
    EXPECT_EQ(os.st.cpu.ird, 0x4E90);
}

// Dosound's list, tick by tick: register writes, a wait, a stepping
// register and the end.
TEST(AtariStOs, DosoundRunsItsListTickByTick) {
    StMemory memory;
    YmPorts ym;
    const ymu8 list[] = {0x00, 0x10, 0x01, 0x01, 0x82, 0x02, 0x07, 0x3E, 0x80, 0x0C,
                         0x81, 0x08, 0xFE, 0x06, 0x10, 0x55, 0x82, 0x00};
    memory.loadRam(0x50000, list, sizeof list);
    DosoundPlayer player{0x50000, 0, 0};
    struct Tick {
        std::vector<std::pair<int, int>> writes;
    };
    const Tick ticks[] = {
        {{{0, 0x10}, {1, 0x01}}},    // then wait 2: the next command 2 ticks later
        {{}},
        {{{7, 0x3E}, {8, 0x0C}}},    // load $0C, write it to 8, step by -2 towards 6
        {{{8, 0x0A}}},
        {{{8, 0x08}}},               // 6 reached: on to the write of register 16 (lost) and the end
        {{}},
        {{}},
    };
    for (size_t tick = 0; tick < sizeof ticks / sizeof ticks[0]; ++tick) {
        ym.writes.clear();
        player.tick(memory, ym, tick * 1000);
        ASSERT_EQ(ym.writes.size(), ticks[tick].writes.size()) << "tick " << tick;
        for (size_t index = 0; index < ym.writes.size(); ++index) {
            EXPECT_EQ(ym.writes[index].reg, ticks[tick].writes[index].first) << "tick " << tick;
            EXPECT_EQ(ym.writes[index].value, ticks[tick].writes[index].second) << "tick " << tick;
            EXPECT_EQ(ym.writes[index].cycle, tick * 1000);
        }
    }
    EXPECT_EQ(player.pointer, 0u);
}

// Dosound(list) through the XBIOS: the machine steps the list at 50 Hz
// while the tune runs, and Dosound(-1) tells where it is.
TEST(AtariStOs, DosoundPlaysAt50HzFromTheMachinesOwnTick) {
    OsCaller os;
    os.prepare(idleProgram());
    const ymu8 list[] = {0x08, 0x0F, 0x82, 0x01, 0x08, 0x0E, 0x82, 0x01, 0x08, 0x0D, 0x82, 0x00};
    os.st.bus.memory.loadRam(0x50000, list, sizeof list);
    EXPECT_EQ(os.call(14, withLong({32}, 0x50000)), 0u);
    EXPECT_EQ(os.call(14, withLong({32}, NONE)), 0x50000u);
    // Back to the idle loop, as the rte would.
    os.st.cpu.pc = LOAD + 10;
    os.st.cpu.fillQueue(os.st.bus);
    os.st.runUntil(ST_CPU_CLOCK / 5 + 1000);
    ASSERT_FALSE(os.st.faulted()) << os.st.faultMessage();
    const std::vector<YmRegisterWrite> writes = writesTo(os.st, 8);
    ASSERT_EQ(writes.size(), 3u);
    for (size_t index = 0; index < writes.size(); ++index) {
        EXPECT_EQ(writes[index].value, 0x0F - index);
        const ymu64 tick = (index + 1) * ST_CPU_CLOCK / 50;  // every 4th tick of 200 Hz
        EXPECT_GE(writes[index].cycle, tick);
        EXPECT_LT(writes[index].cycle, tick + 64);  // at the next instruction boundary
    }
    EXPECT_EQ(os.st.bus.memory.ramLong(HZ_200), 40u);  // 0.2 s of the 200 Hz counter
}

}  // namespace
